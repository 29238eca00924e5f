// Measuring tools, colour mapping, texts and view arithmetic of the height-map
// viewer, checked against values worked out here independently.
#include "FIBPSMeasure.h"
#include "FIBPSWriter.h"
#include "TempDir.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Micro sign used in the µm unit texts.
const QString kMicro = QString::fromUtf8("\u00b5");

// Writes a map with WriteFIBPS and reads it back, so each test works on data as the reader builds
// it, with MinH and MaxH set.
TFIBPSData makeMap(uint32_t w, uint32_t h, std::vector<float> heights, float physW = 10, float physH = 10) {
  TFIBPSSample s;
  s.PixW = w;
  s.PixH = h;
  s.PhysW = physW;
  s.PhysH = physH;
  s.Heights = std::move(heights);
  const QByteArray b = WriteFIBPS(s);
  TFIBPSData d;
  d.ParseFromBytes(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()));
  return d;
}

// Fixture that sets the default locale to C so formatted numbers use a decimal point.
class CLocale : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

// The ramp runs in four runs of 64: blue to cyan, cyan to green, green to yellow, yellow to red.
// Each step moves one channel by 255 / 64, e.g. ramp[63] has green 63 * 255 / 64 = 251.
TEST(FIBPSColour, RampRunsAndSpecialPixels) {
  const TColorRamp ramp = BuildColorRamp();
  EXPECT_EQ(ramp[0], qRgb(0, 0, 255));
  EXPECT_EQ(ramp[32], qRgb(0, 128, 255));  // 255 * 0.5 = 127.5 rounds to even
  EXPECT_EQ(ramp[63], qRgb(0, 251, 255));
  EXPECT_EQ(ramp[64], qRgb(0, 255, 255));
  EXPECT_EQ(ramp[127], qRgb(0, 255, 4));
  EXPECT_EQ(ramp[128], qRgb(0, 255, 0));
  EXPECT_EQ(ramp[192], qRgb(255, 255, 0));
  EXPECT_EQ(ramp[255], qRgb(255, 4, 0));

  // MapColor stretches v from [min, max] onto 0..255 and clamps. NaN is grey, and min == max takes
  // the middle entry 128.
  EXPECT_EQ(MapColor(NAN, 0, 1, ramp), qRgb(64, 64, 64));
  EXPECT_EQ(MapColor(5, 2, 2, ramp), ramp[128]);  // flat map
  EXPECT_EQ(MapColor(0, 0, 1, ramp), ramp[0]);
  EXPECT_EQ(MapColor(1, 0, 1, ramp), ramp[255]);
  EXPECT_EQ(MapColor(0.5f, 0, 1, ramp), ramp[128]);  // 127.5 -> 128
  EXPECT_EQ(MapColor(-3, 0, 1, ramp), ramp[0]);
  EXPECT_EQ(MapColor(9, 0, 1, ramp), ramp[255]);
}

