// Where upload_file may read from: the client's roots (an empty list shares
// nothing), or without them the home folder outside hidden folders. The file
// is opened once, never through a link from the shared folder down, and must
// be a regular file with no other name; what was opened is what is read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "unit_MCPTools.h"
#include "unit_ToolsWrite.h"
#include "unit_UploadSource.h"

using namespace qormcp;

namespace {

enum class Outcome { Read, Outside, Link, ThroughLink, HardLink, NotRegular, NotFound };

class UploadSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FTop = QFileInfo(FDir.path()).canonicalFilePath();
    for (const char *file : {"home/notes.txt", "home/sub/data.csv", "home/.ssh/id_rsa", "home/.netrc", "home/sub/.cache/x",
                             "outside/secret.txt", "root/a.csv", "root/sub/b.csv", "rootother/b.csv"})
      Write(file);
    for (const auto &[link, target] : std::initializer_list<std::pair<const char *, QString>>{
             {"home/link-out", Path("outside/secret.txt")},
             {"home/link-ssh", Path("home/.ssh/id_rsa")},
             {"home/dir-out", Path("outside")},
             {"home/shadow", QStringLiteral("/etc/passwd")},
             {"root/link-out", Path("outside/secret.txt")},
             {"root/link-inside", Path("root/a.csv")},
             {"root/dir-inside", Path("root/sub")},
             {"rootlink", Path("root")}})
      ASSERT_TRUE(QFile::link(target, Path(link))) << link;
    FOldHome = qgetenv("HOME");
    qputenv("HOME", Path("home").toUtf8());
    FRegistry = std::make_unique<TToolRegistry>(TToolContext{});
    RegisterWriteTools(*FRegistry);
  }
  void TearDown() override { qputenv("HOME", FOldHome); }

  QString Path(const QString &rel) const { return FTop + QLatin1Char('/') + rel; }
  void Write(const QString &rel, const QByteArray &bytes = "bytes\n") {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(rel)).absolutePath()));
    QFile f(Path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // What the tool says to an upload of path; past the rule, an upload
  // without a database stops at the next step.
  std::string Answer(const std::string &path) {
    const Json args{{"item_id", 1}, {"file_path", path}, {"file_type_id", 1}};
    try {
      FRegistry->Execute("upload_file", &args);
    } catch (const EToolError &e) {
      return e.what();
    }
    return "uploaded";
  }
  void Expect(const std::optional<std::vector<std::string>> &roots,
              std::initializer_list<std::pair<const char *, Outcome>> cases) {
    FRegistry->Context().ClientRoots = roots;
    for (const auto &[rel, outcome] : cases) {
      SCOPED_TRACE(rel);
      const std::string path = rel[0] == '/' ? std::string(rel) : Path(QString::fromUtf8(rel)).toStdString();
      const std::string answer = Answer(path);
      const auto starts = [&](const std::string &head) { return answer.rfind(head, 0) == 0; };
      const auto has = [&](const std::string &part) { return answer.find(part) != std::string::npos; };
      switch (outcome) {
        case Outcome::Read:
          EXPECT_EQ(answer, "No database connection.");
          break;
        case Outcome::Outside:
          EXPECT_TRUE(starts("Access denied: " + path + " is outside") || starts("Access denied: " + path + " cannot be uploaded"))
              << answer;
          break;
        case Outcome::Link:
          EXPECT_EQ(answer, "Access denied: " + path + " is a symbolic link; an upload reads a file only by its own path.");
          break;
        case Outcome::ThroughLink:
          EXPECT_TRUE(starts("Access denied: " + path + " goes through the symbolic link ")) << answer;
          break;
        case Outcome::HardLink:
          EXPECT_EQ(answer, "Access denied: " + path + " has other names (hard links) and cannot be uploaded.");
          break;
        case Outcome::NotRegular:
          EXPECT_EQ(answer, "Cannot upload " + path + ": it is not a regular file.");
          break;
        case Outcome::NotFound:
          EXPECT_TRUE(has("File not found: " + path)) << answer;
          break;
      }
    }
  }

  QTemporaryDir FDir;
  QString FTop;
  QByteArray FOldHome;
  std::unique_ptr<TToolRegistry> FRegistry;
};

}  // namespace

