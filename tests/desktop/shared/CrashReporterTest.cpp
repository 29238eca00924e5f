// The crash reporter: repeats within five seconds ignored, the recovery offer
// first, the report block and the log file, and no secret in either.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "ControllerFixture.h"
#include "TempDir.h"
#include "orm/ObjectManager.h"
#include "shared/unit_CrashReporter.h"

using namespace desktoptest;

namespace {

class CrashReporter : public ::testing::Test {
 protected:
  QString dir() const { return QString::fromStdString(FDir.path().string()) + "/Log"; }
  std::unique_ptr<TCrashReporter> make(TCrashReporter::TTextFn connection = {}, TCrashReporter::TTextFn user = {}) {
    auto r = std::make_unique<TCrashReporter>(dir(), std::move(connection), std::move(user), "3.1.0.7", [this] { return FNow; });
    r->SetShow([this](const QString &m, const QString &report, const QString &log) {
      Shown << m;
      LastReport = report;
      LastLog = log;
    });
    return r;
  }
  QString log() const {
    QFile f(dir() + "/crash.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  void at(int seconds) { FNow = FStart.addMSecs(qint64(seconds) * 1000); }
  void atMs(qint64 ms) { FNow = FStart.addMSecs(ms); }

  qortest::TempDir FDir;
  const QDateTime FStart{QDate(2025, 3, 10), QTime(14, 5, 9)};
  QDateTime FNow = FStart;
  QStringList Shown;
  QString LastReport, LastLog;
};

TEST_F(CrashReporter, RepeatsWithinFiveSecondsAreIgnored) {
  auto r = make();
  struct Step {
    qint64 ms;
    const char *cls, *msg;
    bool reported;
  } steps[] = {
      {0, "EFirst", "disk full", true},
      {4999, "EFirst", "disk full", false},         // the same within 5 s
      {9000, "EFirst", "disk full", false},         // 4 s after the ignored one, which counts as the previous
      {14000, "EFirst", "disk full", true},         // 5 s later: reported again
      {14500, "EFirst", "disk almost full", true},  // another message
      {14600, "EOther", "disk almost full", true},  // another class
  };
  int expectedShown = 0;
  for (const Step &s : steps) {
    atMs(s.ms);
    r->HandleException(s.cls, s.msg);
    expectedShown += s.reported;
    EXPECT_EQ(Shown.size(), expectedShown) << s.ms << " " << s.msg;
  }
  EXPECT_EQ(log().count("  ----\r\n"), expectedShown);
}

TEST_F(CrashReporter, TheReportBlockAndTheLogFile) {
  auto r = make([] { return QStringLiteral("Local (SQLite)"); }, [] { return QStringLiteral("ada"); });
  r->HandleException(std::runtime_error("Löschen fehlgeschlagen"));
  const QStringList lines = log().split("\r\n");
  ASSERT_EQ(lines.size(), 9) << log().toStdString();
  EXPECT_EQ(lines[0], "[2025-03-10 14:05:09] std::runtime_error");
  EXPECT_EQ(lines[1], "  Message: Löschen fehlgeschlagen");
  EXPECT_EQ(lines[2], "  Address: (unknown)");
  EXPECT_EQ(lines[3], "  App Version: 3.1.0.7");
  EXPECT_TRUE(lines[4].startsWith("  OS: ")) << lines[4].toStdString();
  EXPECT_EQ(lines[5], "  User: ada");
  EXPECT_EQ(lines[6], "  Connection: Local (SQLite)");
  EXPECT_EQ(lines[7], "  ----");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(Shown, QStringList{"Löschen fehlgeschlagen"});
  EXPECT_EQ(LastReport + QString(), log());
  EXPECT_EQ(LastLog, dir() + "/crash.log");
  // Appended, UTF-8 without a byte-order mark, readable by the user only.
  at(10);
  r->HandleException(EQueryError("second"));
  QFile f(dir() + "/crash.log");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("[2025-03-10 14:05:09]"));
  EXPECT_TRUE(bytes.contains("[2025-03-10 14:05:19] EQueryError\r\n  Message: second\r\n"));
  EXPECT_EQ(QFileInfo(f).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFileDevice::Permissions());
}

TEST_F(CrashReporter, AnOlderWorldReadableLogIsTightenedWhenAppendedTo) {
  auto r = make();
  QFile old(dir() + "/crash.log");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old block\r\n");
  old.close();
  old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
  r->HandleException("E", "m");
  EXPECT_TRUE(log().startsWith("old block\r\n["));
  EXPECT_EQ(QFileInfo(old).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
}

TEST_F(CrashReporter, CallbacksThatAreMissingOrRaiseAreNamed) {
  make()->HandleException("E", "m");
  EXPECT_TRUE(LastReport.contains("  User: (not logged in)\r\n  Connection: (not connected)\r\n"));
  at(6);
  auto raising = make([]() -> QString { throw std::runtime_error("gone"); }, []() -> QString { throw 42; });
  raising->HandleException("E", "m");
  EXPECT_TRUE(LastReport.contains("  User: (unknown)\r\n  Connection: (unknown)\r\n"));
}

QStringList gConsole;

TEST_F(CrashReporter, NoPasswordOrProtectedValueReachesTheLogOrTheDialog) {
  auto r = make([] { return QStringLiteral("Remote (db.lab) as carol:Secr3t!@x"); });
  r->SetSecrets([] { return QStringList{"Secr3t!", "", "webdav-pw"}; });
  // What goes to the console (standard error) counts as much as the log file.
  gConsole.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &Line) { gConsole << Line; });
  r->HandleException("EDatabaseError",
                     "Cannot reach https://bob:hunter2@dav.lab/files (password=hunter2; pwd: Secr3t!), "
                     "stored DPAPI:QUJDREVGR0g= and webdav-pw");
  qInstallMessageHandler(previous);
  ASSERT_FALSE(gConsole.isEmpty());
  const QString all = log() + Shown.join("\n") + gConsole.join("\n");
  for (const char *secret : {"hunter2", "Secr3t!", "QUJDREVGR0g", "webdav-pw"})
    EXPECT_FALSE(all.contains(secret)) << secret << " in " << all.toStdString();
  EXPECT_TRUE(log().contains("https://bob:***@dav.lab/files"));
  EXPECT_TRUE(log().contains("DPAPI:***"));
}

TEST_F(CrashReporter, RecoveryComesFirstAndARepairedProblemIsNotReported) {
  auto r = make();
  int offers = 0;
  r->SetTryRecover([&](const QString &, const QString &m) {
    ++offers;
    if (m == "raises") throw std::runtime_error("inside recovery");
    return m == "lost";
  });
  r->HandleException("E", "lost");
  EXPECT_EQ(offers, 1);
  EXPECT_TRUE(Shown.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir() + "/crash.log"));
  r->HandleException("E", "raises");  // swallowed, then reported
  r->HandleException("E", "other");
  EXPECT_EQ(offers, 3);
  EXPECT_EQ(Shown, QStringList({"raises", "other"}));
}

