// Starts in remote mode against the MariaDB and WebDAV test services:
// connect, first administrator, login, keep-alive, WebDAV store, the idle
// lock with its unlock, and logout with login again; and the demo login of a
// remote demo notebook.
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "ControllerFixture.h"
#include "ConnectionModule.h"
#include "folders/QorProgramFolders.h"
#include "QtTestHelpers.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "shared/unit_CrashReporter.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"
#include "webdav/unit_WebDAVClient.h"

using namespace desktoptest;

namespace {

class RemoteStart : public ControllerFixture {
 protected:
  void TearDown() override {
    ControllerFixture::TearDown();
    if (!FDatabase.isEmpty()) {
      qor::db::MariaDbConnection admin(FAdminParams);
      admin.execDirect("DROP DATABASE IF EXISTS " + admin.quote(FDatabase));
    }
  }
  // A fresh database on the test service and the remote configuration of it.
  TNCWParams RemoteNotebook(const qortest::MariaDbService &db, const qortest::WebDavService &dav) {
    FAdminParams.host = QString::fromStdString(db.host);
    FAdminParams.port = unsigned(db.port);
    FAdminParams.user = QString::fromStdString(db.user);
    FAdminParams.password = QString::fromStdString(db.password);
    FAdminParams.caFile = QString::fromStdString(db.caFile);
    FAdminParams.plainAccepted = db.caFile.empty();
    {
      qor::db::MariaDbConnection admin(FAdminParams);
      FDatabase = QString::fromStdString(qortest::uniqueDatabaseName("qor_desktop"));
      admin.execDirect("CREATE DATABASE " + admin.quote(FDatabase) + " CHARACTER SET utf8mb4");
    }
    TNCWParams p;
    p.DBMode = ctRemote;
    p.Connection.Server = FAdminParams.host;
    p.Connection.Port = QString::number(db.port);
    p.Connection.Database = FDatabase;
    p.Connection.User = FAdminParams.user;
    p.Connection.Password = FAdminParams.password;
    p.Connection.CAFile = QString::fromStdString(db.caFile);
    if (p.Connection.CAFile.isEmpty()) p.Connection.AcceptedNoTls = ServerAddressOf(p.Connection);
    p.StorageRoot = path("store/");
    p.WebDAVUrl = QString::fromStdString(dav.url);
    p.WebDAVUser = QString::fromStdString(dav.user);
    p.WebDAVPassword = QString::fromStdString(dav.password);
    return p;
  }
  QString FDatabase;
  qor::db::MariaDbParams FAdminParams;
};

TEST_F(RemoteStart, ConnectsLogsInLocksUnlocksAndLogsOutOnMariaDbAndWebDav) {
  QOR_REQUIRE_MARIADB(db);
  QOR_REQUIRE_WEBDAV(dav);
  const TNCWParams p = RemoteNotebook(db, dav);
  Wizard.OnRun = [&p](TNCWParams &out) {
    out = p;
    return true;
  };
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));

  EXPECT_TRUE(J.has("create admin"));
  EXPECT_EQ(View.Bound.UserName, "admin");
  EXPECT_EQ(View.Bound.ConnectionText, QString("Remote: %1:%2/%3").arg(p.Connection.Server, p.Connection.Port, FDatabase));
  EXPECT_TRUE(FConnection->IsMySQL());
  // The passwords are kept protected in the store.
  EXPECT_FALSE(SettingsText().contains(p.Connection.Password));

  // Keep-alive every five minutes; a tick pings without a word.
  ASSERT_NE(Controller().KeepAliveTimer(), nullptr);
  EXPECT_TRUE(Controller().KeepAliveTimer()->isActive());
  EXPECT_EQ(Controller().KeepAliveTimer()->interval(), 300000);
  Controller().KeepAliveTick();

  // The session's store is the WebDAV server of the settings.
  ASSERT_NE(Controller().Session().WebDAV(), nullptr);
  EXPECT_EQ(Controller().Session().WebDAV()->Options().Status / 100, 2);

  // Settings: the window hears of changed WebDAV settings (a new tracker),
  // and only then; the new client works with the stored values.
  SettingsDialog.Edit = [](TSettingsPaths &s) {
    s.DarkCharts = !s.DarkCharts;
    return true;
  };
  ASSERT_TRUE(Controller().RunSettings());
  EXPECT_FALSE(J.has("webdav changed"));
  const QString davPassword = p.WebDAVPassword;
  SettingsDialog.Edit = [](TSettingsPaths &s) {
    s.WebDAVPassword += "x";
    return true;
  };
  ASSERT_TRUE(Controller().RunSettings());
  EXPECT_TRUE(J.has("webdav changed"));
  EXPECT_EQ(Controller().Session().WebDAV()->Options().Status, 401);
  SettingsDialog.Edit = [davPassword](TSettingsPaths &s) {
    s.WebDAVPassword = davPassword;
    return true;
  };
  ASSERT_TRUE(Controller().RunSettings());
  EXPECT_EQ(Controller().Session().WebDAV()->Options().Status / 100, 2);

  // Idle lock: after the configured 15 minutes the unlock form asks for the
  // current user's password; another name or a wrong password does not unlock.
  TSessionLock *lock = Controller().SessionLock();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->TimeoutMinutes(), 15);
  EXPECT_TRUE(lock->Running());
  Now += 14 * 60000;
  lock->Tick();
  EXPECT_FALSE(J.has("login Session locked"));
  Now += 60000;
  Login.Script({{"other", "secret1"}, {"ADMIN", "secret1"}});
  lock->Tick();
  EXPECT_TRUE(J.has("login Session locked — enter password for admin"));
  EXPECT_FALSE(lock->Locked());
  EXPECT_TRUE(lock->Running());
  EXPECT_EQ(View.Closed, 0);

  // A lost connection: the crash reporter offers to reconnect first, and a
  // repaired connection writes no report.
  TCrashReporter *reporter = Controller().CrashReporter();
  ASSERT_NE(reporter, nullptr);
  EXPECT_EQ(Controller().CrashConnectionText(), "Remote (" + p.Connection.Server + ")");
  Prompter.ExpectAsk("The connection to the database server was lost.\r\n\r\nWould you like to reconnect?", IPrompter::Yes);
  reporter->HandleException("EDatabaseError", "Lost connection to server during query");
  EXPECT_FALSE(QFileInfo::exists(reporter->LogFile()));
  Controller().KeepAliveTick();
  // Declined: the question told the outage; no report follows it.
  Wall = Wall.addSecs(10);
  Prompter.ExpectAsk("Would you like to reconnect?", IPrompter::No);
  reporter->HandleException("EDatabaseError", "MySQL server has gone away");
  Prompter.VerifyDone();
  EXPECT_FALSE(QFileInfo::exists(reporter->LogFile()));
  // Any other database error: the report follows, without the stored passwords.
  Wall = Wall.addSecs(10);
  reporter->HandleException("EDatabaseError", "Access denied (password " + p.Connection.Password + ")");
  EXPECT_TRUE(QFileInfo::exists(reporter->LogFile()));
  QFile log(reporter->LogFile());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("Access denied"));
  if (!p.Connection.Password.isEmpty()) EXPECT_FALSE(text.contains(p.Connection.Password));

  // Logout and in again: a new data model, the same lock. Nothing was
  // remembered, so nothing is asked about it.
  Login.Script({{"admin", "secret1"}});
  Controller().Logout();
  EXPECT_EQ(View.Closed, 0);
  EXPECT_EQ(Controller().SessionLock(), lock);
  EXPECT_TRUE(Controller().KeepAliveTimer()->isActive());
  ASSERT_NE(DataModel, nullptr);
  EXPECT_EQ(DataModel->User()->Username, "admin");

  // Three wrong unlock attempts close the window.
  Now += 16 * 60000;
  Login.Script({{"admin", "a"}, {"admin", "b"}, {"admin", "c"}});
  lock->Tick();
  EXPECT_TRUE(lock->Locked());
  EXPECT_EQ(View.Closed, 1);
}

