#pragma once
#include <QString>

// The remembered login of the login form: one small file per target holding
// the user name, the password in protected form and a comment. It lives in
// the session's runtime folder ($XDG_RUNTIME_DIR), which ends with the login
// session, and in the user's configuration folder where there is none.
class TStoredLogin {
 public:
  static constexpr char DesktopTarget[] = "QOR3.Desktop";

  // False when nothing is stored or the password cannot be opened.
  static bool ReadStoredLogin(const QString &Target, QString &User, QString &Password);
  // Throws EProtectedValue or ESettings; never stores the password in clear.
  static void WriteStoredLogin(const QString &Target, const QString &User, const QString &Password, const QString &Comment);
  static void DeleteStoredLogin(const QString &Target);

  static QString StoredLoginPath(const QString &Target);
};