// A value that breaks a rule of the data is the user's to mend, not a fault.
TEST_F(CrashReporter, ARefusedValueIsToldAsSuchWithoutReportOrLogBlock) {
  auto r = make();
  QStringList refused;
  r->SetRefuse([&](const QString &m) { refused << m; });
  r->HandleException(ETextTooLong("TTemplate", "Name", 400, 200));
  EXPECT_EQ(refused, QStringList{"Template Name is too long: 400 characters, at most 200 allowed."});
  EXPECT_TRUE(Shown.isEmpty());
  EXPECT_TRUE(log().isEmpty());
  r->HandleException(std::runtime_error("disk full"));
  EXPECT_EQ(Shown, QStringList{"disk full"}) << "other exceptions are reported as before";
}

TEST_F(CrashReporter, AServerConflictMetByAReadIsToldAsAConflict) {
  auto r = make();
  QStringList told;
  r->SetConflict([&](const EOptimisticLock &c) { told << QString::fromUtf8(c.what()); });
  // A deadlock or lock wait raised by any statement of the command, not only by its flush.
  r->HandleException(qor::db::EDatabaseError("Deadlock found when trying to get lock; try restarting transaction", 1213));
  r->HandleException(qor::db::EDatabaseError("Lock wait timeout exceeded; try restarting transaction", 1205));
  ASSERT_EQ(told.size(), 2);
  for (const QString &t : told) {
    EXPECT_TRUE(t.startsWith("Concurrent change:")) << t.toStdString();
    EXPECT_FALSE(t.contains("Deadlock") || t.contains("Lock wait")) << t.toStdString();
  }
  EXPECT_TRUE(Shown.isEmpty());
  r->HandleException(qor::db::EDatabaseError("Table 'Items' doesn't exist", 1146));
  EXPECT_EQ(Shown, QStringList{"Table 'Items' doesn't exist"}) << "other server errors are reported as before";
}

