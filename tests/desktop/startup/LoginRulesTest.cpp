// The login form's attempts, the create-administrator checks and the role gates.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "Bcrypt.h"
#include "QtTestHelpers.h"
#include "startup/unit_CreateAdminLogic.h"
#include "startup/unit_LoginLogic.h"
#include "mainwindow/unit_RoleGates.h"

namespace {

// Returns a validator that accepts exactly one pair by exact comparison, so any trimming seen must
// come from TLoginAttempts itself.
TLoginValidator only(const QString &user, const QString &password) {
  return [user, password](const QString &u, const QString &p) { return u == user && p == password; };
}

// Each incomplete submission leaves AttemptCount at 0, so blank names or empty passwords never use
// up one of the three tries.
TEST(LoginAttempts, IncompleteEntriesAreNoAttempt) {
  TLoginAttempts a(only("ann", "secret"));
  EXPECT_EQ(a.Submit("   ", "x").Outcome, TLoginOutcome::MissingUser);
  EXPECT_EQ(a.Submit("   ", "x").Message, "Please enter a username.");
  EXPECT_EQ(a.Submit("ann", "").Outcome, TLoginOutcome::MissingPassword);
  EXPECT_EQ(a.Submit("ann", "").Message, "Please enter a password.");
  EXPECT_EQ(a.AttemptCount(), 0);
  // The name is trimmed, the password is not.
  EXPECT_EQ(a.Submit("  ann ", "secret").Outcome, TLoginOutcome::Accepted);
}

// Both failures give the same outcome and message, so the reply never reveals whether a name
// exists. The trailing blank in "secret " shows the password is compared untrimmed.
TEST(LoginAttempts, UnknownUserAndWrongPasswordReadTheSame) {
  TLoginAttempts a(only("ann", "secret"));
  const TLoginStep unknown = a.Submit("bob", "secret");
  const TLoginStep wrong = a.Submit("ann", "secret ");
  EXPECT_EQ(unknown.Outcome, TLoginOutcome::Rejected);
  EXPECT_EQ(wrong.Outcome, TLoginOutcome::Rejected);
  EXPECT_EQ(unknown.Message, "Invalid username or password.");
  EXPECT_EQ(wrong.Message, unknown.Message);
}

// The third failure returns TooManyAttempts instead of Rejected, with the count at 3. This matches
// the form closing with Rejected in the dialog tests.
TEST(LoginAttempts, ThirdFailureEndsTheForm) {
  TLoginAttempts a(only("ann", "secret"));
  EXPECT_EQ(a.Submit("ann", "1").Outcome, TLoginOutcome::Rejected);
  EXPECT_EQ(a.Submit("ann", "2").Outcome, TLoginOutcome::Rejected);
  const TLoginStep third = a.Submit("ann", "3");
  EXPECT_EQ(third.Outcome, TLoginOutcome::TooManyAttempts);
  EXPECT_EQ(third.Message, "Too many failed attempts.");
  EXPECT_EQ(a.AttemptCount(), 3);
}

// An EBcryptError from the validator counts as an ordinary failed login with the generic message.
// Any other exception gives Failed, with the exception's text in the message.
TEST(LoginAttempts, ADamagedHashIsAFailedLoginAndADatabaseErrorIsReported) {
  TLoginAttempts a([](const QString &u, const QString &) -> bool {
    if (u == "broken") throw EBcryptError("Invalid base64 hash string");
    throw std::runtime_error("Lost connection to server");
  });
  const TLoginStep hash = a.Submit("broken", "pw");
  EXPECT_EQ(hash.Outcome, TLoginOutcome::Rejected);
  EXPECT_EQ(hash.Message, "Invalid username or password.");
  const TLoginStep db = a.Submit("ann", "pw");
  EXPECT_EQ(db.Outcome, TLoginOutcome::Failed);
  EXPECT_TRUE(db.Message.contains("Lost connection")) << db.Message.toStdString();
  // Both thrown validations above consumed an attempt, so this third submission ends the form even
  // though it throws too.
  EXPECT_EQ(a.Submit("ann", "pw").Outcome, TLoginOutcome::TooManyAttempts);
}

// An empty validator makes any complete entry succeed.
TEST(LoginAttempts, WithoutValidatorACompleteEntryIsAccepted) {
  TLoginAttempts a({});
  EXPECT_EQ(a.Submit("x", "y").Outcome, TLoginOutcome::Accepted);
}

// Validate reports only the first failing check, in this order: name required, name length,
// password length, confirmation. The focus field tells where to return. An empty message with None
// means valid, as " abc " trimmed to three characters with a six-character password shows.
TEST(CreateAdminLogic, ChecksInTheirOrder) {
  struct Case {
    TAdminAccountInput in;
    QString message;
    TAdminField focus;
  } cases[] = {
      {{"", "A", "B", "secret1", "secret1"}, "Username is required.", TAdminField::Username},
      {{"   ", "", "", "", ""}, "Username is required.", TAdminField::Username},
      {{"ab", "", "", "secret1", "secret1"}, "Username must be at least 3 characters.", TAdminField::Username},
      {{" ab ", "", "", "secret1", "secret1"}, "Username must be at least 3 characters.", TAdminField::Username},
      {{"ab", "", "", "123", "456"}, "Username must be at least 3 characters.", TAdminField::Username},
      {{"admin", "", "", "12345", "12345"}, "Password must be at least 6 characters.", TAdminField::Password},
      // The password is not trimmed: six characters with blanks pass the length check.
      {{"admin", "", "", "  12  ", "  12"}, "Passwords do not match.", TAdminField::Confirm},
      {{"admin", "", "", "secret1", "Secret1"}, "Passwords do not match.", TAdminField::Confirm},
      {{" abc ", "", "", "secret", "secret"}, "", TAdminField::None},
  };
  // The streamed username and password identify a failing case in the output.
  for (const Case &c : cases) {
    const TAdminCheck check = TCreateAdminLogic::Validate(c.in);
    EXPECT_EQ(check.Message, c.message) << c.in.Username.toStdString() << "/" << c.in.Password.toStdString();
    EXPECT_EQ(check.Focus, c.focus) << c.in.Username.toStdString();
  }
}

// For each name and each of the five roles, CommandShownFor must hold exactly when the role is
// listed. actAbout is not gated, so a name outside the table is shown for every role.
TEST(RoleGates, TheBindingTable) {
  struct Case {
    const char *name;
    std::initializer_list<TDBRole> shownFor;
  } cases[] = {
      {"actProtocolReview", {dbPowerUser, dbSuper, dbAdmin}},
      {"actAuditLog", {dbPowerUser, dbSuper, dbAdmin}},
      {"actExpTemplates", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"actRecycleBin", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"actTagEditor", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"actImportPackage", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"actExportPackage", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"actLogout", {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"miAdministration", {dbPowerUser, dbSuper, dbAdmin}},
      {"actEdUsers", {dbSuper, dbAdmin}},
      {"miUsers", {dbSuper, dbAdmin}},
      {"actImportServiceData", {dbSuper, dbAdmin}},
      {"actReconfigure", {dbSuper, dbAdmin}},
      {"actExportConfig", {dbSuper, dbAdmin}},
      {"actDBMaintenance", {dbSuper, dbAdmin}},
      {"miProject", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"miItem", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"miData", {dbUser, dbPowerUser, dbSuper, dbAdmin}},
      {"actAbout", {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin}},  // not gated
  };
  for (const Case &c : cases)
    for (TDBRole r : {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin})
      EXPECT_EQ(CommandShownFor(c.name, r), std::find(c.shownFor.begin(), c.shownFor.end(), r) != c.shownFor.end())
          << c.name << " role " << r;
  // The 18 gated entries are the 19 cases minus actAbout, so a gate added without a case here
  // breaks the count.
  EXPECT_EQ(RoleGates().size(), 18);
}

}  // namespace
