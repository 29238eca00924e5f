/*
 * Drives the program from start to end. It loads settings, runs the first-run wizard when needed,
 * prepares the storage and log folders, loads plugins, and opens either a remote database
 * (retrying through a connection check) or a local SQLite notebook (optionally filled with demo or
 * seed data and templates). It then makes sure an admin account exists, logs a user in, and binds
 * the view to that user. Remote sessions also get a keep-alive timer and a session lock. Every
 * step that ends the program returns Quit(code), which records the exit code and gives false to
 * its caller; Logout reconnects in place and Shutdown tears down once.
 */
#include "unit_MainController.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "dm_TreeImages.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "unit_AppVersion.h"
#include "unit_DataModel.h"
#include "unit_Settings.h"
#include "unit_SharedRoutines.h"
#include "unit_StoredLogin.h"

namespace {

// Storage-root relative paths are appended to the root; one "/" between.
QString underRoot(const QString &root, const QString &relative) {
  // Example: root "D:/Data/" or "D:/Data" with "QOR3.db" both give "D:/Data/QOR3.db".
  return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

// The category of an experiment template file; empty when it does not parse
// or has none.
QString templateCategory(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = f.readAll();
  // A leading UTF-8 byte order mark is stripped so the JSON parser sees the document's first
  // character.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  // An unparsable file gives a null document whose object is empty, and any missing key yields an
  // empty value, so both cases end as an empty string.
  return doc.object().value(QStringLiteral("qorTemplate")).toObject().value(QStringLiteral("category")).toString();
}

}  // namespace

QString DefaultLocalDatabaseFile(const QString &StorageRoot) { return underRoot(StorageRoot, QStringLiteral("QOR3.db")); }

TMainController::TMainController(TConnectionModule &Connection, TdmTreeImages &Images, const TStartupPorts &Ports,
                                 QString AppDir, TSessionLock::TClock Clock)
    : FConnection(Connection), FImages(Images), FPorts(Ports), FAppDir(std::move(AppDir)), FClock(std::move(Clock)) {}

// The session lock and the keep-alive timer both hold callbacks that capture this controller, so
// they are released explicitly before the other members.
TMainController::~TMainController() {
  FSessionLock.reset();
  FKeepAliveTimer.reset();
}

void TMainController::Status(const QString &Text) {
  if (FPorts.Splash) FPorts.Splash->SetStatus(Text);
}

// Records the exit code and returns false, so failure paths can write "return Quit(n)" and stop
// the start sequence with that code.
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
      // The switch's INI file is registered with TSettings as well as given to this instance.
      TSettings::SetConfigFile(FConfigFile);
      FSettings = std::make_unique<TSettings>(FConfigFile);
    } else {
      FSettings = std::make_unique<TSettings>();
    }

    // Switches.
    if (CommandLine.HasDBFile) {
      FDBFileName = CommandLine.DBFileName;
      // A database-file switch forces local mode; EnsureConfiguration then neither runs the wizard
      // nor reads the stored connection.
      FSession.Mode = ctLocal;
    }
    FDemoFilter = CommandLine.DemoFilter;

    // Returns false only after a cancelled wizard (exit code 0); a storage folder that cannot be
    // created throws and ends in the handler below.
    if (!EnsureConfiguration(CommandLine)) return false;

    FImages.ApplyThemeIcons();
    FPorts.View->ShowVersion(GetAppVersion());

    Status(QStringLiteral("Loading plugins..."));
    QString plugins = FSettings->PluginsDir();
    // An empty plugins setting falls back to "Plugins" under the program folder.
    if (plugins.isEmpty()) plugins = QDir(FAppDir).filePath(QStringLiteral("Plugins"));
    const int count = FPorts.View->LoadPlugins(plugins, FSettings->DarkCharts());
    Status(QStringLiteral("%1 plugins loaded").arg(count));

    // Demo data is created when the switch asks for it or the wizard just chose it.
    const bool demo = CommandLine.Demo || FWizardDemo;
    FPorts.View->BuildThemeMenu();
    FPorts.View->ScaleForDPI();

    Status(QStringLiteral("Connecting to database..."));
    if (!ConnectAndLogin(demo, CommandLine.Seed, CommandLine.DeleteFirst, false)) return false;

    FPorts.View->RestoreLayout(*FSettings);
    FStarted = true;
    return true;
  } catch (const std::exception &e) {
    // Start-up failures end the program with their message.
    TSplashDialogScope scope(FPorts.Splash);
    FPorts.Prompter->Error(QString::fromUtf8(e.what()));
    return Quit(1);
  }
}

