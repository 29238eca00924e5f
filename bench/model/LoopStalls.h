#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>

// The longest time the event loop did not come round, from a 1 ms timer's
// lateness, and what the window's thread did in it: worked on a core or
// waited for one (the rest it was blocked), from the scheduler's own count.
class TLoopStalls {
 public:
  TLoopStalls() {
    FTimer.setInterval(1);
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { turn(); });
  }
  void Start() {
    FLongest = 0;
    FClock.start();
    FLast = 0;
    FLastSched = Sched();
    FTimer.start();
  }
  // Also counts the time since the last turn (work that ends the run).
  double StopMs() {
    turn();
    FTimer.stop();
    return double(FLongest) / 1e6;
  }
  // When the longest stall began, on the monotonic clock (perf record -k
  // CLOCK_MONOTONIC, perf report --time).
  double LongestAtSeconds() const { return double(FClock.msecsSinceReference()) / 1e3 + double(FAt) / 1e9; }
  // With QOR_BENCH_STALL_AT set, says when the longest stall began.
  void SayWhenAsked() const {
    if (qEnvironmentVariableIsSet("QOR_BENCH_STALL_AT"))
      std::fprintf(stderr, "longest stall (%.0f ms) from %.4f s (monotonic)\n", double(FLongest) / 1e6, LongestAtSeconds());
  }
  QString Split() const {
    return QStringLiteral("%1 ms working, %2 ms waiting for a core")
        .arg(double(FLongestRun) / 1e6, 0, 'f', 0)
        .arg(double(FLongestWait) / 1e6, 0, 'f', 0);
  }

 private:
  struct TSched {
    qint64 Run = 0, Wait = 0;
  };
  static TSched Sched() {
    TSched t;
    if (FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
      long long run = 0, wait = 0;
      if (std::fscanf(f, "%lld %lld", &run, &wait) == 2) t = {run, wait};
      std::fclose(f);
    }
    return t;
  }
  void turn() {
    const qint64 now = FClock.nsecsElapsed();
    const TSched sched = Sched();
    if (now - FLast > FLongest) {
      FLongest = now - FLast;
      FAt = FLast;
      FLongestRun = sched.Run - FLastSched.Run;
      FLongestWait = sched.Wait - FLastSched.Wait;
    }
    FLast = now;
    FLastSched = sched;
  }
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = 0, FLongest = 0, FAt = 0, FLongestRun = 0, FLongestWait = 0;
  TSched FLastSched;
};
