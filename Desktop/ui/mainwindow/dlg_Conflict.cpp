#include "mainwindow/dlg_Conflict.h"

#include <QLabel>
#include <QPushButton>

TdlgConflict::TdlgConflict(QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgConflict"));
  setWindowTitle(QStringLiteral("Conflict Detected"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(400, 140);
  // The save is not tried again (the record may have changed in any way):
  // the words say what happened and what the user can do, and one button closes.
  lblMessage = new QLabel(QStringLiteral("This record was modified by another user while you were editing it.\r\n"
                                         "Your changes were not saved. Open the record again to see what is stored now, "
                                         "and make your changes there."),
                          this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setWordWrap(true);
  lblMessage->setGeometry(20, 20, 360, 66);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(150, 95, 100, 30);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

bool TWidgetConflictDialog::Show() {
  TdlgConflict dlg(FParent);
  dlg.exec();
  return true;
}
