// The settings store: defaults, clamping, protected passwords, wizard results.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>
#include <sys/stat.h>

#include "SettingsFixture.h"
#include "settings/unit_ConfigPaths.h"
#include "settings/unit_IniWorker.h"
#include "settings/unit_ProtectedValue.h"
#include "settings/unit_Settings.h"

namespace {

// One read check: stored is written under [Settings] into a fresh file, read is applied to a
// TSettings opened on that file, and the text it returns must equal expected.
struct ReadCase {
  const char *stored;  // line(s) for the [Settings] section; "" for a fresh store
  std::function<QString(TSettings &)> read;
  QString expected;
};

// Turning every result into text lets one table hold cases of any type.
QString b(bool v) { return v ? "true" : "false"; }
QString n(int v) { return QString::number(v); }

}  // namespace

class SettingsTest : public SettingsFixture {};

TEST_F(SettingsTest, DefaultsAndClampingFollowTheTable) {
  // The default storage root is the user's documents folder with "/QOR3/" appended.
  const QString documentsRoot = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/QOR3/";
  // The table shows the rules. A non-numeric or too large SessionTimeout falls back to 15, while 0
  // is kept. A flag other than 0 or 1 reads as false for DarkCharts and FirstRemoteRun but true
  // for ShowDashboard. PreviewScope 7 or -1 reads as psCurrentItem. Dates must be ISO, so
  // 29.02.2024 is invalid. Key names ignore case, and UI values are keyed "Form.Name".
  const std::vector<ReadCase> cases = {
      {"", [](TSettings &s) { return b(s.Exists()); }, "false"},
      {"Version=1", [](TSettings &s) { return b(s.Exists()); }, "true"},
      {"", [](TSettings &s) { return n(s.Mode()); }, "0"},
      {"", [](TSettings &s) { return n(s.SessionTimeout()); }, "15"},
      {"SessionTimeout=0", [](TSettings &s) { return n(s.SessionTimeout()); }, "0"},
      {"SessionTimeout=fifteen", [](TSettings &s) { return n(s.SessionTimeout()); }, "15"},
      {"SessionTimeout=99999999999", [](TSettings &s) { return n(s.SessionTimeout()); }, "15"},
      {"", [](TSettings &s) { return n(s.DashboardScale()); }, "100"},
      {"", [](TSettings &s) { return s.RemoteDBParams().Port; }, "3306"},
      {"", [](TSettings &s) { return s.RemoteDBParams().ClientLib; }, "libmysql.dll"},
      {"", [](TSettings &s) { return s.StorageRoot(); }, documentsRoot},
      {"StorageRoot=/data/qor/", [](TSettings &s) { return s.StorageRoot(); }, "/data/qor/"},
      {"DarkCharts=2", [](TSettings &s) { return b(s.DarkCharts()); }, "false"},
      {"DarkCharts=1", [](TSettings &s) { return b(s.DarkCharts()); }, "true"},
      {"FirstRemoteRun=2", [](TSettings &s) { return b(s.FirstRemoteRun()); }, "false"},
      {"ShowDashboard=2", [](TSettings &s) { return b(s.ShowDashboard()); }, "true"},
      {"ShowDashboard=0", [](TSettings &s) { return b(s.ShowDashboard()); }, "false"},
      {"PreviewScope=7", [](TSettings &s) { return n(s.PreviewScope()); }, n(psCurrentItem)},
      {"PreviewScope=-1", [](TSettings &s) { return n(s.PreviewScope()); }, n(psCurrentItem)},
      {"PreviewScope=3", [](TSettings &s) { return n(s.PreviewScope()); }, n(psSiblingFiles)},
      {"RemotePreviewMode=3", [](TSettings &s) { return n(s.RemotePreviewMode()); }, n(rpmPreview)},
      {"RemotePreviewMode=2", [](TSettings &s) { return n(s.RemotePreviewMode()); }, n(rpmFullFile)},
      {"", [](TSettings &s) { return b(s.LastUpdateCheck().isValid()); }, "false"},
      {"LastUpdateCheck=2024-02-29", [](TSettings &s) { return s.LastUpdateCheck().toString(Qt::ISODate); }, "2024-02-29"},
      {"UpdateSnoozeUntil=29.02.2024", [](TSettings &s) { return b(s.UpdateSnoozeUntil().isValid()); }, "false"},
      {"dbmode=1", [](TSettings &s) { return n(s.Mode()); }, "1"},  // names ignore case
      {"frmMain.spMain.Pct=40", [](TSettings &s) { return n(s.LoadUIValue("frmMain", "spMain.Pct", 33)); }, "40"},
      {"", [](TSettings &s) { return n(s.LoadUIValue("frmMain", "spMain.Pct", 33)); }, "33"},
      {"", [](TSettings &s) { return s.LoadUIString("Login", "LastUsername", "none"); }, "none"},
  };
  for (const ReadCase &c : cases) {
    // The same file name is reused: spit truncates it, and each case opens a new TSettings on it.
    const QString file = path("case.ini");
    spit(file, QString("[Settings]\n") + c.stored + "\n");
    TSettings s(file);
    EXPECT_EQ(c.read(s), c.expected) << "stored: " << c.stored;
  }
}

