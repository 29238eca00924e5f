/*
 * Maps each program setting to a named value in the "Settings" section of one INI file, or of an
 * injected ISettingsWorker. Every getter and setter goes straight to the worker with no cache, so
 * with TIniWorker each call reads the file and each write rewrites it. Password getters first
 * reprotect a plain stored value and then decrypt it; setters encrypt before writing. SaveParams
 * and ToNCWParams exchange a whole TNCWParams with the store. The process-wide config path decides
 * which file later default-constructed objects use.
 */
#include "unit_Settings.h"

#include <QMutex>

#include "unit_ConfigPaths.h"
#include "unit_IniWorker.h"
#include "unit_ProtectedValue.h"

namespace {

const QString kSection = QStringLiteral("Settings");
constexpr char kDateFormat[] = "yyyy-MM-dd";

// Guards gConfigFile against concurrent set and read; only objects constructed after SetConfigFile
// see the new path.
QMutex gConfigMutex;
QString gConfigFile;

// An ordinal outside First..Last reads as First.
template <typename E>
E clampEnum(int v, E first, E last) {
  // A stored PreviewScope of 7 or -1, for example, reads as psCurrentItem.
  return (v < first || v > last) ? first : static_cast<E>(v);
}

}  // namespace

void TSettings::SetConfigFile(const QString &Path) {
  QMutexLocker lock(&gConfigMutex);
  gConfigFile = Path;
}

QString TSettings::ConfigFile() {
  QMutexLocker lock(&gConfigMutex);
  return gConfigFile;
}

TSettings::TSettings() {
  const QString config = ConfigFile();
  // With no config file set, the user's settings path is used and its folder is tightened first;
  // the worker is private either way, so a file written here gets mode 0600.
  if (config.isEmpty()) TightenSettingsFolder();
  FWorker = std::make_shared<TIniWorker>(config.isEmpty() ? UserSettingsPath() : config, kSection, TIniWorker::ReadWrite,
                                         true);
}

TSettings::TSettings(const QString &IniFilePath)
    : FWorker(std::make_shared<TIniWorker>(IniFilePath, kSection, TIniWorker::ReadWrite, true)) {}

TSettings::TSettings(std::shared_ptr<ISettingsWorker> Worker) : FWorker(std::move(Worker)) {}

// SaveParams writes Version last, so a positive value means a full save completed at least once;
// an absent or unparsable value reads as 0.
bool TSettings::Exists() { return FWorker->ReadValue("Version", 0) > 0; }

TNCWDBMode TSettings::Mode() { return static_cast<TNCWDBMode>(FWorker->ReadValue("DBMode", 0)); }
void TSettings::SetMode(TNCWDBMode Value) { FWorker->WriteValue("DBMode", static_cast<int>(Value)); }

TSQLiteSettings TSettings::LocalParams() { return {FWorker->ReadValue("DBFileName", "")}; }
void TSettings::SetLocalParams(const TSQLiteSettings &Value) { FWorker->WriteValue("DBFileName", Value.Path); }

TNCWRemoteDBType TSettings::RemoteDBType() { return static_cast<TNCWRemoteDBType>(FWorker->ReadValue("RemoteDBType", 0)); }
void TSettings::SetRemoteDBType(TNCWRemoteDBType Value) { FWorker->WriteValue("RemoteDBType", static_cast<int>(Value)); }

TConnectionSettings TSettings::RemoteDBParams() {
  // Reading can write: a plain stored password is first rewritten in protected form, then the
  // stored value is decrypted, so one that cannot be opened reads as empty.
  ReprotectStoredPassword(*FWorker, "RemotePassword");
  TConnectionSettings c;
  c.Server = FWorker->ReadValue("RemoteServer", "");
  c.Port = FWorker->ReadValue("RemotePort", "3306");
  c.Database = FWorker->ReadValue("RemoteDatabase", "");
  c.User = FWorker->ReadValue("RemoteUser", "");
  c.Password = DecryptDPAPIValue(FWorker->ReadValue("RemotePassword", ""));
  c.ClientLib = FWorker->ReadValue("RemoteClientLib", "libmysql.dll");
  c.DriverFolder = FWorker->ReadValue("RemoteDriverFolder", "");
  c.CAFile = FWorker->ReadValue("RemoteCAFile", "");
  c.ServerCertSHA256 = FWorker->ReadValue("RemoteCertSHA256", "");
  c.AcceptedNoTls = FWorker->ReadValue("RemoteAcceptedNoTLS", "");
  return c;
}

