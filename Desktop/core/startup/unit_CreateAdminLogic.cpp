#include "startup/unit_CreateAdminLogic.h"

#include "models/unit_UserModel.h"
#include "shared/unit_DesktopLog.h"

TAdminCheck TCreateAdminLogic::Validate(const TAdminAccountInput &Input) {
  const QString user = Input.Username.trimmed();
  if (user.isEmpty()) return {QStringLiteral("Username is required."), TAdminField::Username};
  if (user.size() < 3) return {QStringLiteral("Username must be at least 3 characters."), TAdminField::Username};
  if (Input.Password.size() < 6) return {QStringLiteral("Password must be at least 6 characters."), TAdminField::Password};
  if (Input.Password != Input.Confirm) return {QStringLiteral("Passwords do not match."), TAdminField::Confirm};
  return {};
}

TAdminCheck TCreateAdminLogic::Create(const TAdminAccountInput &Input) {
  TAdminCheck check = Validate(Input);
  if (!check.Passed()) return check;
  try {
    FUsers.AddUser(Input.Username.trimmed(), Input.FirstName.trimmed(), Input.LastName.trimmed(), Input.Password, dbAdmin);
  } catch (const EDuplicateUser &e) {
    qCInfo(lcDesktop, "First administrator not created: %s", e.what());
    return {QString::fromUtf8(e.what()), TAdminField::Username};
  }
  FCreated = true;
  return {};
}
