/*
 * Tests the MIT nanoindentation evaluation helpers on hand-made records. They cover mean and
 * sample standard deviation, the model loading and unloading curves built from a record's phase
 * column, averaging of the checked records on a shared depth grid, tab-separated export, and
 * fixed-point formatting that ignores the locale. Evaluated builds a record with only Fmax, hmax,
 * hf and the exponent set, which is all these helpers need here.
 */
#include "unit_MitEvaluation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TMitRecord Evaluated(double fmaxMN, double hmax, double hf, double m) {
  TMitRecord r;
  r.FmaxMN = fmaxMN;
  r.HmaxNm = hmax;
  r.HfNm = hf;
  r.MExp = m;
  return r;
}

// PrintTo gives each parameter its name in test output.
struct StatsCase {
  const char* Name;
  std::vector<double> Values;
  double Mean, StdDev;
  friend void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.Name; }
};

class StatsTable : public ::testing::TestWithParam<StatsCase> {};

TEST_P(StatsTable, MeanAndSampleStandardDeviation) {
  const TMitStats s = MeanAndStdDev(GetParam().Values);
  EXPECT_DOUBLE_EQ(s.Mean, GetParam().Mean);
  // A variance below zero would turn the square root into NaN, so NaN is checked before the value.
  EXPECT_FALSE(std::isnan(s.StdDev));
  EXPECT_NEAR(s.StdDev, GetParam().StdDev, 1e-12);
}

