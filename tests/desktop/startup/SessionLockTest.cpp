// The idle lock with an injected clock: when it locks, what unlocking does,
// and which input counts as activity.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "startup/unit_SessionLock.h"

namespace {

// A fake clock in milliseconds. fn() returns a lambda that reads now through this, so the Clock
// must outlive the lock. minutes(0.99) adds 59400.
struct Clock {
  qint64 now = 1000000;
  TSessionLock::TClock fn() {
    return [this] { return now; };
  }
  void minutes(double m) { now += qint64(m * 60000); }
};

// With a one-minute timeout, 0.99 idle minutes do not lock and 1.01 do. A callback returning true
// unlocks and keeps the lock running; false leaves it locked and stopped.
TEST(SessionLock, LocksAfterTheIdleMinutesAndRunsAgainWhenUnlocked) {
  Clock clock;
  int locks = 0;
  bool unlock = true;
  TSessionLock lock(
      1,
      [&] {
        ++locks;
        return unlock;
      },
      clock.fn());
  lock.Start();
  ASSERT_TRUE(lock.Running());
  clock.minutes(0.99);
  lock.Tick();
  EXPECT_EQ(locks, 0);
  // 0.99 plus 0.02 is 1.01 minutes, which is 60600 ms and past the 60000 ms timeout.
  clock.minutes(0.02);
  lock.Tick();
  EXPECT_EQ(locks, 1);
  EXPECT_FALSE(lock.Locked());
  EXPECT_TRUE(lock.Running());
  // Unlocking counts as activity: a full idle period again before the next lock.
  clock.minutes(0.5);
  lock.Tick();
  EXPECT_EQ(locks, 1);

  unlock = false;
  clock.minutes(1);
  lock.Tick();
  EXPECT_EQ(locks, 2);
  EXPECT_TRUE(lock.Locked());
  EXPECT_FALSE(lock.Running());
  clock.minutes(5);
  lock.Tick();
  EXPECT_EQ(locks, 2) << "a locked session is not locked again";
}

// An exception from the lock callback does not escape Tick and counts as not unlocked. The session
// stays locked and the lock stops running.
TEST(SessionLock, ALockEventThatRaisesKeepsTheLock) {
  Clock clock;
  TSessionLock lock(
      1, []() -> bool { throw std::runtime_error("dialog failed"); }, clock.fn());
  lock.Start();
  clock.minutes(2);
  lock.Tick();
  EXPECT_TRUE(lock.Locked());
  EXPECT_FALSE(lock.Running());
}

// A timeout of 0 disables the lock: Start leaves it stopped, and 600 idle minutes call nothing.
// UpdateTimeout with a positive value starts it, and 0 stops it again.
TEST(SessionLock, TimeoutZeroNeverLocks) {
  Clock clock;
  int locks = 0;
  TSessionLock lock(
      0,
      [&] {
        ++locks;
        return true;
      },
      clock.fn());
  lock.Start();
  EXPECT_FALSE(lock.Running());
  clock.minutes(600);
  lock.Tick();
  EXPECT_EQ(locks, 0);
  lock.UpdateTimeout(2);
  EXPECT_TRUE(lock.Running());
  lock.UpdateTimeout(0);
  EXPECT_FALSE(lock.Running());
}

// Each event comes after 0.9 minutes and the tick after another 0.9, 1.8 in all. The lock stays
// unlocked only if the event reset the idle time.
TEST(SessionLock, InputCountsAsActivity) {
  Clock clock;
  int locks = 0;
  TSessionLock lock(
      1,
      [&] {
        ++locks;
        return true;
      },
      clock.fn());
  lock.Start();
  QObject target;
  auto idleThenSend = [&](QEvent &&e) {
    clock.minutes(0.9);
    QCoreApplication::sendEvent(&target, &e);
    clock.minutes(0.9);
    lock.Tick();
  };
  idleThenSend(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  idleThenSend(QMouseEvent(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier));
  idleThenSend(
      QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier));
  EXPECT_EQ(locks, 0);
  // A key release is no activity.
  idleThenSend(QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
  EXPECT_EQ(locks, 1);
  // After Stop, a key press must not start the lock again.
  lock.Stop();
  clock.minutes(0.9);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(&target, &key);
  EXPECT_FALSE(lock.Running());
}

}  // namespace
