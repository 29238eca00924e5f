// "Test Connection" against the MariaDB test service with the real throw-away
// connection: success, and the driver's own message on failure.
#include "ConnectionModule.h"
#include "TestServices.h"
#include "WizardTestSupport.h"
#include "db/MariaDbConnection.h"

namespace {

// Server credentials without a database, used only to create and drop the throw-away database
// around the test.
qor::db::MariaDbParams adminParams(const qortest::MariaDbService &m) {
  qor::db::MariaDbParams p;
  p.host = QString::fromStdString(m.host);
  p.port = unsigned(m.port);
  p.user = QString::fromStdString(m.user);
  p.password = QString::fromStdString(m.password);
  return p;
}

}  // namespace

TEST(ConnectionTestOnMariaDb, SucceedsAndReportsTheDriversMessage) {
  QOR_REQUIRE_MARIADB(maria);
  // A unique name lets parallel runs share one MariaDB service without clashing.
  const QString db = QString::fromStdString(qortest::uniqueDatabaseName("qor_wizard"));
  qor::db::MariaDbConnection admin(adminParams(maria));
  admin.execDirect("CREATE DATABASE `" + db + "`");

  TScriptedPrompter prompter;
  TNCWRemoteDBLogic page(prompter);  // the real connection test
  struct Case {
    QString port, database, password;
    bool ok;
    const char *says;
  } cases[] = {
      {QString::number(maria.port), db, QString::fromStdString(maria.password), true, "Connection successful."},
      {" " + QString::number(maria.port) + " ", " " + db + " ", QString::fromStdString(maria.password), true,
       "Connection successful."},
      {QString::number(maria.port), db, "not the password", false, "Access denied"},
      {QString::number(maria.port), db + "_missing", QString::fromStdString(maria.password), false, "Unknown database"},
      {"port", db, QString::fromStdString(maria.password), false, "Invalid port"},
  };
  for (const Case &c : cases) {
    // The server name is padded with blanks in every case, so trimming is checked on each run.
    page.Server = " " + QString::fromStdString(maria.host) + " ";
    page.Port = c.port;
    page.Database = c.database;
    page.User = QString::fromStdString(maria.user);
    page.Password = c.password;
    // BeginTest must accept every case, even the invalid port, which is then reported by RunTest
    // through TestTone and TestResult.
    ASSERT_TRUE(page.BeginTest());
    page.RunTest();
    EXPECT_EQ(page.TestTone, c.ok ? TStatusTone::Success : TStatusTone::Failure) << page.TestResult.toStdString();
    EXPECT_TRUE(page.TestResult.contains(c.says)) << page.TestResult.toStdString() << " lacks " << c.says;
  }
  admin.execDirect("DROP DATABASE `" + db + "`");
  prompter.VerifyDone();
}
