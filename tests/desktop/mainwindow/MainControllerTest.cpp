// Start-up, connecting, logging in, logging out and shutdown of the main
// window's logic on SQLite notebooks, with every dialog scripted.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ControllerFixture.h"
#include "ConnectionModule.h"
#include "QtTestHelpers.h"
#include "db/SqliteConnection.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_UserModel.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"
#include "settings/unit_StoredLogin.h"

using namespace desktoptest;

namespace {

class MainController : public ControllerFixture {
 protected:
  // The wizard's answer on a fresh machine: a local notebook in the temporary folder.
  void WizardChoosesLocal(bool demo = false) {
    Wizard.OnRun = [this, demo](TNCWParams &p) {
      p.DBMode = ctLocal;
      p.DBFileName = path("notebook.db");
      p.StorageRoot = path("store/");
      p.PopulateDemo = demo;
      return true;
    };
  }
  TDataModel &Data() { return *Controller().Session().DataModel(); }
};

TEST_F(MainController, FreshMachineRunsTheWizardThenStartsInThePartsOrder) {
  WizardChoosesLocal();
  View.PluginCount = 2;
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));

  const QStringList order = {"wizard",
                             "version ",
                             "status Loading plugins...",
                             "plugins " + QString::fromLocal8Bit(qgetenv("QOR_PLUGIN_DIR")),
                             "status 2 plugins loaded",
                             "theme menu",
                             "scale",
                             "status Connecting to database...",
                             "create admin",
                             "login ",
                             "bind admin",
                             "restore layout"};
  int last = -1;
  for (const QString &step : order) {
    const int at = J.find(step);
    EXPECT_GT(at, last) << "step \"" << step.toStdString() << "\" in " << J.steps.join(" | ").toStdString();
    last = at;
  }

  // The wizard's answer is stored; the folders exist.
  TSettings s;
  EXPECT_TRUE(s.Exists());
  EXPECT_EQ(s.LocalParams().Path, path("notebook.db"));
  EXPECT_TRUE(QFileInfo(path("notebook.db")).isFile());
  EXPECT_TRUE(QFileInfo(path("store/Log")).isDir());
  EXPECT_EQ(Controller().LogFile(), path("store/Log/error.log"));
  EXPECT_EQ(s.LoadUIString("Login", "LastUsername", ""), "admin");

  EXPECT_EQ(View.Bound.Role, dbAdmin);
  EXPECT_EQ(View.Bound.ConnectionText, "Local: notebook.db");
  EXPECT_EQ(Controller().Mode(), ctLocal);
  // Local mode has no keep-alive and no session lock.
  EXPECT_EQ(Controller().KeepAliveTimer(), nullptr);
  EXPECT_EQ(Controller().SessionLock(), nullptr);
  // The protocol templates came in without demo data.
  EXPECT_FALSE(Data().Templates().GetAllTemplates().empty());
  EXPECT_EQ(DataModel, &Data());
}

TEST_F(MainController, CancelledWizardEndsWithCodeZeroAndStoresNothing) {
  Wizard.OnRun = [](TNCWParams &) { return false; };
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(path("config/Brask QOR3/Settings.ini")));
  EXPECT_FALSE(QFileInfo::exists(path("home/Documents/QOR3")));
  EXPECT_FALSE(J.has("plugins"));
  EXPECT_FALSE(J.has("login"));
}

TEST_F(MainController, FileSwitchOverridesAStoredRemoteModeAndSkipsTheWizard) {
  TNCWParams remote;
  remote.DBMode = ctRemote;
  remote.Connection.Server = "db.invalid";
  remote.Connection.Database = "nowhere";
  remote.StorageRoot = path("store/");
  TSettings().SaveParams(remote);
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({"-f", path("switch.db")}));
  EXPECT_FALSE(J.has("wizard"));
  EXPECT_FALSE(J.has("connection check"));
  EXPECT_EQ(Controller().Mode(), ctLocal);
  EXPECT_EQ(Controller().DBFileName(), path("switch.db"));
  EXPECT_EQ(View.Bound.ConnectionText, "Local: switch.db");
  // The stored mode stays as it was.
  EXPECT_EQ(TSettings().Mode(), ctRemote);
}

