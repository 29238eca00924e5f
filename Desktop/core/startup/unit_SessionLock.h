#pragma once
// Locks an idle session: every 30 s it looks how long ago the last key press,
// mouse movement, button press or wheel turn was; after the configured idle
// minutes it calls the owner's lock event, which asks for the password. The
// activity is seen through an event filter on the application object.
#include <QObject>
#include <QTimer>

#include <functional>

class TSessionLock : public QObject {
  Q_OBJECT
 public:
  static constexpr int TickMs = 30000;
  // Milliseconds of a monotonic clock.
  using TClock = std::function<qint64()>;
  // The owner's lock event: True when the user unlocked, False when the
  // session ends (the owner closes the window).
  using TLockEvent = std::function<bool()>;

  TSessionLock(int TimeoutMinutes, TLockEvent OnLock, TClock Clock = {}, QObject *Parent = nullptr);
  ~TSessionLock() override;

  // Nothing when the timeout is 0 or less.
  void Start();
  void Stop();
  // 0 or less stops the lock; otherwise starts it when not running.
  void UpdateTimeout(int Minutes);

  bool Locked() const { return FLocked; }
  bool Running() const { return FTimer.isActive(); }
  int TimeoutMinutes() const { return FTimeoutMinutes; }

  // The timer's handler; tests call it with an injected clock.
  void Tick();

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  void Touch();
  void InstallFilter();
  void RemoveFilter();

  QTimer FTimer;
  qint64 FLastActivity = 0;
  int FTimeoutMinutes = 0;
  TLockEvent FOnLock;
  TClock FClock;
  bool FLocked = false;
  bool FFiltering = false;
};
