#pragma once
// "Conflict Detected": another user changed the record while it was edited.
#include <QDialog>

#include "mainwindow/unit_MainController.h"

class QLabel;
class QPushButton;

class TdlgConflict : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgConflict(QWidget *Parent = nullptr);
  QLabel *lblMessage = nullptr;
  QPushButton *btnRetry = nullptr;
  QPushButton *btnCancel = nullptr;
  bool RetryChosen() const { return FRetry; }

 private:
  bool FRetry = false;
};

class TWidgetConflictDialog : public IConflictDialog {
 public:
  explicit TWidgetConflictDialog(QWidget *Parent = nullptr) : FParent(Parent) {}
  // True unless "Reload and try again" was chosen.
  bool Show() override;

 private:
  QWidget *FParent;
};
