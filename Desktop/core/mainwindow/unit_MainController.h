#pragma once
// The main window's start-up, connection, login, session lock, logout and
// shutdown, without widgets: the window (IMainView) and every dialog are
// reached through interfaces, so tests run the whole road with scripted
// answers.
#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QTimer>

#include <functional>

#include <memory>
#include <optional>

#include "shared/unit_Background.h"
#include "startup/unit_CommandLine.h"
#include "mainwindow/unit_CommandRules.h"
#include "startup/unit_ConnectionCheck.h"
#include "startup/unit_ConnectionWizardPort.h"
#include "startup/unit_CreateAdminLogic.h"
#include "startup/unit_LoginLogic.h"
#include "mainwindow/unit_MainView.h"
#include "settings/unit_NCWParams.h"
#include "shared/unit_Prompter.h"
#include "startup/unit_SchemaTooNew.h"
#include "startup/unit_Session.h"
#include "admin/unit_SettingsPaths.h"
#include "admin/unit_StorageMove.h"
#include "mainwindow/unit_UpdateCheck.h"
#include "startup/unit_SessionLock.h"
#include "startup/unit_Splash.h"

class TConnectionModule;
class TDataModel;
class EOptimisticLock;
namespace qor::db {
class EUntrustedServer;
}
class TCrashReporter;
class TDashboard;
class TdmTreeImages;
class TSettings;

// The conflict dialog: another user changed the record being saved.
class IConflictDialog {
 public:
  virtual ~IConflictDialog() = default;
  // Tells the user the save failed; True when the user has seen it.
  virtual bool Show() = 0;
};

struct TStartupPorts {
  IPrompter *Prompter = nullptr;
  IConnectionWizard *Wizard = nullptr;
  IConnectionCheck *ConnectionCheck = nullptr;
  ILoginDialog *Login = nullptr;
  IAdminAccountDialog *CreateAdmin = nullptr;
  ISchemaTooNewDialog *SchemaTooNew = nullptr;
  ISplash *Splash = nullptr;  // may be null
  IMainView *View = nullptr;
  // Ports of the window's commands; a null one leaves its command out.
  IUpdateDialog *UpdateDialog = nullptr;
  ISettingsDialog *SettingsDialog = nullptr;
  IConflictDialog *Conflict = nullptr;
  IProgress *Progress = nullptr;
  // Shows a crash report (the crash reporter's dialog); empty: only logged.
  std::function<void(const QString &Message, const QString &Report, const QString &LogFile)> ShowCrashReport;
  std::function<QDateTime()> Now;                // empty: the system clock
  std::function<QString()> AppVersion;           // empty: the program's version
  std::function<bool(const QString &)> OpenUrl;  // empty: the desktop's application (ShellOpen)
  // After the settings dialog changed the WebDAV URL, user or password (the
  // remote-file tracker is made anew for the new server); may be empty.
  std::function<void()> WebDAVSettingsChanged;
};

class TMainController {
 public:
  static constexpr int KeepAliveMs = 300000;
  static constexpr const char *LoginTarget = "QOR3.Desktop";

  // AppDir: the program's folder; "Plugins" lie in its library folder, "CSV",
  // "ProtocolTemplates", "ExperimentTemplates" and "Help" in its data folder
  // (QorProgramFolders.h).
  TMainController(TConnectionModule &Connection, TdmTreeImages &Images, const TStartupPorts &Ports, QString AppDir,
                  TSessionLock::TClock Clock = {});
  ~TMainController();
  TMainController(const TMainController &) = delete;
  TMainController &operator=(const TMainController &) = delete;

  // The main window's creation: settings, switches, configuration, icons,
  // plug-ins, theme menu, connect and log in, layout. False when the program
  // is to end without showing the window, with ExitCode().
  bool Start(const TCommandLine &CommandLine);
  int ExitCode() const { return FExitCode; }
  // The main window's destruction: stores what the next start needs.
  void Shutdown();

  // Commands of the window.
  void Logout();
  // The dashboard reloaded for the user's role and shown; nothing without one.
  void ShowDashboard();
  // Manual: always answers; automatic (start-up): silent unless an update is
  // offered. The feed is read on a worker; its answer comes when it is there.
  void CheckForUpdates(bool Manual);
  void ViewCrashLog();
  // The settings dialog, then the values stored and applied (a changed
  // storage root moves the files). False when cancelled or not available.
  bool RunSettings();
  bool SettingsAvailable() const { return FPorts.SettingsDialog != nullptr; }
  void Reconfigure();
  // Imports a package file into the user's selected project and folder, on a
  // worker under the progress window (Cancel: nothing is imported, nothing said).
  // True when it was imported.
  bool ImportPackage(const QString &PackagePath);
  // Commands on the selected project ask this first.
  TCommandRule SelectedProjectRule() const;
  // Moves the files of the storage root and keeps the settings and the
  // program's folders on the root in use afterwards.
  TStorageMoveOutcome MoveStorageRoot(const QString &OldRoot, const QString &NewRoot);
  // The crash reporter's recovery offer: reconnect after a lost connection.
  bool TryRecover(const QString &ClassName, const QString &Message);
  // One reconnect of the remote connection on a worker, with progress; the
  // failure as the user is told it, empty when reconnected.
  QString ReconnectOnce();
  // "Local (SQLite)", "Remote (server)" or "(unknown)"; the user's name or "(not logged in)".
  QString CrashConnectionText() const;
  QString CrashUserText() const;
  // A style the theme menu applied: remembered for the next start.
  void StyleApplied(const QString &Name);