TEST(FIBPSColour, RenderedImageMatchesMapColour) {
  const TColorRamp ramp = BuildColorRamp();
  const TFIBPSData d = makeMap(3, 2, {0, 1, 2, NAN, 4, 5});
  // Pixels use the map's own MinH 0 and MaxH 5, with the NaN skipped.
  const QImage img = RenderHeightMap(d, ramp);
  ASSERT_EQ(img.size(), QSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(img.pixel(x, y), MapColor(d.HeightAt(x, y), 0, 5, ramp)) << x << "," << y;

  const QImage flat = RenderHeightMap(makeMap(2, 1, {3, 3}), ramp);
  EXPECT_EQ(flat.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_TRUE(RenderHeightMap(TFIBPSData(), ramp).isNull());
}

TEST(FIBPSRoughness, MatchesDirectComputation) {
  // Seeded so the random heights are the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-2, 3);
  std::vector<float> heights(12 * 9);
  for (float &h : heights) h = dist(rng);
  // In the 12-wide grid these are (3, 1), (4, 3) and (5, 3). The second rectangle holds all three,
  // the third holds one and the last holds none.
  heights[15] = heights[40] = heights[41] = NAN;
  const TFIBPSData d = makeMap(12, 9, heights);

  // Rectangles built from corner points include their right and bottom edges, which the loops
  // below follow.
  for (QRect rect : {QRect(QPoint(0, 0), QPoint(11, 8)), QRect(QPoint(2, 1), QPoint(5, 4)), QRect(QPoint(3, 3), QPoint(4, 4)),
                     QRect(QPoint(10, 0), QPoint(11, 8))}) {
    std::vector<double> v;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if (!std::isnan(heights[size_t(y * 12 + x)])) v.push_back(heights[size_t(y * 12 + x)]);
    // Reference values: the mean of the non-NaN heights, Ra as the mean absolute deviation, Rq as
    // the root mean square deviation and Rz as the highest minus the lowest height.
    double m = 0;
    for (double h : v) m += h;
    m /= double(v.size());
    double ra = 0, rq = 0;
    for (double h : v) {
      ra += std::fabs(h - m);
      rq += (h - m) * (h - m);
    }
    ra /= double(v.size());
    rq = std::sqrt(rq / double(v.size()));
    const double rz = *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());

    const TRoughness r = CalcRoughness(d, rect);
    EXPECT_NEAR(r.Ra, ra, 1e-9);
    EXPECT_NEAR(r.Rq, rq, 1e-9);
    EXPECT_NEAR(r.Rz, rz, 1e-9);
  }
}

TEST(FIBPSRoughness, KnownValuesAndMissingHeights) {
  // Heights 1, 3, 1, 3: mean 2, Ra 1, Rq 1, Rz 2.
  const TFIBPSData d = makeMap(2, 2, {1, 3, 1, 3});
  const TRoughness r = CalcRoughness(d, QRect(0, 0, 2, 2));
  EXPECT_DOUBLE_EQ(r.Ra, 1);
  EXPECT_DOUBLE_EQ(r.Rq, 1);
  EXPECT_DOUBLE_EQ(r.Rz, 2);

  // With no height in the rectangle, all three values are 0.
  const TRoughness none = CalcRoughness(makeMap(2, 2, {NAN, NAN, NAN, NAN}), QRect(0, 0, 2, 2));
  EXPECT_EQ(none.Ra, 0);
  EXPECT_EQ(none.Rq, 0);
  EXPECT_EQ(none.Rz, 0);
}

// Row 1 holds 4, 5, 6, and its last point lies at 2 * 8 / 2 = 8. Column 2 holds 3, 6, with its
// second point at 4 on the 4-high side. With row and column both -1 the profile is empty.
TEST(FIBPSProfile, RowAndColumnProfilesUsePhysicalPositions) {
  const TFIBPSData d = makeMap(3, 2, {1, 2, 3, 4, 5, 6}, 8, 4);
  const TProfile row = ExtractProfile(d, 1, -1);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_DOUBLE_EQ(row[2].X, 8);
  EXPECT_DOUBLE_EQ(row[2].H, 6);
  const TProfile col = ExtractProfile(d, -1, 2);
  ASSERT_EQ(col.size(), 2u);
  EXPECT_DOUBLE_EQ(col[1].X, 4);
  EXPECT_DOUBLE_EQ(col[1].H, 6);
  EXPECT_TRUE(ExtractProfile(d, -1, -1).empty());
}

TEST(FIBPSStepHeight, RegionAveragesSkipMissingHeights) {
  // A step of 2 um between x in [0, 3] and x in [6, 9], with gaps.
  TProfile p;
  for (int i = 0; i < 10; ++i) p.push_back({double(i), i < 5 ? 1.0 : 3.0});
  p[1].H = NAN;
  p[7].H = NAN;
  // The fields read XMin, XMax, AvgH, Count. The last region starts at 9 and 9 to show that both
  // are reset when no point lies in it.
  TStepRegion a{0, 3, 0, 0, true}, b{6, 9, 0, 0, true}, empty{20, 30, 9, 9, true};
  CalcRegionAverage(p, a);
  CalcRegionAverage(p, b);
  CalcRegionAverage(p, empty);
  EXPECT_DOUBLE_EQ(a.AvgH, 1);
  // Points 0, 2 and 3 count; point 1 is NaN.
  EXPECT_EQ(a.Count, 3);
  EXPECT_DOUBLE_EQ(b.AvgH, 3);
  EXPECT_EQ(b.Count, 3);
  EXPECT_EQ(empty.AvgH, 0);
  EXPECT_EQ(empty.Count, 0);
  // Set to C before formatting; the step height is region B minus region A.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(StepHeightResultText(a, b), "  Step Height: 2.0000 " + kMicro + "m  |  Region A: 1.0000 " + kMicro +
                                            "m (n=3)  |  Region B: 3.0000 " + kMicro + "m (n=3)");
}