TEST_F(CrashReporter, AnUnwritableLogStillShowsTheReport) {
  QFile blocker(QString::fromStdString(FDir.path().string()) + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TCrashReporter r(blocker.fileName() + "/Log", {}, {}, "1", [this] { return FNow; });
  QStringList shown;
  r.SetShow([&](const QString &m, const QString &, const QString &) { shown << m; });
  r.HandleException("E", "still shown");
  EXPECT_EQ(shown, QStringList{"still shown"});
}

TEST_F(CrashReporter, ExceptionsOfACatchAllBlockAreReportedWithTheirClass) {
  auto r = make();
  try {
    throw std::out_of_range("index 7");
  } catch (...) {
    r->HandleCurrentException();
  }
  EXPECT_TRUE(log().contains("] std::out_of_range\r\n  Message: index 7"));
}

void throwLogicError() { throw std::logic_error("escaped a worker"); }
// An exception that leaves a function that promised not to let one out ends the process.
void callNoexcept(void (*f)()) noexcept { f(); }

TEST_F(CrashReporter, AnExceptionThatEndsTheProcessIsLoggedFirst) {
  // Forked: the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        auto r = make([] { return QStringLiteral("Local (SQLite)"); });
        TCrashReporter::Install(r.get());
        TCrashReporter::InstallTerminateHandler();
        void (*volatile thrower)() = throwLogicError;
        callNoexcept(thrower);
      },
      "unhandled exception std::logic_error: escaped a worker");
  EXPECT_TRUE(log().startsWith("[2025-03-10 14:05:09] std::logic_error\r\n  Message: escaped a worker\r\n"))
      << log().toStdString();
}

class CrashTexts : public ControllerFixture {};

TEST_F(CrashTexts, TheMainWindowsCallbacksAndNoRecoveryInLocalMode) {
  StoreLocalSettings(path("n.db"));
  Login.Script({{"admin", "secret1"}});
  ASSERT_TRUE(Start({}));
  TCrashReporter *r = Controller().CrashReporter();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(TCrashReporter::Installed(), r);
  EXPECT_EQ(r->LogFile(), path("store/Log/crash.log"));
  EXPECT_EQ(Controller().CrashConnectionText(), "Local (SQLite)");
  EXPECT_EQ(Controller().CrashUserText(), "admin");
  // A lost connection means nothing to a local notebook: no question, a report.
  EXPECT_FALSE(Controller().TryRecover("EDatabaseError", "Lost connection to server during query"));
  const QString report = r->BuildReport("E", "m");
  EXPECT_TRUE(report.contains("  App Version: 3.0.0.0\r\n"));
  EXPECT_TRUE(report.startsWith("[2025-03-10 10:00:00] E\r\n"));
}

}  // namespace
