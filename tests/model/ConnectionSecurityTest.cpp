// How the database password travels: never in clear text, whatever a server
// at the configured address asks for; TLS whenever the server offers it;
// the server checked by the CA file named, held to the certificate the user
// accepted, or accepted by the user as a server without TLS, before the
// password, anything derived from it or the session goes to it.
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

db::MariaDbParams paramsFor(unsigned port, const QString &caFile = {}, const QString &accepted = {}, bool plain = false) {
  db::MariaDbParams p;
  p.host = QStringLiteral("127.0.0.1");
  p.port = port;
  p.user = QStringLiteral("scientist");
  p.password = QString::fromStdString(kPassword);
  p.connectTimeoutSeconds = 5;
  p.caFile = caFile;
  p.certificateSha256 = accepted;
  p.plainAccepted = plain;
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
    bool plain;                // the user accepted it as a server without TLS
    Outcome outcome;
    int connections;        // the server sees: the look at its certificate, the try
    bool passwordInTls;     // the password reached the server, encrypted
    bool loginSeen;         // the login (with the answer derived from the password) reached the server
    const char *errorText;  // part of the refusal
  };
  const QString self = certs->selfSigned, selfKey = certs->selfSignedKey;
  const QString selfFp = qortest::CertificateSha256(self), goodFp = qortest::CertificateSha256(certs->good);
  ASSERT_FALSE(selfFp.isEmpty());
  const Case cases[] = {
      // Nothing trusted for the server: nothing goes to it, not even the
      // answer to a salt it chose.
      {"nothing trusted, no TLS", {false, {}, {}, "mysql_native_password", "", true}, {}, {}, false, Refused, 0, false,
       false, "has not proved who it is"},
      {"nothing trusted, its own certificate", {true, self, selfKey, "mysql_native_password", "", true}, {}, {}, false,
       Refused, 0, false, false, "\"RemoteAcceptedNoTLS\""},
      {"challenge and response, no TLS accepted", {false, {}, {}, "mysql_native_password", "", true}, {}, {}, true,
       Connects, 1, false, true, ""},
      {"clear text asked first, no TLS", {false, {}, {}, "mysql_clear_password", "", true}, {}, {}, true, Refused, 1, false,
       false, "the password was not sent"},
      {"switch to clear text, no TLS", {false, {}, {}, "mysql_native_password", "mysql_clear_password", true}, {}, {}, true,
       Refused, 1, false, true, "the password was not sent"},
      {"switch to the PAM dialog, no TLS", {false, {}, {}, "mysql_native_password", "dialog", true}, {}, {}, true, Refused,
       1, false, true, "the password was not sent"},
      {"switch to SHA-256 with the server's key, no TLS",
       {false, {}, {}, "mysql_native_password", "caching_sha2_password", true}, {}, {}, true, Refused, 1, false, true,
       "the password was not sent"},
      // Accepted as a server without TLS, it offers TLS all the same: used,
      // but nothing that reveals the password.
      {"switch to clear text inside TLS, certificate not accepted",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, {}, {}, true, Refused, 1, false, true,
       "RemoteCertSHA256"},
      {"switch to clear text inside TLS, the certificate accepted",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, {}, selfFp, false, Connects, 2, true,
       true, ""},
      {"another certificate than the one accepted",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, {}, goodFp, false, Refused, 1, false,
       false, "Someone may be intercepting"},
      // A relay that hides the server's TLS flag and would take the native login.
      {"TLS hidden after a certificate was accepted", {false, {}, {}, "mysql_native_password", "", true}, {}, selfFp, false,
       Refused, 1, false, false, "no longer offers an encrypted connection"},
      {"CA named, server without TLS", {false, {}, {}, "mysql_native_password", "mysql_clear_password", true}, certs->ca, {},
       false, Refused, 2, false, false, "offers no encrypted connection, though the CA file"},
      {"CA named, certificate of another issuer",
       {true, self, selfKey, "mysql_native_password", "mysql_clear_password", true}, certs->ca, {}, false, Refused, 2,
       false, false, "does not vouch for"},
      {"CA named, certificate for another host",
       {true, certs->otherHost, certs->otherHostKey, "mysql_native_password", "mysql_clear_password", true}, certs->ca, {},
       false, Refused, 2, false, false, "does not vouch for"},
      // A CA file that is not there, or not a file, is named as such.
      {"CA file that is not there", {true, self, selfKey, "mysql_native_password", "", true}, "/nonexistent/ca.pem", {},
       false, Refused, 0, false, false, "/nonexistent/ca.pem named for the database server 127.0.0.1"},
      {"CA file that is a folder", {true, self, selfKey, "mysql_native_password", "", true}, "/", {}, false, Refused, 0,
       false, false, "cannot be read"},
      {"CA named, its certificate, clear text",
       {true, certs->good, certs->goodKey, "mysql_native_password", "mysql_clear_password", true}, certs->ca, {}, false,
       Connects, 1, true, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(c.script);
    std::string error;
    int code = 0;
    try {
      db::MariaDbConnection connection(paramsFor(server.port(), c.caFile, c.accepted, c.plain));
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

// Why the last open failed is that open's reason only: a server refused for
// its certificate and then simply gone is told as gone, not as refused.
TEST(ConnectionSecurity, ARefusalIsForgottenWhenTheNextOpenFailsForAnotherReason) {
  const Certificates *certs = Certificates::get();
  if (!certs) GTEST_SKIP() << "openssl command line not installed";
  const QString selfFp = qortest::CertificateSha256(certs->selfSigned), goodFp = qortest::CertificateSha256(certs->good);
  auto server = std::make_unique<FakeServer>(
      FakeServer::Script{true, certs->selfSigned, certs->selfSignedKey, "mysql_native_password", "", true});
  db::MariaDbParams p = paramsFor(server->port(), {}, selfFp);
  p.connectTimeoutSeconds = 2;
  db::MariaDbConnection connection(p);
  EXPECT_EQ(connection.lastRefusal(), nullptr);
  connection.setTrust({}, goodFp, false);
  EXPECT_THROW(connection.open(), db::EUntrustedServer);
  ASSERT_NE(connection.lastRefusal(), nullptr);
  EXPECT_EQ(connection.lastRefusal()->reason(), db::EUntrustedServer::CertificateChanged);
  server.reset();  // the server is gone: nothing listens there any more
  try {
    connection.open();
    ADD_FAILURE() << "opened with no server";
  } catch (const db::EUntrustedServer &e) {
    ADD_FAILURE() << "told as refused: " << e.what();
  } catch (const db::EDatabaseError &) {
  }
  EXPECT_EQ(connection.lastRefusal(), nullptr);
}

// Every road to the server goes through the same driver: the connection
// module's connect (programs, reconnect) and its connection test (wizard,
// connection check).
TEST(ConnectionSecurity, ConnectionModuleRoadsSendNoClearPassword) {
  TConnectionSettings settings;
  settings.Server = QStringLiteral("127.0.0.1");
  settings.User = QStringLiteral("scientist");
  settings.Password = QString::fromStdString(kPassword);
  for (const bool test : {false, true})
    for (const bool accepted : {false, true}) {
      SCOPED_TRACE(std::string(test ? "connection test" : "connect") + (accepted ? ", no TLS accepted" : ", nothing trusted"));
      FakeServer server({false, {}, {}, "mysql_native_password", "mysql_clear_password", true});
      settings.Port = QString::number(server.port());
      settings.AcceptedNoTls = accepted ? ServerAddressOf(settings) : QString();
      TConnectionModule module;
      EXPECT_THROW(test ? TConnectionModule::TestMySQL(settings) : void(module.ConnectMySQL(settings)), db::EDatabaseError);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(holdsPassword(server.clearBytes()));
      // Not trusted: not even the login (and the answer derived from the password) went.
      EXPECT_EQ(holdsLogin(server.clearBytes()), accepted);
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
    SCOPED_TRACE("accepted as a server without TLS: TLS all the same");
    p.plainAccepted = true;
    db::MariaDbConnection c(p);
    EXPECT_FALSE(sessionCipher(c).empty());
    p.plainAccepted = false;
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
    try {
      db::MariaDbConnection c(p);
      ADD_FAILURE() << "connected with a CA file that is not there";
    } catch (const db::EDatabaseError &e) {
      EXPECT_NE(std::string(e.what()).find("The CA file /nonexistent/ca.pem named for the database server"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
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
