// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_viewers_text
#include <benchmark/benchmark.h>

#include "BenchRun.h"
#include "ColumnarDataWriter.h"
#include "LAMMPSDataWriter.h"
#include "LAMMPSScatter.h"
#include "QorChart.h"
#include "unit_ColumnarDataParser.h"
#include "unit_LAMMPSDumpParser.h"

#include <QApplication>

#include <filesystem>
#include <fstream>

namespace {

// One folder per process, named with the process id so that simultaneous runs do not share files.
// It is created on the first call and removed at the end of main.
std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("qor-bench-viewers-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

const std::filesystem::path& DataFile() {
  // Written once, on the first call: 1,000,000 atoms of 3 types in a cube of side 250.
  static const std::filesystem::path path = [] {
    TLAMMPSDataContent c;
    c.AtomTypeCount = 3;
    c.Box = {0, 250, 0, 250, 0, 250};
    c.Masses = {{1, 26.98}, {2, 63.546}, {3, 58.69}};
    c.Atoms = MakeLatticeAtoms(1'000'000, 3, c.Box);
    const auto p = Folder() / "atoms.dump";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << LAMMPSDataText(c);
    return p;
  }();
  return path;
}

const std::filesystem::path& ColumnarFile() {
  // Written once, on the first call: 1,000,000 tab-separated rows under a four-column header.
  static const std::filesystem::path path = [] {
    TColumnarContent c;
    c.Header = {"t", "a", "b", "c"};
    c.Rows = MakeCurveRows(1'000'000, 4);
    c.Delimiter = '\t';
    const auto p = Folder() / "rows.dat";
    std::ofstream(p, std::ios::binary) << ColumnarText(c);
    return p;
  }();
  return path;
}

void SetBytes(benchmark::State& state, const std::filesystem::path& p) {
  // Total bytes are iterations × file size, set after the loop. For example, 20 iterations over a
  // 100 MB file report 2 GB.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(p)));
}

void BM_LAMMPS_ReadBytes(benchmark::State& state) {
  // Reads the whole file each iteration, as the baseline for the parser benchmark below.
  for (auto _ : state) benchmark::DoNotOptimize(qortext::ReadFileBytes(DataFile()));
  SetBytes(state, DataFile());
}
BENCHMARK(BM_LAMMPS_ReadBytes)->Unit(benchmark::kMillisecond);

void BM_LAMMPS_Parse1MAtoms(benchmark::State& state) {
  for (auto _ : state) {
    // A new parser each iteration, so every timing covers the full parse.
    TLAMMPSDumpFile f;
    f.ParseFromFile(DataFile());
    // The count must equal the 1,000,000 atoms written; a mismatch marks the run as failed with
    // this message.
    if (f.AtomCount() != 1'000'000) state.SkipWithError("wrong atom count");
  }
  SetBytes(state, DataFile());
}
BENCHMARK(BM_LAMMPS_Parse1MAtoms)->Unit(benchmark::kMillisecond);

void BM_Columnar_ReadBytes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qortext::ReadFileBytes(ColumnarFile()));
  SetBytes(state, ColumnarFile());
}
BENCHMARK(BM_Columnar_ReadBytes)->Unit(benchmark::kMillisecond);

void BM_Columnar_Parse1MRows(benchmark::State& state) {
  for (auto _ : state) {
    TColumnarData d;
    d.LoadFromFile(ColumnarFile());
    // The count must equal the 1,000,000 rows written, or the run is marked failed.
    if (d.RowCount() != 1'000'000) state.SkipWithError("wrong row count");
  }
  SetBytes(state, ColumnarFile());
}
BENCHMARK(BM_Columnar_Parse1MRows)->Unit(benchmark::kMillisecond);

void BM_LAMMPS_DrawScatter100kAtoms(benchmark::State& state) {
  // The data is made and parsed once, outside the timed loop: 100,000 atoms in a cube of side 100.
  TLAMMPSDumpFile f;
  TLAMMPSDataContent c;
  c.AtomTypeCount = 3;
  c.Box = {0, 100, 0, 100, 0, 100};
  c.Atoms = MakeLatticeAtoms(100'000, 3, c.Box);
  f.ParseText(LAMMPSDataText(c));
  QorChart chart;
  chart.resize(800, 600);
  for (auto _ : state) {
    // Each iteration rebuilds the scatter on the same chart and renders it to an 800 × 600 image,
    // and both steps are timed.
    BuildLAMMPSScatter(&chart, f, TSlab::For(f.Box(), false, 10));
    benchmark::DoNotOptimize(chart.renderImage(800, 600));
  }
}
BENCHMARK(BM_LAMMPS_DrawScatter100kAtoms)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen is set only when no platform is chosen, so a value given in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Write the files before any timing starts.
  DataFile();
  ColumnarFile();
  const int code = qorbench::RunBenchmarks();
  // Removes the data files and their folder after every benchmark has run.
  std::filesystem::remove_all(Folder());
  return code;
}
