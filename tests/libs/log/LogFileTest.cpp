// The programs' log file: lines with level and category, rotation at the size
// limit, nothing secret written, and catch blocks that say what they caught.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <stdexcept>

#include "log/QorLog.h"
#include "TempDir.h"
#include "log/unit_LogFile.h"

Q_LOGGING_CATEGORY(lcTest, "qor.test", QtInfoMsg)

namespace {

QStringList gForwarded;
void forwarded(QtMsgType, const QMessageLogContext &, const QString &Message) { gForwarded << Message; }

QString readAll(const QString &Path) {
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gForwarded.clear();
    FPrevious = qInstallMessageHandler(forwarded);
    FFolder = QString::fromStdString(FDir.path().string());
  }
  void TearDown() override {
    TLogFile::Uninstall();
    qInstallMessageHandler(FPrevious);
  }
  qortest::TempDir FDir;
  QString FFolder;
  QtMessageHandler FPrevious = nullptr;
};

TEST_F(LogFileTest, WritesLevelCategoryAndTextPrivatelyAndStillForwards) {
  const QString path = TLogFile::Install(QStringLiteral("Prog"), FFolder);
  ASSERT_EQ(path, QDir(FFolder).filePath(QStringLiteral("Prog.log")));
  EXPECT_EQ(TLogFile::Path(), path);
  qCWarning(lcTest, "upload of %s failed", "a.csv");
  qCDebug(lcTest, "below the category's level");
  const QString text = readAll(path);
  EXPECT_TRUE(text.contains(QStringLiteral(" warning qor.test: upload of a.csv failed\n"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("below the category's level")));
  EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  EXPECT_TRUE(gForwarded.contains(QStringLiteral("upload of a.csv failed")));
}

TEST_F(LogFileTest, SecretsNeverReachTheFileNorTheNextHandler) {
  const QString path = TLogFile::Install(QStringLiteral("Prog"), FFolder);
  TLogFile::AddSecret(QStringLiteral("Db-Secret-77"));
  const struct {
    const char *Message, *Secret;
  } cases[] = {
      {"connect failed with Db-Secret-77", "Db-Secret-77"},
      {"GET https://anna:WebDav-Pw9@dav.example/x: 401", "WebDav-Pw9"},
      {"params host=db password=Plain-Pw5;port=3306", "Plain-Pw5"},
      {"stored DPAPI:QUJDREVGR0g= read", "QUJDREVGR0g="},
  };
  for (const auto &c : cases) qCWarning(lcTest, "%s", c.Message);
  const QString text = readAll(path);
  for (const auto &c : cases) {
    EXPECT_FALSE(text.contains(QString::fromLatin1(c.Secret))) << c.Message;
    EXPECT_FALSE(gForwarded.join(u'\n').contains(QString::fromLatin1(c.Secret))) << c.Message;
  }
  EXPECT_TRUE(text.contains(QStringLiteral("https://anna:***@dav.example/x: 401"))) << text.toStdString();
}

TEST_F(LogFileTest, RotatesAtTheLimitAndKeepsOnlyTheNewestFiles) {
  const QString path = TLogFile::Install(QStringLiteral("Prog"), FFolder, 400, 2);
  for (int i = 0; i < 40; ++i) qCInfo(lcTest, "line %02d of the rotation test", i);
  EXPECT_LE(QFileInfo(path).size(), 400);
  EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".1")));
  EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".2")));
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".3")));
  // The newest line is in the current file, the ones before it in .1.
  EXPECT_TRUE(readAll(path).contains(QStringLiteral("line 39")));
  EXPECT_FALSE(readAll(path + QStringLiteral(".1")).contains(QStringLiteral("line 39")));
  EXPECT_FALSE(readAll(path + QStringLiteral(".2")).contains(QStringLiteral("line 00")));
}

TEST_F(LogFileTest, CaughtNamesTheExceptionTextThenItsClass) {
  const QString path = TLogFile::Install(QStringLiteral("Prog"), FFolder);
  try {
    throw std::out_of_range("index 7 past the end");
  } catch (...) {
    qor::log::Caught(lcTest, QStringLiteral("Reading row 7"));
  }
  try {
    throw 42;
  } catch (...) {
    qor::log::Caught(lcTest, QStringLiteral("Odd throw"));
  }
  const QString text = readAll(path);
  EXPECT_TRUE(text.contains(QStringLiteral("qor.test: Reading row 7: index 7 past the end [std::out_of_range]")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("qor.test: Odd throw: an exception that is not a std::exception")));
}

TEST_F(LogFileTest, AppendWritesOnlyToTheFile) {
  const QString path = TLogFile::Install(QStringLiteral("Prog"), FFolder);
  TLogFile::Append("qor.mcp", QtCriticalMsg, QStringLiteral("Fatal: no settings"));
  EXPECT_TRUE(readAll(path).contains(QStringLiteral(" critical qor.mcp: Fatal: no settings\n")));
  EXPECT_TRUE(gForwarded.isEmpty());
}

}  // namespace
