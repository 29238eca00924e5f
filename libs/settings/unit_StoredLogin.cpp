/*
 * Keeps one remembered login per target as a small INI file in section Credential, whose Secret is
 * only ever written in protected form. StoredLoginPath picks the folder, and each entry point
 * first passes the target through validTarget so that no name can form a path outside that folder.
 */
#include "unit_StoredLogin.h"

#include <QDir>
#include <QFile>

#include "unit_ConfigPaths.h"
#include "unit_IniWorker.h"
#include "unit_ProtectedValue.h"

namespace {

const QString kSection = QStringLiteral("Credential");

// Targets are our own constants; refuse anything that could leave the folder.
bool validTarget(const QString &target) { return !target.isEmpty() && !target.contains('/') && target != "." && target != ".."; }

}  // namespace

QString TStoredLogin::StoredLoginPath(const QString &Target) {
  // The runtime folder is used only when the variable names an existing absolute path; when it is
  // unset, relative or missing, the user configuration folder is used instead.
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || QDir::isRelativePath(folder) || !QDir(folder).exists())
    folder = UserConfigFolder();
  else
    folder += "/Brask QOR3";
  return folder + '/' + Target + ".login";
}

bool TStoredLogin::ReadStoredLogin(const QString &Target, QString &User, QString &Password) {
  User.clear();
  Password.clear();
  if (!validTarget(Target)) return false;
  TIniWorker ini(StoredLoginPath(Target), kSection, TIniWorker::ReadOnly);
  if (!ini.FileExists()) return false;
  const QString stored = ini.ReadValue("Secret", "");
  // Only ever written protected; a plain value here was not put by us.
  if (!IsProtectedValue(stored)) return false;
  const QString password = DecryptDPAPIValue(stored);
  if (password.isEmpty()) return false;
  User = ini.ReadValue("UserName", "");
  Password = password;
  return true;
}

void TStoredLogin::WriteStoredLogin(const QString &Target, const QString &User, const QString &Password, const QString &Comment) {
  if (!validTarget(Target)) throw ESettings("Invalid credential target");
  // The password is protected before the file is opened, so a failure to protect it throws before
  // anything is written.
  const QString secret = EncryptDPAPIValue(Password);
  TIniWorker ini(StoredLoginPath(Target), kSection, TIniWorker::ReadWrite, /*PrivateFile=*/true);
  ini.WriteValue("UserName", User);
  ini.WriteValue("Secret", secret);
  ini.WriteValue("Comment", Comment);
}

void TStoredLogin::DeleteStoredLogin(const QString &Target) {
  if (validTarget(Target)) QFile::remove(StoredLoginPath(Target));
}