bool TMainController::EnsureConfiguration(const TCommandLine &CommandLine) {
  if (!CommandLine.HasDBFile) {
    // The wizard runs only on a first start: no database-file switch, no config switch and no
    // existing settings.
    if (!FSettings->Exists() && !CommandLine.HasConfig) {
      TNCWParams params;
      bool ok;
      {
        TSplashDialogScope scope(FPorts.Splash);
        ok = FPorts.Wizard->Run(params);
      }
      // Cancelled: nothing is stored, nothing is created.
      if (!ok) return Quit(0);
      FSettings->SaveParams(params);
      FWizardDemo = params.PopulateDemo;
    }
    // Runs on every start without a database-file switch, whether or not the wizard just ran.
    ReadStoredConnection();
  }
  FStorageRoot = FSettings->StorageRoot();
  // The exception is caught in Start, which shows its message and quits with code 1.
  if (!QDir().mkpath(FStorageRoot)) throw std::runtime_error(QStringLiteral("Cannot create the storage folder %1").arg(FStorageRoot).toStdString());
  // Example: root "D:/Q" gives "D:/Q/Log/error.log"; a failure to create its folder is not
  // checked.
  FLogFile = underRoot(FStorageRoot, QStringLiteral("Log/error.log"));
  QDir().mkpath(QFileInfo(FLogFile).absolutePath());
  // Local mode with no stored path uses QOR3.db under the storage root.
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
  // The order matters: the admin account check needs a connection and must come before login,
  // which needs users; login must come before binding, which needs the logged-in user.
  const bool connected = FSession.Mode == ctRemote ? ConnectRemote() : ConnectLocal(PopulateDemo, Seed, DeleteFirst);
  if (!connected) return false;
  if (!EnsureAdminAccount()) return Quit(0);
  if (!VerifyLogin(SkipStoredLogin)) return Quit(0);
  return BindToUser();
}

