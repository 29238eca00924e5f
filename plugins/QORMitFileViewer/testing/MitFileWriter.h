#pragma once
// Writes synthetic ".mit" files in the layout the reader expects, for tests,
// benchmarks and the demo samples.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TMitSyntheticIndent {
  std::string Description = "Indent";
  bool WithIndenter = true;
  std::string IndenterType = "TIndentorBerkovich";
  std::string Material = "Fused Silica";
  float Beta = 1.034f;
  std::vector<std::pair<float, float>> Area;  // contact depth (m), projected area (m²)
  // Measured points: loading (phase 0), hold (phase 2), unloading (phase 1).
  int LoadingPoints = 400;
  int HoldPoints = 200;
  int UnloadingPoints = 400;
  double TemperatureC = 23.5;
  double FirstTimeS = 0.1;  // the reader wants (0.01, 1) for the first row
  double TimeStepS = 0.1;
  // The instrument's evaluation written after the points.
  bool WithEvaluation = true;
  double FmaxN = 0.01;
  double HmaxM = 500e-9;
  double HcM = 400e-9;
  double HrM = 320e-9;
  double HfM = 300e-9;
  double Epsilon = 0.75;
  double M = 1.4;
  // Bytes after the evaluation block (another instrument section).
  int TrailingBytes = 32;
};

struct TMitSyntheticFile {
  std::string Header = "UNHT Indentation Data File";
  std::uint8_t Version = 1;
  std::vector<TMitSyntheticIndent> Indents;
};

std::vector<std::uint8_t> WriteMitFile(const TMitSyntheticFile& file);
void WriteMitFileTo(const TMitSyntheticFile& file, const std::string& path);
