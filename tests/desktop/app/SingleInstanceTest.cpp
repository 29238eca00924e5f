// One running program per user: the lock, the hand-over to the first start,
// locks left by ended processes, and the real program started twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QThread>

#include "QtTestHelpers.h"
#include "TempDir.h"
#include "unit_SingleInstance.h"

namespace {

QString str(const std::filesystem::path &p) { return QString::fromStdString(p.string()); }

TEST(SingleInstance, SecondStartHandsOverToTheFirst) {
  qortest::TempDir dir;
  TSingleInstance first("Orvelta3_SingleInstance", str(dir.path()));
  ASSERT_TRUE(first.TryAcquire());
  QSignalSpy raised(&first, &TSingleInstance::RaiseRequested);

  TSingleInstance second("Orvelta3_SingleInstance", str(dir.path()));
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_TRUE(second.NotifyFirst());
  EXPECT_TRUE(raised.wait(30000));
  EXPECT_EQ(raised.count(), 1);
  EXPECT_EQ(
      QFileInfo(first.SocketPath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
      0)
      << "only this user may talk to the first start";
}

TEST(SingleInstance, EachUserHasTheirOwnFolder) {
  qortest::TempDir ann, bob;
  TSingleInstance a("Orvelta3_SingleInstance", str(ann.path()));
  TSingleInstance b("Orvelta3_SingleInstance", str(bob.path()));
  EXPECT_TRUE(a.TryAcquire());
  EXPECT_TRUE(b.TryAcquire());
}

TEST(SingleInstance, AnOldLockOfARunningStartHoldsALockOfAnEndedOneDoesNot) {
  qortest::TempDir dir;
  {
    TSingleInstance first("Q", str(dir.path()));
    ASSERT_TRUE(first.TryAcquire());
    // Hours later the first start still runs: its lock is not stale.
    QFile lock(first.LockPath());
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    lock.setFileTime(QDateTime::currentDateTime().addSecs(-4 * 3600), QFileDevice::FileModificationTime);
    lock.close();
    TSingleInstance second("Q", str(dir.path()));
    EXPECT_FALSE(second.TryAcquire());
  }
  // A lock left by a process that no longer exists is taken over.
  QFile stale(str(dir.file("Q.lock")));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("2147483000\nOrvelta3\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  stale.close();
  TSingleInstance again("Q", str(dir.path()));
  EXPECT_TRUE(again.TryAcquire());
  // Nobody listens: the hand-over gives up.
  TSingleInstance nobody("R", str(dir.path()));
  EXPECT_FALSE(nobody.NotifyFirst(200));
}

// The program itself: the second start ends at once with code 0 while the
// first waits in its first dialog.
TEST(SingleInstance, TheProgramStartedTwice) {
  qortest::TempDir dir;
  const QString root = str(dir.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", root + "/config");
  env.insert("XDG_RUNTIME_DIR", root + "/run");
  env.insert("HOME", root + "/home");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QDir().mkpath(root + "/run");
  QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString program = qEnvironmentVariable("QOR_ORVELTA3");

  QProcess first;
  first.setProcessEnvironment(env);
  // A new notebook: the first start waits in the create-administrator dialog.
  first.start(program, {"-f", root + "/first.db"});
  ASSERT_TRUE(first.waitForStarted(10000));
  const QString lockFile = root + "/run/Orvelta3_SingleInstance.sock";
  for (int i = 0; i < 600 && !QFileInfo::exists(lockFile) && first.state() == QProcess::Running; ++i) QThread::msleep(50);
  ASSERT_TRUE(QFileInfo::exists(lockFile)) << first.readAllStandardError().toStdString();

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(program, {"-f", root + "/second.db"});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(root + "/second.db"));
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  first.waitForFinished(10000);
}

}  // namespace
