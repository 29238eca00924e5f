// The one way work leaves the GUI thread: the work runs on a worker, its
// outcome (and what it threw) comes back on the context's thread and never
// after the context went; a progress window's wait is cancelled into the
// work; the end of the program stops and waits for every worker.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "shared/unit_Background.h"

namespace {

void runEventsUntil(const std::function<bool()> &Done) {
  const QDeadlineTimer guard(10000);
  while (!Done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A progress window as a test sees it: its loop turns until the work ends;
// the user cancels once the work runs, when CancelWhen is set.
class TTestProgress : public IProgress {
 public:
  const std::atomic<bool> *CancelWhen = nullptr;
  QString Text;
  void Wait(QFuture<void> Work, const QString &Shown, bool Cancellable) override {
    Text = Shown;
    if (CancelWhen && Cancellable) {
      runEventsUntil([&] { return CancelWhen->load(); });
      Work.cancel();
    }
    runEventsUntil([&] { return Work.isFinished(); });
  }
};

TEST(Background, WorkRunsOnAWorkerAndItsOutcomeComesBackOnTheContextsThread) {
  QObject context;
  QThread *worker = nullptr, *back = nullptr;
  std::exception_ptr thrown;
  bool done = false;
  StartWork(
      &context, [&](TWork &) { worker = QThread::currentThread(); },
      [&](std::exception_ptr Failure) {
        back = QThread::currentThread();
        thrown = Failure;
        done = true;
      });
  runEventsUntil([&] { return done; });
  ASSERT_TRUE(done);
  EXPECT_NE(worker, QThread::currentThread());
  EXPECT_EQ(back, QThread::currentThread());
  EXPECT_FALSE(thrown);

  // What the work throws reaches the outcome.
  done = false;
  StartWork(
      &context, [](TWork &) { throw std::runtime_error("disk full"); },
      [&](std::exception_ptr Failure) {
        thrown = Failure;
        done = true;
      });
  runEventsUntil([&] { return done; });
  ASSERT_TRUE(thrown);
  EXPECT_THROW(std::rethrow_exception(thrown), std::runtime_error);
}

TEST(Background, AContextGoneFirstHearsNothingAndCancellingStopsTheWork) {
  std::atomic<bool> release{false}, sawStop{false};
  bool heard = false;
  QFuture<void> work;
  {
    QObject context;
    work = StartWork(
        &context,
        [&](TWork &Work) {
          while (!release && !Work.Stopped()) QThread::msleep(1);
          sawStop = Work.Stopped();
        },
        [&](std::exception_ptr) { heard = true; });
  }
  release = true;
  work.waitForFinished();
  QCoreApplication::processEvents();
  EXPECT_FALSE(heard);

  QObject context;
  std::atomic<bool> running{false};
  work = StartWork(&context, [&](TWork &Work) {
    running = true;
    while (!Work.Stopped()) QThread::msleep(1);
    sawStop = true;
  });
  runEventsUntil([&] { return running.load(); });
  work.cancel();
  work.waitForFinished();
  EXPECT_TRUE(sawStop);
}

TEST(Background, RunWithProgressWaitsInItsWindowRethrowsAndTellsACancel) {
  // Without a window the work runs in place.
  QThread *ranOn = nullptr;
  EXPECT_TRUE(RunWithProgress(nullptr, "Moving files...", false, [&](TWork &) { ranOn = QThread::currentThread(); }));
  EXPECT_EQ(ranOn, QThread::currentThread());

  TTestProgress progress;
  int steps = 0;
  EXPECT_TRUE(RunWithProgress(&progress, "Moving files...", false, [&](TWork &Work) {
    ranOn = QThread::currentThread();
    for (int i = 1; i <= 3; ++i) Work.Progress(i, 3);
    steps = 3;
  }));
  EXPECT_NE(ranOn, QThread::currentThread());
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(progress.Text, "Moving files...");
  EXPECT_THROW(RunWithProgress(&progress, "Moving files...", false, [](TWork &) { throw std::runtime_error("copy failed"); }),
               std::runtime_error);

  // Cancel in the window: the work sees it and the caller is told.
  std::atomic<bool> running{false};
  progress.CancelWhen = &running;
  bool stopped = false;
  EXPECT_FALSE(RunWithProgress(&progress, "Uploading \"scan\"...", true, [&](TWork &Work) {
    running = true;
    const QDeadlineTimer guard(10000);
    while (!Work.Stopped() && !guard.hasExpired()) QThread::msleep(1);
    stopped = Work.Stopped();
  }));
  EXPECT_TRUE(stopped);
}

TEST(Background, StopWorkersTellsEveryWorkerToStopAndWaitsForIt) {
  std::atomic<int> ended{0};
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i)
    StartWork(nullptr, [&](TWork &Work) {
      ++running;
      // A worker waiting on a stalled server until it is told to stop.
      while (!Work.Stopped()) QThread::msleep(1);
      ++ended;
    });
  runEventsUntil([&] { return running == 3; });
  ASSERT_EQ(running, 3);
  StopWorkers();
  EXPECT_EQ(ended, 3) << "none outlives the stop";
  EXPECT_FALSE(WorkersStopping()) << "work started later runs normally";
  bool later = false;
  QObject context;
  StartWork(
      &context, [](TWork &Work) { EXPECT_FALSE(Work.Stopped()); }, [&](std::exception_ptr) { later = true; });
  runEventsUntil([&] { return later; });
  EXPECT_TRUE(later);
}

}  // namespace
