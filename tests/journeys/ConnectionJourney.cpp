// The program's own database session on a remote notebook: TLS checked by
// the CA the settings name, or held to the certificate the user accepted at
// the first connection, and no way in past a server that cannot prove itself.
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "CertificateFingerprint.h"
#include "Journey.h"
#include "JourneySteps.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "db/ServerCertificate.h"
#include "settings/unit_NCWParams.h"
#include "settings/unit_Settings.h"
#include "admin/dlg_ConnectionCheck.h"

using journey::TJourney;

namespace {

const char *const kCipher = "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'SSL_CIPHER'";

QString serverCA() {
  const auto maria = qortest::mariaDb();
  return maria ? QString::fromStdString(maria->caFile) : QString();
}

}  // namespace

TEST(ConnectionJourney, RemoteSessionIsEncryptedAndCheckedByTheNamedCA) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  const QString ca = serverCA();
  if (ca.isEmpty()) GTEST_SKIP() << "the MariaDB test service runs without TLS";
  TJourney J;
  // Named by whoever runs the server, before the first start; the wizard,
  // which names none, keeps it.
  TSettings().SetRemoteCAFile(ca);
  journey::TRemoteNotebook nb = *notebook;
  nb.CAFile.clear();
  const int code = J.RunRemoteNotebook(nb, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    EXPECT_FALSE(J.Text(QString::fromLatin1(kCipher)).isEmpty()) << "the program's session is not encrypted";
    EXPECT_EQ(TSettings().RemoteCAFile(), ca);
  });
  EXPECT_EQ(code, 0);
}

TEST(ConnectionJourney, RemoteServerNotSignedByTheNamedCAIsNotUsed) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  if (serverCA().isEmpty()) GTEST_SKIP() << "the MariaDB test service runs without TLS";
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty()) GTEST_SKIP() << "openssl command line not installed";
  TJourney J;
  // A CA that never signed the test server's certificate.
  const QString foreign = J.Path(QStringLiteral("foreign-ca.pem"));
  ASSERT_EQ(QProcess::execute(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                        "-days", "2", "-subj", "/CN=Foreign CA", "-keyout", J.Path("foreign-key.pem"), "-out",
                                        foreign}),
            0);
  TNCWParams p;
  p.DBMode = ctRemote;
  p.StorageRoot = J.Path(QStringLiteral("store/"));
  p.Connection = {notebook->Server, notebook->Port, notebook->Database, notebook->User, notebook->Password, {}, {}};
  p.WebDAVUrl = notebook->WebDAVUrl;
  p.WebDAVUser = notebook->WebDAVUser;
  p.WebDAVPassword = notebook->WebDAVPassword;
  TSettings settings;
  settings.SaveParams(p);
  settings.SetRemoteCAFile(foreign);
  bool shown = false;
  J.OnDialog(QStringLiteral("dlgConnectionCheck"), [&](QDialog &D) {
    shown = true;
    J.Click(J.Find<QWidget>(QStringLiteral("btnExit"), &D));
  });
  const int code = J.Run({}, [] { ADD_FAILURE() << "the main window came up past an unverified server"; });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shown);
  // The program never got in: the connect sequence made no table.
  qor::db::MariaDbParams admin;
  admin.host = notebook->Server;
  admin.port = notebook->Port.toUInt();
  admin.user = notebook->User;
  admin.password = notebook->Password;
  qor::db::MariaDbConnection c(admin);
  auto st = c.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"));
  st->bind(1, notebook->Database);
  st->execute();
  ASSERT_TRUE(st->next());
  EXPECT_EQ(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)), 0);
}