// "Two" works as follows: the mean of 1 and 3 is 2, the sample variance is (1 + 1)/(2 - 1) = 2,
// and the deviation is sqrt 2. One value or no values give a deviation of 0.
INSTANTIATE_TEST_SUITE_P(MitEvaluation, StatsTable,
                         ::testing::Values(StatsCase{"Empty", {}, 0, 0}, StatsCase{"One", {4.2}, 4.2, 0},
                                           StatsCase{"Two", {1, 3}, 2, std::sqrt(2.0)},
                                           // Equal values: the one-pass formula can go below zero here.
                                           StatsCase{"EqualValues", {0.1 + 0.2, 0.1 + 0.2, 0.1 + 0.2}, 0.1 + 0.2, 0},
                                           StatsCase{"LargeEqualValues", {1e9 + 0.1, 1e9 + 0.1, 1e9 + 0.1}, 1e9 + 0.1, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MitEvaluation, ModelCurvesFollowThePhasesAndTheEvaluation) {
  TMitRecord r = Evaluated(10, 500, 300, 2);
  // 3 loading, 1 hold, 2 unloading points.
  for (float phase : {0.0f, 0.2f, 0.49f, 2.0f, 0.5f, 1.49f}) {
    TMitDataRow row{};
    row[11] = phase;
    r.DataPoints.push_back(row);
  }
  const TMitCurves curves = GenerateCurve(r);
  ASSERT_EQ(curves.Loading.X.size(), 3u);
  // The loading model is F = Fmax (h/hmax)^m. With m = 2, the middle of three points sits at half
  // the force, 5 mN, so h = 500 x sqrt(0.5).
  EXPECT_DOUBLE_EQ(curves.Loading.X[1], 500 * std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(curves.Loading.Y[1], 5);
  EXPECT_DOUBLE_EQ(curves.Loading.X[2], 500);
  ASSERT_EQ(curves.Unloading.X.size(), 2u);
  // Unloading runs from (hmax, Fmax) = (500, 10) down to (hf, 0) = (300, 0).
  EXPECT_DOUBLE_EQ(curves.Unloading.X[0], 500);
  EXPECT_DOUBLE_EQ(curves.Unloading.Y[0], 10);
  EXPECT_DOUBLE_EQ(curves.Unloading.X[1], 300);
  EXPECT_DOUBLE_EQ(curves.Unloading.Y[1], 0);
}

TEST(MitEvaluation, AverageGridEndsAtTheSmallestMaximumDepth) {
  const std::vector<TMitRecord> records{Evaluated(10, 400, 200, 1), Evaluated(20, 800, 600, 1), Evaluated(99, 100, 50, 1)};
  TMitSelection selection{&records, {0, 1}};  // the third is not checked
  const TMitCurves avg = CalcAverage(selection);
  // The grid has 200 points and ends at 400, the smaller hmax of the two checked records; the
  // unchecked record's 100 plays no part.
  ASSERT_EQ(avg.Loading.X.size(), 200u);
  EXPECT_DOUBLE_EQ(avg.Loading.X.back(), 400);
  // At 400 nm: 10 mN from the first, (400/800)² x 20 = 5 mN from the second.
  EXPECT_DOUBLE_EQ(avg.Loading.Y.back(), 7.5);
  // Unloading is defined only from 200 nm on (first record) and never for the
  // second below 600 nm, so the last point averages the first record alone.
  ASSERT_FALSE(avg.Unloading.X.empty());
  EXPECT_GE(avg.Unloading.X.front(), 200);
  EXPECT_DOUBLE_EQ(avg.Unloading.Y.back(), 10);

  selection.Checked.clear();
  // With no records checked, the average curves are empty.
  EXPECT_TRUE(CalcAverage(selection).Loading.X.empty());
}

TEST(MitEvaluation, ExportListsIndentsCurvesAndTheAverage) {
  const std::vector<TMitRecord> records{Evaluated(10, 400, 200, 1), Evaluated(20, 800, 600, 1.5)};
  const TMitSelection selection{&records, {0, 1}};
  const auto lines = SeriesToText("sample.mit", selection, true);
  // The export has 413 lines: five lines before the indent rows, one row per indent, the average
  // row, a closing "#" and a blank line, the column heading, then two 200-line blocks, each after
  // its own label line.
  ASSERT_EQ(lines.size(), 4u + 1 + 2 + 1 + 2 + 1 + 1 + 200 + 1 + 200);
  EXPECT_EQ(lines[0], "# MIT Nanoindentation Export");
  EXPECT_EQ(lines[1], "# File: sample.mit");
  EXPECT_EQ(lines[2], "# Indents: 2");
  EXPECT_EQ(lines[5], "# 1\t10.000\t400.0\t0.0\t0.0\t0.0\t0.0000\t1.000");
  EXPECT_EQ(lines[7], "# Avg\t15.000\t600.0\t0.0\t0.0\t0.0");
  EXPECT_EQ(lines[8], "#");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "Pd (nm)\tFn_1 (mN)\tFn_2 (mN)\tFn_avg (mN)");
  EXPECT_EQ(lines[11], "# Loading");
  EXPECT_EQ(lines[12], "0.00\t0.0000\t0.0000\t0.0000");
  // At 400 nm the rows show 10, 5 and their mean 7.5, matching the average test.
  EXPECT_EQ(lines[211], "400.00\t10.0000\t5.0000\t7.5000");
  EXPECT_EQ(lines[212], "# Unloading");
  // No record is defined on the unloading branch at 0 nm.
  EXPECT_EQ(lines[213], "0.00\t0.0000\t0.0000\t0.0000");
  // The second record is undefined here on the unloading branch, so it prints 0.0000 and the
  // average is the first record's 10.
  EXPECT_EQ(lines[412], "400.00\t10.0000\t0.0000\t10.0000");

  const auto plain = SeriesToText("sample.mit", selection, false);
  // Without the average, the Avg row and the Fn_avg column are left out, which makes one line
  // fewer.
  EXPECT_EQ(plain.size(), lines.size() - 1);
  EXPECT_EQ(plain[9], "Pd (nm)\tFn_1 (mN)\tFn_2 (mN)");

  // With no records checked, there are no lines at all, not even the comment lines at the top.
  EXPECT_TRUE(SeriesToText("sample.mit", TMitSelection{&records, {}}, true).empty());
}

TEST(MitEvaluation, FixedTextIgnoresTheLocale) {
  EXPECT_EQ(FormatFixed(1234.5678, 2), "1234.57");
  // Rounding to four decimals keeps the sign, giving "-0.0000".
  EXPECT_EQ(FormatFixed(-0.00004, 4), "-0.0000");
  EXPECT_EQ(FormatFixed(7, 3), "7.000");
  EXPECT_EQ(FormatFixed(1234.5678, 2, ","), "1234,57") << "texts for people pass the user's separator";
}

}  // namespace
