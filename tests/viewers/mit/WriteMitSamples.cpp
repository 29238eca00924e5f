// Writes the demo samples and the fuzzer's seed files:
//   mit_write_samples <demo folder> <corpus folder>
#include "MitFileWriter.h"

#include <cmath>
#include <filesystem>
#include <iostream>

namespace {

// Force grows with scale while every depth grows with its square root. Scale 1.05 gives 10.5 mN
// and hmax 520·√1.05 ≈ 532.8 nm. Every indent gets the same Area table.
TMitSyntheticIndent Indent(int n, double scale) {
  TMitSyntheticIndent indent;
  indent.Description = "Fused silica, indent " + std::to_string(n);
  indent.FmaxN = 0.01 * scale;
  indent.HmaxM = 520e-9 * std::sqrt(scale);
  indent.HcM = 415e-9 * std::sqrt(scale);
  indent.HrM = 330e-9 * std::sqrt(scale);
  indent.HfM = 310e-9 * std::sqrt(scale);
  indent.M = 1.35 + 0.02 * n;
  indent.Area = {{50e-9f, 0.07e-12f}, {200e-9f, 1.0e-12f}, {400e-9f, 3.95e-12f}, {800e-9f, 15.8e-12f}};
  return indent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mit_write_samples <demo folder> <corpus folder>\n";
    // Exit code 2 for a wrong argument count, before any folder is created.
    return 2;
  }
  const std::filesystem::path demo = argv[1], corpus = argv[2];
  std::filesystem::create_directories(demo);
  std::filesystem::create_directories(corpus);

  TMitSyntheticFile series;
  series.Header = "UNHT Indentation Data - Fused Silica";
  // i % 3 repeats the scales 1.0, 1.05, 1.10, 1.0, 1.05.
  for (int i = 0; i < 5; ++i) series.Indents.push_back(Indent(i + 1, 1.0 + 0.05 * (i % 3)));
  WriteMitFileTo(series, (demo / "FusedSilica_5x10mN.mit").string());

  TMitSyntheticFile ramp;
  ramp.Header = "UNHT Indentation Data - Load Series";
  // Scales 0.5 to 2.0 give forces of 5, 10, 15 and 20 mN.
  for (int i = 0; i < 4; ++i) ramp.Indents.push_back(Indent(i + 1, 0.5 * (i + 1)));
  WriteMitFileTo(ramp, (demo / "FusedSilica_LoadSeries.mit").string());

  // Small seeds: one per branch of the reader.
  TMitSyntheticIndent small = Indent(1, 1);
  small.LoadingPoints = 251;
  small.HoldPoints = 0;
  small.UnloadingPoints = 251;
  TMitSyntheticFile v1;
  v1.Indents = {small};
  WriteMitFileTo(v1, (corpus / "version1.mit").string());
  // Copies of the small file that each differ in one way: the version number, or the missing
  // indenter and evaluation blocks.
  TMitSyntheticFile v0 = v1;
  v0.Version = 0;
  WriteMitFileTo(v0, (corpus / "version0.mit").string());
  TMitSyntheticFile bare = v1;
  bare.Indents[0].WithIndenter = false;
  bare.Indents[0].WithEvaluation = false;
  WriteMitFileTo(bare, (corpus / "bare.mit").string());
  return 0;
}
