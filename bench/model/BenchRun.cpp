/*
 * Runs the selected benchmarks through a console reporter that also notes each run that ended in
 * an error, then prints those as "skipped" or "FAILED" lines and turns any failure into exit code
 * 1. QOR_BENCH_ONCE=1 switches Rounds and Size to their one-pass values.
 */
#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qorbench {

namespace {

// Only the exact value "true" counts as CI; "1" or "TRUE" do not.
bool InCi() {
  const char *ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// The console's report, and which benchmarks ended in an error.
class TErrorsNoted : public benchmark::ConsoleReporter {
 public:
  std::vector<std::string> Failed, Skipped;
  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &r : Runs) {
      if (!r.error_occurred) continue;
      // A missing-service message is a skip only outside CI; in CI it fails like every other
      // error.
      const bool serviceMissing = (r.error_message == NoMariaDb || r.error_message == NoWebDav || r.error_message == NoServices) && !InCi();
      (serviceMissing ? Skipped : Failed).push_back(r.benchmark_name() + ": " + r.error_message);
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

bool Once() {
  const char *once = std::getenv("QOR_BENCH_ONCE");
  return once && std::strcmp(once, "1") == 0;
}

int Rounds(int Normal) { return Once() ? 1 : Normal; }

int Size(int Full, int Smallest) { return Once() ? Smallest : Full; }

int RunBenchmarks() {
  TErrorsNoted reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string &s : reporter.Skipped) std::printf("skipped: %s\n", s.c_str());
  for (const std::string &f : reporter.Failed) std::printf("FAILED: %s\n", f.c_str());
  std::fflush(stdout);
  // Skipped runs never change the exit code.
  return reporter.Failed.empty() ? 0 : 1;
}

}  // namespace qorbench
