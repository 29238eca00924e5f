// main() of the benchmark programs that need nothing before their
// benchmarks: a benchmark that ends in an error fails the run.
#include <benchmark/benchmark.h>

#include "BenchRun.h"

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  return qorbench::RunBenchmarks();
}
