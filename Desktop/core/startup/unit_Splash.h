#pragma once
// What start-up tells the splash window: progress texts, and that a modal
// dialog is about to appear (the splash then leaves the top-most band so the
// dialog shows in front of it) or has gone.
#include <QString>

class ISplash {
 public:
  virtual ~ISplash() = default;
  virtual void SetStatus(const QString &Text) = 0;
  virtual void AllowDialogs() = 0;
  virtual void BlockDialogs() = 0;
};

// Brackets one modal dialog: AllowDialogs now, BlockDialogs on leaving the
// scope, also by an exception. Null splash: nothing.
class TSplashDialogScope {
 public:
  explicit TSplashDialogScope(ISplash *Splash) : FSplash(Splash) {
    if (FSplash) FSplash->AllowDialogs();
  }
  ~TSplashDialogScope() {
    if (FSplash) FSplash->BlockDialogs();
  }
  TSplashDialogScope(const TSplashDialogScope &) = delete;
  TSplashDialogScope &operator=(const TSplashDialogScope &) = delete;

 private:
  ISplash *FSplash;
};