TEST_F(MainController, ConfigSwitchWithAnEmptyIniSkipsTheWizard) {
  const QString ini = path("empty.ini");
  QFile(ini).open(QIODevice::WriteOnly);
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({"/CONFIG", ini}));
  EXPECT_FALSE(J.has("wizard"));
  EXPECT_EQ(TSettings::ConfigFile(), ini);
  // Nothing configured: local mode, the notebook file in the default storage root.
  EXPECT_EQ(Controller().StorageRoot(), path("home/Documents/QOR3/"));
  EXPECT_EQ(Controller().DBFileName(), path("home/Documents/QOR3/QOR3.db"));
  EXPECT_TRUE(QFileInfo(Controller().DBFileName()).isFile());
  // Everything of this process goes to the INI file, nothing to the user's store.
  EXPECT_EQ(TSettings(ini).LoadUIString("Login", "LastUsername", ""), "admin");
  EXPECT_FALSE(QFileInfo::exists(path("config/Brask QOR3/Settings.ini")));
}

TEST_F(MainController, DemoSwitchShowsFreshCredentialsThatAreNeverStored) {
  StoreLocalSettings(path("demo.db"));
  HintLogin hint;
  LoginPort = &hint;
  ASSERT_TRUE(Start({"-d", "-demo-filter", "nanoindentation"}));

  EXPECT_TRUE(hint.SawHint);
  EXPECT_FALSE(hint.AllowRemember) << "demo credentials cannot be remembered";
  EXPECT_GE(hint.Password.size(), 12);
  EXPECT_FALSE(J.has("create admin"));
  EXPECT_EQ(View.Bound.UserName, "demo.admin");
  EXPECT_EQ(View.Bound.Role, dbAdmin);
  // The other demo accounts stay archived.
  int others = 0;
  for (const auto &u : Data().Users().List())
    if (u->Username != "demo.admin") {
      ++others;
      EXPECT_TRUE(u->IsArchived) << u->Username.toStdString();
    }
  EXPECT_GT(others, 0);
  // The password is in no file: not in the settings, not remembered.
  EXPECT_FALSE(SettingsText().contains(hint.Password));
  QString user, stored;
  EXPECT_FALSE(TStoredLogin::ReadStoredLogin("QOR3.Desktop", user, stored));
  // The demo's progress reached the splash; its experiment templates came in.
  EXPECT_GT(J.steps.filter("status ").size(), 3);
  // The shipped templates the demo names come in beside its own.
  QStringList templates;
  for (const auto &t : Data().ExperimentTemplates().GetAllTemplates()) templates << t->Name;
  templates.sort();
  EXPECT_EQ(templates, QStringList({"Indentation matrix", "Nanoindentation Series", "Thin Film Coating Run"}));

  // Each demo start makes a new password.
  const QString first = hint.Password;
  ASSERT_TRUE(Start({"-r", "-d", "-demo-filter", "nanoindentation"}));
  EXPECT_NE(hint.Password, first);
  EXPECT_FALSE(Data().Login("demo.admin", first));
}

TEST_F(MainController, ThreeFailedLoginsEndTheProgram) {
  StoreLocalSettings(path("n.db"));
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  Login.Script({{"admin", "wrong1"}, {"nobody", "secret1"}, {"admin", "wrong3"}, {"admin", "secret1"}});
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 0);
  EXPECT_EQ(J.steps.filter("bind").size(), 1) << "only the first start bound a user";
}

TEST_F(MainController, CancelledAdministratorCreationEndsTheProgram) {
  StoreLocalSettings(path("n.db"));
  Admin.Create = false;
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 0);
  EXPECT_FALSE(J.has("login"));
}

