/*
 * The constructor asks the profile logic for the current view and fills the fields from it once.
 * Save hands all six field texts to the logic. On success the dialog is accepted; otherwise the
 * logic's error is shown and the cursor goes to the field it names. A failed save therefore keeps
 * the dialog open with the user's typing intact. Execute returns true only after a successful
 * save, because Cancel and closing the window both reject.
 */
#include "mainwindow/dlg_UserProfile.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TdlgUserProfile::TdlgUserProfile(TUserProfileLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgUserProfile"));
  setWindowTitle(QStringLiteral("My Profile"));
  // Prepare runs once, before any widget exists, and its values seed the edits. Later changes
  // inside the logic are not shown again.
  const TUserProfileView v = FLogic.Prepare();

  // Accepts any widget pointer and returns that same pointer with its type unchanged, so a widget
  // is created, named and assigned in one line.
  auto named = [](auto *w, const char *name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  lblUsername = named(new QLabel(v.Username, this), "lblUsername");
  lblRole = named(new QLabel(v.RoleName, this), "lblRole");
  edtFirstName = named(new QLineEdit(v.FirstName, this), "edtFirstName");
  edtLastName = named(new QLineEdit(v.LastName, this), "edtLastName");
  edtEmail = named(new QLineEdit(v.Email, this), "edtEmail");
  edtCurrentPassword = named(new QLineEdit(this), "edtCurrentPassword");
  edtNewPassword = named(new QLineEdit(this), "edtNewPassword");
  edtConfirmPassword = named(new QLineEdit(this), "edtConfirmPassword");
  // The three password edits start empty and mask what is typed.
  for (QLineEdit *e : {edtCurrentPassword, edtNewPassword, edtConfirmPassword}) e->setEchoMode(QLineEdit::Password);

  auto *account = new QFormLayout;
  account->addRow(QStringLiteral("Username:"), lblUsername);
  account->addRow(QStringLiteral("Role:"), lblRole);
  auto *personal = new QGroupBox(QStringLiteral("Personal Information"), this);
  auto *pf = new QFormLayout(personal);
  pf->addRow(QStringLiteral("First Name:"), edtFirstName);
  pf->addRow(QStringLiteral("Last Name:"), edtLastName);
  pf->addRow(QStringLiteral("Email:"), edtEmail);
  auto *password = new QGroupBox(QStringLiteral("Change Password"), this);
  auto *cf = new QFormLayout(password);
  cf->addRow(QStringLiteral("Current Password:"), edtCurrentPassword);
  cf->addRow(QStringLiteral("New Password:"), edtNewPassword);
  cf->addRow(QStringLiteral("Confirm Password:"), edtConfirmPassword);
  auto *hint = new QLabel(QStringLiteral("Leave all password fields empty to keep your current password."), password);
  hint->setObjectName(QStringLiteral("lblPasswordHint"));
  hint->setWordWrap(true);
  cf->addRow(hint);

  btnSave = named(new QPushButton(QStringLiteral("Save"), this), "btnSave");
  btnSave->setDefault(true);
  btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(account);
  layout->addWidget(personal);
  layout->addWidget(password);
  layout->addLayout(buttons);

  connect(btnSave, &QPushButton::clicked, this, &TdlgUserProfile::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TUserProfileInput TdlgUserProfile::Input() const {
  // Braces fill the input by position, so this order must match the field order of
  // TUserProfileInput: first name, last name, e-mail, then current, new and confirm password.
  return {edtFirstName->text(),       edtLastName->text(),    edtEmail->text(),
          edtCurrentPassword->text(), edtNewPassword->text(), edtConfirmPassword->text()};
}

QLineEdit *TdlgUserProfile::FieldOf(TProfileField Field) const {
  // Only four fields can receive focus. Last name, e-mail and None have no case here and give
  // null, so no field is focused for them.
  switch (Field) {
    case TProfileField::FirstName:
      return edtFirstName;
    case TProfileField::CurrentPassword:
      return edtCurrentPassword;
    case TProfileField::NewPassword:
      return edtNewPassword;
    case TProfileField::ConfirmPassword:
      return edtConfirmPassword;
    case TProfileField::None:
      break;
  }
  return nullptr;
}

void TdlgUserProfile::btnSaveClick() {
  const TProfileOutcome o = FLogic.Save(Input());
  if (o.Saved) {
    accept();
    return;
  }
  // The error is shown first, then the named field gets the focus. With SelectAll set its text is
  // also selected, so the next keystroke replaces it.
  FPrompter.Error(o.Error);
  if (QLineEdit *field = FieldOf(o.Focus)) {
    field->setFocus();
    if (o.SelectAll) field->selectAll();
  }
}

bool TdlgUserProfile::Execute(TUserProfileLogic &Logic, IPrompter &Prompter, QWidget *Parent) {
  TdlgUserProfile dlg(Logic, Prompter, Parent);
  return dlg.exec() == QDialog::Accepted;
}
