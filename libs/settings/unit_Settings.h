#pragma once
#include <QDate>
#include <QString>

#include <memory>

#include "unit_NCWParams.h"
#include "unit_SettingsWorker.h"

struct TSQLiteSettings {
  QString Path;
};

// The desktop program's per-user settings. Cheap to create; holds nothing but
// its worker, so every read goes to the store and the last write wins.
//
// Store: the INI file named by SetConfigFile (the `config` switch) when set,
// else the user's Settings.ini (UserSettingsPath()), section "Settings".
class TSettings {
 public:
  // Process-wide; set once at start-up, before the first TSettings.
  static void SetConfigFile(const QString &Path);
  static QString ConfigFile();

  TSettings();
  explicit TSettings(const QString &IniFilePath);
  explicit TSettings(std::shared_ptr<ISettingsWorker> Worker);

  ISettingsWorker &Worker() { return *FWorker; }

  bool Exists();

  TNCWDBMode Mode();
  void SetMode(TNCWDBMode Value);
  TSQLiteSettings LocalParams();
  void SetLocalParams(const TSQLiteSettings &Value);
  TNCWRemoteDBType RemoteDBType();
  void SetRemoteDBType(TNCWRemoteDBType Value);
  // Protects a plain stored password first; Password comes back decrypted.
  TConnectionSettings RemoteDBParams();
  // Throws EProtectedValue (and writes nothing) when the password cannot be protected.
  void SetRemoteDBParams(const TConnectionSettings &Value);

  QString StorageRoot();  // default: Documents + "/QOR3/"
  void SetStorageRoot(const QString &Value);
  QString VCLTheme();
  void SetVCLTheme(const QString &Value);
  QString TemplatesDir();
  void SetTemplatesDir(const QString &Value);
  QString PluginsDir();
  void SetPluginsDir(const QString &Value);

  QString WebDAVUrl();
  void SetWebDAVUrl(const QString &Value);
  QString WebDAVUser();
  void SetWebDAVUser(const QString &Value);
  QString WebDAVPassword();
  void SetWebDAVPassword(const QString &Value);
  // The database server's CA (PEM), read into RemoteDBParams: set, the
  // server's certificate is verified by it.
  QString RemoteCAFile();
  void SetRemoteCAFile(const QString &Value);
  // Without a CA: the SHA-256 fingerprint of the database server's
  // certificate the user accepted ("RemoteCertSHA256"), read into
  // RemoteDBParams; empty: none accepted yet.
  QString RemoteCertSHA256();
  void SetRemoteCertSHA256(const QString &Value);
  // Without either: the server and port ("host:port") the user accepted as
  // offering no TLS ("RemoteAcceptedNoTLS"), read into RemoteDBParams.
  QString RemoteAcceptedNoTLS();
  void SetRemoteAcceptedNoTLS(const QString &Value);
  // PEM file of certificate authorities trusted for the WebDAV server besides
  // the system's ones (a self-signed server); empty: the system's only.
  QString WebDAVCAFile();
  void SetWebDAVCAFile(const QString &Value);

  bool ShowDashboard();
  void SetShowDashboard(bool Value);
  TPreviewScope PreviewScope();
  void SetPreviewScope(TPreviewScope Value);
  int DashboardScale();
  void SetDashboardScale(int Value);
  QString UpdateUrl();
  void SetUpdateUrl(const QString &Value);
  // Dates are kept as "yyyy-MM-dd"; an invalid QDate is the empty date (0).
  QDate LastUpdateCheck();
  void SetLastUpdateCheck(const QDate &Value);
  QDate UpdateSnoozeUntil();
  void SetUpdateSnoozeUntil(const QDate &Value);
  QString UpdateSkipVersion();
  void SetUpdateSkipVersion(const QString &Value);
  bool FirstRemoteRun();
  void SetFirstRemoteRun(bool Value);
  bool DarkCharts();
  void SetDarkCharts(bool Value);
  int SessionTimeout();
  void SetSessionTimeout(int Value);
  QString ReportLogoPath();
  void SetReportLogoPath(const QString &Value);
  TRemotePreviewMode RemotePreviewMode();
  void SetRemotePreviewMode(TRemotePreviewMode Value);

  // Remembered UI sizes under Section + "." + Key.
  void SaveUIValue(const QString &Section, const QString &Key, int Value);
  int LoadUIValue(const QString &Section, const QString &Key, int Default);
  void SaveUIString(const QString &Section, const QString &Key, const QString &Value);
  QString LoadUIString(const QString &Section, const QString &Key, const QString &Default);

  void SaveParams(const TNCWParams &Params);
  void ToNCWParams(TNCWParams &Params);

 private:
  QDate ReadDate(const QString &Name);
  void UpdateDate(const QString &Name, const QDate &Value);

  std::shared_ptr<ISettingsWorker> FWorker;
};
