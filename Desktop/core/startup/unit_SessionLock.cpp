/*
 * Watches user activity and locks the session after the configured idle time. An application-wide
 * event filter stamps the time of the last activity from the clock, and a 30 s timer compares that
 * stamp with the timeout. When the time runs out, the owner's lock event runs with the timer
 * stopped, and the timer resumes only when that event reports an unlock.
 */
#include "startup/unit_SessionLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include "shared/unit_DesktopLog.h"

namespace {

qint64 monotonicMs() {
  // Started on first use and shared by every lock that was given no clock of its own.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

TSessionLock::TSessionLock(int TimeoutMinutes, TLockEvent OnLock, TClock Clock, QObject *Parent)
    : QObject(Parent),
      FTimeoutMinutes(TimeoutMinutes),
      FOnLock(std::move(OnLock)),
      FClock(Clock ? std::move(Clock) : TClock(monotonicMs)) {
  FLastActivity = FClock();
  FTimer.setInterval(TickMs);
  connect(&FTimer, &QTimer::timeout, this, &TSessionLock::Tick);
}

TSessionLock::~TSessionLock() { Stop(); }

void TSessionLock::Start() {
  // With a timeout of 0 or less, both the timer and the filter stay off.
  if (FTimeoutMinutes <= 0) return;
  Touch();
  InstallFilter();
  FTimer.start();
}

void TSessionLock::Stop() {
  FTimer.stop();
  RemoveFilter();
}

void TSessionLock::UpdateTimeout(int Minutes) {
  FTimeoutMinutes = Minutes;
  // While locked, a new positive timeout does not restart the timer.
  if (Minutes <= 0)
    Stop();
  else if (!FTimer.isActive() && !FLocked)
    Start();
  Touch();
}

void TSessionLock::Tick() {
  if (FLocked || FTimeoutMinutes <= 0) return;
  // Minutes are widened to 64 bits before multiplying. A timeout of 5 gives 300000 ms; since
  // checks come every 30 s, the lock falls up to 30 s after that.
  if (FClock() - FLastActivity < qint64(FTimeoutMinutes) * 60000) return;
  // The locked flag is set and the timer stopped before the lock event runs, which may wait on a
  // password dialog, so no further Tick locks again in the meantime.
  FLocked = true;
  FTimer.stop();
  bool unlocked = false;
  try {
    unlocked = FOnLock && FOnLock();
  } catch (...) {
    // The lock stays; the owner's event reports its own failures.
    qor::log::Caught(lcDesktop, QStringLiteral("Unlocking the session"));
  }
  // False or an exception leaves the session locked with the timer off.
  if (unlocked) {
    FLocked = false;
    Touch();
    FTimer.start();
  }
}

void TSessionLock::Touch() { FLastActivity = FClock(); }

void TSessionLock::InstallFilter() {
  if (FFiltering || !QCoreApplication::instance()) return;
  QCoreApplication::instance()->installEventFilter(this);
  FFiltering = true;
}

void TSessionLock::RemoveFilter() {
  if (!FFiltering) return;
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  FFiltering = false;
}

bool TSessionLock::eventFilter(QObject *Watched, QEvent *Event) {
  switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      Touch();
      break;
    case QEvent::MouseButtonPress: {
      const auto button = static_cast<QMouseEvent *>(Event)->button();
      // Other mouse buttons, such as extra side buttons, do not count as activity.
      if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton) Touch();
      break;
    }
    default:
      break;
  }
  // Events are only observed and always passed on.
  return QObject::eventFilter(Watched, Event);
}
