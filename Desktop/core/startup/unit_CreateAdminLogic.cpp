/*
 * Checks the first administrator's input in a fixed order and, when it passes, stores the Admin
 * user together with its audit row. Every outcome comes back as a TAdminCheck whose Focus names
 * the field to select, including a refused or failing store. FCreated is set only after Commit
 * returns.
 */
#include "startup/unit_CreateAdminLogic.h"

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "models/unit_UserModel.h"
#include "unit_AuditWriter.h"
#include "shared/unit_DesktopLog.h"

TAdminCheck TCreateAdminLogic::Validate(const TAdminAccountInput &Input) {
  // Lengths count the trimmed name: "  ab " becomes "ab", size 2, and fails the three-character
  // rule. The password is never trimmed.
  const QString user = Input.Username.trimmed();
  if (user.isEmpty()) return {QStringLiteral("Username is required."), TAdminField::Username};
  if (user.size() < 3) return {QStringLiteral("Username must be at least 3 characters."), TAdminField::Username};
  if (Input.Password.size() < 6) return {QStringLiteral("Password must be at least 6 characters."), TAdminField::Password};
  // Confirm is compared only after the length check, so a short password reports its length even
  // when the two entries differ.
  if (Input.Password != Input.Confirm) return {QStringLiteral("Passwords do not match."), TAdminField::Confirm};
  return {};
}

QString TCreateAdminLogic::Explanation() const {
  if (FDemo)
    return QStringLiteral("This notebook holds demo data. Its demo administrator (demo.admin) has a password for this "
                          "start only, so the notebook needs an administrator account of its own: create it here and log "
                          "in with it. The demo administrator stays for later demo starts.");
  return QStringLiteral("No administrator account exists. Please create one to continue. Without an Admin account the "
                        "application cannot be used.");
}

TAdminCheck TCreateAdminLogic::Create(const TAdminAccountInput &Input) {
  TAdminCheck check = Validate(Input);
  if (!check.Passed()) return check;
  try {
    // The account and its audit row are stored together or not at all.
    TUnitOfWork work(FUsers.Manager());
    const auto admin =
        FUsers.AddUser(Input.Username.trimmed(), Input.FirstName.trimmed(), Input.LastName.trimmed(), Input.Password, dbAdmin);
    // Nobody was logged in: the new administrator is the one who acted.
    WriteAuditLog(FUsers.Manager(), aetUser, admin->Id, aoCreate, admin->Id,
                  QStringLiteral("Created user \"%1\" (Admin) as the notebook's first administrator").arg(admin->Username));
    work.Commit();
  } catch (const EDuplicateUser &e) {
    qCInfo(lcDesktop, "First administrator not created: %s", e.what());
    return {QString::fromUtf8(e.what()), TAdminField::Username};
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Creating the first administrator"));
    return {QStringLiteral("The account was not created: %1").arg(QString::fromUtf8(e.what())), TAdminField::Username};
  }
  FCreated = true;
  return {};
}