// RegionDetrend fits a line to the non-NaN points between XMin and XMax and subtracts it from the
// whole profile. A region holding one point or none leaves the profile unchanged.
TEST(FIBPSLevelling, RemovesTheRegionsLineAndIgnoresGaps) {
  struct Case {
    const char *what;
    double slope, offset;
    TStepRegion region;
    bool levelled;
  } cases[] = {
      {"tilted plane", 0.5, -2, {0, 6, 0, 0, true}, true},
      {"fit over part", -1.25, 4, {2, 5, 0, 0, true}, true},
      {"one point in region", 0.5, 1, {3, 3, 0, 0, true}, false},
      {"region outside", 0.5, 1, {50, 60, 0, 0, true}, false},
  };
  for (const Case &c : cases) {
    TProfile p;
    // Heights lie on slope * i + offset, with 5 added from i = 7 on as a step.
    for (int i = 0; i < 10; ++i) p.push_back({double(i), c.slope * i + c.offset + (i >= 7 ? 5.0 : 0.0)});
    p[4].H = NAN;  // a gap inside the region must not spoil the fit
    const TProfile before = p;
    RegionDetrend(p, c.region);
    for (size_t i = 0; i < p.size(); ++i) {
      if (i == 4) {
        EXPECT_TRUE(std::isnan(p[i].H)) << c.what;
        continue;
      }
      if (!c.levelled) {
        EXPECT_DOUBLE_EQ(p[i].H, before[i].H) << c.what;
      } else if (p[i].X >= c.region.XMin && p[i].X <= c.region.XMax && i < 7) {
        EXPECT_NEAR(p[i].H, 0, 1e-9) << c.what << " at " << i;
      }
    }
  }
  // The step outside the fitted part survives levelling.
  TProfile p;
  // Fitting 0..5 gives 0.5 x, so p[8] = 4 + 5 - 4 = 5.
  for (int i = 0; i < 10; ++i) p.push_back({double(i), 0.5 * i + (i >= 7 ? 5.0 : 0.0)});
  RegionDetrend(p, {0, 5, 0, 0, true});
  EXPECT_NEAR(p[8].H, 5, 1e-9);
}

TEST_F(CLocale, DistanceCombinesPlaneAndHeight) {
  // 4 x 3 pixels over 6 x 8 um: A (0,0) to B (3,2) is 6 um by 8 um.
  const TFIBPSData d = makeMap(4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24}, 6, 8);
  // Pixel steps are 6 / 3 = 2 and 8 / 2 = 4, so 3 and 2 pixels give 6 and 8. The height at index
  // 11, pixel (3, 2), is 24, and sqrt(10^2 + 24^2) = 26.
  const TDistance r = CalcDistance(d, QPoint(0, 0), QPoint(3, 2));
  EXPECT_DOUBLE_EQ(r.XY, 10);
  EXPECT_DOUBLE_EQ(r.dH, 24);
  EXPECT_DOUBLE_EQ(r.D3, 26);
  EXPECT_EQ(DistanceResultText(r),
            "  Distance: XY = 10.0000 " + kMicro + "m  |  dH = 24.0000 " + kMicro + "m  |  3D = 26.0000 " + kMicro + "m");
}