bool TMainController::ConnectRemote() {
  // Loops until connected or quit; after a reconfiguration that switches to local mode the next
  // pass opens the local notebook without demo or seed data.
  for (;;) {
    if (FSession.Mode != ctRemote) return ConnectLocal(false, false, false);
    try {
      ConnectRemoteDB();
      return true;
    } catch (const ESchemaVersionTooNew &) {
      ShowSchemaTooNew();
      return Quit(0);
    } catch (const std::exception &e) {
      TConnectionCheckResult result;
      {
        TSplashDialogScope scope(FPorts.Splash);
        result = FPorts.ConnectionCheck->Run(*FSettings, QString::fromUtf8(e.what()));
      }
      if (result == TConnectionCheckResult::Exit) return Quit(0);
      // Any result other than Exit or Reconfigure retries the same settings on the next pass.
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
        // Applies the same default notebook path as EnsureConfiguration, since the new settings
        // may name local mode without a path.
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
    ShowSchemaTooNew();
    return Quit(0);
  } catch (const std::exception &e) {
    // The data model from the failed attempt is released before the error is shown and the program
    // ends with code 1.
    FSession.ReleaseDataModel();
    TSplashDialogScope scope(FPorts.Splash);
    FPorts.Prompter->Error(
        QStringLiteral("Cannot open the notebook %1:\n%2").arg(QDir::toNativeSeparators(FDBFileName), QString::fromUtf8(e.what())));
    return Quit(1);
  }
}

void TMainController::ConnectRemoteDB() {
  FConnection.ConnectMySQL(FSettings->RemoteDBParams());
  // The data model is created only after the connection has been made.
  FSession.SetDataModel(std::make_unique<TDataModel>(FConnection));
  FSession.DataModel()->ValueTypes().LoadCategories();
  // The timer is created once and restarted on each later remote connection, such as after Logout.
  if (!FKeepAliveTimer) {
    FKeepAliveTimer = std::make_unique<QTimer>();
    FKeepAliveTimer->setInterval(KeepAliveMs);
    // The timer itself is the connection's context object, so the connection goes when the timer
    // is destroyed.
    QObject::connect(FKeepAliveTimer.get(), &QTimer::timeout, FKeepAliveTimer.get(), [this] { KeepAliveTick(); });
  }
  FKeepAliveTimer->start();
}

void TMainController::KeepAliveTick() {
  try {
    // A failed ping leads to one reconnect attempt; its failure is swallowed as well.
    FConnection.Ping();
  } catch (const std::exception &) {
    // Silent: a connection the reconnect cannot repair shows at the next use.
    try {
      FConnection.Reconnect();
    } catch (const std::exception &) {
    }
  }
}

void TMainController::ConnectLocalDB(bool PopulateDemo, bool Seed, bool DeleteFirst) {
  if (DeleteFirst) {
    // The notebook's journal files go with it.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(FDBFileName + QLatin1String(suffix));
  }
  // The notebook's folder is created first so a new database file can be made there.
  if (const QString folder = QFileInfo(FDBFileName).absolutePath(); !folder.isEmpty()) QDir().mkpath(folder);
  FConnection.ConnectSQLite(FDBFileName);
  FSession.SetDataModel(std::make_unique<TDataModel>(FConnection));
  TDataModel &dm = *FSession.DataModel();
  dm.ValueTypes().LoadCategories();

  const QString csv = QDir(FAppDir).filePath(QStringLiteral("CSV"));
  QStringList reportCategories, experimentCategories;
  // Demo data and seed data exclude each other; demo wins when both are asked for.
  if (PopulateDemo) {
    const TDemoCredentials c = dm.CreateDemoData(
        csv, FStorageRoot, FDemoFilter, [this](const QString &text) { Status(text); }, &reportCategories,
        &experimentCategories);
    FDemoCredentials = std::make_pair(c.Username, c.Password);
  } else if (Seed) {
    dm.CreateSeedData(csv);
  }

  const QString templates = TemplatesDir();
  // Without demo data, or when the demo reported no template categories, the default templates are
  // created; otherwise only the reported categories are reimported, without overwriting.
  // Categories are updated in both cases.
  if (!PopulateDemo || reportCategories.isEmpty())
    dm.Templates().CreateDefaultTemplates(templates);
  else
    dm.Templates().ReimportTemplates(templates, false, reportCategories);
  dm.Templates().UpdateTemplateCategories(templates);

  if (PopulateDemo && !experimentCategories.isEmpty()) ImportExperimentTemplates(experimentCategories);
}

QString TMainController::TemplatesDir() {
  const QString dir = FSettings->TemplatesDir();
  // An empty setting falls back to "ProtocolTemplates" under the program folder.
  return dir.isEmpty() ? QDir(FAppDir).filePath(QStringLiteral("ProtocolTemplates")) : dir;
}

void TMainController::ImportExperimentTemplates(const QStringList &Categories) {
  const QDir folder(QDir(FAppDir).filePath(QStringLiteral("ExperimentTemplates")));
  if (!folder.exists()) return;
  // Files are taken in name order; only those whose category is one of the demo's are imported,
  // and import warnings are discarded.
  for (const QString &name : folder.entryList({QStringLiteral("*.qortemplate")}, QDir::Files, QDir::Name)) {
    const QString path = folder.filePath(name);
    if (!Categories.contains(templateCategory(path))) continue;
    QString warnings;
    FSession.DataModel()->ExperimentTemplates().ImportTemplateFromFile(path, 1, warnings);
  }
}

void TMainController::ShowSchemaTooNew() {
  QString downloadUrl;
  bool download;
  {
    TSplashDialogScope scope(FPorts.Splash);
    download = FPorts.SchemaTooNew->Run(downloadUrl);
  }
  // The download page opens only when the user chose it and the dialog gave a non-empty address.
  if (download && !downloadUrl.isEmpty()) ShellOpen(downloadUrl);
}

bool TMainController::EnsureAdminAccount() {
  TDataModel &dm = *FSession.DataModel();
  // The admin dialog appears only when no user exists; it succeeds only when the dialog was
  // accepted and an account was actually created.
  if (dm.Users().HasUsers()) return true;
  TCreateAdminLogic logic(dm.Users());
  TSplashDialogScope scope(FPorts.Splash);
  return FPorts.CreateAdmin->Run(logic) && logic.Created();
}

QString TMainController::LoginHint() const {
  // Empty unless this start created demo data.
  if (!FDemoCredentials) return {};
  return QStringLiteral("Demo credentials: %1 / %2").arg(FDemoCredentials->first, FDemoCredentials->second);
}

bool TMainController::VerifyLogin(bool SkipStoredLogin) {
  TDataModel &dm = *FSession.DataModel();
  if (!SkipStoredLogin) {
    QString user, password;
    // A remembered login is tried first; when it fails or throws, the login dialog follows.
    if (TStoredLogin::ReadStoredLogin(QString::fromLatin1(LoginTarget), user, password)) {
      try {
        if (dm.Login(user, password)) return true;
      } catch (const std::exception &) {
        // A remembered login that no longer works is ignored.
      }
    }
  }
  // Demo credentials are for this start only: they are never remembered.
  return ShowLoginDialog(LoginHint(), !FDemoCredentials, [&dm](const QString &u, const QString &p) { return dm.Login(u, p); });
}

bool TMainController::ShowLoginDialog(const QString &Hint, bool AllowRemember, const TLoginValidator &Validate) {
  TLoginRequest request;
  // The last username prefills the dialog and is replaced after each accepted dialog.
  request.LastUsername = FSettings->LoadUIString(QStringLiteral("Login"), QStringLiteral("LastUsername"), QString());
  request.Hint = Hint;
  request.AllowRemember = AllowRemember;
  request.Validate = Validate;
  TLoginResult result;
  {
    TSplashDialogScope scope(FPorts.Splash);
    // A cancelled dialog gives false and saves nothing.
    if (!FPorts.Login->Run(request, result)) return false;
  }
  FSettings->SaveUIString(QStringLiteral("Login"), QStringLiteral("LastUsername"), result.User);
  // Credentials are remembered only when the user asked and the caller allows it; a failure to
  // store them is only a warning, and the login still succeeds.
  if (result.Remember && AllowRemember) {
    try {
      TStoredLogin::WriteStoredLogin(QString::fromLatin1(LoginTarget), result.User, result.Password,
                                     QStringLiteral("DB User"));
    } catch (const std::exception &e) {
      TSplashDialogScope scope(FPorts.Splash);
      FPorts.Prompter->Warn(QStringLiteral("The credentials could not be remembered: %1").arg(QString::fromUtf8(e.what())));
    }
  }
  return true;
}

QString TMainController::ConnectionText() {
  // Example: "Local: QOR3.db" or "Remote: server:port/database".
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
  // The user's history is loaded before the view is bound to that user.
  dm->History().LoadHistory(user->Id);
  FPorts.View->BindToUser({user->Username, user->DisplayName(), user->Role, ConnectionText()});

  // Local sessions get the local file store and neither a session lock nor a keep-alive timer.
  if (FSession.Mode == ctLocal) {
    FSession.OpenLocalStore(FStorageRoot);
    return true;
  }
  // A remote store that is already open is kept, such as after a logout and a new login.
  if (!FSession.WebDAV())
    FSession.OpenRemoteStore(FSettings->WebDAVUrl(), FSettings->WebDAVUser(), FSettings->WebDAVPassword(),
                             FSettings->WebDAVCAFile());
  if (!FSessionLock) {
    // The lock is created once with the settings' timeout and calls HandleSessionLock when it
    // fires.
    FSessionLock = std::make_unique<TSessionLock>(FSettings->SessionTimeout(), [this] { return HandleSessionLock(); }, FClock);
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
      // The unlock dialog accepts only the locked user's name (case-insensitive) and checks the
      // password against the stored bcrypt hash, not against the database; a bcrypt error counts
      // as a wrong password.
      unlocked = ShowLoginDialog(QStringLiteral("Session locked — enter password for %1").arg(name), true,
                                 [name, hash](const QString &u, const QString &p) {
                                   if (u.compare(name, Qt::CaseInsensitive) != 0) return false;
                                   try {
                                     return TBCrypt::CheckPassword(p, hash);
                                   } catch (const EBcryptError &) {
                                     return false;
                                   }
                                 });
    } catch (const std::exception &) {
      unlocked = false;
    }
  }
  // A session that is not unlocked ends with the program.
  if (!unlocked) FPorts.View->CloseWindow();
  return unlocked;
}

