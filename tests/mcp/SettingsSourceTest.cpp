// The server reads the desktop's settings file as it is and never writes it;
// the schema log goes beside the program or, failing that, to the state folder.
#include <gtest/gtest.h>

#include <QFile>
#include <fstream>
#include <sstream>

#include "TempDir.h"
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

TEST(SchemaLog, BesideTheProgramOrInTheStateFolder) {
  qortest::TempDir dir;
  EXPECT_EQ(SchemaLogPath(dir.path().string()), (dir.path() / "mcp_db.log").string());

  const auto state = dir.path() / "state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_EQ(SchemaLogPath((dir.path() / "no-such-folder").string()), (state / "Brask QOR3" / "mcp_db.log").string());
  EXPECT_TRUE(std::filesystem::is_directory(state / "Brask QOR3"));
  unsetenv("XDG_STATE_HOME");
}
