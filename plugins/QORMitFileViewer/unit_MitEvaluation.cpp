/*
 * Rebuilds model load-depth curves from each record's evaluated parameters, averages them over a
 * shared depth grid, summarises the evaluations and formats a tab-separated export. Loading
 * follows F = Fmax·(h/hmax)²; unloading follows F = Fmax·((h−hf)/(hmax−hf))^m. CalcAverage and
 * SeriesToText sample both on the same 200-point grid from 0 to the smallest hmax of the
 * selection. TMitSelection maps list positions to records for all of them.
 */
#include "unit_MitEvaluation.h"

#include "ViewerText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

std::string FormatFixed(double value, int decimals, std::string_view decimalPoint) {
  char buf[400];
  // to_chars formats without consulting the locale. A result that does not fit in 400 characters
  // yields "0".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "0";
  return qortext::WithDecimalPoint(std::string(buf, res.ptr), decimalPoint);
}

// The mean is found first, then the squared deviations are divided by n−1. For example, {1, 3}
// gives mean 2, squares 2 and StdDev √2 ≈ 1.414. An empty input gives zeros.
TMitStats MeanAndStdDev(const std::vector<double>& values) {
  TMitStats stats;
  if (values.empty()) return stats;
  double sum = 0;
  for (double v : values) sum += v;
  stats.Mean = sum / double(values.size());
  if (values.size() < 2) return stats;
  double squares = 0;
  for (double v : values) squares += (v - stats.Mean) * (v - stats.Mean);
  stats.StdDev = std::sqrt(squares / double(values.size() - 1));
  return stats;
}

TMitSummary Summarize(const TMitSelection& selection) {
  std::vector<double> h, er, hc, fmax, hmax;
  for (size_t k = 0; k < selection.size(); ++k) {
    const TMitRecord& r = selection[k];
    h.push_back(r.H_GPa);
    er.push_back(r.Er_GPa);
    hc.push_back(r.HcNm);
    fmax.push_back(r.FmaxMN);
    hmax.push_back(r.HmaxNm);
  }
  return {MeanAndStdDev(h), MeanAndStdDev(er), MeanAndStdDev(hc), MeanAndStdDev(fmax), MeanAndStdDev(hmax)};
}

// Only the phase column is used, to count points. Phase < 0.5 counts as loading and [0.5, 1.5) as
// unloading; hold rows (phase 2) are ignored. A phase with fewer than two rows gives an empty
// curve.
TMitCurves GenerateCurve(const TMitRecord& record) {
  int loading = 0, unloading = 0;
  for (const TMitDataRow& row : record.DataPoints) {
    const double phase = row[11];
    if (phase < 0.5)
      ++loading;
    else if (phase >= 0.5 && phase < 1.5)
      ++unloading;
  }
  TMitCurves curves;
  if (loading > 1) {
    for (int i = 0; i < loading; ++i) {
      const double a = double(i) / (loading - 1);
      curves.Loading.X.push_back(record.HmaxNm * std::sqrt(a));
      curves.Loading.Y.push_back(a * record.FmaxMN);
    }
  }
  if (unloading > 1) {
    for (int i = 0; i < unloading; ++i) {
      const double a = double(i) / (unloading - 1);
      curves.Unloading.X.push_back(record.HfNm + (record.HmaxNm - record.HfNm) * std::pow(1 - a, 1 / record.MExp));
      curves.Unloading.Y.push_back((1 - a) * record.FmaxMN);
    }
  }
  return curves;
}

namespace {

double SmallestHmax(const TMitSelection& selection) {
  double hmin = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < selection.size(); ++k) hmin = std::min(hmin, selection[k].HmaxNm);
  // An empty selection gives 0, not infinity.
  return selection.size() ? hmin : 0;
}

// i = 0..199 spans 0 to hmin inclusive; hmin = 500 gives a step of 500/199 ≈ 2.513 nm.
double GridDepth(double hmin, int i) { return i * hmin / (kMitAverageGridPoints - 1); }

bool LoadingDefined(const TMitRecord& r) { return r.HmaxNm > 0; }
double LoadingForce(const TMitRecord& r, double h) { return (h / r.HmaxNm) * (h / r.HmaxNm) * r.FmaxMN; }

// Unloading is defined only at or above hf, and only when hmax exceeds hf.
bool UnloadingDefined(const TMitRecord& r, double h) { return h >= r.HfNm && r.HmaxNm - r.HfNm > 0; }
double UnloadingForce(const TMitRecord& r, double h) { return std::pow((h - r.HfNm) / (r.HmaxNm - r.HfNm), r.MExp) * r.FmaxMN; }

}  // namespace

