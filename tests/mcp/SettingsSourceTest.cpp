// The server reads the desktop's settings file as it is and never writes it;
// the schema log goes to the state folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <sstream>

#include "TempDir.h"
#include "unit_MCPServer.h"
#include "settings/unit_Settings.h"
#include "unit_SettingsSource.h"

using namespace qormcp;

namespace {
std::string ReadAll(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

TEST(SettingsSource, ReadsTheDesktopsFileWithoutChangingIt) {
  qortest::TempDir dir;
  const auto file = dir.file("Settings.ini");
  {
    std::ofstream f(file);
    f << "[Other]\nDBMode=0\n[Settings]\nDBMode=1\nRemoteServer=db.lab\nRemotePassword=plain secret\n"
         "WebDAVPassword=DPAPI:not-a-blob\n";
  }
  const std::string before = ReadAll(file);
  TIniSettingsSource source(file.string());
  const TMCPConfig c = LoadRegistryConfig(source, "/opt/qor");
  EXPECT_EQ(c.Connection.Server, "db.lab");
  EXPECT_EQ(c.Connection.Password, "plain secret");  // plain text taken as it is...
  EXPECT_EQ(c.WebDAVPassword, "");                   // ...a protected value that cannot be opened is empty
  EXPECT_EQ(c.Connection.Port, "");
  EXPECT_EQ(c.LastUsername, "");
  EXPECT_EQ(ReadAll(file), before);  // and nothing is re-protected or written back

  TIniSettingsSource missing(dir.file("none.ini").string());
  EXPECT_FALSE(missing.StoreExists());
}

// A self-signed store is trusted through the CA file the desktop was given;
// the server must read the same setting, or it cannot reach that store.
TEST(SettingsSource, ReadsTheWebDAVCAFileAsTheDesktopWritesIt) {
  qortest::TempDir dir;
  const auto file = dir.file("Settings.ini");
  std::ofstream(file) << "[Settings]\nDBMode=1\n";
  TIniSettingsSource source(file.string());
  EXPECT_EQ(LoadRegistryConfig(source, "/opt/qor").WebDAVCAFile, "");
  TSettings(QString::fromStdString(file.string())).SetWebDAVCAFile("/etc/lab/ca file.pem");
  TIniSettingsSource after(file.string());
  EXPECT_EQ(LoadRegistryConfig(after, "/opt/qor").WebDAVCAFile, "/etc/lab/ca file.pem");
}

// Whatever start-up or the loop throws ends the program with "Fatal: " and 1.
TEST(ServerStart, EveryFailureIsFatalWithExitCodeOne) {
  struct NotAnException {};
  const struct {
    std::function<void()> body;
    int code;
    const char *err;
  } cases[] = {
      {[] {}, 0, ""},
      {[] { throw std::runtime_error("database gone"); }, 1, "Fatal: database gone\n"},
      {[] { throw 42; }, 1, "Fatal: unknown error\n"},
      {[] { throw NotAnException{}; }, 1, "Fatal: unknown error\n"},
  };
  for (const auto &c : cases) {
    std::ostringstream err;
    EXPECT_EQ(RunGuarded(err, c.body), c.code) << c.err;
    EXPECT_EQ(err.str(), c.err);
  }
}

// Never beside the program (a package's /usr/bin, a folder others read):
// always the user's own state folder, private to him.
TEST(SchemaLog, InThePrivateStateFolderOnly) {
  qortest::TempDir dir;
  const auto state = dir.path() / "state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_EQ(SchemaLogPath(), (state / "Brask QOR3" / "mcp_db.log").string());
  struct stat st {};
  ASSERT_EQ(::stat((state / "Brask QOR3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unsetenv("XDG_STATE_HOME");
}
