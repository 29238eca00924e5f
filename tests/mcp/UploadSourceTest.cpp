// Where upload_file may read from: the client's roots, or without them the
// home folder outside hidden folders, judged on the path with links and ".."
// resolved, before anything is read or written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "unit_MCPTools.h"
#include "unit_ToolsWrite.h"

using namespace qormcp;

namespace {

class UploadSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FTop = QFileInfo(FDir.path()).canonicalFilePath();
    for (const char *file : {"home/notes.txt", "home/sub/data.csv", "home/.ssh/id_rsa", "home/.netrc", "home/sub/.cache/x",
                             "outside/secret.txt", "root/a.csv", "rootother/b.csv"})
      Write(file);
    for (const auto &[link, target] : std::initializer_list<std::pair<const char *, QString>>{
             {"home/link-out", Path("outside/secret.txt")},
             {"home/link-ssh", Path("home/.ssh/id_rsa")},
             {"home/dir-out", Path("outside")},
             {"home/shadow", QStringLiteral("/etc/passwd")},
             {"root/link-out", Path("outside/secret.txt")},
             {"root/link-home", Path("home/notes.txt")},
             {"rootlink", Path("root")}})
      ASSERT_TRUE(QFile::link(target, Path(link))) << link;
    FOldHome = qgetenv("HOME");
    qputenv("HOME", Path("home").toUtf8());
    FRegistry = std::make_unique<TToolRegistry>(TToolContext{});
    RegisterWriteTools(*FRegistry);
  }
  void TearDown() override { qputenv("HOME", FOldHome); }

  QString Path(const QString &rel) const { return FTop + QLatin1Char('/') + rel; }
  void Write(const QString &rel) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(rel)).absolutePath()));
    QFile f(Path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bytes\n");
  }
  // The refusal of an upload of rel; past the rule, an upload without a
  // database stops at the next step.
  std::string Refusal(const QString &rel) {
    const Json args{{"item_id", 1}, {"file_path", Path(rel).toStdString()}, {"file_type_id", 1}};
    try {
      FRegistry->Execute("upload_file", &args);
    } catch (const EToolError &e) {
      return e.what();
    }
    return "uploaded";
  }
  void Expect(const std::optional<std::vector<std::string>> &roots,
              std::initializer_list<std::pair<const char *, bool>> cases) {
    FRegistry->Context().ClientRoots = roots;
    for (const auto &[rel, allowed] : cases) {
      SCOPED_TRACE(rel);
      const std::string refusal = Refusal(QString::fromUtf8(rel));
      if (allowed)
        EXPECT_EQ(refusal, "No database connection.");
      else
        EXPECT_EQ(refusal.rfind("Access denied: " + Path(QString::fromUtf8(rel)).toStdString() + " is outside", 0), 0u)
            << refusal;
    }
  }

  QTemporaryDir FDir;
  QString FTop;
  QByteArray FOldHome;
  std::unique_ptr<TToolRegistry> FRegistry;
};

}  // namespace

TEST_F(UploadSource, WithoutRootsOnlyTheHomeFolderOutsideHiddenFolders) {
  Expect(std::nullopt, {{"home/notes.txt", true},
                        {"home/sub/data.csv", true},
                        {"home/sub/../notes.txt", true},
                        {"home/.ssh/id_rsa", false},
                        {"home/.netrc", false},
                        {"home/sub/.cache/x", false},
                        {"home/sub/../.ssh/id_rsa", false},
                        {"home/link-ssh", false},
                        {"home/link-out", false},
                        {"home/dir-out/secret.txt", false},
                        {"home/shadow", false},
                        {"home/../outside/secret.txt", false},
                        {"outside/secret.txt", false}});
  // A home folder of "/" is no home folder.
  qputenv("HOME", "/");
  Expect(std::nullopt, {{"home/notes.txt", false}});
  qputenv("HOME", Path("home").toUtf8());
  EXPECT_EQ(Refusal("home/link-out"),
            "Access denied: " + Path("home/link-out").toStdString() +
                " is outside the home folder or inside a hidden folder; a client that declares no roots may upload only "
                "files of the home folder outside hidden folders.");
}

TEST_F(UploadSource, WithRootsOnlyInsideThem) {
  const std::string root = Path("root").toStdString();
  Expect(std::vector<std::string>{root}, {{"root/a.csv", true},
                                          {"rootlink/a.csv", true},
                                          {"home/notes.txt", false},
                                          {"rootother/b.csv", false},
                                          {"root/link-out", false},
                                          {"root/link-home", false},
                                          {"root/../outside/secret.txt", false}});
  EXPECT_EQ(Refusal("home/notes.txt"), "Access denied: " + Path("home/notes.txt").toStdString() +
                                           " is outside the folders this client shares (its roots: " + root + ").");
  // A root given through a link, and the home folder as a root: what the client shares counts.
  Expect(std::vector<std::string>{Path("rootlink").toStdString(), Path("home").toStdString()},
         {{"root/a.csv", true}, {"home/.ssh/id_rsa", true}, {"outside/secret.txt", false}});
  // Roots that are none on this computer share nothing.
  Expect(std::vector<std::string>{}, {{"root/a.csv", false}, {"home/notes.txt", false}});
}
