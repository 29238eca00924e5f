// The server's plug-in host over test packages: what it logs while loading,
// which viewer an extension finds, and how load failures surface.
#include <gtest/gtest.h>

#include <QFile>
#include <sstream>

#include "TempDir.h"
#include "unit_MCPTools.h"
#include "unit_PluginHost.h"
#include "TreePath.h"

using namespace qormcp;

namespace {

// The host is shared by all tests, and each test gets its own folder for the files it writes.
class PluginHost : public ::testing::Test {
 protected:
  // Keeping the log from the single suite-wide load lets one test check the complete loading
  // output.
  static void SetUpTestSuite() { FHost = new TPluginHost(qortest::TreePath(QOR_MCP_TEST_PACKAGE_DIR), FLoadLog); }
  static void TearDownTestSuite() {
    delete FHost;
    FHost = nullptr;
  }
  QString File(const std::string &name, const QByteArray &content) {
    const QString path = QString::fromStdString(FDir.file(name).string());
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    return path;
  }
  // DetailError returns the EToolError message, or "" when extraction succeeds.
  std::string DetailError(const QString &path, const QString &ext) {
    try {
      FHost->ExtractDetailedInfo(path, ext);
    } catch (const EToolError &e) {
      return e.what();
    }
    return "";
  }
  static std::ostringstream FLoadLog;
  static TPluginHost *FHost;
  qortest::TempDir FDir;
};
std::ostringstream PluginHost::FLoadLog;
TPluginHost *PluginHost::FHost = nullptr;

TEST_F(PluginHost, LogsEveryPackageInFileNameOrderAndSkipsTheBrokenOne) {
  const std::string dir = qortest::TreePathStd(QOR_MCP_TEST_PACKAGE_DIR);
  // The packages load in file name order a, b, c, d. The broken b is logged as an ERROR and not
  // counted, so four packages give 3 viewers. The d viewer, with an empty extension list, still
  // counts.
  EXPECT_EQ(FLoadLog.str(), "PluginHost: loading plugins from " + dir + "\n" +
                                "PluginHost: registered plugin \"Scripted\" (ext: .tst;.html)\n"
                                "PluginHost: package loaded: libmcpviewer_a_scripted.so\n"
                                "PluginHost ERROR: libmcpviewer_b_broken.so: calibration table is missing\n"
                                "PluginHost: registered plugin \"Plain\" (ext: .htm; .PLN)\n"
                                "PluginHost: package loaded: libmcpviewer_c_plain.so\n"
                                "PluginHost: registered plugin \"Claims nothing\" (ext: )\n"
                                "PluginHost: package loaded: libmcpviewer_d_emptylist.so\n"
                                "PluginHost: 3 viewer plugin(s) loaded.\n");
}

TEST_F(PluginHost, AMissingFolderLoadsNothing) {
  std::ostringstream log;
  // A folder that does not exist is not an error: nothing loads, and the summary line is still
  // written.
  TPluginHost empty(QString::fromStdString((FDir.path() / "none").string()), log);
  EXPECT_EQ(empty.Count(), 0u);
  EXPECT_NE(log.str().find("PluginHost: 0 viewer plugin(s) loaded.\n"), std::string::npos);
  EXPECT_EQ(empty.FindPlugin(".tst"), nullptr);
}

TEST_F(PluginHost, FindsTheFirstViewerWhoseListContainsTheExtension) {
  const struct {
    const char *ext;
    const char *viewer;  // nullptr: none
  } cases[] = {
      {".tst", "Scripted"}, {".TST", "Scripted"}, {".htm", "Scripted"},  // ".html" holds ".htm"; first wins
      {".h", "Scripted"},   {".pln", "Plain"},    {".Pln", "Plain"},
      {"tst;", "Scripted"}, {"", nullptr},        {".xyz", nullptr},  // the whole list is one text
  };
  for (const auto &c : cases) {
    IViewerPlugin *v = FHost->FindPlugin(c.ext);
    if (!c.viewer) {
      EXPECT_EQ(v, nullptr) << c.ext;
      continue;
    }
    ASSERT_NE(v, nullptr) << c.ext;
    EXPECT_EQ(v->GetCaption().toStdString(), c.viewer) << c.ext;
  }
}

TEST_F(PluginHost, ExtractsTheViewersTextsAndValues) {
  const QString good = File("good.tst", R"({"peak": 3.14159265})");
  // The viewer's text comes back exactly as written, with no compacting of 3.14159265.
  EXPECT_EQ(FHost->ExtractDetailedInfo(good, ".tst").toStdString(), R"({"peak": 3.14159265})");
  // Upper-case ".TST" reaches the same viewer.
  const TPluginKeyValues values = FHost->ExtractKeyValues(good, ".TST");
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[0].Name, "Load");
  EXPECT_EQ(values[1].RecType, prResult);

  // A viewer offering neither: "{}" and no values.
  const QString plain = File("any.pln", "whatever");
  // A viewer without detailed info gives "{}" rather than an error.
  EXPECT_EQ(FHost->ExtractDetailedInfo(plain, ".pln").toStdString(), "{}");
  EXPECT_TRUE(FHost->ExtractKeyValues(plain, ".pln").isEmpty());
}

TEST_F(PluginHost, LoadFailuresAreReportedNeverAnsweredWithThePreviousFile) {
  const QString good = File("good.tst", R"({"run": 1})");
  const QString fails = File("fails.tst", "fail");
  const QString throws = File("throws.tst", "throw:bad header at byte 12");
  // The good file is loaded first so that a later failure cannot be answered with its data.
  ASSERT_EQ(FHost->ExtractDetailedInfo(good, ".tst").toStdString(), R"({"run": 1})");

  const std::string prefix = "Plugin failed to load file \"";
  // The message quotes the full path, then gives the viewer's reason or the text of its exception.
  EXPECT_EQ(DetailError(fails, ".tst"), prefix + fails.toStdString() + "\": the viewer could not read the file");
  EXPECT_EQ(DetailError(throws, ".tst"), prefix + throws.toStdString() + "\": bad header at byte 12");
  EXPECT_EQ(DetailError(good, ".dm4"), "No plugin found for extension: .dm4");
  // An empty extension still gets the message, ending right after the colon and space.
  EXPECT_EQ(DetailError(good, ""), "No plugin found for extension: ");
  try {
    // Key values fail the same way instead of returning an empty or stale list.
    FHost->ExtractKeyValues(fails, ".tst");
    ADD_FAILURE() << "key values of a file the viewer could not read";
  } catch (const EToolError &e) {
    EXPECT_NE(std::string(e.what()).find("the viewer could not read the file"), std::string::npos);
  }
}

}  // namespace