TEST_F(SettingsTest, PlainPasswordsAreProtectedOnFirstRead) {
  const QString file = path("plain.ini");
  // The remote password holds a comma, an equals sign and a double quote to check that such
  // characters survive the INI round trip; the WebDAV one is non-ASCII.
  spit(file, "[Settings]\nRemotePassword=s3cret,=\"x\nWebDAVPassword=dävpass\n");
  TSettings s(file);

  EXPECT_EQ(s.RemoteDBParams().Password, "s3cret,=\"x");
  EXPECT_EQ(s.WebDAVPassword(), "dävpass");

  // The reads above rewrote both values in protected form, so neither clear text is left in the
  // file.
  const QString text = slurp(file);
  EXPECT_FALSE(text.contains("s3cret")) << text.toStdString();
  EXPECT_FALSE(text.contains("dävpass")) << text.toStdString();
  TIniWorker raw(file, "Settings");
  EXPECT_TRUE(raw.ReadValue("RemotePassword", "").startsWith("DPAPI:"));
  EXPECT_TRUE(raw.ReadValue("WebDAVPassword", "").startsWith("DPAPI:"));
  // Later reads give the same passwords from the protected form.
  EXPECT_EQ(TSettings(file).RemoteDBParams().Password, "s3cret,=\"x");
  EXPECT_EQ(TSettings(file).WebDAVPassword(), "dävpass");
}

TEST_F(SettingsTest, ReadOnlyReaderTakesPlainPasswordsAsTheyAreAndWritesNothing) {
  const QString file = path("mcp.ini");
  spit(file, "[Settings]\nDBMode=1\nRemotePassword=plain\n");
  // A ReadOnly worker never writes: plain values come back as stored, writing throws ESettings,
  // the file keeps its exact bytes and, since nothing was encrypted, no key file appears.
  TIniWorker reader(file, "Settings", TIniWorker::ReadOnly);
  EXPECT_EQ(DecryptDPAPIValue(reader.ReadValue("RemotePassword", "")), "plain");
  EXPECT_FALSE(reader.ValueExists("Login.LastUsername"));
  EXPECT_THROW(reader.WriteValue("DBMode", 0), ESettings);
  EXPECT_EQ(slurp(file), "[Settings]\nDBMode=1\nRemotePassword=plain\n");
  EXPECT_FALSE(QFileInfo::exists(ProtectionKeyPath()));
}

