// The program's own database session on a remote notebook: TLS checked by
// the CA the settings name, and no way in past a server that cannot prove
// itself with it.
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "unit_NCWParams.h"
#include "unit_Settings.h"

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
  // Named by whoever runs the server, before the first start; the wizard keeps it.
  TSettings().SetRemoteCAFile(ca);
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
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
