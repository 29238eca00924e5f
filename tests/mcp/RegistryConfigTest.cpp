// The settings reader: remote mode only, no defaults, passwords decoded,
// nothing written back.
#include <gtest/gtest.h>

#include <map>

#include "unit_RegistryConfig.h"

using namespace qormcp;

namespace {

// The settings are held in memory. StoreExists reports Exists, and Read gives nullopt for a name
// missing from Values. DecryptPassword marks what it decoded, so the test can tell a decoded
// password from a plain one.
class FakeSettings : public IMCPSettingsSource {
 public:
  bool Exists = true;
  std::map<std::string, std::string> Values;
  bool StoreExists() override { return Exists; }
  std::optional<std::string> Read(const std::string &name) override {
    auto it = Values.find(name);
    return it == Values.end() ? std::nullopt : std::optional(it->second);
  }
  std::string DecryptPassword(const std::string &stored) override {
    // rfind(..., 0) == 0 tests whether stored starts with "DPAPI:". substr(6) drops those six
    // characters: "DPAPI:abc" becomes "clear-abc", and any other value is returned unchanged.
    return stored.rfind("DPAPI:", 0) == 0 ? "clear-" + stored.substr(6) : stored;
  }
};

// Returns "" when loading succeeds. Only EConfigError is caught; any other exception fails the
// test.
std::string Failure(FakeSettings &s) {
  try {
    LoadRegistryConfig(s, "/opt/qor");
    return "";
  } catch (const EConfigError &e) {
    return e.what();
  }
}

}  // namespace

TEST(RegistryConfig, ReadsEveryValueWithoutDefaults) {
  FakeSettings s;
  s.Values = {{"DBMode", "1"},
              {"RemoteServer", "127.0.0.1"},
              {"RemoteDatabase", "lab"},
              {"RemoteUser", "u"},
              {"RemotePassword", "plain"},
              {"RemoteCAFile", "/etc/qor/db-ca.pem"},
              {"RemoteCertSHA256", "AB:CD:EF"},
              {"RemoteAcceptedNoTLS", "127.0.0.1:3306"},
              {"StorageRoot", "/data/qor"},
              {"WebDAVUrl", "http://h/"},
              {"WebDAVUser", "w"},
              {"WebDAVPassword", "DPAPI:abc"},
              {"Login.LastUsername", "alice"}};
  const TMCPConfig c = LoadRegistryConfig(s, "/opt/qor");
  EXPECT_EQ(c.Connection.Server, "127.0.0.1");
  EXPECT_EQ(c.Connection.Port, "");  // no 3306 filled in
  EXPECT_EQ(c.Connection.ClientLib, "");
  EXPECT_EQ(c.Connection.Database, "lab");
  EXPECT_EQ(c.Connection.Password, "plain");
  EXPECT_EQ(c.Connection.CAFile, "/etc/qor/db-ca.pem");
  EXPECT_EQ(c.Connection.CertSHA256, "AB:CD:EF");
  EXPECT_EQ(c.Connection.AcceptedNoTls, "127.0.0.1:3306");
  // Only the WebDAV password carries the prefix, so this check shows that it alone went through
  // DecryptPassword. RemotePassword stays "plain".
  EXPECT_EQ(c.WebDAVPassword, "clear-abc");
  EXPECT_EQ(c.StorageRoot, "/data/qor");
  // The plugins folder is built from the install directory by appending "Plugins/".
  EXPECT_EQ(c.PluginsDir, "/opt/qor/Plugins/");
  EXPECT_EQ(c.LastUsername, "alice");
  s.Values.erase("Login.LastUsername");
  // A missing Login.LastUsername gives an empty string rather than an error, unlike DBMode. An
  // install directory with a trailing slash is accepted too.
  EXPECT_EQ(LoadRegistryConfig(s, "/opt/qor/").LastUsername, "");
}

TEST(RegistryConfig, RefusesWhatIsNotARemoteSetup) {
  struct Case {
    bool exists;
    std::optional<std::string> mode;
    const char *message;
  };
  // The store is checked before DBMode, so a missing store is reported even when the mode is 1. An
  // empty or non-numeric mode is reported as not an integer, which is distinct from the value
  // being absent.
  const Case cases[] = {
      {false, "1", "QOR3 settings not found in registry"},
      {true, "0", "QOR3 is not configured for remote MySQL (DBMode <> 1)"},
      {true, "2", "QOR3 is not configured for remote MySQL (DBMode <> 1)"},
      {true, std::nullopt, "Settings value \"DBMode\" not found"},
      {true, "remote", "Settings value \"DBMode\" is not an integer: \"remote\""},
      {true, "", "Settings value \"DBMode\" is not an integer: \"\""},
      {true, "1", ""},
  };
  for (const auto &c : cases) {
    FakeSettings s;
    s.Exists = c.exists;
    if (c.mode) s.Values["DBMode"] = *c.mode;
    EXPECT_EQ(Failure(s), c.message);
  }
}
