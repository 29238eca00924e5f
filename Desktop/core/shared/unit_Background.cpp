#include "shared/unit_Background.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

void RunInBackground(const std::function<void()> &Work, const std::function<void()> &Tick, int TickMs) {
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
    Work();
    return;
  }
  std::exception_ptr failure;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    try {
      Work();
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  QEventLoop loop;
  QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer ticker;
  if (Tick) {
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] { Tick(); });
    ticker.start(TickMs);
  }
  thread->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  thread->wait();
  ticker.stop();
  if (Tick) Tick();
  if (failure) std::rethrow_exception(failure);
}

TBackgroundRunner DefaultBackgroundRunner() {
  return [](const std::function<void()> &Work, const std::function<void()> &Tick) { RunInBackground(Work, Tick); };
}
