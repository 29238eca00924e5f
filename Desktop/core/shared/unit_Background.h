#pragma once
// Long work off the GUI thread: the work runs on a worker thread while the
// calling thread keeps painting (and running timers) but takes no user input,
// so nothing can start the same command twice. The caller gets control back
// when the work is done; an exception of the work is raised again here.
#include <QString>

#include <functional>

// Tick runs on the calling thread every TickMs while the work runs (to show progress).
void RunInBackground(const std::function<void()> &Work, const std::function<void()> &Tick = {}, int TickMs = 100);

// How a command runs its long work; tests run it in place.
using TBackgroundRunner = std::function<void(const std::function<void()> &Work, const std::function<void()> &Tick)>;
TBackgroundRunner DefaultBackgroundRunner();

// Progress of long work as the user sees it (a busy cursor and a bar).
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void Begin(const QString &Text, int Total) = 0;
  virtual void Step(int Done, int Total) = 0;
  virtual void End() = 0;
};

// Begin on creation, End when leaving the scope (also by an exception). Null: nothing.
class TProgressScope {
 public:
  TProgressScope(IProgress *Progress, const QString &Text, int Total = 0) : FProgress(Progress) {
    if (FProgress) FProgress->Begin(Text, Total);
  }
  ~TProgressScope() {
    if (FProgress) FProgress->End();
  }
  TProgressScope(const TProgressScope &) = delete;
  TProgressScope &operator=(const TProgressScope &) = delete;

 private:
  IProgress *FProgress;
};
