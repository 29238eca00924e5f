#include "mainwindow/dlg_Conflict.h"

#include <QLabel>
#include <QPushButton>

TdlgConflict::TdlgConflict(QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgConflict"));
  setWindowTitle(QStringLiteral("Conflict Detected"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(400, 140);
  lblMessage = new QLabel(
      QStringLiteral("This record was modified by another user while you were editing it.\r\nYour changes cannot be saved."),
      this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setWordWrap(true);
  lblMessage->setGeometry(20, 20, 360, 60);
  btnRetry = new QPushButton(QStringLiteral("Reload and try again"), this);
  btnRetry->setObjectName(QStringLiteral("btnRetry"));
  btnRetry->setGeometry(60, 90, 150, 30);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(230, 90, 100, 30);
  connect(btnRetry, &QPushButton::clicked, this, [this] {
    FRetry = true;
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TWidgetConflictDialog::Show() {
  TdlgConflict dlg(FParent);
  dlg.exec();
  return !dlg.RetryChosen();
}