TEST_F(UploadSource, WithoutRootsOnlyTheHomeFolderOutsideHiddenFolders) {
  Expect(std::nullopt, {{"home/notes.txt", Outcome::Read},
                        {"home/sub/data.csv", Outcome::Read},
                        {"home/sub/../notes.txt", Outcome::Read},
                        {"home/.ssh/id_rsa", Outcome::Outside},
                        {"home/.netrc", Outcome::Outside},
                        {"home/sub/.cache/x", Outcome::Outside},
                        {"home/sub/../.ssh/id_rsa", Outcome::Outside},
                        {"home/link-ssh", Outcome::Link},
                        {"home/link-out", Outcome::Link},
                        {"home/dir-out/secret.txt", Outcome::ThroughLink},
                        {"home/shadow", Outcome::Link},
                        {"home/../outside/secret.txt", Outcome::Outside},
                        {"outside/secret.txt", Outcome::Outside},
                        {"home/missing.txt", Outcome::NotFound}});
  // A home folder of "/" is no home folder.
  qputenv("HOME", "/");
  Expect(std::nullopt, {{"home/notes.txt", Outcome::Outside}});
  qputenv("HOME", Path("home").toUtf8());
  EXPECT_EQ(Answer(Path("home/.netrc").toStdString()),
            "Access denied: " + Path("home/.netrc").toStdString() +
                " is outside the home folder or inside a hidden folder; a client that declares no roots may upload only "
                "files of the home folder outside hidden folders.");
}

TEST_F(UploadSource, WithRootsOnlyInsideThemAndNeverThroughALink) {
  const std::string root = Path("root").toStdString();
  Expect(std::vector<std::string>{root}, {{"root/a.csv", Outcome::Read},
                                          {"root/sub/../a.csv", Outcome::Read},
                                          // The shared folder itself may be reached through a link.
                                          {"rootlink/a.csv", Outcome::Read},
                                          {"home/notes.txt", Outcome::Outside},
                                          {"rootother/b.csv", Outcome::Outside},
                                          {"root/../outside/secret.txt", Outcome::Outside},
                                          // Below it, not even a link that stays inside.
                                          {"root/link-out", Outcome::Link},
                                          {"root/link-inside", Outcome::Link},
                                          {"root/dir-inside/b.csv", Outcome::ThroughLink},
                                          {"root/sub", Outcome::NotRegular}});
  EXPECT_EQ(Answer(Path("home/notes.txt").toStdString()), "Access denied: " + Path("home/notes.txt").toStdString() +
                                                             " is outside the folders this client shares (its roots: " + root +
                                                             ").");
  EXPECT_EQ(Answer(Path("root/dir-inside/b.csv").toStdString()),
            "Access denied: " + Path("root/dir-inside/b.csv").toStdString() + " goes through the symbolic link " +
                root + "/dir-inside; an upload reads a file only by its own path.");
  // A root given through a link, and the home folder as a root: what the client shares counts.
  Expect(std::vector<std::string>{Path("rootlink").toStdString(), Path("home").toStdString()},
         {{"root/a.csv", Outcome::Read}, {"home/.ssh/id_rsa", Outcome::Read}, {"outside/secret.txt", Outcome::Outside}});
  // ".." out of one shared folder into another.
  Expect(std::vector<std::string>{root, Path("outside").toStdString()}, {{"root/../outside/secret.txt", Outcome::Read}});
}

