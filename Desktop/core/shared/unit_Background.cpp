#include "shared/unit_Background.h"

#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>

namespace {
std::atomic<bool> stopping{false};

// The work on the pool; what it throws is kept for the thread that waits.
QFuture<void> runCaught(std::function<void(TWork &)> Work, const std::shared_ptr<std::exception_ptr> &Failure) {
  return QtConcurrent::run(&WorkerPool(), [Work = std::move(Work), Failure](QPromise<void> &Promise) {
    TWork work(&Promise);
    try {
      Work(work);
    } catch (...) {
      *Failure = std::current_exception();
    }
  });
}
}  // namespace

QThreadPool &WorkerPool() {
  static QThreadPool *pool = [] {
    auto *p = new QThreadPool;
    p->setMaxThreadCount(std::max(16, 4 * QThread::idealThreadCount()));
    return p;
  }();
  return *pool;
}

void StopWorkers() {
  stopping = true;
  WorkerPool().waitForDone();
  // Work started later (another program run in the same process) runs normally.
  stopping = false;
}

bool WorkersStopping() { return stopping; }

bool TWork::Stopped() const { return stopping || (FPromise && FPromise->isCanceled()); }

void TWork::Progress(qint64 Done, qint64 Total, const QString &Text) {
  if (!FPromise) return;
  // Progress values are ints: byte counts of large files are scaled down.
  int shift = 0;
  while ((std::max(Total, Done) >> shift) > INT_MAX / 2) ++shift;
  FPromise->setProgressRange(0, int(std::max<qint64>(Total, 0) >> shift));
  FPromise->setProgressValueAndText(int(std::max<qint64>(Done, 0) >> shift), Text);
}

QFuture<void> StartWork(QObject *Context, std::function<void(TWork &)> Work, std::function<void(std::exception_ptr)> Done) {
  auto failure = std::make_shared<std::exception_ptr>();
  QFuture<void> future = runCaught(std::move(Work), failure);
  if (Context && Done) {
    // Owned by the context: when it goes first, the outcome goes unseen.
    auto *watcher = new QFutureWatcher<void>(Context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, failure, Done = std::move(Done)] {
      watcher->deleteLater();
      Done(*failure);
    });
    watcher->setFuture(future);
  }
  return future;
}

bool RunWithProgress(IProgress *Progress, const QString &Text, bool Cancellable, const std::function<void(TWork &)> &Work) {
  if (!Progress) {
    TWork inPlace;
    Work(inPlace);
    return true;
  }
  auto failure = std::make_shared<std::exception_ptr>();
  QFuture<void> future = runCaught(Work, failure);
  Progress->Wait(future, Text, Cancellable);
  // The window's loop ends before the work only when the program quits: the
  // work is told to stop.
  if (!future.isFinished()) future.cancel();
  future.waitForFinished();
  if (*failure) std::rethrow_exception(*failure);
  return !future.isCanceled();
}
