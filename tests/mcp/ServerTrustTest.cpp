// The server trusts the database server as the desktop's user decided, with
// nobody to ask: the certificate accepted in the desktop, or none, and then
// no method that reveals the password, with the missing setting named.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "CertificateFingerprint.h"
#include "FakeDatabaseServer.h"
#include "TempDir.h"
#include "unit_MCPServer.h"
#include "unit_SettingsSource.h"
#include "settings/unit_Settings.h"

using namespace qormcp;

namespace {

const std::string kPassword = "Mcp-Pa55-never-in-clear";

TEST(ServerTrust, UsesTheCertificateTheDesktopAcceptedAndNothingElse) {
  const qortest::Certificates *certs = qortest::Certificates::get();
  if (!certs) GTEST_SKIP() << "openssl command line not installed";
  const QString self = qortest::CertificateSha256(certs->selfSigned), other = qortest::CertificateSha256(certs->good);
  struct Case {
    const char *name;
    QString accepted;      // what the desktop stored
    bool passwordInTls;    // the server (asking for clear text) got the password, encrypted
    bool loginSeen;        // the login reached the server at all
    const char *says;      // part of the failure or of the diagnostics
  } cases[] = {
      {"nothing accepted", {}, false, true, "\"RemoteCertSHA256\""},
      {"its certificate accepted", self, true, true, ""},
      {"another certificate accepted", other, false, false, "Someone may be intercepting"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Its own certificate, and it asks for the password in clear text.
    qortest::FakeServer server(
        {true, certs->selfSigned, certs->selfSignedKey, "mysql_native_password", "mysql_clear_password", true});
    qortest::TempDir dir;
    const QString ini = QString::fromStdString(dir.file("Settings.ini").string());
    {
      // As the desktop writes them.
      TSettings desktop(ini);
      TNCWParams p;
      p.DBMode = ctRemote;
      p.StorageRoot = QString::fromStdString(dir.file("store/").string());
      p.Connection = {"127.0.0.1", QString::number(server.port()), "qor", "scientist", QString::fromStdString(kPassword), {}, {}};
      desktop.SaveParams(p);
      desktop.SetRemoteCertSHA256(c.accepted);
    }
    TIniSettingsSource source(ini.toStdString());
    std::istringstream in;
    std::ostringstream out, err;
    std::string failure;
    try {
      RunServer(source, dir.path().string(), {in, out, err});
    } catch (const std::exception &e) {
      failure = e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The fake answers no query: the server never gets as far as serving.
    EXPECT_FALSE(failure.empty());
    EXPECT_NE((failure + err.str()).find(c.says), std::string::npos) << failure << "\n" << err.str();
    EXPECT_EQ(server.clearBytes().find(kPassword), std::string::npos) << "password sent in clear text";
    EXPECT_EQ(server.tlsBytes().find(kPassword) != std::string::npos, c.passwordInTls);
    const bool login = (server.clearBytes() + server.tlsBytes()).find("scientist") != std::string::npos;
    EXPECT_EQ(login, c.loginSeen);
    EXPECT_TRUE(out.str().empty());
  }
}

}  // namespace