namespace {

// How many tables the program's connect made in the notebook's database.
qint64 tablesIn(const journey::TRemoteNotebook &Notebook) {
  qor::db::MariaDbParams admin;
  admin.host = Notebook.Server;
  admin.port = Notebook.Port.toUInt();
  admin.user = Notebook.User;
  admin.password = Notebook.Password;
  admin.caFile = Notebook.CAFile;
  qor::db::MariaDbConnection c(admin);
  auto st = c.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"));
  st->bind(1, Notebook.Database);
  st->execute();
  return st->next() ? qor::db::toInt(st->value(0, qor::db::ValueType::Integer)) : -1;
}

TNCWParams remoteSettings(TJourney &J, const journey::TRemoteNotebook &Notebook) {
  TNCWParams p;
  p.DBMode = ctRemote;
  p.StorageRoot = J.Path(QStringLiteral("store/"));
  p.Connection = {Notebook.Server, Notebook.Port, Notebook.Database, Notebook.User, Notebook.Password, {}, {}};
  p.WebDAVUrl = Notebook.WebDAVUrl;
  p.WebDAVUser = Notebook.WebDAVUser;
  p.WebDAVPassword = Notebook.WebDAVPassword;
  return p;
}

}  // namespace

// Without a CA file the first connection shows the server's certificate and
// asks; nothing reaches the server before the answer, a No sends nothing, a
// Yes is kept and later starts are held to that certificate without asking.
TEST(ConnectionJourney, RemoteFirstConnectionAsksToTrustTheServersCertificateAndKeepsTheAnswer) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  const QString shown = qortest::CertificateSha256(qortest::MariaDbServerCertificate(notebook->CAFile.toStdString()));
  if (shown.isEmpty()) GTEST_SKIP() << "the MariaDB test service runs without TLS, or openssl is missing";
  journey::TRemoteNotebook nb = *notebook;
  nb.CAFile.clear();
  {
    SCOPED_TRACE("declined");
    TJourney J;
    TSettings().SaveParams(remoteSettings(J, nb));
    J.ExpectAsk(QStringLiteral("Trust this certificate?"), IPrompter::No);
    J.ExpectAsk(QStringLiteral("was not accepted: nothing was sent"), IPrompter::Cancel);
    const int code = J.Run({}, [] { ADD_FAILURE() << "the main window came up past a server nobody trusted"; });
    EXPECT_EQ(code, 0);
    ASSERT_GE(J.Prompts().size(), 1);
    EXPECT_TRUE(J.Prompts().front().contains(shown)) << "the question does not show the server's certificate";
    EXPECT_TRUE(TSettings().RemoteCertSHA256().isEmpty());
    EXPECT_EQ(tablesIn(*notebook), 0) << "the program reached the database";
  }
  TJourney J;
  J.ExpectAsk(QStringLiteral("Trust this certificate?"), IPrompter::Yes);
  int code = J.RunRemoteNotebook(nb, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    EXPECT_FALSE(J.Text(QString::fromLatin1(kCipher)).isEmpty()) << "the program's session is not encrypted";
    EXPECT_EQ(qor::db::NormalizedSha256(TSettings().RemoteCertSHA256()), qor::db::NormalizedSha256(shown));
  });
  EXPECT_EQ(code, 0);
  EXPECT_GT(tablesIn(*notebook), 0);
  {
    SCOPED_TRACE("started again: no question, held to that certificate");
    J.LoginAs(QStringLiteral("admin"), QStringLiteral("Journey-secret1"));
    code = J.Run({}, [&] { EXPECT_FALSE(J.Text(QString::fromLatin1(kCipher)).isEmpty()); });
    EXPECT_EQ(code, 0);
  }
  {
    SCOPED_TRACE("another certificate than the one accepted");
    const QString other = qortest::CertificateSha256(notebook->CAFile);
    TSettings().SetRemoteCertSHA256(other);
    QString report;
    J.OnDialog(QStringLiteral("dlgConnectionCheck"), [&](QDialog &D) {
      if (auto *check = qobject_cast<TdlgConnectionCheck *>(&D)) report = check->ReportText();
      J.Click(J.Find<QWidget>(QStringLiteral("btnExit"), &D));
    });
    code = J.Run({}, [] { ADD_FAILURE() << "the main window came up past a server showing another certificate"; });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(report.contains(QStringLiteral("Someone may be intercepting"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Test Connection"))) << report.toStdString();
    // Kept: only a deliberate acceptance in the wizard replaces it.
    EXPECT_EQ(TSettings().RemoteCertSHA256(), other);
  }
}