TEST_F(SettingsTest, SaveParamsStoresManagedAsRemoteAndReadsBack) {
  TNCWParams p;
  p.DBMode = ctManaged;
  p.DBFileName = "/data/local.db";
  p.StorageRoot = "/data/store/";
  // The aggregate fills TConnectionSettings in field order; the read-back checks below show where
  // each value lands.
  p.Connection = {"db.example", "3307", "lab", "alice", "pw, with = signs", "libmariadb.so", "/opt/lib/", "/etc/qor/db-ca.pem",
                  "AB:CD:EF", "db.example:3307"};
  p.WebDAVUrl = "https://dav.example/store/";
  p.WebDAVUser = "alice";
  p.WebDAVPassword = "dav pw";
  p.WebDAVCAFile = "/etc/qor/dav-ca.pem";
  // With the override cleared in SetUp, a default TSettings writes to UserSettingsPath().
  TSettings s;
  s.SaveParams(p);

  TIniWorker raw(UserSettingsPath(), "Settings");
  // Managed mode is stored as DBMode 1 and reads back as ctRemote, and saving also sets Version
  // and FirstRemoteRun to 1.
  EXPECT_EQ(raw.ReadValue("DBMode", -1), 1);
  EXPECT_EQ(raw.ReadValue("Version", -1), 1);
  EXPECT_EQ(raw.ReadValue("FirstRemoteRun", -1), 1);
  EXPECT_FALSE(slurp(UserSettingsPath()).contains("pw, with")) << "password stored in clear";

  TNCWParams q;
  TSettings().ToNCWParams(q);
  EXPECT_EQ(q.DBMode, ctRemote);
  EXPECT_EQ(q.DBFileName, p.DBFileName);
  EXPECT_EQ(q.StorageRoot, p.StorageRoot);
  EXPECT_EQ(q.Connection.Server, "db.example");
  EXPECT_EQ(q.Connection.Port, "3307");
  EXPECT_EQ(q.Connection.Password, "pw, with = signs");
  EXPECT_EQ(q.Connection.DriverFolder, "/opt/lib/");
  EXPECT_EQ(q.Connection.CAFile, "/etc/qor/db-ca.pem");
  EXPECT_EQ(q.Connection.ServerCertSHA256, "AB:CD:EF");
  EXPECT_EQ(raw.ReadValue("RemoteCertSHA256", ""), "AB:CD:EF");
  EXPECT_EQ(q.Connection.AcceptedNoTls, "db.example:3307");
  EXPECT_EQ(raw.ReadValue("RemoteAcceptedNoTLS", ""), "db.example:3307");
  EXPECT_EQ(q.WebDAVCAFile, "/etc/qor/dav-ca.pem");
  EXPECT_EQ(q.WebDAVUrl, p.WebDAVUrl);
  EXPECT_EQ(q.WebDAVPassword, "dav pw");
  EXPECT_FALSE(q.PopulateDemo);

  // No client library is named by a setup that names none, nor by the
  // default read back and stored again.
  for (const QString &lib : {QString(), QStringLiteral("libmysql.dll")}) {
    // Each pass starts from a removed file, so a key left by the previous pass cannot hide the
    // result.
    QFile::remove(UserSettingsPath());
    TNCWParams wizard = p;
    wizard.Connection.ClientLib = lib;
    TSettings().SaveParams(wizard);
    TSettings again;
    again.SetRemoteDBParams(again.RemoteDBParams());
    EXPECT_FALSE(slurp(UserSettingsPath()).contains("RemoteClientLib")) << lib.toStdString();
  }

  // Local mode touches none of the remote values.
  TNCWParams local;
  local.DBMode = ctLocal;
  local.Connection.Server = "other";
  TSettings().SaveParams(local);
  EXPECT_EQ(TSettings().Mode(), ctLocal);
  // The server saved by the last loop pass is still there, so saving local settings leaves the
  // stored remote server alone.
  EXPECT_EQ(TSettings().RemoteDBParams().Server, "db.example");
}

TEST_F(SettingsTest, PasswordIsNeverStoredInClearWhenProtectionIsImpossible) {
  // The configuration folder cannot be created (its parent is a file): no key.
  spit(path("blocker"), "x");
  // XDG_CONFIG_HOME now lies below a regular file, so no folder, and hence no key, can be made.
  qputenv("XDG_CONFIG_HOME", (path("blocker") + "/config").toUtf8());
  const QString file = path("s.ini");
  TSettings s(file);
  TConnectionSettings c;
  c.Server = "db";
  c.Password = "topsecret";
  // Both setters throw EProtectedValue before writing: neither the password nor the server of the
  // same connection reaches the file.
  EXPECT_THROW(s.SetRemoteDBParams(c), EProtectedValue);
  EXPECT_THROW(s.SetWebDAVPassword("topsecret"), EProtectedValue);
  EXPECT_FALSE(slurp(file).contains("topsecret"));
  EXPECT_FALSE(slurp(file).contains("RemoteServer")) << "half-written connection";

  // A plain value typed into the file still works; it just stays as it was.
  spit(file, "[Settings]\nWebDAVPassword=typed\n");
  EXPECT_EQ(TSettings(file).WebDAVPassword(), "typed");
}