// An empty list of roots is a client that shares nothing, not one without
// roots: nothing is read, not even from the home folder.
TEST_F(UploadSource, AnEmptyListOfRootsSharesNothing) {
  Expect(std::vector<std::string>{}, {{"root/a.csv", Outcome::Outside}, {"home/notes.txt", Outcome::Outside}});
  EXPECT_EQ(Answer(Path("home/notes.txt").toStdString()),
            "Access denied: " + Path("home/notes.txt").toStdString() +
                " cannot be uploaded: this client shares no folders (its list of roots is empty).");
  // Roots that are none on this computer share nothing either.
  Expect(std::vector<std::string>{Path("no-such-folder").toStdString()}, {{"root/a.csv", Outcome::Outside}});
}

// A second name of a file can lie anywhere, and a pipe or a device is no
// file to store (opening it must not wait on a writer either).
TEST_F(UploadSource, HardLinksPipesAndDevicesAreRefused) {
  const auto hardLink = [&](const char *from, const char *to) {
    ASSERT_EQ(::link(QFile::encodeName(Path(from)).constData(), QFile::encodeName(Path(to)).constData()), 0);
  };
  hardLink("outside/secret.txt", "root/secret-here.txt");
  Write("root/twice.csv");
  hardLink("root/twice.csv", "root/sub/twice.csv");
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path("root/pipe")).constData(), 0600), 0);
  Expect(std::vector<std::string>{Path("root").toStdString()}, {{"root/secret-here.txt", Outcome::HardLink},
                                                                {"root/twice.csv", Outcome::HardLink},
                                                                {"root/sub/twice.csv", Outcome::HardLink},
                                                                {"root/pipe", Outcome::NotRegular}});
  Expect(std::vector<std::string>{"/dev"}, {{"/dev/null", Outcome::NotRegular}, {"/dev/zero", Outcome::NotRegular}});
}

// A link swapped in and out at the file's place, and a folder on the way
// swapped for a link to another folder, while files are opened without
// pause: every file opened is the shared one, never the one outside.
TEST_F(UploadSource, WhatIsOpenedIsWhatIsReadWhileLinksAreSwappedInAndOut) {
  Write("root/swap/data.csv", "inside\n");
  Write("outside/data.csv", "SECRET\n");
  Write("root/spare/data.csv", "inside\n");
  const QByteArray file = QFile::encodeName(Path("root/swap/data.csv"));
  const QByteArray fileAside = QFile::encodeName(Path("root/swap/data.real"));
  const QByteArray fileLink = QFile::encodeName(Path("root/swap/data.link"));
  const QByteArray dir = QFile::encodeName(Path("root/spare"));
  const QByteArray dirAside = QFile::encodeName(Path("root/spare.real"));
  const QByteArray dirLink = QFile::encodeName(Path("root/spare.link"));
  ASSERT_EQ(::symlink(QFile::encodeName(Path("outside/data.csv")).constData(), fileLink.constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(Path("outside")).constData(), dirLink.constData()), 0);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      // Link in, file out; then back. Each rename is atomic.
      ::rename(file.constData(), fileAside.constData());
      ::rename(fileLink.constData(), file.constData());
      ::rename(dir.constData(), dirAside.constData());
      ::rename(dirLink.constData(), dir.constData());
      std::this_thread::yield();
      ::rename(file.constData(), fileLink.constData());
      ::rename(fileAside.constData(), file.constData());
      ::rename(dir.constData(), dirLink.constData());
      ::rename(dirAside.constData(), dir.constData());
    }
  });
  const std::vector<std::string> roots{Path("root").toStdString()};
  int opened = 0;
  for (int i = 0; i < 4000; ++i)
    for (const char *rel : {"root/swap/data.csv", "root/spare/data.csv"}) {
      try {
        TUploadSource source(roots, Path(QString::fromLatin1(rel)).toStdString());
        ASSERT_TRUE(source.File().seek(0));
        EXPECT_EQ(source.File().readAll(), "inside\n") << rel << " read through " << source.RealPath().toStdString();
        ++opened;
      } catch (const EToolError &) {
      }
    }
  stop = true;
  swapper.join();
  // Some opens met the file, not only refusals.
  EXPECT_GT(opened, 0);
}
