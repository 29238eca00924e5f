#include "mainwindow/unit_MainController.h"

#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "Bcrypt.h"
#include "folders/QorProgramFolders.h"
#include "ConnectionModule.h"
#include "shared/dm_TreeImages.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "templates/unit_PackageImport.h"
#include "db/Connection.h"
#include "unit_FileStore.h"
#include "templates/unit_ProtocolTemplateLogic.h"
#include "mainwindow/unit_AppVersion.h"
#include "unit_ConflictHandler.h"
#include "shared/unit_CrashReporter.h"
#include "mainwindow/unit_Dashboard.h"
#include "unit_DataModel.h"
#include "unit_PrivateFiles.h"
#include "settings/unit_Settings.h"
#include "admin/unit_SettingsDialogLogic.h"
#include "startup/unit_NCWLocalDBLogic.h"
#include "startup/unit_ServerTrust.h"
#include "db/MariaDbConnection.h"
#include "orm/ObjectManager.h"
#include "shared/unit_SharedRoutines.h"
#include "settings/unit_StoredLogin.h"
#include "webdav/unit_WebDAVClient.h"
#include "shared/unit_DesktopLog.h"
#include "orm/ObjectManager.h"
#include "log/unit_LogFile.h"

namespace {

// Storage-root relative paths are appended to the root; one "/" between.
QString underRoot(const QString &root, const QString &relative) {
  return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

// The category of an experiment template file; empty when it does not parse
// or has none.
QString templateCategory(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  return doc.object().value(QStringLiteral("qorTemplate")).toObject().value(QStringLiteral("category")).toString();
}

}  // namespace

TMainController::TMainController(TConnectionModule &Connection, TdmTreeImages &Images, const TStartupPorts &Ports, QString AppDir,
                                 TSessionLock::TClock Clock)
    : FConnection(Connection),
      FImages(Images),
      FPorts(Ports),
      FAppDir(std::move(AppDir)),
      FClock(std::move(Clock)),
      FWorkContext(std::make_unique<QObject>()) {}

TMainController::~TMainController() {
  FWorkContext.reset();
  FSessionLock.reset();
  FKeepAliveTimer.reset();
  if (FDashboard) FPorts.View->AttachDashboard(nullptr);
  FDashboard.reset();
  if (TCrashReporter::Installed() == FCrashReporter.get()) TCrashReporter::Install(nullptr);
  FCrashReporter.reset();
}

QString TMainController::AppVersion() const { return FPorts.AppVersion ? FPorts.AppVersion() : GetAppVersion(); }

bool TMainController::OpenExternally(const QString &FileOrUrl) {
  return FPorts.OpenUrl ? FPorts.OpenUrl(FileOrUrl) : OpenWithDefaultApplication(FileOrUrl, *FPorts.Prompter);
}

QDateTime TMainController::Now() const { return FPorts.Now ? FPorts.Now() : QDateTime::currentDateTime(); }

void TMainController::Status(const QString &Text) {
  if (FPorts.Splash) FPorts.Splash->SetStatus(Text);
}

bool TMainController::Quit(int Code) {
  FExitCode = Code;
  return false;
}

bool TMainController::Start(const TCommandLine &CommandLine) {
  try {
    // Settings: the INI file named by the switch, else the user's store.
    FDBFileName.clear();
    FConfigFile.clear();
    if (CommandLine.HasConfig) {
      FConfigFile = CommandLine.ConfigFile;
      TSettings::SetConfigFile(FConfigFile);
      FSettings = std::make_unique<TSettings>(FConfigFile);
    } else {
      FSettings = std::make_unique<TSettings>();
    }

    // Switches.
    if (CommandLine.HasDBFile) {
      FDBFileName = CommandLine.DBFileName;
      FSession.Mode = ctLocal;
    }
    FDemoFilter = CommandLine.DemoFilter;

    if (!EnsureConfiguration(CommandLine)) return false;

    FImages.ApplyThemeIcons();
    CreateCrashReporter();
    FPorts.View->ShowVersion(AppVersion());

    Status(QStringLiteral("Loading plugins..."));
    QString plugins = FSettings->PluginsDir();
    if (plugins.isEmpty()) plugins = QDir(LibraryDir()).filePath(QStringLiteral("Plugins"));
    const int count = FPorts.View->LoadPlugins(plugins, FSettings->DarkCharts());
    Status(QStringLiteral("%1 plugins loaded").arg(count));

    CreateDashboard();

    const bool demo = CommandLine.Demo || FWizardDemo;
    FPorts.View->BuildThemeMenu();
    FPorts.View->ScaleForDPI();

    Status(QStringLiteral("Connecting to database..."));
    if (!ConnectAndLogin(demo, CommandLine.Seed, CommandLine.DeleteFirst, false)) return false;

    // Silent unless an update is offered; it never stops the start.
    {
      TSplashDialogScope scope(FPorts.Splash);
      CheckForUpdates(false);
    }
    FPorts.View->RestoreLayout(*FSettings);
    FStarted = true;
    return true;
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Start-up"));
    // Start-up failures end the program with their message.
    TSplashDialogScope scope(FPorts.Splash);
    FPorts.Prompter->Error(QString::fromUtf8(e.what()));
    return Quit(1);
  }
}

bool TMainController::EnsureConfiguration(const TCommandLine &CommandLine) {
  if (!CommandLine.HasDBFile) {
    if (!FSettings->Exists() && !CommandLine.HasConfig) {
      TNCWParams params;
      bool ok;
      {
        TSplashDialogScope scope(FPorts.Splash);
        ok = FPorts.Wizard->Run(params);
      }
      // Cancelled: nothing is stored, nothing is created.
      if (!ok) return Quit(0);
      // CA files put into the settings before the first start stay unless
      // the wizard names others.
      if (params.Connection.CAFile.isEmpty()) params.Connection.CAFile = FSettings->RemoteCAFile();
      if (params.WebDAVCAFile.isEmpty()) params.WebDAVCAFile = FSettings->WebDAVCAFile();
      FSettings->SaveParams(params);
      // A new notebook opens on the dashboard.
      FSettings->SetShowDashboard(true);
      FWizardDemo = params.PopulateDemo;
    }
    ReadStoredConnection();
  }
  FStorageRoot = FSettings->StorageRoot();
  if (!MakePrivateFolder(FStorageRoot))
    throw std::runtime_error(QStringLiteral("Cannot create the storage folder %1").arg(FStorageRoot).toStdString());
  FLogFile = underRoot(FStorageRoot, QStringLiteral("Log/error.log"));
  MakePrivateFolder(QFileInfo(FLogFile).absolutePath());
  if (FSession.Mode == ctLocal && FDBFileName.isEmpty()) FDBFileName = DefaultLocalDatabaseFile(FStorageRoot);
  return true;
}

void TMainController::ReadStoredConnection() {
  // A managed configuration is stored as remote.
  FSession.Mode = FSettings->Mode() == ctLocal ? ctLocal : ctRemote;
  FDBFileName = FSettings->LocalParams().Path;
}

bool TMainController::ConnectAndLogin(bool PopulateDemo, bool Seed, bool DeleteFirst, bool SkipStoredLogin) {
  FConnection.SetLogFile(FLogFile);
  const bool connected = FSession.Mode == ctRemote ? ConnectRemote(PopulateDemo) : ConnectLocal(PopulateDemo, Seed, DeleteFirst);
  if (!connected) return false;
  if (!EnsureAdminAccount()) return Quit(0);
  if (!VerifyLogin(SkipStoredLogin)) return Quit(0);
  return BindToUser();
}

bool TMainController::ConnectRemote(bool Demo) {
  for (;;) {
    if (FSession.Mode != ctRemote) return ConnectLocal(false, false, false);
    try {
      ConnectRemoteDB();
      // Demo data is not brought into a server; a notebook that holds it
      // (tools/mcp-demo) gets this start's demo login, shown as for a local demo.
      if (Demo)
        if (const auto c = FSession.DataModel()->RenewDemoAdmin()) {
          FDemoCredentials = std::make_pair(c->Username, c->Password);
          TLogFile::AddSecret(c->Password);
        }
      return true;
    } catch (const ESchemaVersionTooNew &) {
      qor::log::Caught(lcDesktop, QStringLiteral("Connecting to the database server"));
      ShowSchemaTooNew();
      return Quit(0);
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Connecting to the database server"));
      TConnectionCheckResult result;
      {
        TSplashDialogScope scope(FPorts.Splash);
        result = FPorts.ConnectionCheck->Run(*FSettings, QString::fromUtf8(e.what()));
      }
      if (result == TConnectionCheckResult::Exit) return Quit(0);
      if (result == TConnectionCheckResult::Reconfigure) {
        TNCWParams in, out;
        FSettings->ToNCWParams(in);
        bool ok;
        {
          TSplashDialogScope scope(FPorts.Splash);
          ok = FPorts.Wizard->RunPrefilled(in, out);
        }
        if (!ok) return Quit(0);
        FSettings->SaveParams(out);
        // The new settings may name another server, or local mode.
        ReadStoredConnection();
        if (FSession.Mode == ctLocal && FDBFileName.isEmpty()) FDBFileName = DefaultLocalDatabaseFile(FStorageRoot);
      }
    }
  }
}

bool TMainController::ConnectLocal(bool PopulateDemo, bool Seed, bool DeleteFirst) {
  try {
    ConnectLocalDB(PopulateDemo, Seed, DeleteFirst);
    return true;
  } catch (const ESchemaVersionTooNew &) {
    qor::log::Caught(lcDesktop, QStringLiteral("Opening the notebook"));
    ShowSchemaTooNew();
    return Quit(0);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Opening the notebook ") + FDBFileName);
    FSession.ReleaseDataModel();
    TSplashDialogScope scope(FPorts.Splash);
    FPorts.Prompter->Error(QStringLiteral("Cannot open the notebook %1:\n%2")
                               .arg(QDir::toNativeSeparators(FDBFileName), QString::fromUtf8(e.what())));
    return Quit(1);
  }
}

void TMainController::TellConflict(const EOptimisticLock &Conflict) {
  TDataModel *dm = FSession.DataModel();
  const TConflictInfo info = dm ? DescribeConflict(dm->Manager(), Conflict) : TConflictInfo{};
  // A record another session deleted is not "modified": the user is told what happened.
  if (info.RowGone)
    FPorts.Prompter->Warn(
        QStringLiteral("This record was deleted by another user while you were editing it.\r\n"
                       "Your changes cannot be saved."));
  else if (FPorts.Conflict)
    FPorts.Conflict->Show();
  else
    FPorts.Prompter->Warn(QString::fromUtf8(Conflict.what()));
  // The trees show what is stored.
  FPorts.View->RefreshTrees();
}

void TMainController::ConnectRemoteDB() {
  TConnectionSettings params = FSettings->RemoteDBParams();
  // Whatever a library puts in a message, the log never shows the passwords.
  TLogFile::AddSecret(params.Password);
  TLogFile::AddSecret(FSettings->WebDAVPassword());
  // The server proves who it is before the password or the session goes to it.
  TTrustAnswer trust;
  {
    TSplashDialogScope scope(FPorts.Splash);
    trust = AskServerTrust(params, *FPorts.Prompter);
  }
  if (trust.Decision == TTrustDecision::Declined)
    throw std::runtime_error(DeclinedTrustText(params, trust.Fingerprint).toStdString());
  if (trust.Decision == TTrustDecision::Accepted || trust.Decision == TTrustDecision::NoTls) {
    KeepTrust(params, trust.Fingerprint);
    FSettings->SetRemoteCertSHA256(params.ServerCertSHA256);
    FSettings->SetRemoteAcceptedNoTLS(params.AcceptedNoTls);
  }
  if (trust.Decision == TTrustDecision::NoTls)
    qCWarning(lcDesktop, "The database server %s offers no TLS (accepted by the user): the session is readable on the network",
              qPrintable(params.Server));
  FConnection.ConnectMySQL(params);
  FSession.SetDataModel(std::make_unique<TDataModel>(FConnection));
  FSession.DataModel()->ValueTypes().LoadCategories();
  if (!FKeepAliveTimer) {
    FKeepAliveTimer = std::make_unique<QTimer>();
    FKeepAliveTimer->setInterval(KeepAliveMs);
    QObject::connect(FKeepAliveTimer.get(), &QTimer::timeout, FKeepAliveTimer.get(), [this] { KeepAliveTick(); });
  }
  FKeepAliveTimer->start();
}

void TMainController::KeepAliveTick() {
  // On a worker: a server that stopped answering holds the ping until the
  // stall timeout, and the reconnect until the connect timeout, not the
  // window. The driver takes turns with the GUI thread's statements; a
  // statement meanwhile finds the connection lost and offers the reconnect.
  const auto driver = FConnection.RemoteDriver();
  if (!driver || FKeepAliveRunning) return;
  FKeepAliveRunning = true;
  FKeepAlive = StartWork(
      FWorkContext.get(),
      [driver](TWork &Work) {
        try {
          TConnectionModule::Ping(*driver);
        } catch (const std::exception &) {
          qor::log::Caught(lcDesktop, QStringLiteral("Keep-alive ping"));
          if (Work.Stopped()) return;  // broken off at logout or quit
          // Not shown: a connection the reconnect cannot repair shows at the next use.
          try {
            TConnectionModule::Reconnect(*driver);
          } catch (const std::exception &) {
            qor::log::Caught(lcDesktop, QStringLiteral("Keep-alive reconnect"));
          }
        }
      },
      [this](std::exception_ptr) { FKeepAliveRunning = false; });
}

void TMainController::StopKeepAlive() {
  if (FKeepAliveTimer) FKeepAliveTimer->stop();
  if (!FKeepAliveRunning || FKeepAlive.isFinished()) return;
  // A ping usually ends at once. One that a stalled server holds would hold
  // the logout or the quit until the stall timeout (two minutes): it is
  // broken off, and what this session still writes then fails at once.
  QElapsedTimer waited;
  waited.start();
  while (!FKeepAlive.isFinished() && waited.elapsed() < 1000) QThread::msleep(10);
  if (FKeepAlive.isFinished()) return;
  qCWarning(lcDesktop, "The database server did not answer the keep-alive ping; the connection is broken off");
  FKeepAlive.cancel();
  if (const auto driver = FConnection.RemoteDriver()) driver->cancel();
}

void TMainController::ConnectLocalDB(bool PopulateDemo, bool Seed, bool DeleteFirst) {
  if (DeleteFirst) {
    // The notebook's journal files go with it.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(FDBFileName + QLatin1String(suffix));
  }
  if (const QString folder = QFileInfo(FDBFileName).absolutePath(); !folder.isEmpty()) MakePrivateFolder(folder);
  FConnection.ConnectSQLite(FDBFileName);
  FSession.SetDataModel(std::make_unique<TDataModel>(FConnection));
  TDataModel &dm = *FSession.DataModel();
  dm.ValueTypes().LoadCategories();

  const QString csv = QDir(DataDir()).filePath(QStringLiteral("CSV"));
  QStringList reportCategories, experimentCategories;
  if (PopulateDemo) {
    QStringList unmatched;
    const TDemoCredentials c = dm.CreateDemoData(
        csv, FStorageRoot, FDemoFilter, [this](const QString &text) { Status(text); }, &reportCategories, &experimentCategories,
        &unmatched);
    FDemoCredentials = std::make_pair(c.Username, c.Password);
    TLogFile::AddSecret(c.Password);
    if (!unmatched.isEmpty()) {
      TSplashDialogScope scope(FPorts.Splash);
      FPorts.Prompter->Warn(QStringLiteral("Some demo values were left out:\n") + unmatched.join(QLatin1Char('\n')));
    }
  } else if (Seed) {
    dm.CreateSeedData(csv);
  }

  const QString templates = TemplatesDir();
  if (!PopulateDemo || reportCategories.isEmpty())
    dm.Templates().CreateDefaultTemplates(templates);
  else {
    dm.Templates().ReimportTemplates(templates, false, reportCategories);
    dm.Templates().NoteShippedTemplatesLoaded();
  }
  dm.Templates().UpdateTemplateCategories(templates);

  if (PopulateDemo && !experimentCategories.isEmpty()) ImportExperimentTemplates(experimentCategories);
}

QString TMainController::TemplatesDir() { return ProtocolTemplatesFolder(FSettings.get(), DataDir()); }

QString TMainController::LibraryDir() const { return qor::folders::LibraryFolder(FAppDir); }

QString TMainController::DataDir() const { return qor::folders::DataFolder(FAppDir); }

void TMainController::ImportExperimentTemplates(const QStringList &Categories) {
  const QDir folder(QDir(DataDir()).filePath(QStringLiteral("ExperimentTemplates")));
  if (!folder.exists()) return;
  TDataModel &dm = *FSession.DataModel();
  for (const QString &name : folder.entryList({QStringLiteral("*.qortemplate")}, QDir::Files, QDir::Name)) {
    const QString path = folder.filePath(name);
    // The demo packages name the shipped templates by file name; a
    // category name is taken as well.
    if (!Categories.contains(QFileInfo(name).completeBaseName()) && !Categories.contains(templateCategory(path))) continue;
    QString warnings;
    dm.ExperimentTemplates().ImportTemplateFromFile(path, dm.User() ? dm.User()->Id : 1, warnings);
  }
}

void TMainController::ShowSchemaTooNew() {
  QString downloadUrl;
  if (FSettings && !FSettings->UpdateUrl().trimmed().isEmpty()) {
    const QString url = FSettings->UpdateUrl().trimmed(), version = AppVersion();
    TFeedAnswer answer;
    TSplashDialogScope scope(FPorts.Splash);
    RunWithProgress(FPorts.Progress, QStringLiteral("Looking for a newer version..."), true,
                    [&](TWork &) { answer = ReadUpdateFeed(url, version); });
    if (answer.Ok && IsWebDownloadUrl(answer.Info.DownloadUrl)) downloadUrl = answer.Info.DownloadUrl.trimmed();
  }
  bool download;
  {
    TSplashDialogScope scope(FPorts.Splash);
    download = FPorts.SchemaTooNew->Run(downloadUrl);
  }
  if (download && !downloadUrl.isEmpty()) OpenExternally(downloadUrl);
}

bool TMainController::EnsureAdminAccount() {
  TDataModel &dm = *FSession.DataModel();
  // The demo administrator's password lasts one start: a notebook needs an
  // administrator of its own to be opened and administered again. Asked when
  // there is none and this start has no other way in (demo credentials shown
  // for it, a remembered login); a notebook the wizard filled with demo data
  // is kept, so it asks. Other accounts (a guest) cannot administer it.
  const auto active = dm.Users().ActiveList();
  const auto isDemoAdmin = [](const std::shared_ptr<TUser> &u) {
    return u->Username.compare(QLatin1String(TDataModel::DemoAdminName), Qt::CaseInsensitive) == 0;
  };
  const bool ownAdmin = std::any_of(active.begin(), active.end(),
                                    [&](const std::shared_ptr<TUser> &u) { return u->Role == dbAdmin && !isDemoAdmin(u); });
  if (ownAdmin) return true;
  if (!FWizardDemo && !active.empty()) {
    QString user, password;
    if (FDemoCredentials || TStoredLogin::ReadStoredLogin(QString::fromLatin1(LoginTarget), user, password)) return true;
  }
  TCreateAdminLogic logic(dm.Users());
  logic.SetDemoNotebook(std::any_of(active.begin(), active.end(), isDemoAdmin));
  TSplashDialogScope scope(FPorts.Splash);
  if (!FPorts.CreateAdmin->Run(logic) || !logic.Created()) return false;
  // The account just made is the one to log in with.
  FDemoCredentials.reset();
  return true;
}

QString TMainController::LoginHint() const {
  if (!FDemoCredentials) return {};
  return QStringLiteral("Demo credentials: %1 / %2").arg(FDemoCredentials->first, FDemoCredentials->second);
}

bool TMainController::VerifyLogin(bool SkipStoredLogin) {
  TDataModel &dm = *FSession.DataModel();
  if (!SkipStoredLogin) {
    QString user, password;
    if (TStoredLogin::ReadStoredLogin(QString::fromLatin1(LoginTarget), user, password)) {
      TLogFile::AddSecret(password);
      try {
        if (dm.Login(user, password)) return true;
      } catch (const std::exception &) {
        qor::log::Caught(lcDesktop, QStringLiteral("Login with the remembered credentials"));
        // A remembered login that no longer works is ignored.
      }
    }
  }
  // Demo credentials are for this start only: they are never remembered.
  return ShowLoginDialog(LoginHint(), !FDemoCredentials, [&dm](const QString &u, const QString &p) { return dm.Login(u, p); });
}

bool TMainController::ShowLoginDialog(const QString &Hint, bool AllowRemember, const TLoginValidator &Validate) {
  TLoginRequest request;
  request.LastUsername = FSettings->LoadUIString(QStringLiteral("Login"), QStringLiteral("LastUsername"), QString());
  request.Hint = Hint;
  request.AllowRemember = AllowRemember;
  request.Validate = Validate;
  TLoginResult result;
  {
    TSplashDialogScope scope(FPorts.Splash);
    if (!FPorts.Login->Run(request, result)) return false;
  }
  FSettings->SaveUIString(QStringLiteral("Login"), QStringLiteral("LastUsername"), result.User);
  TLogFile::AddSecret(result.Password);
  if (result.Remember && AllowRemember) {
    try {
      TStoredLogin::WriteStoredLogin(QString::fromLatin1(LoginTarget), result.User, result.Password, QStringLiteral("DB User"));
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Remembering the credentials"));
      TSplashDialogScope scope(FPorts.Splash);
      FPorts.Prompter->Warn(QStringLiteral("The credentials could not be remembered: %1").arg(QString::fromUtf8(e.what())));
    }
  }
  return true;
}

QString TMainController::ConnectionText() {
  if (FSession.Mode == ctLocal) return QStringLiteral("Local: ") + QFileInfo(FDBFileName).fileName();
  const TConnectionSettings c = FSettings->RemoteDBParams();
  return QStringLiteral("Remote: %1:%2/%3").arg(c.Server, c.Port, c.Database);
}

bool TMainController::BindToUser() {
  TDataModel *dm = FSession.DataModel();
  const auto user = FSession.User();
  if (!dm || !user) {
    TSplashDialogScope scope(FPorts.Splash);
    FPorts.Prompter->Error(QStringLiteral("Internal error: Bind called with no logged-in user."));
    return Quit(1);
  }
  dm->History().LoadHistory(user->Id);
  // The file store first: the panes bound below take it for their commands.
  if (FSession.Mode == ctLocal)
    FSession.OpenLocalStore(FStorageRoot);
  else if (!FSession.WebDAV())
    FSession.OpenRemoteStore(FSettings->WebDAVUrl(), FSettings->WebDAVUser(), FSettings->WebDAVPassword(),
                             FSettings->WebDAVCAFile());
  {
    // The panes and the dashboard built for this login ask for the same
    // lists (users, projects): each is read once for all of them.
    TObjectManager::TSharedReads once(dm->Manager());
    FPorts.View->BindToUser({user->Username, user->DisplayName(), user->Role, ConnectionText()});
    // Reloaded at every binding; shown at once when the settings say so, else by its command.
    if (FSettings->ShowDashboard())
      ShowDashboard();
    else if (FDashboard)
      FDashboard->LoadData(FSession.Role());
  }

  if (FSession.Mode == ctLocal) return true;
  if (!FSessionLock) {
    FSessionLock = std::make_unique<TSessionLock>(
        FSettings->SessionTimeout(), [this] { return HandleSessionLock(); }, FClock);
    FSessionLock->Start();
  }
  return true;
}

bool TMainController::HandleSessionLock() {
  const auto user = FSession.User();
  bool unlocked = false;
  if (user) {
    const QString name = user->Username;
    const QString hash = user->Password;
    try {
      unlocked = ShowLoginDialog(QStringLiteral("Session locked — enter password for %1").arg(name), true,
                                 [name, hash](const QString &u, const QString &p) {
                                   if (u.compare(name, Qt::CaseInsensitive) != 0) return false;
                                   try {
                                     return TBCrypt::CheckPassword(p, hash);
                                   } catch (const EBcryptError &) {
                                     qor::log::Caught(lcDesktop, QStringLiteral("Checking the password to unlock"));
                                     return false;
                                   }
                                 });
    } catch (const std::exception &) {
      qor::log::Caught(lcDesktop, QStringLiteral("Unlocking the session"));
      unlocked = false;
    }
  }
  // A session that is not unlocked ends with the program.
  if (!unlocked) FPorts.View->CloseWindow();
  return unlocked;
}

void TMainController::Logout() {
  // Only remembered credentials can be kept or forgotten.
  QString storedUser, storedPassword;
  if (TStoredLogin::ReadStoredLogin(QString::fromLatin1(LoginTarget), storedUser, storedPassword) &&
      FPorts.Prompter->Ask(QStringLiteral("Keep your credentials?"), IPrompter::Yes | IPrompter::No, IPrompter::Yes,
                           QStringLiteral("Logout")) == IPrompter::No)
    TStoredLogin::DeleteStoredLogin(QString::fromLatin1(LoginTarget));
  StopKeepAlive();
  // Where this session ends is where the next login starts.
  if (TDataModel *dm = FSession.DataModel(); dm && dm->User()) {
    try {
      dm->History().SaveHistory();
    } catch (const std::exception &) {
      qor::log::Caught(lcDesktop, QStringLiteral("Saving the last selection at logout"));
    }
  }
  FPorts.View->ClearTrees();
  // The views no longer show anything of the old session: its data model goes.
  FSession.ReleaseDataModel();
  FConnection.Disconnect();
  bool bound = false;
  try {
    bound = ConnectAndLogin(false, false, false, true);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Logging in again after logout"));
    FPorts.Prompter->Error(QString::fromUtf8(e.what()));
  }
  if (!bound) FPorts.View->CloseWindow();
}

void TMainController::StyleApplied(const QString &Name) {
  if (!FSettings) return;
  FSettings->SetVCLTheme(Name);
  FPorts.Prompter->Inform(QStringLiteral("Please restart the application for icons to match the new theme."));
}

void TMainController::Shutdown() {
  if (!FStarted) return;
  FStarted = false;
  FSessionLock.reset();
  StopKeepAlive();
  FPorts.View->ReleasePlugins();
  if (TDataModel *dm = FSession.DataModel(); dm && dm->User()) {
    try {
      dm->History().SaveHistory();
    } catch (const std::exception &e) {
      qCWarning(lcDesktop, "Saving the last selection failed: %s", e.what());
    }
  }
  if (FSettings) FPorts.View->SaveLayout(*FSettings);
  FSettings.reset();
}

void TMainController::CreateCrashReporter() {
  if (FCrashReporter) {
    FCrashReporter->SetLogDir(underRoot(FStorageRoot, QStringLiteral("Log")));
    return;
  }
  FCrashReporter = std::make_unique<TCrashReporter>(
      underRoot(FStorageRoot, QStringLiteral("Log")), [this] { return CrashConnectionText(); },
      [this] { return CrashUserText(); }, AppVersion(), [this] { return Now(); });
  FCrashReporter->SetTryRecover([this](const QString &c, const QString &m) { return TryRecover(c, m); });
  FCrashReporter->SetShow(FPorts.ShowCrashReport);
  FCrashReporter->SetRefuse([this](const QString &Message) { FPorts.Prompter->Warn(Message); });
  FCrashReporter->SetConflict([this](const EOptimisticLock &Conflict) { TellConflict(Conflict); });
  FCrashReporter->SetSecrets([this] {
    QStringList secrets;
    // Only what a remote session holds: reading it locally could write the store.
    if (FSettings && FSession.Mode == ctRemote) secrets << FSettings->RemoteDBParams().Password << FSettings->WebDAVPassword();
    return secrets;
  });
  TCrashReporter::Install(FCrashReporter.get());
}

QString TMainController::CrashConnectionText() const {
  if (FSession.Mode == ctLocal) return QStringLiteral("Local (SQLite)");
  if (FSession.Mode == ctRemote && FSettings) return QStringLiteral("Remote (%1)").arg(FSettings->RemoteDBParams().Server);
  return QStringLiteral("(unknown)");
}

QString TMainController::CrashUserText() const {
  const auto user = FSession.User();
  return user ? user->Username : QStringLiteral("(not logged in)");
}

bool TMainController::TryRecover(const QString &, const QString &Message) {
  if (FSession.Mode != ctRemote) return false;
  const auto driver = FConnection.RemoteDriver();
  const auto refused = [&driver]() -> std::shared_ptr<const qor::db::EUntrustedServer> {
    return driver && !driver->isOpen() ? driver->lastRefusal() : nullptr;
  };
  // A reconnect (the keep-alive's) was refused already: told at once, without
  // offering a reconnect that would be refused again.
  if (const auto refusal = refused()) return TellRefusedServer(*refusal, RefusalText(*refusal));
  if (!TConnectionModule::IsConnectionLostError(Message)) return false;
  // One outage, one question at a time: reconnect, or not now. Whatever the
  // answer, the outage has been told; no report follows it.
  QString question = QStringLiteral("The connection to the database server was lost.\r\n\r\nWould you like to reconnect?");
  for (;;) {
    if (FPorts.Prompter->Ask(question, IPrompter::Yes | IPrompter::No, IPrompter::Yes) != IPrompter::Yes) {
      qCWarning(lcDesktop, "The connection to the database server was lost; the user did not reconnect");
      return true;
    }
    const QString failure = ReconnectOnce();
    if (failure.isEmpty()) break;
    // Trying again would be refused the same way: the way forward instead.
    if (const auto refusal = refused()) return TellRefusedServer(*refusal, failure);
    question = failure + QStringLiteral("\r\n\r\nTry again?");
  }
  ForgetWhatTheOutageLeft();
  return true;
}

void TMainController::ForgetWhatTheOutageLeft() {
  // What a failed save left in the held rows was not written and must not be
  // later; what the trees hold may be older than the database.
  if (TDataModel *dm = FSession.DataModel()) {
    try {
      if (const size_t n = dm->Manager().EvictUnsavedEdits())
        qCInfo(lcDesktop, "Forgot %zu unsaved edits after the reconnect", n);
    } catch (...) {
      qor::log::Caught(lcDesktop, QStringLiteral("Forgetting unsaved edits"));
    }
  }
  FPorts.View->RefreshTrees();
}

bool TMainController::ReconnectSession() {
  if (!ReconnectOnce().isEmpty()) return false;
  ForgetWhatTheOutageLeft();
  return true;
}

QString TMainController::RefusalText(const qor::db::EUntrustedServer &Refusal) const {
  const QString lost = QStringLiteral("The connection to the database server was broken off, and the server could not be "
                                      "trusted when it was made again: nothing more was sent to it.\n\n");
  if (!RefusalCanBeAccepted(Refusal)) return lost + QString::fromUtf8(Refusal.what());
  return lost + ChangedTrustQuestion(FSettings->RemoteDBParams(), Refusal.shownSha256());
}

bool TMainController::RefusalCanBeAccepted(const qor::db::EUntrustedServer &Refusal) const {
  // With a CA file the CA decides: the way forward is in the settings.
  return FSettings && FSettings->RemoteDBParams().CAFile.isEmpty() &&
         (Refusal.reason() == qor::db::EUntrustedServer::CertificateChanged ||
          Refusal.reason() == qor::db::EUntrustedServer::TlsWithdrawn);
}

bool TMainController::TellRefusedServer(const qor::db::EUntrustedServer &Refusal, const QString &Text) {
  qCWarning(lcDesktop).noquote() << QStringLiteral("The database server was refused: %1").arg(QString::fromUtf8(Refusal.what()));
  if (!RefusalCanBeAccepted(Refusal)) {
    FPorts.Prompter->Error(Text);
    return true;
  }
  // Accepted here, it is kept as the wizard keeps it and used at once.
  if (FPorts.Prompter->Ask(Text, IPrompter::Yes | IPrompter::No, IPrompter::No,
                           QStringLiteral("Database server certificate")) != IPrompter::Yes)
    return true;
  TConnectionSettings params = FSettings->RemoteDBParams();
  const TConnectionSettings before = params;
  KeepTrust(params, Refusal.shownSha256());
  FSettings->SetRemoteCertSHA256(params.ServerCertSHA256);
  FSettings->SetRemoteAcceptedNoTLS(params.AcceptedNoTls);
  if (UseServerTrust(before, params)) return true;
  if (const auto driver = FConnection.RemoteDriver())
    if (const auto refusal = driver->lastRefusal()) {
      FPorts.Prompter->Error(QString::fromUtf8(refusal->what()));
      return true;
    }
  FPorts.Prompter->Error(QStringLiteral("Could not reconnect to the server.\r\nPlease check your network connection."));
  return true;
}

bool TMainController::UseServerTrust(const TConnectionSettings &Before, const TConnectionSettings &After) {
  const auto driver = FConnection.RemoteDriver();
  if (!driver || !SameServer(Before, After) || Before.Database != After.Database || Before.User != After.User ||
      Before.Password != After.Password)
    return false;
  driver->setTrust(After.CAFile, After.ServerCertSHA256, NoTlsAccepted(After));
  return driver->isOpen() || ReconnectSession();
}

QString TMainController::ReconnectOnce() {
  bool reconnected = false;
  const auto driver = FConnection.RemoteDriver();
  try {
    // On a worker: the window keeps turning while the server is slow to answer.
    bool opened = false;
    if (driver)
      RunWithProgress(FPorts.Progress, QStringLiteral("Reconnecting to the database server..."), false,
                      [driver, &opened](TWork &) { opened = TConnectionModule::Reconnect(*driver); });
    reconnected = opened;
  } catch (const std::exception &) {
    qor::log::Caught(lcDesktop, QStringLiteral("Reconnecting"));
    reconnected = false;
  }
  if (reconnected) return {};
  if (driver)
    if (const auto refusal = driver->lastRefusal()) return RefusalText(*refusal);
  return QStringLiteral("Could not reconnect to the server.\r\nPlease check your network connection.");
}

void TMainController::CreateDashboard() {
  // Always there, so its command and the home button work whatever the setting.
  const QScreen *screen = QGuiApplication::primaryScreen();
  FDashboard = std::make_unique<TDashboard>(
      [this] {
        TDashboardSource s;
        if (TDataModel *dm = FSession.DataModel()) {
          s.Manager = &dm->Manager();
          s.Items = &dm->Items();
          s.Protocols = &dm->ProtocolStatus();
          s.Projects = &dm->Projects();
          s.Users = &dm->Users();
          s.AuditLog = &dm->AuditLog();
          if (const auto u = dm->User()) {
            s.UserId = u->Id;
            s.DisplayName = u->DisplayName();
            // No place kept from an earlier session: the user's first visit.
            s.FirstVisit = dm->History().Current().Id == 0;
          }
        }
        return s;
      },
      FSettings.get(), screen ? screen->logicalDotsPerInch() : 96.0, [this] { return Now(); });
  FPorts.View->AttachDashboard(FDashboard.get());
}

void TMainController::ShowDashboard() {
  if (!FDashboard || !FSession.User()) return;
  FDashboard->LoadData(FSession.Role());
  FPorts.View->ShowDashboard();
}

TUpdateCheckPorts TMainController::UpdatePorts() {
  TUpdateCheckPorts p;
  p.Prompter = FPorts.Prompter;
  p.Dialog = FPorts.UpdateDialog;
  p.Today = [this] { return Now().date(); };
  p.OpenUrl = [this](const QString &url) { return OpenExternally(url); };
  return p;
}

void TMainController::CheckForUpdates(bool Manual) {
  if (!FSettings || !FPorts.UpdateDialog || !UpdateCheckDue(*FSettings, Manual, UpdatePorts())) return;
  const QString url = FSettings->UpdateUrl().trimmed(), version = AppVersion();
  auto answer = std::make_shared<TFeedAnswer>();
  StartWork(
      FWorkContext.get(), [answer, url, version](TWork &) { *answer = ReadUpdateFeed(url, version); },
      [this, answer, version, Manual](std::exception_ptr) {
        if (!FSettings) return;
        try {
          AnswerUpdateCheck(*FSettings, version, Manual, *answer, UpdatePorts());
        } catch (const std::exception &e) {
          qor::log::Caught(lcDesktop, QStringLiteral("Answering the update check"));
          // The automatic check never stops the program.
          if (Manual) FPorts.Prompter->Error(QString::fromUtf8(e.what()));
        }
      });
}

void TMainController::ViewCrashLog() {
  if (FCrashReporter && QFileInfo(FCrashReporter->LogFile()).isFile())
    OpenExternally(FCrashReporter->LogFile());
  else
    FPorts.Prompter->Inform(QStringLiteral("No crash log found."));
}

void TMainController::Reconfigure() {
  TNCWParams in, out;
  FSettings->ToNCWParams(in);
  if (!FPorts.Wizard->RunPrefilled(in, out)) return;
  FSettings->SaveParams(out);
  // The same notebook, trusted anew (a certificate changed on purpose): the
  // running session goes on with it.
  if (FSession.Mode == ctRemote && out.DBMode != ctLocal && in.WebDAVUrl == out.WebDAVUrl &&
      in.WebDAVUser == out.WebDAVUser && in.WebDAVPassword == out.WebDAVPassword &&
      in.WebDAVCAFile == out.WebDAVCAFile && UseServerTrust(in.Connection, out.Connection)) {
    FPorts.Prompter->Inform(QStringLiteral("Connection settings saved. The running session uses them now."));
    return;
  }
  FPorts.Prompter->Inform(
      QStringLiteral("Connection settings saved. Please restart the application for changes to take effect."));
}

TCommandRule TMainController::SelectedProjectRule() const {
  TDataModel *dm = FSession.DataModel();
  return NeedsProject(dm ? dm->History().Current().LastProject : 0);
}

bool TMainController::ImportPackage(const QString &PackagePath) {
  TDataModel *dm = FSession.DataModel();
  const auto user = FSession.User();
  if (!dm || !user) return false;
  const qint32 project = dm->History().Current().LastProject, folder = dm->History().Current().LastFolder;
  const TCommandRule rule = ImportPackageRule(dm->Manager(), user->Id, user->Role, project, folder);
  if (!rule.Allowed) {
    FPorts.Prompter->Inform(rule.Reason);
    return false;
  }
  // On a worker with a connection, an object manager and a store of its own:
  // the window turns while the store is slow, Cancel stops the import, and
  // one that fails or is cancelled leaves nothing behind, in the session's
  // manager neither. The session's trees are read again by the caller.
  const std::shared_ptr<qor::db::Connection> connection = dm->Manager().SharedConnection();
  const qor::orm::Schema &schema = dm->Manager().Schema();
  const auto stores = FSession.FileStores();
  const qint32 userId = user->Id, target = folder > 0 ? folder : -1;
  TQORPackageImportResult r;
  const bool ran = RunWithProgress(FPorts.Progress, QStringLiteral("Importing the package..."), true, [&](TWork &Work) {
    TDataModel importModel(
        std::make_unique<TObjectManager>(std::shared_ptr<qor::db::Connection>(connection->openWorker()), schema));
    importModel.SetUser(importModel.Manager().Find<TUser>(userId));
    const std::unique_ptr<IFileStore> store = stores ? stores() : nullptr;
    TQORPackageImporter importer(importModel);
    importer.StopCheck = Work.StopCheck();
    importer.OnProgress = [&Work](qint64 Done, qint64 Total, const QString &Text) { Work.Progress(Done, Total, Text); };
    r = importer.ImportPackage(PackagePath, project, target, userId, store.get());
  });
  if (r.Success)
    FPorts.Prompter->Inform(PackageImportMessage(r));
  else if (r.Cancelled || !ran)
    FPorts.Prompter->Inform(QStringLiteral("The import was cancelled. Nothing of the package was stored."));
  else
    FPorts.Prompter->Error(QStringLiteral("Import failed: ") + r.ErrorMessage);
  return r.Success;
}

void TMainController::UseStorageRoot(const QString &Root) {
  FStorageRoot = Root;
  FSettings->SetStorageRoot(Root);
  FLogFile = underRoot(FStorageRoot, QStringLiteral("Log/error.log"));
  MakePrivateFolder(QFileInfo(FLogFile).absolutePath());
  FConnection.SetLogFile(FLogFile);
  if (FCrashReporter) FCrashReporter->SetLogDir(underRoot(FStorageRoot, QStringLiteral("Log")));
  if (FSession.Mode == ctLocal && FSession.DataModel()) FSession.OpenLocalStore(FStorageRoot);
}

TStorageMoveOutcome TMainController::MoveStorageRoot(const QString &OldRoot, const QString &NewRoot) {
  TStorageMovePorts ports;
  ports.Prompter = FPorts.Prompter;
  ports.Progress = FPorts.Progress;
  // The open notebook must not be copied away under the program.
  QStringList open;
  if (FSession.Mode == ctLocal) open << FDBFileName;
  const TStorageMoveOutcome outcome = ::MoveStorageRoot(OldRoot, NewRoot, open, ports);
  const bool keepOld = outcome == TStorageMoveOutcome::Refused || outcome == TStorageMoveOutcome::CopyFailed;
  UseStorageRoot(keepOld ? OldRoot : NewRoot);
  return outcome;
}

bool TMainController::RunSettings() {
  if (!FPorts.SettingsDialog || !FSettings) return false;
  TSettings &s = *FSettings;
  TSettingsPaths p;
  p.StorageRoot = s.StorageRoot();
  p.TemplatesDir = s.TemplatesDir();
  p.PluginsDir = s.PluginsDir();
  p.DBMode = FSession.Mode;
  if (FSession.Mode == ctRemote) {
    p.Connection = s.RemoteDBParams();
    p.WebDAVUrl = s.WebDAVUrl();
    p.WebDAVUser = s.WebDAVUser();
    p.WebDAVPassword = s.WebDAVPassword();
    p.WebDAVCAFile = s.WebDAVCAFile();
  }
  p.ShowDashboard = s.ShowDashboard();
  p.DarkCharts = s.DarkCharts();
  p.PreviewScope = s.PreviewScope();
  p.SessionTimeout = s.SessionTimeout();
  p.ReportLogoPath = s.ReportLogoPath();
  p.RemotePreviewMode = s.RemotePreviewMode();
  p.UpdateUrl = s.UpdateUrl();
  const QString oldRoot = p.StorageRoot;
  const TSettingsPaths before = p;

  if (!FPorts.SettingsDialog->Execute(p)) return false;

  s.SetTemplatesDir(p.TemplatesDir);
  s.SetPluginsDir(p.PluginsDir);
  if (FSession.Mode == ctRemote) {
    s.SetRemoteDBParams(p.Connection);
    s.SetWebDAVUrl(p.WebDAVUrl);
    s.SetWebDAVUser(p.WebDAVUser);
    s.SetWebDAVPassword(p.WebDAVPassword);
    s.SetWebDAVCAFile(p.WebDAVCAFile);
    // How the database server proves itself applies at once.
    if (FSession.User()) UseServerTrust(before.Connection, p.Connection);
    // A new client: nothing of the old server's credentials is kept.
    TWebDAVClient::ClearCachedCredentials(before.WebDAVUrl);
    if (FSession.User()) FSession.OpenRemoteStore(s.WebDAVUrl(), s.WebDAVUser(), s.WebDAVPassword(), s.WebDAVCAFile());
    if (FPorts.WebDAVSettingsChanged && WebDAVSettingsChanged(before, p)) FPorts.WebDAVSettingsChanged();
  }
  s.SetShowDashboard(p.ShowDashboard);
  s.SetDarkCharts(p.DarkCharts);
  FPorts.View->SetDarkCharts(p.DarkCharts);
  s.SetPreviewScope(p.PreviewScope);
  s.SetSessionTimeout(p.SessionTimeout);
  s.SetReportLogoPath(p.ReportLogoPath);
  s.SetRemotePreviewMode(p.RemotePreviewMode);
  s.SetUpdateUrl(p.UpdateUrl);
  if (FSessionLock) FSessionLock->UpdateTimeout(p.SessionTimeout);

  if (p.StorageRoot != oldRoot) MoveStorageRoot(oldRoot, p.StorageRoot);
  return true;
}