// A write is detected by a changed inode number, so these checks assume that every write replaces
// the file with a new one.
TEST_F(SettingsTest, UnchangedTextIsNotRewritten) {
  const QString file = path("u.ini");
  TSettings s(file);
  s.SetUpdateUrl("https://updates.example/feed");
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(file.toUtf8().constData(), &before), 0);
  s.SetUpdateUrl("https://updates.example/feed");
  s.SetVCLTheme("");  // absent and empty: not written either
  // This write must happen because no password was stored before.
  s.SetWebDAVPassword("same");
  ASSERT_EQ(::stat(file.toUtf8().constData(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a changed password must be written";
  before = after;
  // No rewrite follows even though each encryption gives different text, so an unchanged password
  // is judged by its clear value.
  s.SetWebDAVPassword("same");
  // Saving an empty UI string that is absent counts as unchanged too.
  s.SaveUIString("AddFile", "LastDir", "");
  ASSERT_EQ(::stat(file.toUtf8().constData(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "file was rewritten";
  EXPECT_FALSE(TIniWorker(file, "Settings").ValueExists("VCLTheme"));
}

TEST_F(SettingsTest, ConfigSwitchSendsEverySettingsObjectToTheIniFile) {
  const QString config = path("portable/qor.ini");
  // Once set, every TSettings made afterwards, default-constructed ones included, reads and writes
  // the named INI file; UI values land there as "Form.Name" keys.
  TSettings::SetConfigFile(config);
  TSettings().SetDashboardScale(150);
  TSettings().SaveUIValue("ItemTree", "ColWidth0", 220);
  EXPECT_EQ(TSettings().DashboardScale(), 150);
  EXPECT_EQ(TIniWorker(config, "Settings").ReadValue("ItemTree.ColWidth0", 0), 220);
  // Nothing is written to the user settings file while the override holds.
  EXPECT_FALSE(QFileInfo::exists(UserSettingsPath()));
  TSettings::SetConfigFile(QString());
  // Clearing the override returns to the user file, where no scale was stored, so the default 100
  // comes back.
  EXPECT_EQ(TSettings().DashboardScale(), 100);
}

// The settings hold the shared servers' credentials and which server to
// trust: another local user may neither read nor change them, whatever the
// umask, and a folder left open by an older version is closed.
TEST_F(SettingsTest, SettingsFolderAndFileArePrivateWhateverTheUmask) {
  // With umask 0, anything made with default modes would be open to all, so the checked modes can
  // only come from the code setting them itself; the old mask is restored at the end.
  const mode_t old = ::umask(0);
  const auto mode = [](const QString &p) {
    struct stat st {};
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  };
  struct Case {
    const char *name;
    int folderBefore, fileBefore;  // -1: not there
  } cases[] = {{"fresh", -1, -1}, {"left open", 0777, 0666}, {"folder open, file absent", 0777, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a removed configuration folder so that a mode from the previous case
    // cannot carry over.
    QDir(UserConfigFolder()).removeRecursively();
    if (c.folderBefore >= 0) {
      ASSERT_TRUE(QDir().mkpath(UserConfigFolder()));
      ::chmod(QFile::encodeName(UserConfigFolder()).constData(), mode_t(c.folderBefore));
    }
    if (c.fileBefore >= 0) {
      spit(UserSettingsPath(), "[Settings]\nVersion=1\n");
      ::chmod(QFile::encodeName(UserSettingsPath()).constData(), mode_t(c.fileBefore));
    }
    // Reading alone closes what is there; a write keeps the file closed.
    (void)TSettings().Exists();
    // Modes are checked only for what existed before, since Exists() alone need not create
    // anything.
    if (c.folderBefore >= 0) EXPECT_EQ(mode(UserConfigFolder()), 0700);
    if (c.fileBefore >= 0) EXPECT_EQ(mode(UserSettingsPath()), 0600);
    TSettings().SetWebDAVUrl("https://dav.example/store/");
    // After a write the folder and the file exist in every case and must be private.
    EXPECT_EQ(mode(UserConfigFolder()), 0700);
    EXPECT_EQ(mode(UserSettingsPath()), 0600);
  }
  ::umask(old);
}
