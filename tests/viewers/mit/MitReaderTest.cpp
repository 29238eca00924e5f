/*
 * Tests TMitFile against synthetic files made by WriteMitFile. OneIndent gives a one-indent file
 * with the writer's defaults, optionally changed by a callback, and Parse turns bytes or a
 * synthetic file into a parsed TMitFile. The checks cover the fields that are read, the
 * Oliver-Pharr evaluation recomputed by OliverPharr, area-function interpolation, fallbacks for
 * missing or implausible indenter and evaluation data, the limits for accepting a point block,
 * version 0 files, a second record, and the exact error messages for damaged bytes.
 */
#include "MitFileWriter.h"
#include "unit_MitFileParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

TMitFile Parse(const std::vector<std::uint8_t>& bytes) {
  TMitFile file;
  file.ParseFromBuffer(bytes.data(), bytes.size());
  return file;
}

TMitFile Parse(const TMitSyntheticFile& synthetic) { return Parse(WriteMitFile(synthetic)); }

// An empty callback leaves the default indent as the writer makes it.
TMitSyntheticFile OneIndent(const std::function<void(TMitSyntheticIndent&)>& change = {}) {
  TMitSyntheticFile file;
  file.Indents.emplace_back();
  if (change) change(file.Indents.back());
  return file;
}

// Oliver-Pharr from its definitions, for the writer's default indent
// (Fmax 10 mN, hmax 500 nm, hc 400 nm, hf 300 nm, m 1.4, beta 1.034).
struct Expected {
  double S, A, H, Er;
};

// S = Fmax m / (hmax - hf), so the defaults give 10 x 1.4 / 200 = 0.07 mN/nm. H = F/A and Er =
// sqrt(pi)/(2 beta) x S/sqrt(A), and both are multiplied by 1e6 to turn mN/nm² into GPa.
Expected OliverPharr(double fmaxMN, double hmax, double hf, double m, double beta, double area) {
  const double s = fmaxMN * m / (hmax - hf);
  const double pi = std::acos(-1.0);
  return {s, area, fmaxMN / area * 1e6, std::sqrt(pi) / (2 * beta) * s / std::sqrt(area) * 1e6};
}

// Each value must match within a relative tolerance of 1e-5.
void ExpectEvaluation(const TMitRecord& r, const Expected& e) {
  EXPECT_NEAR(r.S_mNnm, e.S, e.S * 1e-5);
  EXPECT_NEAR(r.A_nm2, e.A, e.A * 1e-5);
  EXPECT_NEAR(r.H_GPa, e.H, e.H * 1e-5);
  EXPECT_NEAR(r.Er_GPa, e.Er, e.Er * 1e-5);
}

TEST(MitReader, EvaluatesTheInstrumentsDepthsWithTheIdealArea) {
  const TMitFile file = Parse(OneIndent([](auto& i) { i.Description = "Indent on silica"; }));
  ASSERT_EQ(file.RecordCount(), 1);
  EXPECT_EQ(file.Version(), 1);
  const TMitRecord r = file.GetRecord(0);
  EXPECT_EQ(r.Description, "Indent on silica");
  EXPECT_EQ(r.IndenterType, "TIndentorBerkovich");
  EXPECT_EQ(r.Material, "Fused Silica");
  EXPECT_EQ(r.DataPointCount, 1000);
  EXPECT_FALSE(r.EstimatedDepth);
  EXPECT_NEAR(r.FmaxMN, 10, 1e-6);
  EXPECT_NEAR(r.HmaxNm, 500, 1e-3);
  EXPECT_NEAR(r.HcNm, 400, 1e-3);
  EXPECT_NEAR(r.HfNm, 300, 1e-3);
  EXPECT_NEAR(r.HrNm, 320, 1e-3);
  EXPECT_NEAR(r.MExp, 1.4, 1e-6);
  EXPECT_NEAR(r.Beta, 1.034, 1e-6);
  // With no area table, the ideal area 24.5 hc² with hc = 400 nm is used.
  ExpectEvaluation(r, OliverPharr(10, 500, 300, 1.4, 1.034, 24.5 * 400 * 400));
  // Column accessors read the measured rows.
  EXPECT_DOUBLE_EQ(r.Phase(0), 0);
  EXPECT_DOUBLE_EQ(r.Phase(999), 1);
  EXPECT_NEAR(r.Temperature(10), 23.5, 1e-6);
  EXPECT_NEAR(r.Time(0), 0.1, 1e-7);
}

