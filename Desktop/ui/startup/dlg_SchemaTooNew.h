#pragma once
// "Database version mismatch": the notebook was updated by a newer program.
#include <QDialog>

#include "startup/unit_SchemaTooNew.h"

class QPushButton;

class TdlgSchemaTooNew : public QDialog {
  Q_OBJECT
 public:
  // DownloadUrl empty: only "Exit" is offered.
  explicit TdlgSchemaTooNew(const QString &DownloadUrl, QWidget *Parent = nullptr);
  bool DownloadChosen() const { return FDownload; }

  QPushButton *btnDownload = nullptr;  // null without a download address
  QPushButton *btnExit = nullptr;

 private:
  bool FDownload = false;
};

class TWidgetSchemaTooNewDialog : public ISchemaTooNewDialog {
 public:
  explicit TWidgetSchemaTooNewDialog(QWidget *Parent = nullptr) : FParent(Parent) {}
  bool Run(const QString &DownloadUrl) override;

 private:
  QWidget *FParent;
};