void TSettings::SetRemoteDBParams(const TConnectionSettings &Value) {
  // Protect first: a failure must leave nothing half written.
  const QString password = EncryptDPAPIValue(Value.Password);
  FWorker->WriteValue("RemoteServer", Value.Server);
  FWorker->WriteValue("RemotePort", Value.Port);
  FWorker->WriteValue("RemoteDatabase", Value.Database);
  FWorker->WriteValue("RemoteUser", Value.User);
  FWorker->WriteValue("RemotePassword", password);
  // The program links its client library: a name stored here is only ever
  // one somebody chose, never the default read back or a wizard's guess.
  if (!Value.ClientLib.isEmpty() && Value.ClientLib != QLatin1String("libmysql.dll"))
    FWorker->WriteValue("RemoteClientLib", Value.ClientLib);
  FWorker->WriteValue("RemoteDriverFolder", Value.DriverFolder);
  // UpdateValue skips unchanged values, and an empty value for an absent name writes nothing.
  FWorker->UpdateValue("RemoteCAFile", Value.CAFile);
  FWorker->UpdateValue("RemoteCertSHA256", Value.ServerCertSHA256);
  FWorker->UpdateValue("RemoteAcceptedNoTLS", Value.AcceptedNoTls);
}

// The default root applies only while StorageRoot is absent; an empty stored value comes back
// empty.
QString TSettings::StorageRoot() { return FWorker->ReadValue("StorageRoot", DefaultStorageRoot()); }
void TSettings::SetStorageRoot(const QString &Value) { FWorker->WriteValue("StorageRoot", Value); }

QString TSettings::VCLTheme() { return FWorker->ReadValue("VCLTheme", ""); }
void TSettings::SetVCLTheme(const QString &Value) { FWorker->UpdateValue("VCLTheme", Value); }
QString TSettings::TemplatesDir() { return FWorker->ReadValue("TemplatesDir", ""); }
void TSettings::SetTemplatesDir(const QString &Value) { FWorker->UpdateValue("TemplatesDir", Value); }
QString TSettings::PluginsDir() { return FWorker->ReadValue("PluginsDir", ""); }
void TSettings::SetPluginsDir(const QString &Value) { FWorker->UpdateValue("PluginsDir", Value); }

QString TSettings::WebDAVUrl() { return FWorker->ReadValue("WebDAVUrl", ""); }
void TSettings::SetWebDAVUrl(const QString &Value) { FWorker->UpdateValue("WebDAVUrl", Value); }
QString TSettings::WebDAVUser() { return FWorker->ReadValue("WebDAVUser", ""); }
void TSettings::SetWebDAVUser(const QString &Value) { FWorker->UpdateValue("WebDAVUser", Value); }

QString TSettings::WebDAVPassword() {
  ReprotectStoredPassword(*FWorker, "WebDAVPassword");
  return DecryptDPAPIValue(FWorker->ReadValue("WebDAVPassword", ""));
}

void TSettings::SetWebDAVPassword(const QString &Value) {
  // Each protection has a fresh nonce, so an unchanged password would be
  // rewritten every time; keep the stored form when it still opens to Value.
  const QString stored = FWorker->ReadValue("WebDAVPassword", "");
  // An empty Value always falls through; EncryptDPAPIValue gives empty for empty text, so a stored
  // password is cleared and an absent one stays absent.
  if (IsProtectedValue(stored) && DecryptDPAPIValue(stored) == Value && !Value.isEmpty()) return;
  FWorker->UpdateValue("WebDAVPassword", EncryptDPAPIValue(Value));
}