  // The lock event of the session lock: True when unlocked.
  bool HandleSessionLock();
  // Pings (and on failure reconnects) on a worker; returns at once.
  void KeepAliveTick();

  TSettings *Settings() const { return FSettings.get(); }
  TCrashReporter *CrashReporter() const { return FCrashReporter.get(); }
  TDashboard *Dashboard() const { return FDashboard.get(); }
  const QString &AppDir() const { return FAppDir; }
  QString LibraryDir() const;
  QString DataDir() const;
  TSession &Session() { return FSession; }
  TConnectionModule &Connection() const { return FConnection; }
  TSessionLock *SessionLock() const { return FSessionLock.get(); }
  QTimer *KeepAliveTimer() const { return FKeepAliveTimer.get(); }
  bool KeepAliveRunning() const { return FKeepAliveRunning; }
  // Stops the keep-alive; a ping still waiting on the server after a second is
  // broken off (logout, quit).
  void StopKeepAlive();
  TNCWDBMode Mode() const { return FSession.Mode; }
  const QString &DBFileName() const { return FDBFileName; }
  const QString &StorageRoot() const { return FStorageRoot; }
  const QString &LogFile() const { return FLogFile; }
  bool WizardDemo() const { return FWizardDemo; }
  // The login hint of this start ("Demo credentials: ..."), empty without demo data.
  QString LoginHint() const;

 private:
  bool EnsureConfiguration(const TCommandLine &CommandLine);
  bool ConnectAndLogin(bool PopulateDemo, bool Seed, bool DeleteFirst, bool SkipStoredLogin);
  bool ConnectRemote(bool Demo);
  bool ConnectLocal(bool PopulateDemo, bool Seed, bool DeleteFirst);
  // The edge of every command: another session's write won.
  void TellConflict(const EOptimisticLock &Conflict);
  void ConnectRemoteDB();
  // A reconnect in the session refused the server (another certificate, no
  // TLS, a CA that does not vouch for it): one message that says so and
  // what to do; a change the user accepts there is kept and used at once.
  // True: told (and, when accepted, connected again).
  bool TellRefusedServer(const qor::db::EUntrustedServer &Refusal, const QString &Text);
  // That message: what was refused and the way forward (for a certificate
  // or TLS change of a server without a CA file, the question to accept it).
  QString RefusalText(const qor::db::EUntrustedServer &Refusal) const;
  bool RefusalCanBeAccepted(const qor::db::EUntrustedServer &Refusal) const;
  // Settings or the wizard changed how the server proves itself: the running
  // session uses it from now on (a lost connection is made again at once).
  // False when the connection itself changed (a restart takes it).
  bool UseServerTrust(const TConnectionSettings &Before, const TConnectionSettings &After);
  // The session's connection made again on a worker; what the trees and the
  // manager held from before is read again.
  bool ReconnectSession();
  // After a reconnect: unsaved edits forgotten, the trees read again.
  void ForgetWhatTheOutageLeft();
  void ConnectLocalDB(bool PopulateDemo, bool Seed, bool DeleteFirst);
  void ImportExperimentTemplates(const QStringList &Categories);
  bool EnsureAdminAccount();
  bool VerifyLogin(bool SkipStoredLogin);
  bool ShowLoginDialog(const QString &Hint, bool AllowRemember, const TLoginValidator &Validate);
  bool BindToUser();
  void ShowSchemaTooNew();
  QString ConnectionText();
  QString TemplatesDir();
  void ReadStoredConnection();
  void CreateCrashReporter();
  void CreateDashboard();
  void UseStorageRoot(const QString &Root);
  TUpdateCheckPorts UpdatePorts();
  QString AppVersion() const;
  bool OpenExternally(const QString &FileOrUrl);
  QDateTime Now() const;
  void Status(const QString &Text);
  bool Quit(int Code);

  TConnectionModule &FConnection;
  TdmTreeImages &FImages;
  TStartupPorts FPorts;
  QString FAppDir;
  TSessionLock::TClock FClock;

  QString FDBFileName;
  QString FConfigFile;
  QString FStorageRoot;
  QString FLogFile;
  QString FDemoFilter;
  bool FWizardDemo = false;
  std::unique_ptr<TSettings> FSettings;
  std::unique_ptr<QTimer> FKeepAliveTimer;
  bool FKeepAliveRunning = false;  // a ping (and its reconnect) on a worker
  QFuture<void> FKeepAlive;
  std::unique_ptr<TSessionLock> FSessionLock;
  std::unique_ptr<TCrashReporter> FCrashReporter;
  std::unique_ptr<TDashboard> FDashboard;
  TSession FSession;
  // Who may log in to the demo data made at this start; memory only.
  std::optional<std::pair<QString, QString>> FDemoCredentials;
  bool FStarted = false;
  int FExitCode = 0;
  // Outcomes of workers come back through it; none after the controller went.
  std::unique_ptr<QObject> FWorkContext;
};
