/*
 * Sets up and runs the controller tests: SetUp points the config, runtime and home folders into a
 * fresh temporary folder, lowers the bcrypt cost and creates the connection module. Start builds a
 * new main controller whose ports are the fixture's fakes and clocks, and it shuts down any
 * earlier controller first. TearDown frees the controller, the images and then the connection, and
 * checks that the prompter script was used and the splash counts are balanced. FakeLogin passes
 * scripted entries through the request's own validator.
 */
#include "ControllerFixture.h"

#include <QDir>
#include <QFile>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "shared/dm_TreeImages.h"
#include "startup/unit_CommandLine.h"
#include "settings/unit_Settings.h"

namespace desktoptest {

// Linear scan, e.g. steps {"wizard", "login x"} and prefix "login" give 1.
int Journal::find(const QString &prefix) const {
  for (int i = 0; i < steps.size(); ++i)
    if (steps[i].startsWith(prefix)) return i;
  return -1;
}

// Each call takes the next scripted form; TLoginAttempts, built on the request's validator, judges
// each entry in turn. An accepted entry fills result, while too many tries or running out of
// entries cancels the form.
bool FakeLogin::Run(const TLoginRequest &r, TLoginResult &result) {
  J.add("login " + r.Hint);
  Requests.push_back(r);
  if (Forms.empty()) return false;
  const std::vector<Entry> entries = Forms.front();
  Forms.pop_front();
  TLoginAttempts attempts(r.Validate);
  for (const Entry &e : entries) {
    const TLoginStep step = attempts.Submit(e.user, e.password);
    if (step.Outcome == TLoginOutcome::Accepted) {
      // The user name is trimmed; the password is kept as typed.
      result = {e.user.trimmed(), e.password, e.remember};
      return true;
    }
    if (step.Outcome == TLoginOutcome::TooManyAttempts) return false;
  }
  return false;
}

void ControllerFixture::SetUp() {
  FDir = std::make_unique<qortest::TempDir>();
  QDir().mkpath(path("run"));
  qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", path("run").toUtf8());
  qputenv("HOME", path("home").toUtf8());
  TSettings::SetConfigFile(QString());
  TBCrypt::CostOverride = 4;
  FIconLibrary = qEnvironmentVariable("QOR_ICONS_RCC");
  FConnection = std::make_unique<TConnectionModule>();
  // The global ConnectionModule points at the fixture's module until TearDown clears it, just
  // before the module is freed.
  ConnectionModule = FConnection.get();
}

void ControllerFixture::TearDown() {
  // The controller is shut down before the images and the connection it was built on are freed.
  if (FController) FController->Shutdown();
  FController.reset();
  FImages.reset();
  ConnectionModule = nullptr;
  FConnection.reset();
  TBCrypt::CostOverride = 0;
  TSettings::SetConfigFile(QString());
  Prompter.VerifyDone();
  // Open counts AllowDialogs minus BlockDialogs.
  EXPECT_EQ(Splash.Open, 0) << "every dialog's AllowDialogs is matched by BlockDialogs";
  FDir.reset();
}

QString ControllerFixture::path(const QString &name) const { return QString::fromStdString(FDir->path().string()) + '/' + name; }

bool ControllerFixture::Start(const QStringList &args) {
  if (FController) {
    FController->Shutdown();
    FController.reset();
    // A restart disconnects the old connection, so the new controller starts from no open
    // connection.
    FConnection->Disconnect();
  }
  FImages = std::make_unique<TdmTreeImages>(FIconLibrary);
  TStartupPorts ports;
  ports.Prompter = &Prompter;
  ports.Wizard = &Wizard;
  ports.ConnectionCheck = &Check;
  // LoginPort, when a test sets it, replaces the scripted FakeLogin.
  ports.Login = LoginPort ? LoginPort : static_cast<ILoginDialog *>(&Login);
  ports.CreateAdmin = &Admin;
  ports.SchemaTooNew = &SchemaTooNew;
  ports.Splash = &Splash;
  ports.View = &View;
  ports.UpdateDialog = &Updates;
  ports.SettingsDialog = &SettingsDialog;
  ports.Conflict = &Conflict;
  ports.WebDAVSettingsChanged = [this] { J.add("webdav changed"); };
  // No progress window: work the user waits for runs in place, so tests that
  // lower the thread's capabilities see them apply.
  ports.Now = [this] { return Wall; };
  ports.AppVersion = [this] { return AppVersion; };
  ports.OpenUrl = [this](const QString &url) {
    Opened << url;
    return true;
  };
  FController = std::make_unique<TMainController>(*FConnection, *FImages, ports, qEnvironmentVariable("QOR_DESKTOP_APPDIR"),
                                                  [this] { return Now; });
  return FController->Start(ParseCommandLine(args));
}

void ControllerFixture::StoreLocalSettings(const QString &dbFile) {
  TNCWParams p;
  p.DBMode = ctLocal;
  p.DBFileName = dbFile;
  p.StorageRoot = path("store/");
  TSettings().SaveParams(p);
}

// The text of Settings.ini under the temporary config folder, or an empty string when there is no
// such file.
QString ControllerFixture::SettingsText() const {
  QFile f(path("config/Brask QOR3/Settings.ini"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace desktoptest