QString TSettings::RemoteCAFile() { return FWorker->ReadValue("RemoteCAFile", ""); }
void TSettings::SetRemoteCAFile(const QString &Value) { FWorker->UpdateValue("RemoteCAFile", Value); }
QString TSettings::RemoteCertSHA256() { return FWorker->ReadValue("RemoteCertSHA256", ""); }
void TSettings::SetRemoteCertSHA256(const QString &Value) { FWorker->UpdateValue("RemoteCertSHA256", Value); }
QString TSettings::RemoteAcceptedNoTLS() { return FWorker->ReadValue("RemoteAcceptedNoTLS", ""); }
void TSettings::SetRemoteAcceptedNoTLS(const QString &Value) { FWorker->UpdateValue("RemoteAcceptedNoTLS", Value); }
QString TSettings::WebDAVCAFile() { return FWorker->ReadValue("WebDAVCAFile", ""); }
void TSettings::SetWebDAVCAFile(const QString &Value) { FWorker->UpdateValue("WebDAVCAFile", Value); }

bool TSettings::ShowDashboard() { return FWorker->ReadValue("ShowDashboard", 0) != 0; }
void TSettings::SetShowDashboard(bool Value) { FWorker->WriteValue("ShowDashboard", Value ? 1 : 0); }

TPreviewScope TSettings::PreviewScope() {
  return clampEnum(FWorker->ReadValue("PreviewScope", 0), psCurrentItem, psSiblingFiles);
}
void TSettings::SetPreviewScope(TPreviewScope Value) { FWorker->WriteValue("PreviewScope", static_cast<int>(Value)); }

int TSettings::DashboardScale() { return FWorker->ReadValue("DashboardScale", 100); }
void TSettings::SetDashboardScale(int Value) { FWorker->WriteValue("DashboardScale", Value); }

QString TSettings::UpdateUrl() { return FWorker->ReadValue("UpdateUrl", ""); }
void TSettings::SetUpdateUrl(const QString &Value) { FWorker->UpdateValue("UpdateUrl", Value); }

QDate TSettings::ReadDate(const QString &Name) {
  // Only yyyy-MM-dd parses; an absent or differently formatted value gives an invalid QDate.
  return QDate::fromString(FWorker->ReadValue(Name, "").trimmed(), QLatin1String(kDateFormat));
}

void TSettings::UpdateDate(const QString &Name, const QDate &Value) {
  // An invalid date becomes empty text, which UpdateValue does not write for an absent name.
  FWorker->UpdateValue(Name, Value.isValid() ? Value.toString(QLatin1String(kDateFormat)) : QString());
}

QDate TSettings::LastUpdateCheck() { return ReadDate("LastUpdateCheck"); }
void TSettings::SetLastUpdateCheck(const QDate &Value) { UpdateDate("LastUpdateCheck", Value); }
QDate TSettings::UpdateSnoozeUntil() { return ReadDate("UpdateSnoozeUntil"); }
void TSettings::SetUpdateSnoozeUntil(const QDate &Value) { UpdateDate("UpdateSnoozeUntil", Value); }

QString TSettings::UpdateSkipVersion() { return FWorker->ReadValue("UpdateSkipVersion", ""); }
void TSettings::SetUpdateSkipVersion(const QString &Value) { FWorker->UpdateValue("UpdateSkipVersion", Value); }

// Only exactly 1 counts as true here, whereas ShowDashboard takes any non-zero value.
bool TSettings::FirstRemoteRun() { return FWorker->ReadValue("FirstRemoteRun", 0) == 1; }
void TSettings::SetFirstRemoteRun(bool Value) { FWorker->WriteValue("FirstRemoteRun", Value ? 1 : 0); }
bool TSettings::DarkCharts() { return FWorker->ReadValue("DarkCharts", 0) == 1; }
void TSettings::SetDarkCharts(bool Value) { FWorker->WriteValue("DarkCharts", Value ? 1 : 0); }