// A remote notebook that holds the demo data, configured as tools/mcp-demo
// leaves it: the demo switch brings no data into the server, but gives the
// demo administrator this start's password, shown as the login hint as for a
// local demo and never remembered.
TEST_F(RemoteStart, DemoSwitchOnARemoteDemoNotebookShowsThisStartsDemoLogin) {
  QOR_REQUIRE_MARIADB(db);
  QOR_REQUIRE_WEBDAV(dav);
  TNCWParams p = RemoteNotebook(db, dav);
  int projects = 0;
  QString madePassword;
  {
    TConnectionModule module;
    module.ConnectMySQL(p.Connection);
    TDataModel dm(module);
    const QString data = qor::folders::DataFolder(qEnvironmentVariable("QOR_DESKTOP_APPDIR"));
    madePassword = dm.CreateDemoData(data + "/CSV", path("demo-store/"), "images").Password;
    projects = int(dm.Manager().Query<TProject>().Count());
    module.Disconnect();
  }
  ASSERT_GT(projects, 0);
  TSettings().SaveParams(p);

  HintLogin hint;
  LoginPort = &hint;
  ASSERT_TRUE(Start({"-d"}));
  EXPECT_FALSE(J.has("wizard"));
  EXPECT_TRUE(hint.SawHint);
  EXPECT_FALSE(hint.AllowRemember) << "demo credentials cannot be remembered";
  EXPECT_NE(hint.Password, madePassword) << "every demo start gets a new password";
  EXPECT_EQ(View.Bound.UserName, "demo.admin");
  EXPECT_EQ(View.Bound.Role, dbAdmin);
  EXPECT_EQ(int(Controller().Session().DataModel()->Manager().Query<TProject>().Count()), projects) << "no demo data brought in again";
  EXPECT_FALSE(Controller().Session().DataModel()->Users().Login("demo.admin", madePassword));
}

}  // namespace