TEST(MitReader, InterpolatesTheInstrumentsAreaFunction) {
  const TMitFile file = Parse(OneIndent([](auto& i) {
    // The table is written in metres and square metres and read as nm and nm², so 2.0e-12 becomes
    // 2.0e6 nm².
    i.Area = {{100e-9f, 0.5e-12f}, {300e-9f, 2.0e-12f}, {500e-9f, 6.0e-12f}};
  }));
  const TMitRecord r = file.GetRecord(0);
  ASSERT_EQ(r.AreaHc.size(), 3u);
  // hc 400 nm lies half-way between 2.0e6 and 6.0e6 nm².
  ExpectEvaluation(r, OliverPharr(10, 500, 300, 1.4, 1.034, 4.0e6));
}

struct AreaCase {
  const char* Name;
  std::vector<double> Hc, Ap;
  double H, Expected;
  friend void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.Name; }
};

class AreaTable : public ::testing::TestWithParam<AreaCase> {};

TEST_P(AreaTable, CalcArea) {
  TMitRecord r;
  r.AreaHc = GetParam().Hc;
  r.AreaAp = GetParam().Ap;
  EXPECT_DOUBLE_EQ(r.CalcArea(GetParam().H), GetParam().Expected);
}

// Below the first entry, the first area is used (depth 5 gives 100). Beyond the last entry, the
// ideal 24.5 h² is used. In between the area is linear: 30 lies half-way from 20 to 40, so 400 +
// (1600 - 400)/2 = 1000. A repeated depth takes the left value. An empty table or a one-entry
// table falls back to the ideal area, and a depth of 0 or less gives 0.
INSTANTIATE_TEST_SUITE_P(MitReader, AreaTable,
                         ::testing::Values(AreaCase{"NoTable", {}, {}, 100, 24.5 * 100 * 100},
                                           AreaCase{"OneEntryIsIgnored", {50}, {999}, 100, 24.5 * 100 * 100},
                                           AreaCase{"NonPositiveDepth", {10, 20}, {1, 2}, 0, 0},
                                           AreaCase{"BelowFirstEntry", {10, 20}, {100, 400}, 5, 100},
                                           AreaCase{"BeyondLastEntryUsesIdeal", {10, 20}, {100, 400}, 30, 24.5 * 900},
                                           AreaCase{"Interpolated", {10, 20, 40}, {100, 400, 1600}, 30, 1000},
                                           AreaCase{"FlatStepTakesLeftValue", {10, 20, 20, 40}, {100, 400, 500, 1600}, 20, 400}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MitReader, RecordWithoutIndenterBlockUsesDefaults) {
  const TMitRecord r = Parse(OneIndent([](auto& i) { i.WithIndenter = false; })).GetRecord(0);
  EXPECT_EQ(r.IndenterType, "");
  EXPECT_EQ(r.Material, "");
  EXPECT_DOUBLE_EQ(r.Beta, 1.034);
  EXPECT_DOUBLE_EQ(r.A_nm2, 24.5 * r.HcNm * r.HcNm);
}

TEST(MitReader, ImplausibleIndenterValuesKeepTheIdealArea) {
  const TMitRecord r = Parse(OneIndent([](auto& i) {
                         i.Beta = 2.5f;  // outside (0.5, 2)
                         i.Area = {{100e-9f, 0.5e-12f}, {500e-9f, 6.0e-12f}};
                       })).GetRecord(0);
  EXPECT_DOUBLE_EQ(r.Beta, 1.034);
  // Although only beta is out of range, the area table is dropped too, so the whole indenter block
  // is ignored.
  EXPECT_TRUE(r.AreaHc.empty());
}

// Point-block acceptance at its limits: (count, first time, accepted).
struct BlockCase {
  const char* Name;
  int Points;
  double FirstTime;
  bool Accepted;
  friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.Name; }
};