int TSettings::SessionTimeout() { return FWorker->ReadValue("SessionTimeout", 15); }
void TSettings::SetSessionTimeout(int Value) { FWorker->WriteValue("SessionTimeout", Value); }

QString TSettings::ReportLogoPath() { return FWorker->ReadValue("ReportLogoPath", ""); }
void TSettings::SetReportLogoPath(const QString &Value) { FWorker->WriteValue("ReportLogoPath", Value); }

TRemotePreviewMode TSettings::RemotePreviewMode() {
  return clampEnum(FWorker->ReadValue("RemotePreviewMode", 0), rpmPreview, rpmFullFile);
}
void TSettings::SetRemotePreviewMode(TRemotePreviewMode Value) {
  FWorker->WriteValue("RemotePreviewMode", static_cast<int>(Value));
}

void TSettings::SaveUIValue(const QString &Section, const QString &Key, int Value) {
  // UI values share the one section under combined names: Section "Main" and Key "Width" become
  // Main.Width.
  FWorker->WriteValue(Section + '.' + Key, Value);
}
int TSettings::LoadUIValue(const QString &Section, const QString &Key, int Default) {
  return FWorker->ReadValue(Section + '.' + Key, Default);
}
void TSettings::SaveUIString(const QString &Section, const QString &Key, const QString &Value) {
  FWorker->UpdateValue(Section + '.' + Key, Value);
}
QString TSettings::LoadUIString(const QString &Section, const QString &Key, const QString &Default) {
  return FWorker->ReadValue(Section + '.' + Key, Default);
}

void TSettings::SaveParams(const TNCWParams &Params) {
  // ctManaged is stored as ctRemote, so Mode never reads back ctManaged from a store written here.
  const TNCWDBMode mode = Params.DBMode == ctManaged ? ctRemote : Params.DBMode;
  // Protect both passwords before anything is written.
  const bool remote = mode == ctRemote;
  if (remote) {
    // The results are discarded: these calls only make sure the key can be read or created,
    // throwing EProtectedValue before any value is written; the setters below encrypt again.
    EncryptDPAPIValue(Params.Connection.Password);
    EncryptDPAPIValue(Params.WebDAVPassword);
  }
  // In local mode only these general values change; stored remote settings stay as they are.
  FWorker->WriteValue("DBMode", static_cast<int>(mode));
  FWorker->WriteValue("LocalDBType", static_cast<int>(Params.LocalDBType));
  FWorker->WriteValue("DBFileName", Params.DBFileName);
  FWorker->WriteValue("StorageRoot", Params.StorageRoot);
  if (remote) {
    SetRemoteDBParams(Params.Connection);
    SetWebDAVUrl(Params.WebDAVUrl);
    SetWebDAVUser(Params.WebDAVUser);
    SetWebDAVPassword(Params.WebDAVPassword);
    SetWebDAVCAFile(Params.WebDAVCAFile);
    FWorker->WriteValue("FirstRemoteRun", 1);
  }
  // Version goes last, so Exists turns true only after every earlier write succeeded.
  FWorker->WriteValue("Version", 1);
}

void TSettings::ToNCWParams(TNCWParams &Params) {
  // Params starts from defaults, so fields with no stored counterpart, such as PopulateDemo, come
  // back at their defaults.
  Params = TNCWParams();
  Params.DBMode = Mode();
  Params.LocalDBType = ldbSQLite;
  Params.RemoteDBType = RemoteDBType();
  Params.DBFileName = LocalParams().Path;
  Params.StorageRoot = StorageRoot();
  // Like WebDAVPassword below, this may rewrite the file to protect a plain password.
  Params.Connection = RemoteDBParams();
  Params.WebDAVUrl = WebDAVUrl();
  Params.WebDAVUser = WebDAVUser();
  Params.WebDAVPassword = WebDAVPassword();
  Params.WebDAVCAFile = WebDAVCAFile();
}
