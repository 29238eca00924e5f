// What the program makes for a notebook is its user's alone, whatever the
// umask: a new SQLite notebook and its -wal and -shm files 0600, folders
// made for the store 0700, copied files 0600; what exists keeps its mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

#include "TempDir.h"
#include "db/SqliteConnection.h"
#include "unit_PrivateFiles.h"

namespace {

int modeOf(const QString &Path) {
  struct stat st {};
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The most open umask, so that only the program's own modes narrow anything.
class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override { FOld = ::umask(0); }
  void TearDown() override { ::umask(FOld); }
  QString path(const QString &Name) const { return QString::fromStdString(FDir.path().string()) + '/' + Name; }
  qortest::TempDir FDir;
  mode_t FOld = 022;
};

}  // namespace

TEST_F(PrivateFiles, ANewNotebookAndItsJournalFilesArePrivateAnExistingOneKeepsItsMode) {
  const QString fresh = path("fresh.db"), old = path("old.db");
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  }
  for (const QString &db : {fresh, old}) {
    qor::db::SqliteConnection c(db);
    c.exec("CREATE TABLE t (i INTEGER)");
    c.exec("INSERT INTO t VALUES (1)");
    const int expected = db == fresh ? 0600 : 0644;
    for (const char *suffix : {"", "-wal", "-shm"}) {
      SCOPED_TRACE((db + suffix).toStdString());
      EXPECT_EQ(modeOf(db + suffix), expected);
    }
  }
}

TEST_F(PrivateFiles, FoldersMadeArePrivateAndFoldersThereKeepTheirMode) {
  ASSERT_TRUE(QDir().mkdir(path("shared")));
  ASSERT_TRUE(QFile::setPermissions(path("shared"), QFile::Permissions(0x7755)));
  ASSERT_EQ(modeOf(path("shared")), 0755);
  ASSERT_TRUE(MakePrivateFolder(path("shared/root/Projects/[00001]A")));
  EXPECT_EQ(modeOf(path("shared")), 0755);
  for (const char *made : {"shared/root", "shared/root/Projects", "shared/root/Projects/[00001]A"}) {
    SCOPED_TRACE(made);
    EXPECT_EQ(modeOf(path(made)), 0700);
  }
  EXPECT_TRUE(MakePrivateFolder(path("shared/root"))) << "a folder that is there is fine";
  // A file where a folder should be.
  QFile blocker(path("shared/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(MakePrivateFolder(path("shared/file/below")));
}

TEST_F(PrivateFiles, ACopyIsPrivateWhateverTheSourceAndNeverReplacesAFile) {
  const QString source = path("source.csv"), copy = path("copy.csv");
  QFile s(source);
  ASSERT_TRUE(s.open(QIODevice::WriteOnly));
  s.write("a;b\n1;2\n");
  s.close();
  ASSERT_TRUE(QFile::setPermissions(source, QFile::Permissions(0x7744)));
  QString error;
  ASSERT_TRUE(CopyPrivateFile(source, copy, &error)) << error.toStdString();
  EXPECT_EQ(modeOf(copy), 0600);
  EXPECT_EQ(modeOf(source), 0744);
  EXPECT_FALSE(CopyPrivateFile(source, copy, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(CreatePrivateFile(path("empty")));
  EXPECT_EQ(modeOf(path("empty")), 0600);
  EXPECT_FALSE(CreatePrivateFile(path("empty"))) << "something is there already";
}

// A write the system takes only in part (a disk that fills up, a file size
// limit) fails with the system's reason, not "Unknown error", and leaves no
// partial copy. A file size limit stands in for the full disk here: the
// system stops the write part way through in the same manner.
TEST_F(PrivateFiles, ACopyThatCannotBeWrittenWholeSaysWhyAndLeavesNothing) {
  const QString source = path("big.bin");
  {
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    ASSERT_EQ(s.write(QByteArray(3 << 20, 'x')), 3 << 20);
  }
  const std::pair<const char *, std::function<bool(const QString &, QString *)>> copies[] = {
      {"whole", [&](const QString &To, QString *Why) { return CopyPrivateFile(source, To, Why); }},
      {"in blocks",
       [&](const QString &To, QString *Why) {
         return CopyPrivateFileInBlocks(source, To, [](const QByteArray &, qint64, qint64) { return true; }, Why);
       }},
  };
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = (1 << 20) + 4096;  // the second block stops part way
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  for (const auto &[name, copy] : copies) {
    SCOPED_TRACE(name);
    const QString target = path(QStringLiteral("copy %1").arg(QLatin1String(name)));
    QString why;
    EXPECT_FALSE(copy(target, &why));
    EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << why.toStdString();
    EXPECT_FALSE(why.contains("Unknown error")) << why.toStdString();
    EXPECT_FALSE(QFile::exists(target));
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
}
