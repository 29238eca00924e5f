// The server trusts the database server as the desktop's user decided, with
// nobody to ask: the certificate or the server without TLS accepted in the
// desktop, or nothing, and then nothing goes to it and every tool call says
// which setting to set. The protocol is served whatever the database does.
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

const char *const kRequests =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_projects","arguments":{}}})"
    "\n";

TEST(ServerTrust, UsesWhatTheDesktopAcceptedAndNothingElse) {
  const qortest::Certificates *certs = qortest::Certificates::get();
  if (!certs) GTEST_SKIP() << "openssl command line not installed";
  const QString self = qortest::CertificateSha256(certs->selfSigned), other = qortest::CertificateSha256(certs->good);
  struct Case {
    const char *name;
    QString accepted;      // the certificate the desktop stored
    bool noTlsAccepted;    // the desktop's user accepted the server as one without TLS
    bool passwordInTls;    // the server (asking for clear text) got the password, encrypted
    bool loginSeen;        // the login, and the answer derived from the password, reached the server
    const char *says;      // part of the tool call's refusal
  } cases[] = {
      {"nothing accepted", {}, false, false, false, "RemoteAcceptedNoTLS"},
      {"its certificate accepted", self, false, true, true, ""},
      {"another certificate accepted", other, false, false, false, "Someone may be intercepting"},
      {"accepted as a server without TLS", {}, true, false, true, "the password was not sent"},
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
      p.Connection = {"127.0.0.1", QString::number(server.port()), "qor", "scientist", QString::fromStdString(kPassword), {}, {}, {}, {}, {}};
      desktop.SaveParams(p);
      desktop.SetRemoteCertSHA256(c.accepted);
      if (c.noTlsAccepted) desktop.SetRemoteAcceptedNoTLS(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    }
    TIniSettingsSource source(ini.toStdString());
    std::istringstream in(kRequests);
    std::ostringstream out, err;
    // The fake answers no query: the notebook is never reached, and the
    // server says so to the tool call, not by ending.
    EXPECT_NO_THROW(RunServer(source, dir.path().string(), {in, out, err}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string replies = out.str();
    EXPECT_NE(replies.find(R"("id":1,"result":{"protocolVersion")"), std::string::npos) << replies;
    EXPECT_NE(replies.find(R"("id":2,"result":{"content":[{"type":"text","text":"The notebook's database cannot be reached: )"),
              std::string::npos)
        << replies;
    EXPECT_NE(replies.find(R"("isError":true)"), std::string::npos) << replies;
    EXPECT_NE(replies.find(c.says), std::string::npos) << replies;
    // What it tells about the password is true.
    EXPECT_EQ(err.str().find("only proved"), std::string::npos) << err.str();
    EXPECT_EQ(server.clearBytes().find(kPassword), std::string::npos) << "password sent in clear text";
    EXPECT_EQ(server.tlsBytes().find(kPassword) != std::string::npos, c.passwordInTls);
    const bool login = (server.clearBytes() + server.tlsBytes()).find("scientist") != std::string::npos;
    EXPECT_EQ(login, c.loginSeen);
  }
}

// A database server that is not there at start: the protocol is served and
// each tool call says why the notebook cannot be reached.
TEST(ServerTrust, ServesTheProtocolWhileTheDatabaseCannotBeReached) {
  qortest::TempDir dir;
  const QString ini = QString::fromStdString(dir.file("Settings.ini").string());
  unsigned port = 0;
  {
    qortest::FakeServer gone({});  // a port that was just in use and is free now
    port = gone.port();
  }
  {
    TSettings desktop(ini);
    TNCWParams p;
    p.DBMode = ctRemote;
    p.StorageRoot = QString::fromStdString(dir.file("store/").string());
    p.Connection = {"127.0.0.1", QString::number(port), "qor", "scientist", "pw", {}, {}, {}, {}, {}};
    p.Connection.AcceptedNoTls = QStringLiteral("127.0.0.1:%1").arg(port);
    desktop.SaveParams(p);
  }
  TIniSettingsSource source(ini.toStdString());
  std::istringstream in(std::string(kRequests) +
                        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_item","arguments":{"item_id":1}}})"
                        "\n");
  std::ostringstream out, err;
  EXPECT_NO_THROW(RunServer(source, dir.path().string(), {in, out, err}));
  const std::string replies = out.str();
  EXPECT_NE(replies.find(R"("id":1,"result":{"protocolVersion")"), std::string::npos) << replies;
  for (const char *id : {R"("id":2,)", R"("id":3,)"}) {
    const size_t at = replies.find(id);
    ASSERT_NE(at, std::string::npos) << replies;
    const std::string reply = replies.substr(at, replies.find('\n', at) - at);
    EXPECT_NE(reply.find("The notebook's database cannot be reached: Can't connect"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("isError":true)"), std::string::npos) << reply;
  }
}

}  // namespace
