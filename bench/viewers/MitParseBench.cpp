// Reading and evaluating a 50-indent file of 10,000 points per indent, beside
// the time to read the same bytes from disk.
#include "MitFileWriter.h"
#include "unit_MitEvaluation.h"
#include "unit_MitFileParser.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Written once per run into the temporary folder and removed at exit.
struct SampleFileHolder {
  std::string Path;
  // As a function-local static, the holder is destroyed at program exit, and that removes the
  // written file.
  ~SampleFileHolder() { std::filesystem::remove(Path); }
};

const std::string& SampleFile() {
  // 50 indents of 4,000 + 2,000 + 4,000 = 10,000 points each, 500,000 in all, written once on the
  // first call.
  static const SampleFileHolder holder{[] {
    TMitSyntheticFile file;
    for (int i = 0; i < 50; ++i) {
      TMitSyntheticIndent indent;
      indent.Description = "Indent " + std::to_string(i + 1);
      indent.LoadingPoints = 4000;
      indent.HoldPoints = 2000;
      indent.UnloadingPoints = 4000;
      file.Indents.push_back(indent);
    }
    // The process id in the name keeps simultaneous runs from overwriting each other's file.
    const auto p = std::filesystem::temp_directory_path() / ("bench_mit_" + std::to_string(getpid()) + ".mit");
    WriteMitFileTo(file, p.string());
    return p.string();
  }()};
  return holder.Path;
}

void ReadBytes(benchmark::State& state) {
  const auto size = std::int64_t(std::filesystem::file_size(SampleFile()));
  for (auto _ : state) {
    // Opening the stream and allocating the buffer both happen inside the loop, so both count in
    // each timing.
    std::ifstream stream(SampleFile(), std::ios::binary);
    std::vector<char> bytes(static_cast<size_t>(size));
    stream.read(bytes.data(), size);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Total bytes are iterations × file size, so the throughput compares directly with
  // ParseAndEvaluate.
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(ReadBytes)->Unit(benchmark::kMillisecond);

void ParseAndEvaluate(benchmark::State& state) {
  const auto size = std::int64_t(std::filesystem::file_size(SampleFile()));
  for (auto _ : state) {
    TMitFile file;
    file.ParseFromFile(SampleFile());
    // Reading the last record's value keeps the parse and evaluation from being optimised away.
    benchmark::DoNotOptimize(file.Records().back().H_GPa);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(ParseAndEvaluate)->Unit(benchmark::kMillisecond);

void ParseEvaluateAverageExport(benchmark::State& state) {
  for (auto _ : state) {
    TMitFile file;
    file.ParseFromFile(SampleFile());
    TMitSelection selection{&file.Records(), {}};
    // Checks every record, indices 0 to RecordCount() − 1, before the export.
    for (int i = 0; i < file.RecordCount(); ++i) selection.Checked.push_back(i);
    const auto lines = SeriesToText("bench.mit", selection, true);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(ParseEvaluateAverageExport)->Unit(benchmark::kMillisecond);

}  // namespace