TEST_F(CLocale, HeightTextSwitchesToNanometresBelowOneMicrometre) {
  struct Case {
    double v;
    QString text;
  } cases[] = {
      {0.5, "500.00 nm"},     {-0.25, "-250.00 nm"},         {0, "0.00 nm"},
      {0.99999, "999.99 nm"}, {1, "1.0000 " + kMicro + "m"}, {-12.345678, "-12.3457 " + kMicro + "m"},
  };
  // Below 1 in magnitude the value is shown times 1000 in nm with two decimals; from 1 on it is
  // shown in µm with four.
  for (const Case &c : cases) EXPECT_EQ(FormatH(c.v), c.text) << c.v;
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(FormatH(1234.5), "1234,5000 " + kMicro + "m");  // decimal comma, no grouping
}

// RecipeNumber accepts only a whole string in C notation, where a sign and an exponent may appear.
// A comma, a space, a suffix, an overflow or any NaN or infinity spelling give no value.
TEST(FIBPSRecipe, NumbersAndObjectiveCodes) {
  struct Case {
    const char *text;
    std::optional<double> number, magnification;
  } cases[] = {
      {"0", 0, 1},
      {"1", 1, 2.5},
      {"6", 6, 100},
      {"7", 7, 7},
      {"2.5", 2.5, 2.5},
      {"12,5", {}, {}},
      {" 5", {}, {}},
      {"50x", {}, {}},
      {"", {}, {}},
      {"-1", -1, -1},
      {"1e3", 1000, 1000},
      {"+5", 5, 5},
      {"1e999", {}, {}},
      // Not-a-number and infinity spellings are no numbers in a recipe.
      {"nan", {}, {}},
      {"NaN", {}, {}},
      {"-nan", {}, {}},
      {"nan(1)", {}, {}},
      {"inf", {}, {}},
      {"-inf", {}, {}},
      {"+inf", {}, {}},
      {"INF", {}, {}},
      {"infinity", {}, {}},
      {"-Infinity", {}, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RecipeNumber(c.text), c.number) << c.text;
    // ObjectiveMagnification maps codes 0, 1 and 6 to 1, 2.5 and 100 and passes other numbers
    // through unchanged.
    EXPECT_EQ(ObjectiveMagnification(c.text), c.magnification) << c.text;
  }
}

// Lines keep a fixed order, and known codes become names: objective 1 becomes 2.5x and method 2
// becomes PSI. Empty fields, MeasPurpose and the author Unknown are left out; other values are
// shown as written.
TEST(FIBPSRecipe, InfoTextNamesCodesAndSkipsEmptyLines) {
  TFIBPSRecipe r;
  r.ObjectiveType = "1";
  r.AnalysisMethod = "2";
  r.ScanLengthMicrons = "80";
  r.BackscanMicrons = "10";
  r.ScanSpeedPct = "100";
  r.ScanAverages = "2";
  r.AuthorName = "Ann";
  r.MeasPurpose = "never shown";
  EXPECT_EQ(FormatRecipeInfo(r), "Objective: 2.5x\nMethod: PSI\nScan length: 80 " + kMicro + "m\nBackscan: 10 " + kMicro +
                                     "m\nScan speed: 100%\nAverages: 2\nAuthor: Ann");
  TFIBPSRecipe other;
  other.ObjectiveType = "Mirau 20";
  other.AnalysisMethod = "3";
  other.AuthorName = "Unknown";
  EXPECT_EQ(FormatRecipeInfo(other), "Objective: Mirau 20\nMethod: 3");
  EXPECT_EQ(FormatRecipeInfo(TFIBPSRecipe()), "");
}

// The given character is the decimal separator, and the header names only the file's base name.
// The first row holds the X positions, each later row starts with its Y, and NaN is written as
// NAN.
TEST(FIBPSExport, TextHasHeaderAxesAndRows) {
  TFIBPSData d = makeMap(2, 2, {1.5f, NAN, -0.25f, 2}, 3, 1);
  d.FFileName = "/data/run/map.fibps";
  const QString text = HeightDataToText(d, QLatin1Char(','));
  EXPECT_EQ(text,
            "# FIBPS Height Data Export\n"
            "# File: map.fibps\n"
            "# Dimensions: 2 x 2 px\n"
            "# Physical: 3,0000 x 1,0000 um\n"
            "# Height range: -0,2500 .. 2,0000 um\n"
            "#\n"
            "Y\\X\t0,0000\t3,0000\n"
            "0,0000\t1,5000\tNAN\n"
            "1,0000\t-0,2500\t2,0000\n");
}

