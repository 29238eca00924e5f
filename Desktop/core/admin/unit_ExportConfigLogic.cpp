/*
 * Checks the export dialog's fields, refuses settings that cannot give a file the loader accepts,
 * and builds the memo lines and the record to export. CheckExportConfig stops at the first failing
 * field in the dialog's order and returns its message with the objectName to focus. The other
 * functions only read the current settings; ExportRecord works on a copy of them.
 */
#include "admin/unit_ExportConfigLogic.h"

TExportConfigCheck CheckExportConfig(const TExportConfigForm &F) {
  if (F.DBUser.trimmed().isEmpty()) return {QStringLiteral("DB username is required."), QStringLiteral("edDBUser")};
  if (F.DBPass != F.DBPassConfirm) return {QStringLiteral("DB passwords do not match."), QStringLiteral("edDBPassConfirm")};
  if (F.EncPass.trimmed().isEmpty()) return {QStringLiteral("Encryption password is required."), QStringLiteral("edEncPass")};
  // This runs after the blank test, so a password of only spaces is reported as required, not as
  // too short.
  if (F.EncPass.size() < MinExportPasswordLength)
    return {QStringLiteral("Encryption password must be at least %1 characters.").arg(MinExportPasswordLength),
            QStringLiteral("edEncPass")};
  if (F.EncPass != F.EncPassConfirm)
    return {QStringLiteral("Encryption passwords do not match."), QStringLiteral("edEncPassConfirm")};
  return {};
}

QString CheckExportSource(const TNCWParams &C) {
  if (C.DBMode == ctLocal) return QStringLiteral("Nothing to export: the program works with a local database.");
  if (C.Connection.Server.trimmed().isEmpty()) return QStringLiteral("Nothing to export: the settings name no database server.");
  if (C.Connection.Database.trimmed().isEmpty()) return QStringLiteral("Nothing to export: the settings name no database.");
  return {};
}

QStringList ExportInfraLines(const TNCWParams &C) {
  return {QStringLiteral("Server:    ") + C.Connection.Server + QLatin1Char(':') + C.Connection.Port,
          QStringLiteral("Database:  ") + C.Connection.Database, QStringLiteral("Storage:   ") + C.StorageRoot,
          QStringLiteral("WebDAV:    ") + C.WebDAVUrl};
}

TNCWParams ExportRecord(const TNCWParams &Current, const TExportConfigForm &F) {
  TNCWParams r = Current;
  r.Connection.User = F.DBUser;
  r.Connection.Password = F.DBPass;
  // With SameWebDAV the form's WebDAV fields are ignored and the database credentials are used for
  // WebDAV as well.
  r.WebDAVUser = F.SameWebDAV ? F.DBUser : F.WebDAVUser;
  r.WebDAVPassword = F.SameWebDAV ? F.DBPass : F.WebDAVPass;
  return r;
}
