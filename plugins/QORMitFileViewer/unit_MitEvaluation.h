#pragma once
// Model load-depth curves rebuilt from each indent's evaluation, their
// average over a common depth grid, and the text export. Plain C++.

#include "unit_MitFileParser.h"

#include <string>
#include <string_view>
#include <vector>

struct TMitCurve {
  std::vector<double> X;  // depth, nm
  std::vector<double> Y;  // force, mN
};

struct TMitCurves {
  TMitCurve Loading;
  TMitCurve Unloading;
};

// The indents a view shows, in list order: indices into the file's records.
struct TMitSelection {
  const std::vector<TMitRecord>* Records = nullptr;
  std::vector<int> Checked;
  const TMitRecord& operator[](size_t k) const { return (*Records)[size_t(Checked[k])]; }
  size_t size() const { return Checked.size(); }
};

constexpr int kMitAverageGridPoints = 200;

// Loading and unloading model curves with as many points as the record has
// loading and unloading points.
TMitCurves GenerateCurve(const TMitRecord& record);

// Averaged curves over the selection; empty when nothing is selected or the
// smallest hmax is not positive.
TMitCurves CalcAverage(const TMitSelection& selection);

// The export lines; none when nothing is selected. A text for people: the
// numbers carry the given decimal separator (the user's).
std::vector<std::string> SeriesToText(const std::string& fileName, const TMitSelection& selection, bool average,
                                      std::string_view decimalPoint = ".");

struct TMitStats {
  double Mean = 0;
  double StdDev = 0;  // sample standard deviation, 0 for fewer than two values
};

// Two-pass mean and sample standard deviation: never negative under the root.
TMitStats MeanAndStdDev(const std::vector<double>& values);

// Statistics of the selected indents' evaluations.
struct TMitSummary {
  TMitStats H, Er, Hc, Fmax, Hmax;
};
TMitSummary Summarize(const TMitSelection& selection);

// "%.<decimals>f" with the given decimal separator, independent of the
// process locale.
std::string FormatFixed(double value, int decimals, std::string_view decimalPoint = ".");