// Each step is clamped to 0.25..8, so ten notches up stop at 8 and seven down stop at 0.25;
// ClampZoom maps NaN to 1.
TEST(FIBPSView, WheelZoomIsClampedEachStep) {
  double z = 1;
  for (int i = 0; i < 10; ++i) z = WheelZoom(z, 120);
  EXPECT_DOUBLE_EQ(z, 8);
  z = 1;
  for (int i = 0; i < 7; ++i) z = WheelZoom(z, -120);
  EXPECT_DOUBLE_EQ(z, 0.25);
  EXPECT_DOUBLE_EQ(ClampZoom(NAN), 1);
  EXPECT_DOUBLE_EQ(ClampZoom(100), 8);
  EXPECT_DOUBLE_EQ(ClampZoom(-1), 0.25);
}

// FitZoom(bitmap, control) takes the smaller of the two ratios, e.g. min(400 / 100, 100 / 50) = 2,
// clamped to 0.25..8. An empty size on either side gives 1.
TEST(FIBPSView, FitZoomTakesTheTighterSide) {
  EXPECT_DOUBLE_EQ(FitZoom(QSize(100, 50), QSize(400, 100)), 2);
  EXPECT_DOUBLE_EQ(FitZoom(QSize(100, 50), QSize(10000, 10000)), 8);
  EXPECT_DOUBLE_EQ(FitZoom(QSize(4000, 4000), QSize(100, 100)), 0.25);
  EXPECT_DOUBLE_EQ(FitZoom(QSize(), QSize(100, 100)), 1);
  EXPECT_DOUBLE_EQ(FitZoom(QSize(10, 10), QSize(0, 100)), 1);
}

