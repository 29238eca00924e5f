// "Test Connection" against the MariaDB test service with the real throw-away
// connection: success, the driver's own message on failure, and the server
// trusted first by its CA or by the certificate the user accepts.
#include "CertificateFingerprint.h"
#include "ConnectionModule.h"
#include "TestServices.h"
#include "WizardTestSupport.h"
#include "db/MariaDbConnection.h"

namespace {

qor::db::MariaDbParams adminParams(const qortest::MariaDbService &m) {
  qor::db::MariaDbParams p;
  p.host = QString::fromStdString(m.host);
  p.port = unsigned(m.port);
  p.user = QString::fromStdString(m.user);
  p.password = QString::fromStdString(m.password);
  p.caFile = QString::fromStdString(m.caFile);
  p.plainAccepted = m.caFile.empty();
  return p;
}

}  // namespace

TEST(ConnectionTestOnMariaDb, SucceedsAndReportsTheDriversMessage) {
  QOR_REQUIRE_MARIADB(maria);
  const QString db = QString::fromStdString(qortest::uniqueDatabaseName("qor_wizard"));
  qor::db::MariaDbConnection admin(adminParams(maria));
  admin.execDirect("CREATE DATABASE `" + db + "`");

  TScriptedPrompter prompter;
  TNCWRemoteDBLogic page(prompter);  // the real connection test
  // Checked by the CA the page names (a service without TLS has none).
  page.CAFile = QString::fromStdString(maria.caFile);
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
    page.Server = " " + QString::fromStdString(maria.host) + " ";
    page.Port = c.port;
    page.Database = c.database;
    page.User = QString::fromStdString(maria.user);
    page.Password = c.password;
    ASSERT_TRUE(page.BeginTest());
    page.RunTest();
    EXPECT_EQ(page.TestTone, c.ok ? TStatusTone::Success : TStatusTone::Failure) << page.TestResult.toStdString();
    EXPECT_TRUE(page.TestResult.contains(c.says)) << page.TestResult.toStdString() << " lacks " << c.says;
  }
  admin.execDirect("DROP DATABASE `" + db + "`");
  prompter.VerifyDone();
}

TEST(ConnectionTestOnMariaDb, TrustsTheServerByItsCertificate) {
  QOR_REQUIRE_MARIADB(maria);
  const QString shown = qortest::CertificateSha256(qortest::MariaDbServerCertificate(maria.caFile));
  if (shown.isEmpty()) GTEST_SKIP() << "the MariaDB test service runs without TLS, or openssl is missing";
  const QString caFingerprint = qortest::CertificateSha256(QString::fromStdString(maria.caFile));
  TScriptedPrompter prompter;
  TNCWRemoteDBLogic page(prompter);
  const QString server = QString::fromStdString(maria.host), port = QString::number(maria.port);
  struct Case {
    const char *name;
    QString accepted;  // before the test
    IPrompter::Button answer;
    const char *question;
    TStatusTone tone;
    QString acceptedAfter;
  } cases[] = {
      {"first contact, trusted", {}, IPrompter::Yes, "Trust this certificate?", TStatusTone::Success, shown},
      {"the accepted certificate", shown, IPrompter::NoButton, "", TStatusTone::Success, shown},
      {"another certificate accepted before, kept", caFingerprint, IPrompter::No, "Accept the new certificate?",
       TStatusTone::Failure, caFingerprint},
      {"another certificate accepted before, replaced", caFingerprint, IPrompter::Yes, "Accept the new certificate?",
       TStatusTone::Success, shown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNCWParams record;
    record.Connection.Server = server;
    record.Connection.Port = port;
    record.Connection.User = QString::fromStdString(maria.user);
    record.Connection.Password = QString::fromStdString(maria.password);
    record.Connection.ServerCertSHA256 = c.accepted;
    page.Initialize(&record);
    page.Activate(true);
    const qsizetype seen = prompter.Seen().size();
    if (c.answer != IPrompter::NoButton) prompter.ExpectAsk(c.question, c.answer);
    ASSERT_TRUE(page.BeginTest());
    page.RunTest();
    EXPECT_EQ(page.TestTone, c.tone) << page.TestResult.toStdString();
    if (c.answer != IPrompter::NoButton) {
      ASSERT_EQ(prompter.Seen().size(), seen + 1);
      EXPECT_TRUE(prompter.Seen().back().contains(shown)) << "the question does not show the server's certificate";
    }
    EXPECT_EQ(qor::db::NormalizedSha256(page.ServerCertSHA256), qor::db::NormalizedSha256(c.acceptedAfter));
  }
  prompter.VerifyDone();
}