TEST_F(MainController, RememberedLoginSkipsTheFormUntilLogoutForgetsIt) {
  StoreLocalSettings(path("n.db"));
  Login.Script({{"admin", "secret1", true}});
  ASSERT_TRUE(Start({}));
  QString user, password;
  ASSERT_TRUE(TStoredLogin::ReadStoredLogin("QOR3.Desktop", user, password));
  EXPECT_EQ(user, "admin");

  // Next start: no form.
  ASSERT_TRUE(Start({}));
  EXPECT_EQ(J.steps.filter("login").size(), 1);

  // Logout: "No" forgets the credentials; the form is shown in any case.
  Prompter.ExpectAsk("Keep your credentials?", IPrompter::No);
  Login.Script({{"admin", "secret1"}});
  TDataModel *before = &Data();
  Controller().Logout();
  EXPECT_EQ(J.steps.filter("login").size(), 2);
  EXPECT_FALSE(TStoredLogin::ReadStoredLogin("QOR3.Desktop", user, password));
  EXPECT_TRUE(J.has("clear trees"));
  EXPECT_EQ(View.Closed, 0);
  EXPECT_EQ(View.Bound.UserName, "admin");
  EXPECT_EQ(DataModel, &Data());
  (void)before;
}

TEST_F(MainController, LogoutKeepsCredentialsOnYesAndACancelledLoginClosesTheWindow) {
  StoreLocalSettings(path("n.db"));
  Login.Script({{"admin", "secret1", true}});
  ASSERT_TRUE(Start({}));
  Prompter.ExpectAsk("Keep your credentials?", IPrompter::Yes);
  // The stored login is not used after a logout: the form comes, and is cancelled.
  Controller().Logout();
  QString user, password;
  EXPECT_TRUE(TStoredLogin::ReadStoredLogin("QOR3.Desktop", user, password));
  EXPECT_EQ(View.Closed, 1);
}

TEST_F(MainController, DeleteFirstRemovesTheFileAndItsJournal) {
  StoreLocalSettings(path("n.db"));
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  FController->Shutdown();
  FController.reset();
  FConnection->Disconnect();
  // Not even a write-ahead log left beside the file brings the old notebook back.
  {
    qor::db::SqliteConnection c(path("n.db"));
    c.exec("PRAGMA wal_autocheckpoint = 0");
    c.exec("UPDATE Users SET FirstName = 'Old'");
    ASSERT_TRUE(QFile::copy(path("n.db-wal"), path("kept-wal")));
  }
  QFile::remove(path("n.db-wal"));
  ASSERT_TRUE(QFile::copy(path("kept-wal"), path("n.db-wal")));
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({"-r"}));
  EXPECT_EQ(J.steps.filter("create admin").size(), 2) << "the notebook was new again";
}

// A demo notebook has no administrator of its own until one is made: a
// guest added to it does not count. The question says why it is asked.
TEST_F(MainController, ADemoNotebookAsksForAnAdministratorOfItsOwnWhateverElseWasAdded) {
  StoreLocalSettings(path("demo.db"));
  HintLogin hint;
  LoginPort = &hint;
  ASSERT_TRUE(Start({"-d", "-demo-filter", "images"}));
  EXPECT_FALSE(J.has("create admin"));
  Data().Users().AddUser("gil", "Gil", "Guest", "Gil pass 1", dbGuest);
  LoginPort = nullptr;
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  EXPECT_TRUE(J.has("create admin"));
  EXPECT_TRUE(Admin.Explanation.startsWith("This notebook holds demo data. Its demo administrator (demo.admin) has a password "
                                           "for this start only"))
      << Admin.Explanation.toStdString();
  EXPECT_EQ(View.Bound.UserName, "admin");
  EXPECT_EQ(View.Bound.Role, dbAdmin);
  // The administrator made then is the notebook's own: no question at the next start.
  J.steps.clear();
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  EXPECT_FALSE(J.has("create admin"));
}

TEST_F(MainController, SeedSwitchAsksForTheFirstAdministrator) {
  StoreLocalSettings(path("seed.db"));
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({"-s"}));
  EXPECT_TRUE(J.has("create admin"));
  EXPECT_EQ(View.Bound.UserName, "admin");
}