// The pixel is the mouse position divided by the zoom and rounded down, so (4, 7) at zoom 4 gives
// (1, 1). Positions off the bitmap give nothing.
TEST(FIBPSView, MousePositionHitsThePixelUnderTheCursor) {
  struct Case {
    QPoint mouse;
    QSize control, bitmap;
    std::optional<QPoint> pixel;
  } cases[] = {
      // Zoom 4: each map pixel covers 4 x 4 screen pixels.
      {{0, 0}, {40, 40}, {10, 10}, QPoint(0, 0)},
      {{3, 3}, {40, 40}, {10, 10}, QPoint(0, 0)},  // right half of pixel 0 stays pixel 0
      {{4, 7}, {40, 40}, {10, 10}, QPoint(1, 1)},
      {{39, 39}, {40, 40}, {10, 10}, QPoint(9, 9)},
      {{40, 0}, {40, 40}, {10, 10}, std::nullopt},
      {{-1, 5}, {40, 40}, {10, 10}, std::nullopt},
      // Zoom 0.5: every second map pixel.
      {{1, 0}, {5, 5}, {10, 10}, QPoint(2, 0)},
      {{2, 4}, {5, 5}, {10, 10}, QPoint(4, 8)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ImagePixToData(c.mouse, c.control, c.bitmap), c.pixel) << c.mouse.x() << "," << c.mouse.y();
}

// A large map read from a file (grid read straight into place, or the whole
// file when the recipe lies beyond the first megabyte) and from memory gives
// the same heights, range and picture, the picture byte for byte what the
// plain formula gives: stretch in double, clamp, round half to even.
// The grid is read in pieces whose range is taken on the way, large grids
// and pictures live in reused pool memory and are coloured in bands: the
// extremes at the very first and last height (after the last whole group of
// eight) and maps read one after another check all of it.
TEST(FIBPSRender, LargeMapFromFileOrMemoryColoursAsThePlainFormula) {
  struct Case {
    const char *what;
    int preamble;
    int period;
    uint32_t w = 601, h = 500;
    bool extremesAtEnds = false;
  } cases[] = {{"grid after a short recipe", 0, 1000},
               {"recipe beyond the first read", 3 << 19, 1000},
               {"ties", 0, 3},
               {"extremes at both ends", 0, 1000, 601, 501, true},
               {"pool memory and bands", 0, 1000, 2101, 2003},
               {"pool memory reused", 0, 777, 2101, 2003, true}};
  const TColorRamp ramp = BuildColorRamp();
  for (const Case &c : cases) {
    const uint32_t w = c.w, h = c.h;
    TFIBPSSample s;
    s.PixW = w;
    s.PixH = h;
    s.Preamble = QByteArray(c.preamble, 'x');
    // Every 97th height is NaN. The rest step by 0.5 from -2 and repeat every period values, so
    // the maximum is -2 + 0.5 * (period - 1).
    for (uint32_t i = 0; i < w * h; ++i) s.Heights.push_back(i % 97 == 5 ? NAN : -2.0f + 0.5f * float(i % c.period));
    // Leaves the extremes only at the ends: the first height gets the maximum, every other minimum
    // or maximum becomes -1, and the last height gets -2.
    if (c.extremesAtEnds) {
      s.Heights.front() = -2.0f + 0.5f * float(c.period - 1);
      for (uint32_t i = 1; i < w * h; ++i)
        if (s.Heights[i] == -2.0f || s.Heights[i] == s.Heights.front()) s.Heights[i] = -1.0f;
      s.Heights.back() = -2.0f;
      // 601 * 501 = 301,101 leaves 5 over a multiple of 8, so the last height lies past the last
      // whole group.
      ASSERT_NE((w * h) % 8, 0u);
    }
    const QByteArray bytes = WriteFIBPS(s);
    qortest::TempDir dir;
    const QString path = QString::fromStdString(dir.file("large.fibps").string());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    TFIBPSData fromFile, fromMemory;
    fromFile.ParseFromFile(path);
    fromMemory.ParseFromBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    for (const TFIBPSData *d : {&fromFile, &fromMemory}) {
      ASSERT_EQ(d->Heights.size(), s.Heights.size()) << c.what;
      // memcmp compares bit patterns, so it also checks that NaN heights arrive unchanged, which
      // == could not do.
      EXPECT_EQ(std::memcmp(d->Heights.data(), s.Heights.data(), s.Heights.size() * 4), 0) << c.what;
      EXPECT_EQ(d->MinH, -2.0f) << c.what;
      EXPECT_EQ(d->MaxH, -2.0f + 0.5f * float(c.period - 1)) << c.what;
      EXPECT_EQ(d->FRecipe.AuthorName, "Lab") << c.what;
    }
    const QImage got = RenderHeightMap(fromFile, ramp);
    EXPECT_EQ(got, RenderHeightMap(fromMemory, ramp)) << c.what;
    ASSERT_EQ(got.size(), QSize(int(w), int(h)));
    // With period 3 the heights -2, -1.5 and -1 give a scale of 255 and t = 127.5 for the middle
    // one, a tie that rounds to even, 128.
    const double lo = fromFile.MinH, scale = 255.0 / (double(fromFile.MaxH) - lo);
    int wrong = 0;
    for (uint32_t y = 0; y < h; ++y) {
      const uchar *line = got.constScanLine(int(y));
      for (uint32_t x = 0; x < w; ++x) {
        const float v = s.Heights[y * w + x];
        const double t = (double(v) - lo) * scale;
        // NaN takes MapColor's grey. Values at or below the minimum give entry 0 and values
        // reaching 255 give 255; the rest round half to even under the default rounding mode.
        const QRgb want = std::isnan(v) ? MapColor(v, 0, 1, ramp) : ramp[!(t > 0) ? 0 : t >= 255 ? 255 : int(std::nearbyint(t))];
        // Reads each pixel as three bytes, red, green and blue, so the check relies on that
        // picture layout.
        const uchar *p = line + 3 * x;
        // Every mismatch is counted, but only the first three are reported.
        if ((p[0] != qRed(want) || p[1] != qGreen(want) || p[2] != qBlue(want)) && ++wrong <= 3)
          ADD_FAILURE() << c.what << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}