void TMainController::Logout() {
  // Only an explicit No deletes the remembered login; any other answer keeps it.
  if (FPorts.Prompter->Ask(QStringLiteral("Keep your credentials?"), IPrompter::Yes | IPrompter::No, IPrompter::Yes,
                           QStringLiteral("Logout")) == IPrompter::No)
    TStoredLogin::DeleteStoredLogin(QString::fromLatin1(LoginTarget));
  if (FKeepAliveTimer) FKeepAliveTimer->stop();
  // The trees are cleared before the data model they show is released.
  FPorts.View->ClearTrees();
  // The views no longer show anything of the old session: its data model goes.
  FSession.ReleaseDataModel();
  FConnection.Disconnect();
  bool bound = false;
  try {
    // The remembered login is skipped, so the same user is not logged straight back in; no demo or
    // seed data is created.
    bound = ConnectAndLogin(false, false, false, true);
  } catch (const std::exception &e) {
    FPorts.Prompter->Error(QString::fromUtf8(e.what()));
  }
  // A failed reconnect or login closes the window.
  if (!bound) FPorts.View->CloseWindow();
}

void TMainController::StyleApplied(const QString &Name) {
  // After Shutdown the settings are gone and nothing is stored.
  if (!FSettings) return;
  FSettings->SetVCLTheme(Name);
  FPorts.Prompter->Inform(QStringLiteral("Please restart the application for icons to match the new theme."));
}

void TMainController::Shutdown() {
  // Runs once, and only after a successful Start.
  if (!FStarted) return;
  FStarted = false;
  FSessionLock.reset();
  if (FKeepAliveTimer) FKeepAliveTimer->stop();
  FPorts.View->ReleasePlugins();
  // History is saved only with a logged-in user; a failure is logged as a warning, not shown.
  if (TDataModel *dm = FSession.DataModel(); dm && dm->User()) {
    try {
      dm->History().SaveHistory();
    } catch (const std::exception &e) {
      qWarning("Saving the last selection failed: %s", e.what());
    }
  }
  // The layout is saved before the settings are released.
  if (FSettings) FPorts.View->SaveLayout(*FSettings);
  FSettings.reset();
}
