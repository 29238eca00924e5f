// The program's own database session on a remote notebook: TLS checked by
// the CA the settings name, held to the certificate the user accepted at the
// first connection, or a server without TLS the user accepted as such; no
// way in past a server that cannot prove itself, and a change of its
// certificate during a session told once and accepted in the running session.
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include "CertificateFingerprint.h"
#include "FakeDatabaseServer.h"
#include "Journey.h"
#include "JourneySteps.h"
#include "OwnMariaDb.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "db/ServerCertificate.h"
#include "settings/unit_NCWParams.h"
#include "settings/unit_Settings.h"
#include "admin/dlg_ConnectionCheck.h"
#include "itemtree/frame_ItemTree.h"
#include "projecttree/frame_ProjectsPanel.h"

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
  p.Connection = {notebook->Server, notebook->Port, notebook->Database, notebook->User, notebook->Password, {}, {}, {}, {}, {}};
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
  qor::db::MariaDbConnection c(journey::ServerParams(*notebook, false));
  auto st = c.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"));
  st->bind(1, notebook->Database);
  st->execute();
  ASSERT_TRUE(st->next());
  EXPECT_EQ(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)), 0);
}

namespace {

// How many tables the program's connect made in the notebook's database.
qint64 tablesIn(const journey::TRemoteNotebook &Notebook) {
  qor::db::MariaDbConnection c(journey::ServerParams(Notebook, false));
  auto st = c.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"));
  st->bind(1, Notebook.Database);
  st->execute();
  return st->next() ? qor::db::toInt(st->value(0, qor::db::ValueType::Integer)) : -1;
}

TNCWParams remoteSettings(TJourney &J, const journey::TRemoteNotebook &Notebook) {
  TNCWParams p;
  p.DBMode = ctRemote;
  p.StorageRoot = J.Path(QStringLiteral("store/"));
  p.Connection = {Notebook.Server, Notebook.Port, Notebook.Database, Notebook.User, Notebook.Password, {}, {}, {}, {}, {}};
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
    // The connection check does not connect to it either, and says why.
    QString report;
    J.OnDialog(QStringLiteral("dlgConnectionCheck"), [&](QDialog &D) {
      if (auto *check = qobject_cast<TdlgConnectionCheck *>(&D)) report = check->ReportText();
      J.Click(J.Find<QWidget>(QStringLiteral("btnExit"), &D));
    });
    const int code = J.Run({}, [] { ADD_FAILURE() << "the main window came up past a server nobody trusted"; });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(report.contains(QStringLiteral("has not proved who it is, so nothing was sent to it"))) << report.toStdString();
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

// A server that offers no TLS (or a relay that hides it) is used only once
// the user accepted exactly that for this server and port, told what it
// risks; a No sends nothing, not even the login's answer derived from the
// password. The answer is kept with its server and port.
TEST(ConnectionJourney, RemoteServerWithoutTlsIsUsedOnlyOnceTheUserAcceptedIt) {
  qortest::FakeServer plain({false, {}, {}, "mysql_native_password", "", false});
  const auto login = [&plain] { return (plain.clearBytes() + plain.tlsBytes()).find("scientist") != std::string::npos; };
  const auto settings = [&plain](TJourney &J) {
    TNCWParams p;
    p.DBMode = ctRemote;
    p.StorageRoot = J.Path(QStringLiteral("store/"));
    p.Connection = {QStringLiteral("127.0.0.1"), QString::number(plain.port()), QStringLiteral("qor"),
                    QStringLiteral("scientist"), QStringLiteral("Pa55-of-the-notebook"), {}, {}, {}, {}, {}};
    p.WebDAVUrl = QStringLiteral("https://127.0.0.1:1/qor/");
    return p;
  };
  const auto exitAtTheCheck = [](TJourney &J, QString &Report) {
    J.OnDialog(QStringLiteral("dlgConnectionCheck"), [&J, &Report](QDialog &D) {
      if (auto *check = qobject_cast<TdlgConnectionCheck *>(&D)) Report = check->ReportText();
      J.Click(J.Find<QWidget>(QStringLiteral("btnExit"), &D));
    });
  };
  {
    SCOPED_TRACE("declined");
    TJourney J;
    TSettings().SaveParams(settings(J));
    J.ExpectAsk(QStringLiteral("Connect without encryption?"), IPrompter::No);
    QString report;
    exitAtTheCheck(J, report);
    EXPECT_EQ(J.Run({}, [] { ADD_FAILURE() << "the main window came up past a server nobody trusted"; }), 0);
    ASSERT_GE(J.Prompts().size(), 1);
    // The risk in plain words.
    EXPECT_TRUE(J.Prompts().front().contains(QStringLiteral("offers no encrypted connection"))) << J.Prompts().front().toStdString();
    EXPECT_TRUE(J.Prompts().front().contains(QStringLiteral("pose as the server")));
    EXPECT_TRUE(TSettings().RemoteAcceptedNoTLS().isEmpty());
    EXPECT_FALSE(login()) << "the login went to a server nobody trusted";
  }
  SCOPED_TRACE("accepted");
  TJourney J;
  TSettings().SaveParams(settings(J));
  J.ExpectAsk(QStringLiteral("Connect without encryption?"), IPrompter::Yes);
  QString report;
  exitAtTheCheck(J, report);  // the fake refuses the login
  EXPECT_EQ(J.Run({}, [] { ADD_FAILURE() << "the fake server let the program in"; }), 0);
  EXPECT_EQ(TSettings().RemoteAcceptedNoTLS(), QStringLiteral("127.0.0.1:%1").arg(plain.port()));
  EXPECT_TRUE(login()) << "the accepted server was not used";
  EXPECT_EQ(plain.clearBytes().find("Pa55-of-the-notebook"), std::string::npos) << "the password went in clear text";
}

namespace {

// Makes a project through the project tree's dialog (a write that needs the
// session's connection).
void newProject(TJourney &J, const QString &Title) {
  J.OnDialog(QStringLiteral("dlgProject"), [&J, Title](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), Title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.Click(J.ProjectTree().BtnNewProject);
  J.VerifyAllAnswered();
}

// Shows the project in the item tree, whose F5 then reads it again.
void showProject(TJourney &J, const QString &Title) {
  J.ClickRow(J.ProjectView(), J.FindRow(J.ProjectView(), Title, 0, Qt::MatchStartsWith));
  ASSERT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().ProjectID > 0; }));
}

qint64 projectsTitled(TJourney &J, const QString &Title) {
  return J.Int(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE Title = ?"), {Title});
}

bool ownServerAvailable() {
  if (!qEnvironmentVariableIsEmpty("QOR_TEST_WEBDAV_URL") && journey::TOwnMariaDb::Available()) return true;
  if (qEnvironmentVariable("CI") == QLatin1String("true"))
    ADD_FAILURE() << "WebDAV test service or MariaDB server programs missing";
  return false;
}

}  // namespace

// The database server shows another certificate when the session's
// connection is made again (its server was restarted with a new one): one
// message says so, with the new fingerprint and what to do; a No sends
// nothing more to it, and the next action asks again at once; accepted, the
// certificate is kept and the running session goes on with it.
TEST(ConnectionJourney, RemoteCertificateChangedInTheSessionIsToldOnceAndAcceptedInTheRunningSession) {
  if (!ownServerAvailable()) GTEST_SKIP() << "WebDAV test service not started or MariaDB server not installed";
  TJourney J;
  journey::TOwnMariaDb server(J.Path(QStringLiteral("db-service")));
  ASSERT_TRUE(server.Start(false));
  auto notebook = TJourney::MakeRemoteNotebook();
  ASSERT_TRUE(notebook.has_value());
  notebook->CAFile.clear();  // held to the certificate accepted at the first start
  J.ExpectAsk(QStringLiteral("Trust this certificate?"), IPrompter::Yes);
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Cert-secret1"), [&] {
    const QString before = TSettings().RemoteCertSHA256();
    ASSERT_FALSE(before.isEmpty());
    newProject(J, QStringLiteral("Before the change"));
    ASSERT_EQ(projectsTitled(J, QStringLiteral("Before the change")), 1);
    ASSERT_NO_FATAL_FAILURE(showProject(J, QStringLiteral("Before the change")));

    // Restarted with a new certificate: the session's connection is gone.
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(server.Start(true));
    const QString shown = qortest::CertificateSha256(qortest::MariaDbServerCertificate(qgetenv("QOR_TEST_MARIADB_CA").toStdString()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_NE(qor::db::NormalizedSha256(shown), qor::db::NormalizedSha256(before));

    const qsizetype seen = J.Prompts().size();
    J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
    J.ExpectAsk(QStringLiteral("Accept the new certificate?"), IPrompter::No);
    J.Key(&J.ItemView(), Qt::Key_F5);
    J.VerifyAllAnswered();
    ASSERT_EQ(J.Prompts().size(), seen + 2) << "more than one message about the certificate";
    const QString told = J.Prompts().last();
    EXPECT_TRUE(told.contains(QStringLiteral("Someone may be intercepting"))) << told.toStdString();
    EXPECT_TRUE(told.contains(shown)) << "the message does not show the new certificate";
    EXPECT_EQ(TSettings().RemoteCertSHA256(), before);

    // The next action: the same message at once, accepted; the session goes on.
    J.ExpectAsk(QStringLiteral("Accept the new certificate?"), IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_F5);
    J.VerifyAllAnswered();
    EXPECT_EQ(qor::db::NormalizedSha256(TSettings().RemoteCertSHA256()), qor::db::NormalizedSha256(shown));
    newProject(J, QStringLiteral("After the change"));
    EXPECT_EQ(projectsTitled(J, QStringLiteral("After the change")), 1) << "the running session did not go on";
    EXPECT_FALSE(J.Text(QString::fromLatin1(kCipher)).isEmpty());
  });
  EXPECT_EQ(code, 0);
}

// A seat that checks the server by a CA file: a certificate that CA does not
// vouch for is told once, naming the CA file and where to name another; a
// CA file named in the settings dialog is used by the running session.
TEST(ConnectionJourney, RemoteCertificateTheCAFileDoesNotVouchForIsToldOnceAndANewCAFileIsUsedAtOnce) {
  if (!ownServerAvailable()) GTEST_SKIP() << "WebDAV test service not started or MariaDB server not installed";
  TJourney J;
  journey::TOwnMariaDb server(J.Path(QStringLiteral("db-service")));
  ASSERT_TRUE(server.Start(false));
  auto notebook = TJourney::MakeRemoteNotebook();
  ASSERT_TRUE(notebook.has_value());
  // The CA as it was handed out: a copy, which the restart does not renew.
  const QString oldCA = J.Path(QStringLiteral("handed-out-ca.pem"));
  ASSERT_TRUE(QFile::copy(notebook->CAFile, oldCA));
  notebook->CAFile = oldCA;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Cert-secret1"), [&] {
    newProject(J, QStringLiteral("Before the change"));
    ASSERT_NO_FATAL_FAILURE(showProject(J, QStringLiteral("Before the change")));
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(server.Start(true));
    const QString newCA = QString::fromLocal8Bit(qgetenv("QOR_TEST_MARIADB_CA"));

    const qsizetype seen = J.Prompts().size();
    J.ExpectAsk(QStringLiteral("The connection to the database server was lost"), IPrompter::Yes);
    J.ExpectError(QStringLiteral("does not vouch for"));
    J.Key(&J.ItemView(), Qt::Key_F5);
    J.VerifyAllAnswered();
    ASSERT_EQ(J.Prompts().size(), seen + 2) << "more than one message about the certificate";
    EXPECT_TRUE(J.Prompts().last().contains(oldCA)) << "the CA file is not named";
    EXPECT_TRUE(J.Prompts().last().contains(QStringLiteral("\"CA file\""))) << "no way forward";

    // The new CA named in the settings: the running session uses it.
    J.OnDialog(QStringLiteral("dlgSettings"), [&](QDialog &D) {
      auto *tabs = J.Find<QTabWidget>(QStringLiteral("pcSettings"), &D);
      const int connection = tabs->indexOf(J.Find<QWidget>(QStringLiteral("tsConnection"), &D));
      J.Click(tabs->tabBar(), tabs->tabBar()->tabRect(connection).center());
      J.Type(J.Find<QWidget>(QStringLiteral("edtRemoteCAFile"), &D), newCA);
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Settings...")});
    J.VerifyAllAnswered();
    EXPECT_EQ(TSettings().RemoteCAFile(), newCA);
    newProject(J, QStringLiteral("With the new CA"));
    EXPECT_EQ(projectsTitled(J, QStringLiteral("With the new CA")), 1) << "the running session did not go on";
  });
  EXPECT_EQ(code, 0);
}
