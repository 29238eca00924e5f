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
  QPushButton *btnOK = nullptr;
};

class TWidgetConflictDialog : public IConflictDialog {
 public:
  explicit TWidgetConflictDialog(QWidget *Parent = nullptr) : FParent(Parent) {}
  // Tells the user; nothing is tried again, so the answer is always True.
  bool Show() override;

 private:
  QWidget *FParent;
};