// At each grid depth, only records defined there are averaged. Unloading points therefore begin at
// the first depth ≥ the smallest hf, and the two curves can differ in length.
TMitCurves CalcAverage(const TMitSelection& selection) {
  TMitCurves average;
  const double hmin = SmallestHmax(selection);
  // The negated test also rejects a NaN hmin.
  if (selection.size() == 0 || !(hmin > 0)) return average;
  for (int i = 0; i < kMitAverageGridPoints; ++i) {
    const double h = GridDepth(hmin, i);
    double loadSum = 0, unloadSum = 0;
    int loadCount = 0, unloadCount = 0;
    for (size_t k = 0; k < selection.size(); ++k) {
      const TMitRecord& r = selection[k];
      if (LoadingDefined(r)) {
        loadSum += LoadingForce(r, h);
        ++loadCount;
      }
      if (UnloadingDefined(r, h)) {
        unloadSum += UnloadingForce(r, h);
        ++unloadCount;
      }
    }
    if (loadCount > 0) {
      average.Loading.X.push_back(h);
      average.Loading.Y.push_back(loadSum / loadCount);
    }
    if (unloadCount > 0) {
      average.Unloading.X.push_back(h);
      average.Unloading.Y.push_back(unloadSum / unloadCount);
    }
  }
  return average;
}

std::vector<std::string> SeriesToText(const std::string& fileName, const TMitSelection& selection, bool average,
                                      std::string_view decimalPoint) {
  const auto fixed = [decimalPoint](double v, int decimals) { return FormatFixed(v, decimals, decimalPoint); };
  std::vector<std::string> lines;
  const size_t n = selection.size();
  if (n == 0) return lines;
  lines.push_back("# MIT Nanoindentation Export");
  lines.push_back("# File: " + fileName);
  lines.push_back("# Indents: " + std::to_string(n));
  lines.push_back("#");
  lines.push_back("# Indent\tFmax (mN)\thmax (nm)\thc (nm)\tH (GPa)\tEr (GPa)\tS (mN/nm)\tm");
  for (size_t k = 0; k < n; ++k) {
    const TMitRecord& r = selection[k];
    // The number shown is the record index plus one, not the list position.
    lines.push_back("# " + std::to_string(selection.Checked[k] + 1) + "\t" + fixed(r.FmaxMN, 3) + "\t" + fixed(r.HmaxNm, 1) +
                    "\t" + fixed(r.HcNm, 1) + "\t" + fixed(r.H_GPa, 1) + "\t" + fixed(r.Er_GPa, 1) + "\t" + fixed(r.S_mNnm, 4) +
                    "\t" + fixed(r.MExp, 3));
  }
  if (average) {
    const TMitSummary s = Summarize(selection);
    lines.push_back("# Avg\t" + fixed(s.Fmax.Mean, 3) + "\t" + fixed(s.Hmax.Mean, 1) + "\t" + fixed(s.Hc.Mean, 1) + "\t" +
                    fixed(s.H.Mean, 1) + "\t" + fixed(s.Er.Mean, 1));
  }
  lines.push_back("#");
  lines.push_back("");

  // When hmin is 0 the column header is left out. The grid rows are still written, all at depth 0.
  const double hmin = SmallestHmax(selection);
  if (hmin > 0) {
    std::string header = "Pd (nm)";
    for (size_t k = 0; k < n; ++k) header += "\tFn_" + std::to_string(selection.Checked[k] + 1) + " (mN)";
    if (average) header += "\tFn_avg (mN)";
    lines.push_back(header);
  }

  lines.push_back("# Loading");
  for (int i = 0; i < kMitAverageGridPoints; ++i) {
    const double h = GridDepth(hmin, i);
    std::string line = fixed(h, 2);
    double sum = 0;
    for (size_t k = 0; k < n; ++k) {
      const TMitRecord& r = selection[k];
      const double force = LoadingDefined(r) ? LoadingForce(r, h) : 0;
      sum += force;
      line += "\t" + fixed(force, 4);
    }
    // Divides by all n selected records, with undefined ones counted as force 0.
    if (average) line += "\t" + fixed(sum / double(n), 4);
    lines.push_back(line);
  }

  lines.push_back("# Unloading");
  for (int i = 0; i < kMitAverageGridPoints; ++i) {
    const double h = GridDepth(hmin, i);
    std::string line = fixed(h, 2);
    double sum = 0;
    int defined = 0;
    for (size_t k = 0; k < n; ++k) {
      const TMitRecord& r = selection[k];
      double force = 0;
      if (UnloadingDefined(r, h)) {
        force = UnloadingForce(r, h);
        sum += force;
        ++defined;
      }
      line += "\t" + fixed(force, 4);
    }
    // Averages only the records defined at this depth, and writes 0 when none are.
    if (average) line += "\t" + (defined > 0 ? fixed(sum / defined, 4) : fixed(0, 4));
    lines.push_back(line);
  }
  return lines;
}