class PointBlockTable : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PointBlockTable, AcceptsOnlyPlausibleBlocks) {
  const BlockCase& c = GetParam();
  const TMitRecord r = Parse(OneIndent([&](auto& i) {
                         // The points are split between loading and unloading with no hold, and an
                         // odd count puts the extra point in unloading.
                         i.LoadingPoints = c.Points / 2;
                         i.HoldPoints = 0;
                         i.UnloadingPoints = c.Points - c.Points / 2;
                         i.FirstTimeS = c.FirstTime;
                       })).GetRecord(0);
  if (c.Accepted) {
    EXPECT_EQ(r.DataPointCount, c.Points);
    EXPECT_FALSE(r.EstimatedDepth);
  } else if (c.Points >= 50000) {
    // Refused as a count; the scan may still find a chance match further
    // inside the rows, but never this block.
    EXPECT_NE(r.DataPointCount, c.Points);
  } else {
    // No points: the evaluation block is not read either.
    EXPECT_EQ(r.DataPointCount, 0);
    EXPECT_TRUE(r.DataPoints.empty());
    EXPECT_DOUBLE_EQ(r.FmaxMN, 0.5);
    EXPECT_DOUBLE_EQ(r.HmaxNm, 34);
    EXPECT_DOUBLE_EQ(r.HcNm, 0);
    EXPECT_DOUBLE_EQ(r.H_GPa, 0);
    EXPECT_DOUBLE_EQ(r.Er_GPa, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(MitReader, PointBlockTable,
                         ::testing::Values(BlockCase{"Count500", 500, 0.1, false}, BlockCase{"Count501", 501, 0.1, true},
                                           BlockCase{"Count49999", 49999, 0.1, true}, BlockCase{"Count50000", 50000, 0.1, false},
                                           BlockCase{"TimeExactly001", 1000, 0.01, false},
                                           BlockCase{"TimeJustAbove001", 1000, 0.0101, true},
                                           BlockCase{"TimeOne", 1000, 1.0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MitReader, ContactDepthAboveMaximumDepthFallsBackToTheEstimate) {
  // hc = 600 nm is larger than the default hmax of 500 nm, so the evaluated depths are not used.
  const TMitRecord r = Parse(OneIndent([](auto& i) { i.HcM = 600e-9; })).GetRecord(0);
  EXPECT_TRUE(r.EstimatedDepth);
  const double force = 10;  // mN, from the double at P + 28
  // The estimate uses hc = force x 60 / 1.1, which is about 545.45 nm for 10 mN, then hmax = 1.1
  // hc, hf = 0.7 hmax and m = 1.5.
  EXPECT_NEAR(r.HcNm, force * 60 / 1.1, 1e-6);
  EXPECT_NEAR(r.HmaxNm, 1.1 * r.HcNm, 1e-6);
  EXPECT_NEAR(r.HfNm, 0.7 * r.HmaxNm, 1e-6);
  EXPECT_DOUBLE_EQ(r.MExp, 1.5);
}

TEST(MitReader, MissingEvaluationEstimatesFromTheSetPoint) {
  const TMitRecord r = Parse(OneIndent([](auto& i) {
                         i.WithEvaluation = false;
                         i.TrailingBytes = 0;
                       })).GetRecord(0);
  EXPECT_TRUE(r.EstimatedDepth);
  // The first point's force set point is 0 (start of loading).
  EXPECT_DOUBLE_EQ(r.HcNm, 0);
  EXPECT_DOUBLE_EQ(r.HmaxNm, 34);
}

TEST(MitReader, VersionZeroReadsContactDepthInNanometres) {
  TMitSyntheticFile synthetic = OneIndent();
  synthetic.Version = 0;
  const TMitFile file = Parse(synthetic);
  EXPECT_EQ(file.Version(), 0);
  const TMitRecord r = file.GetRecord(0);
  EXPECT_FALSE(r.EstimatedDepth);
  EXPECT_NEAR(r.HcNm, 400, 1e-6);
  EXPECT_NEAR(r.FmaxMN, 10, 1e-5);
  EXPECT_NEAR(r.HmaxNm, 440, 1e-6);  // version 0 carries no hmax: 1.1 x hc
}

TEST(MitReader, SecondRecordStartsFromZero) {
  TMitSyntheticFile synthetic = OneIndent([](auto& i) { i.Area = {{100e-9f, 0.5e-12f}, {500e-9f, 6.0e-12f}}; });
  TMitSyntheticIndent second;
  second.Description = "second";
  second.WithIndenter = false;
  second.WithEvaluation = false;
  second.TrailingBytes = 0;
  synthetic.Indents.push_back(second);
  const TMitFile file = Parse(synthetic);
  ASSERT_EQ(file.RecordCount(), 2);
  // The second record must not take over the first record's indenter block or area table.
  const TMitRecord r = file.GetRecord(1);
  EXPECT_EQ(r.Description, "second");
  EXPECT_EQ(r.IndenterType, "");
  EXPECT_TRUE(r.AreaHc.empty());
  EXPECT_TRUE(r.EstimatedDepth);
  EXPECT_EQ(r.DataPointCount, 1000);
}

struct ErrorCase {
  const char* Name;
  std::function<void(std::vector<std::uint8_t>&)> Damage;
  const char* Message;  // nullptr: parses without error
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.Name; }
};

class DamagedFileTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DamagedFileTable, FailsWithTheAgreedMessageOrParses) {
  std::vector<std::uint8_t> bytes = WriteMitFile(OneIndent());
  GetParam().Damage(bytes);
  TMitFile file;
  if (GetParam().Message) {
    try {
      file.ParseFromBuffer(bytes.data(), bytes.size());
      FAIL() << "expected an error";
    } catch (const EMitFileError& e) {
      EXPECT_STREQ(e.what(), GetParam().Message);
    }
  } else {
    EXPECT_NO_THROW(file.ParseFromBuffer(bytes.data(), bytes.size()));
  }
}

// Writes v little-endian into the four bytes starting at offset at.
void PutU32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Returns the offset of the first occurrence of text, or b.size() when it does not occur.
size_t Find(const std::vector<std::uint8_t>& b, const std::string& text) {
  return size_t(std::search(b.begin(), b.end(), text.begin(), text.end()) - b.begin());
}

// A wrong magic number, string lengths beyond the limit and files cut inside the header throw
// exact messages. A cut inside the points and oversized point or area counts must still parse
// without error.
INSTANTIATE_TEST_SUITE_P(
    MitReader, DamagedFileTable,
    ::testing::Values(ErrorCase{"BadMagic", [](auto& b) { PutU32(b, 0, 0xDEADBEEF); },
                                "Invalid MIT file: bad magic 0xdeadbeef (expected 0x11011972)"},
                      ErrorCase{"HugeHeaderLength", [](auto& b) { PutU32(b, 4, 10001); }, "Invalid string length in MIT file"},
                      ErrorCase{"HugeDescriptionLength",
                                [](auto& b) { PutU32(b, Find(b, "TSimpleIndentation") + 22, 0xFFFFFFF0); },
                                "Invalid string length in MIT file"},
                      ErrorCase{"TooShortForMagic", [](auto& b) { b.resize(3); }, "Unexpected end of MIT file"},
                      ErrorCase{"HeaderRunsPastTheEnd", [](auto& b) { b.resize(20); }, "Unexpected end of MIT file"},
                      ErrorCase{"CutInsideThePoints", [](auto& b) { b.resize(b.size() / 2); }, nullptr},
                      ErrorCase{"HugePointCount", [](auto& b) { PutU32(b, Find(b, "Tip 1") + 37, 0xFFFFFFFF); }, nullptr},
                      ErrorCase{"HugeAreaCount", [](auto& b) { PutU32(b, Find(b, "Tip 1") + 21, 0x7FFFFFFF); }, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MitReader, ShortFileReadsAsVersionZero) {
  // Magic and a 4-character header: 12 bytes, no room for the version byte.
  const std::vector<std::uint8_t> bytes{0x72, 0x19, 0x01, 0x11, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  const TMitFile file = Parse(bytes);
  EXPECT_EQ(file.Version(), 0);
  EXPECT_EQ(file.RecordCount(), 0);
}

TEST(MitReader, MissingFileFailsWithItsName) {
  TMitFile file;
  // The file name is kept even though opening the file failed.
  EXPECT_THROW(file.ParseFromFile("/nonexistent/indents.mit"), EMitFileError);
  EXPECT_EQ(file.FileName(), "/nonexistent/indents.mit");
}

}  // namespace
