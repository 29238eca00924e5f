#pragma once
// The one way work leaves the GUI thread: QtConcurrent on the program's
// worker pool, and the outcome back on the thread of a context object
// through a QFutureWatcher (plain values, nothing shared but what the work
// was given). Work the user waits for runs under a modal progress window
// whose own loop turns meanwhile (RunWithProgress). When the program ends,
// every worker is told to stop and waited for (StopWorkers).
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>

class QThreadPool;

// The pool every worker of the program runs on. Workers wait on servers and
// disks more than they compute, so it has more threads than there are cores.
QThreadPool &WorkerPool();

// Tells every worker that runs now to stop (TWork::Stopped) and waits until
// none runs. Called once the event loop has ended, before the viewer packages go.
void StopWorkers();
bool WorkersStopping();

// What a worker knows of its job.
class TWork {
 public:
  // No promise: the work runs in place and is never stopped.
  explicit TWork(QPromise<void> *Promise = nullptr) : FPromise(Promise) {}
  // Not wanted any more: cancelled (by the user or its owner), or the program ends.
  bool Stopped() const;
  // For the progress window: Done of Total (Total 0: how much is not known), and a text.
  void Progress(qint64 Done, qint64 Total, const QString &Text = QString());
  // Stopped, for a caller that asks from the same thread (a WebDAV client's abort check).
  std::function<bool()> StopCheck() const {
    return [this] { return Stopped(); };
  }

 private:
  QPromise<void> *FPromise;
};

// Runs Work on the pool. Done runs afterwards on Context's thread with what
// the work threw (null when nothing), unless Context is gone by then; call
// it on Context's thread. Cancelling the future asks the work to stop.
QFuture<void> StartWork(QObject *Context, std::function<void(TWork &Work)> Work,
                        std::function<void(std::exception_ptr Failure)> Done = {});

// A modal window that shows the progress a future reports, with Cancel where
// the work may stop half-way, until the work has ended; its own loop turns
// meanwhile.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void Wait(QFuture<void> Work, const QString &Text, bool Cancellable) = 0;
};

// Work the user waits for: on a worker while Progress shows it, and in place
// without a Progress. What the work threw is thrown here. False when it was
// cancelled (it then stopped where it saw Stopped).
bool RunWithProgress(IProgress *Progress, const QString &Text, bool Cancellable, const std::function<void(TWork &Work)> &Work);
