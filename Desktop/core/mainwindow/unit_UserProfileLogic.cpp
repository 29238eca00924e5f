/*
 * Fills the profile dialog from the user model's current user and checks and writes the dialog's
 * input back through the same model. Each refusal carries the message, the field to focus and
 * whether to select its text, so the dialog only has to show it. A password change, when asked
 * for, runs before the name and e-mail are saved.
 */
#include "mainwindow/unit_UserProfileLogic.h"

#include "Bcrypt.h"
#include "models/unit_UserModel.h"
#include "unit_DataModel.h"
#include "startup/unit_Session.h"
#include "shared/unit_DesktopLog.h"

namespace {
TProfileOutcome refuse(const QString &text, TProfileField focus, bool select = false) {
  TProfileOutcome o;
  o.Error = text;
  o.Focus = focus;
  o.SelectAll = select;
  return o;
}
}  // namespace

TUserProfileView TUserProfileLogic::Prepare() const {
  TUserProfileView v;
  // With nobody logged in, the view keeps empty strings in every field.
  if (const auto u = FUsers.CurrentUser()) {
    v.Username = u->Username;
    v.RoleName = u->RoleString();
    v.FirstName = u->FirstName;
    v.LastName = u->LastName;
    v.Email = u->Email;
  }
  return v;
}

TProfileOutcome TUserProfileLogic::Save(const TUserProfileInput &Input) {
  const QString first = Input.FirstName.trimmed();
  if (first.isEmpty()) return refuse(QStringLiteral("First name is required."), TProfileField::FirstName);
  if (!FUsers.CurrentUser()) return refuse(QStringLiteral("Nobody is logged in."), TProfileField::None);

  // Passwords are taken as typed: blanks are part of them.
  if (!Input.CurrentPassword.isEmpty() || !Input.NewPassword.isEmpty() || !Input.ConfirmPassword.isEmpty()) {
    // Filling any one of the three password fields starts a change, so filling only the new and
    // confirm fields is refused here, on the current password.
    if (Input.CurrentPassword.isEmpty())
      return refuse(QStringLiteral("Enter your current password to change it."), TProfileField::CurrentPassword);
    if (Input.NewPassword.isEmpty()) return refuse(QStringLiteral("Enter a new password."), TProfileField::NewPassword);
    if (Input.NewPassword != Input.ConfirmPassword)
      return refuse(QStringLiteral("New passwords do not match."), TProfileField::ConfirmPassword, true);
    bool changed = false;
    try {
      changed = FUsers.ChangePassword(Input.CurrentPassword, Input.NewPassword);
    } catch (const EBcryptError &) {
      // A stored hash that cannot be checked accepts no password.
      qor::log::Caught(lcDesktop, QStringLiteral("Checking the current password"));
      changed = false;
    }
    // A false result from ChangePassword and a caught bcrypt error end the same way, and this
    // return comes before the name and e-mail are saved.
    if (!changed) return refuse(QStringLiteral("Current password is incorrect."), TProfileField::CurrentPassword, true);
  }
  FUsers.SaveCurrentProfile(first, Input.LastName, Input.Email);
  TProfileOutcome ok;
  ok.Saved = true;
  return ok;
}

std::unique_ptr<TUserProfileLogic> MakeUserProfileLogic(TSession &Session) {
  TDataModel *dm = Session.DataModel();
  // Without a data model or a logged-in user there is nothing to edit, so the caller gets null.
  if (!dm || !dm->User()) return nullptr;
  return std::make_unique<TUserProfileLogic>(dm->Users());
}
