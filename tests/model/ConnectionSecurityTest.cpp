// How the database password travels: never in clear text, whatever a server
// at the configured address asks for; TLS whenever the server offers it;
// the server checked by the CA file named, or held to the certificate the
// user accepted, before the password or the session goes to it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CertificateFingerprint.h"
#include "FakeDatabaseServer.h"
#include "ModelTestSupport.h"
#include "db/MariaDbConnection.h"
#include "db/ServerCertificate.h"

using namespace qor;
using qortest::Certificates;
using qortest::FakeServer;

namespace {

const std::string kPassword = "Pa55-w0rd-NEVER-in-clear";

db::MariaDbParams paramsFor(unsigned port, const QString &caFile = {}, const QString &accepted = {}) {
  db::MariaDbParams p;
  p.host = QStringLiteral("127.0.0.1");
  p.port = port;
  p.user = QStringLiteral("scientist");
  p.password = QString::fromStdString(kPassword);
  p.connectTimeoutSeconds = 5;
  p.caFile = caFile;
  p.certificateSha256 = accepted;
  return p;
}

bool holdsPassword(const std::string &bytes) { return bytes.find(kPassword) != std::string::npos; }
// The login packet names the user: a server that saw it got the session.
bool holdsLogin(const std::string &bytes) { return bytes.find("scientist") != std::string::npos; }

TEST(ConnectionSecurity, PasswordNeverTravelsInClearText) {
  const Certificates *certs = Certificates::get();
  if (!certs) GTEST_SKIP() << "openssl command line not installed";
  enum Outcome { Connects, Refused };
  struct Case {
    const char *name;
    FakeServer::Script script;
    QString caFile, accepted;  // how the server is to prove itself
    Outcome outcome;
    int connections;        // the server sees: the look at its certificate, the try
    bool passwordInTls;     // the password reached the server, encrypted
    bool loginSeen;         // the login (and with it the session) reached the server
    const char *errorText;  // part of the refusal
  };
  const QString self = certs->selfSigned, selfKey = certs->selfSignedKey;
  const QString selfFp = qortest::CertificateSha256(self), goodFp = qortest::CertificateSha256(certs->good);
  ASSERT_FALSE(selfFp.isEmpty());
  const Case cases[] = {
      {"challenge and response, no TLS", {false, {}, {}, "mysql_native_password", "", true}, {}, {}, Connects, 1, false,
       true, ""},
      {"clear text asked first, no TLS", {false, {}, {}, "mysql_clear_password", "", true}, {}, {}, Refused, 1, false, false,
       "the password was not sent"},
      {"switch to clear text, no TLS", {false, {}, {}, "mysql_native_password", "mysql_clear_password", true}, {}, {},
       Refused, 1, false, true, "the password was not sent"},
      {"switch to the PAM dialog, no TLS", {false, {}, {}, "mysql_native_password", "dialog", true}, {}, {}, Refused, 1,
       false, true, "the password was not sent"},
      {"switch to SHA-256 with the server's key, no TLS",
       {false, {}, {}, "mysql_native_password", "caching_sha2_password", true}, {}, {}, Refused, 1, false, true,
       "the password was not sent"},
      // Its own certificate, nobody accepted it: TLS, but nothing that reveals the password.
      {"switch to clear text inside TLS, certificate not accepted",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, {}, {}, Refused, 1, false, true,
       "RemoteCertSHA256"},
      {"switch to clear text inside TLS, the certificate accepted",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, {}, selfFp, Connects, 2, true, true,
       ""},
      {"another certificate than the one accepted",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, {}, goodFp, Refused, 1, false, false,
       "Someone may be intercepting"},
      // A relay that hides the server's TLS flag and would take the native login.
      {"TLS hidden after a certificate was accepted", {false, {}, {}, "mysql_native_password", "", true}, {}, selfFp,
       Refused, 1, false, false, "no longer offers an encrypted connection"},
      {"CA named, server without TLS", {false, {}, {}, "mysql_native_password", "mysql_clear_password", true}, certs->ca,
       {}, Refused, 1, false, false, "SSL"},
      {"CA named, certificate of another issuer",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, certs->ca, {}, Refused, 1, false,
       false, ""},
      {"CA named, certificate for another host",
       {true, certs->otherHost, certs->otherHostKey, "mysql_native_password", "mysql_clear_password", true}, certs->ca, {},
       Refused, 1, false, false, ""},
      {"CA named, its certificate, clear text",
       {true, certs->good, certs->goodKey, "mysql_native_password", "mysql_clear_password", true}, certs->ca, {}, Connects,
       1, true, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(c.script);
    std::string error;
    int code = 0;
    try {
      db::MariaDbConnection connection(paramsFor(server.port(), c.caFile, c.accepted));
    } catch (const db::EDatabaseError &e) {
      error = e.what();
      code = e.code();
    }
    // Every byte is in once the server has seen the client go.
    for (int i = 0; i < 1500 && server.connections() < c.connections; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(error.empty(), c.outcome == Connects) << error;
    if (c.outcome == Refused) EXPECT_NE(error.find(c.errorText), std::string::npos) << error << " (" << code << ")";
    EXPECT_EQ(server.connections(), c.connections);
    EXPECT_FALSE(holdsPassword(server.clearBytes())) << "password sent in clear text";
    EXPECT_EQ(holdsPassword(server.tlsBytes()), c.passwordInTls);
    EXPECT_EQ(holdsLogin(server.clearBytes()) || holdsLogin(server.tlsBytes()), c.loginSeen);
  }
}

// Every road to the server goes through the same driver: the connection
// module's connect (programs, reconnect) and its connection test (wizard,
// connection check).
TEST(ConnectionSecurity, ConnectionModuleRoadsSendNoClearPassword) {
  TConnectionSettings settings;
  settings.Server = QStringLiteral("127.0.0.1");
  settings.User = QStringLiteral("scientist");
  settings.Password = QString::fromStdString(kPassword);
  for (const bool test : {false, true}) {
    SCOPED_TRACE(test ? "connection test" : "connect");
    FakeServer server({false, {}, {}, "mysql_native_password", "mysql_clear_password", true});
    settings.Port = QString::number(server.port());
    TConnectionModule module;
    EXPECT_THROW(test ? TConnectionModule::TestMySQL(settings) : void(module.ConnectMySQL(settings)), db::EDatabaseError);
    EXPECT_FALSE(holdsPassword(server.clearBytes()));
  }
}

std::string sessionCipher(db::Connection &c) {
  auto st = c.prepare(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = ?"));
  st->bind(1, QStringLiteral("SSL_CIPHER"));
  st->execute();
  return st->next() ? db::toText(st->value(0, db::ValueType::Text)).toStdString() : std::string();
}

TEST(ConnectionSecurity, MariaDBTalksTlsAndChecksTheNamedCA) {
  QOR_REQUIRE_MARIADB(maria);
  if (maria.caFile.empty()) GTEST_SKIP() << "the MariaDB test service runs without TLS";
  db::MariaDbParams p;
  p.host = QString::fromStdString(maria.host);
  p.port = unsigned(maria.port);
  p.user = QString::fromStdString(maria.user);
  p.password = QString::fromStdString(maria.password);
  {
    SCOPED_TRACE("no CA named: TLS all the same");
    db::MariaDbConnection c(p);
    EXPECT_FALSE(sessionCipher(c).empty());
  }
  {
    SCOPED_TRACE("the server's CA named");
    p.caFile = QString::fromStdString(maria.caFile);
    db::MariaDbConnection c(p);
    EXPECT_FALSE(sessionCipher(c).empty());
    c.close();
    c.open();  // a reconnect keeps the check
    EXPECT_FALSE(sessionCipher(c).empty());
  }
  if (const Certificates *certs = Certificates::get()) {
    SCOPED_TRACE("another CA named");
    p.caFile = certs->ca;
    EXPECT_THROW(db::MariaDbConnection c(p), db::EDatabaseError);
  }
  // Without a CA: held to the certificate the user accepted.
  if (const QString shown = qortest::CertificateSha256(qortest::MariaDbServerCertificate(maria.caFile)); !shown.isEmpty()) {
    db::MariaDbParams accepted = p;
    accepted.caFile.clear();
    accepted.certificateSha256 = shown;
    {
      SCOPED_TRACE("its certificate accepted");
      db::MariaDbConnection c(accepted);
      EXPECT_FALSE(sessionCipher(c).empty());
      c.close();
      c.open();  // a reconnect is held to it too
      EXPECT_FALSE(sessionCipher(c).empty());
    }
    SCOPED_TRACE("another certificate accepted");
    accepted.certificateSha256 = qortest::CertificateSha256(QString::fromStdString(maria.caFile));
    try {
      db::MariaDbConnection c(accepted);
      ADD_FAILURE() << "connected to a server showing another certificate";
    } catch (const db::EUntrustedServer &e) {
      EXPECT_EQ(e.reason(), db::EUntrustedServer::CertificateChanged);
      EXPECT_EQ(db::FingerprintText(e.shownSha256()), shown);
    }
  }
  {
    SCOPED_TRACE("a CA file that is not there");
    p.caFile = QStringLiteral("/nonexistent/ca.pem");
    EXPECT_THROW(db::MariaDbConnection c(p), db::EDatabaseError);
  }
  {
    SCOPED_TRACE("through the connection module's settings");
    qortest::FreshDatabase fresh(qortest::Backend::MariaDB, &maria);
    TConnectionSettings s = fresh.settings();
    s.CAFile = QString::fromStdString(maria.caFile);
    TConnectionModule m;
    ASSERT_TRUE(m.ConnectMySQL(s));
    EXPECT_FALSE(sessionCipher(*m.DBConnection()).empty());
  }
}

}  // namespace
