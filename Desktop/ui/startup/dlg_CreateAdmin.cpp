/*
 * Builds the administrator account dialog and decides how it may end. Create hands the five field
 * texts to TCreateAdminLogic, then either accepts or reports the failed check and focuses its
 * field. Exit, Escape and the close box all ask the same exit question, default No, before the
 * dialog rejects. FCreated and FExitConfirmed record which way it ended.
 */
#include "startup/dlg_CreateAdmin.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TdlgCreateAdmin::TdlgCreateAdmin(TCreateAdminLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgCreateAdmin"));
  setWindowTitle(QStringLiteral("Create Administrator Account"));

  auto *info = new QLabel(Logic.Explanation(), this);
  info->setObjectName(QStringLiteral("lblInfo"));
  info->setWordWrap(true);

  // Makes a named edit owned by the dialog; masked edits hide their text as passwords.
  auto edit = [this](const char *name, bool masked) {
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    if (masked) e->setEchoMode(QLineEdit::Password);
    return e;
  };
  edtUsername = edit("edtUsername", false);
  edtFirstName = edit("edtFirstName", false);
  edtLastName = edit("edtLastName", false);
  edtPassword = edit("edtPassword", true);
  edtConfirm = edit("edtConfirm", true);

  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Username"), edtUsername);
  form->addRow(QStringLiteral("First Name"), edtFirstName);
  form->addRow(QStringLiteral("Last Name"), edtLastName);
  form->addRow(QStringLiteral("Password"), edtPassword);
  form->addRow(QStringLiteral("Confirm Password"), edtConfirm);

  btnCreate = new QPushButton(QStringLiteral("Create Account"), this);
  btnCreate->setObjectName(QStringLiteral("btnCreate"));
  // Create is the default button, so Enter submits; Exit is kept from becoming the default when it
  // has focus.
  btnCreate->setDefault(true);
  btnExit = new QPushButton(QStringLiteral("Exit Application"), this);
  btnExit->setObjectName(QStringLiteral("btnExit"));
  btnExit->setAutoDefault(false);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCreate);
  buttons->addWidget(btnExit);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(info);
  layout->addLayout(form);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  connect(btnCreate, &QPushButton::clicked, this, &TdlgCreateAdmin::btnCreateClick);
  connect(btnExit, &QPushButton::clicked, this, &TdlgCreateAdmin::btnExitClick);
}

void TdlgCreateAdmin::btnCreateClick() {
  const TAdminCheck check =
      FLogic.Create({edtUsername->text(), edtFirstName->text(), edtLastName->text(), edtPassword->text(), edtConfirm->text()});
  if (!check.Passed()) {
    FPrompter.Error(check.Message);
    // Username is focused for any Focus value not listed below, including Username itself.
    QLineEdit *focus = edtUsername;
    switch (check.Focus) {
      case TAdminField::Password:
        focus = edtPassword;
        break;
      case TAdminField::Confirm:
        focus = edtConfirm;
        break;
      case TAdminField::FirstName:
        focus = edtFirstName;
        break;
      case TAdminField::LastName:
        focus = edtLastName;
        break;
      default:
        break;
    }
    focus->setFocus();
    return;
  }
  // Set before accept, so Created() is true once exec returns.
  FCreated = true;
  accept();
}

bool TdlgCreateAdmin::ConfirmExit() {
  // No is the default, so pressing Enter in the question keeps the dialog open.
  return FPrompter.Ask(QString::fromLatin1(TCreateAdminLogic::ExitQuestion), IPrompter::Yes | IPrompter::No, IPrompter::No) ==
         IPrompter::Yes;
}

void TdlgCreateAdmin::btnExitClick() {
  if (!ConfirmExit()) return;
  FExitConfirmed = true;
  // Calls the base reject directly, so the overridden reject does not ask a second time.
  QDialog::reject();
}

// Escape and the window's close button (QDialog::closeEvent) end here: the same question.
void TdlgCreateAdmin::reject() {
  // Short-circuits: after creation or an earlier yes, no question is asked. Afterwards
  // FExitConfirmed is true only when no account was created.
  if (FCreated || FExitConfirmed || ConfirmExit()) {
    FExitConfirmed = !FCreated;
    QDialog::reject();
  }
}

bool TdlgCreateAdmin::Execute(TCreateAdminLogic &Logic, IPrompter &Prompter, QWidget *Parent) {
  TdlgCreateAdmin dlg(Logic, Prompter, Parent);
  dlg.exec();
  return dlg.Created();
}