TEST_F(MainController, NewerSchemaShowsItsDialogAndEnds) {
  StoreLocalSettings(path("new.db"));
  {
    qor::db::SqliteConnection c(path("new.db"));
    c.exec("CREATE TABLE DBSettings (Id INTEGER PRIMARY KEY, SettingKey TEXT, SettingValue TEXT)");
    c.exec("INSERT INTO DBSettings (SettingKey, SettingValue) VALUES ('SCHEMA_VERSION', '2')");
  }
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 0);
  EXPECT_TRUE(J.has("schema too new"));
  EXPECT_FALSE(J.has("create admin"));
}

TEST_F(MainController, ANotebookThatCannotBeOpenedEndsWithItsMessage) {
  StoreLocalSettings(path("folder.db"));
  QDir().mkpath(path("folder.db"));
  Prompter.ExpectError("Cannot open the notebook");
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 1);
}

TEST_F(MainController, MissingIconLibraryStopsStartUp) {
  StoreLocalSettings(path("n.db"));
  FIconLibrary = path("Icons/QORIcons.rcc");
  Prompter.ExpectError("Cannot load icon resources: " + path("Icons/QORIcons.rcc"));
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 1);
  EXPECT_FALSE(J.has("plugins"));
}

TEST_F(MainController, FailedRemoteConnectOffersRetryReconfigureExit) {
  TNCWParams remote;
  remote.DBMode = ctRemote;
  remote.Connection.Server = "127.0.0.1";
  remote.Connection.Port = "1";  // nothing listens there
  remote.Connection.Database = "qor";
  remote.Connection.User = "u";
  remote.StorageRoot = path("store/");
  TSettings().SaveParams(remote);

  // Exit ends at once.
  Check.Answers = {TConnectionCheckResult::Exit};
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 0);
  EXPECT_FALSE(Check.LastError.isEmpty());

  // Retry tries again; Reconfigure runs the wizard prefilled from the store,
  // and a local answer connects locally.
  Check.Answers = {TConnectionCheckResult::Retry, TConnectionCheckResult::Reconfigure};
  Wizard.OnPrefilled = [this](const TNCWParams &in, TNCWParams &out) {
    EXPECT_EQ(in.Connection.Server, "127.0.0.1");
    EXPECT_EQ(in.DBMode, ctRemote);
    out = in;
    out.DBMode = ctLocal;
    out.DBFileName = path("rescued.db");
    return true;
  };
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  EXPECT_EQ(J.steps.filter("connection check").size(), 3);
  EXPECT_EQ(Controller().Mode(), ctLocal);
  EXPECT_EQ(View.Bound.ConnectionText, "Local: rescued.db");
  EXPECT_EQ(TSettings().Mode(), ctLocal);

  // A cancelled reconfiguration ends the program.
  TSettings().SaveParams(remote);
  Check.Answers = {TConnectionCheckResult::Reconfigure};
  Wizard.OnPrefilled = [](const TNCWParams &, TNCWParams &) { return false; };
  EXPECT_FALSE(Start({}));
  EXPECT_EQ(Controller().ExitCode(), 0);
}

TEST_F(MainController, ShutdownStoresLayoutAndHistoryAndAThemeChoiceIsRemembered) {
  StoreLocalSettings(path("n.db"));
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  Prompter.ExpectInform("Please restart the application for icons to match the new theme.");
  Controller().StyleApplied("Carbon");
  EXPECT_EQ(TSettings().VCLTheme(), "Carbon");
  Controller().Shutdown();
  const int save = J.find("save layout"), release = J.find("release plugins");
  EXPECT_GE(release, 0);
  EXPECT_GT(save, release);
  EXPECT_EQ(Controller().Settings(), nullptr) << "the settings are freed last";
  // A second shutdown does nothing.
  Controller().Shutdown();
  EXPECT_EQ(J.steps.filter("save layout").size(), 1);
}

}  // namespace
