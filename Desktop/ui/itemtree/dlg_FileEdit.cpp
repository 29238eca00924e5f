/*
 * Edits a title and a description in a modal dialog. OK closes it only when TitleGiven accepts the
 * title field, given its own message; otherwise the dialog stays open. After acceptance, callers
 * read Title() and Description().
 */
#include "itemtree/dlg_FileEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/unit_UIRoutines.h"

TdlgFileEdit::TdlgFileEdit(const QString &Title, const QString &Description, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgFileEdit"));
  setWindowTitle(QStringLiteral("Edit File"));
  resize(395, 200);
  auto *root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QStringLiteral("Title:"), this));
  edtTitle = new QLineEdit(Title, this);
  edtTitle->setObjectName(QStringLiteral("edtTitle"));
  root->addWidget(edtTitle);
  root->addWidget(new QLabel(QStringLiteral("Description:"), this));
  edtDescription = new QPlainTextEdit(Description, this);
  edtDescription->setObjectName(QStringLiteral("edtDescription"));
  edtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  root->addWidget(edtDescription, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &TdlgFileEdit::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgFileEdit::btnOKClick() {
  // Accepts only on a true result, so an empty title keeps the dialog open.
  if (TitleGiven(*edtTitle, FPrompter, QStringLiteral("File title cannot be empty."))) accept();
}

QString TdlgFileEdit::Title() const { return edtTitle->text(); }
// Only the description is trimmed: "  notes \n" comes back as "notes", while Title() returns the
// field's text exactly as typed.
QString TdlgFileEdit::Description() const { return edtDescription->toPlainText().trimmed(); }
