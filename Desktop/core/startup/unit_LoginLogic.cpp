/*
 * Checks one press of Login. Empty fields are refused without counting, and complete entries count
 * as attempts and go to the validator. A bcrypt error becomes a plain rejection, and any other
 * exception becomes a failure. The attempt limit is checked only after a check that did not
 * accept.
 */
#include "startup/unit_LoginLogic.h"

#include <QDebug>

#include "Bcrypt.h"
#include "shared/unit_DesktopLog.h"

namespace {

const QString kInvalid = QStringLiteral("Invalid username or password.");

}  // namespace

TLoginStep TLoginAttempts::Submit(const QString &User, const QString &Password) {
  const QString user = User.trimmed();
  if (user.isEmpty()) return {TLoginOutcome::MissingUser, QStringLiteral("Please enter a username.")};
  if (Password.isEmpty()) return {TLoginOutcome::MissingPassword, QStringLiteral("Please enter a password.")};
  // Counted before the check, so an entry whose check throws also uses up an attempt.
  ++FAttemptCount;
  if (!FValidator) return {TLoginOutcome::Accepted, {}};

  TLoginStep step{TLoginOutcome::Rejected, kInvalid};
  try {
    if (FValidator(user, Password)) return {TLoginOutcome::Accepted, {}};
  } catch (const EBcryptError &) {
    // A stored hash that is no bcrypt hash: a failed login like any other, so
    // the message tells nothing about the account.
    qCWarning(lcDesktop, "Login: the stored password hash of an account cannot be checked");
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Login"));
    step = {TLoginOutcome::Failed, QStringLiteral("Login failed: %1").arg(QString::fromUtf8(e.what()))};
  }
  // Example: the third complete entry is rejected, the count is 3, and TooManyAttempts replaces
  // Rejected or Failed.
  if (FAttemptCount >= MaxAttempts) return {TLoginOutcome::TooManyAttempts, QStringLiteral("Too many failed attempts.")};
  return step;
}
