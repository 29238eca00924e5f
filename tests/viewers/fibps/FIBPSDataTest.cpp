// Reading of profilometer height maps: layout landmarks, header checks,
// damaged files and the small position helpers.
#include "FIBPSWriter.h"
#include "TempDir.h"
#include "unit_FIBPSData.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace {

// Parses the bytes through ParseFromBytes and lets any EFIBPSError escape, which fails the test.
TFIBPSData parse(const QByteArray &bytes) {
  TFIBPSData d;
  d.ParseFromBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
  return d;
}

// Returns the thrown message, or "no error" when parsing succeeds; out receives the reader's state
// after the throw.
std::string parseError(const QByteArray &bytes, TFIBPSData *out = nullptr) {
  TFIBPSData d;
  try {
    d.ParseFromBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
  } catch (const EFIBPSError &e) {
    // Copied after the throw so callers can check that no partial grid was left behind.
    if (out) *out = d;
    return e.what();
  }
  return "no error";
}

TFIBPSSample small(uint32_t w, uint32_t h) {
  TFIBPSSample s;
  s.PixW = w;
  s.PixH = h;
  s.PhysW = 40;
  s.PhysH = 20;
  // Heights rise by 0.25 from -1, so index 0 is the minimum and the last index the maximum; in a 5
  // x 3 map, index 14 gives 2.5.
  for (uint32_t i = 0; i < w * h; ++i) s.Heights.push_back(0.25f * float(i) - 1.0f);
  return s;
}

}  // namespace

TEST(FIBPSData, ReadsRecipeHeaderAndHeightsFromFile) {
  TFIBPSSample s = small(5, 3);
  // Index 7 of a 5-wide grid is x 2, y 1, read back below through HeightAt(2, 1).
  s.Heights[7] = NAN;
  // Values are trimmed on reading, as BackscanMicrons shows. Some elements land in fields of other
  // names, e.g. UserSpecifiedScanSpeedPercentage in ScanSpeedPct.
  s.Elements = {{"BackscanMicrons", "  12.5\r\n"},
                {"ScanLengthMicrons", "80"},
                {"UserSpecifiedScanSpeedPercentage", "50"},
                {"ScanAverages", "4"},
                {"ObjectiveType", "3"},
                {"VSIAnalysisMethod", "1"},
                {"MeasPurpose", "Step"},
                {"AuthorName", "M\u00fcller"}};
  qortest::TempDir dir;
  const QString path = QString::fromStdString(dir.file("map.fibps").string());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(WriteFIBPS(s));
  f.close();

  TFIBPSData d;
  d.ParseFromFile(path);
  EXPECT_EQ(d.FFileName, path);
  EXPECT_EQ(d.PixW, 5u);
  EXPECT_EQ(d.PixH, 3u);
  EXPECT_FLOAT_EQ(d.PhysW, 40);
  EXPECT_FLOAT_EQ(d.PhysH, 20);
  ASSERT_EQ(d.Heights.size(), 15u);
  EXPECT_TRUE(std::isnan(d.HeightAt(2, 1)));
  EXPECT_FLOAT_EQ(d.HeightAt(4, 2), 0.25f * 14 - 1);
  // The NaN is skipped when the range is taken.
  EXPECT_FLOAT_EQ(d.MinH, -1.0f);
  EXPECT_FLOAT_EQ(d.MaxH, 0.25f * 14 - 1);
  EXPECT_EQ(d.FRecipe.BackscanMicrons, "12.5");
  EXPECT_EQ(d.FRecipe.ScanLengthMicrons, "80");
  EXPECT_EQ(d.FRecipe.ScanSpeedPct, "50");
  EXPECT_EQ(d.FRecipe.ScanAverages, "4");
  EXPECT_EQ(d.FRecipe.ObjectiveType, "3");
  EXPECT_EQ(d.FRecipe.AnalysisMethod, "1");
  EXPECT_EQ(d.FRecipe.MeasPurpose, "Step");
  EXPECT_EQ(d.FRecipe.AuthorName, QString::fromUtf8("M\u00fcller"));
}

// Without a declaration, the preamble's AuthorName is the first one found, so it wins over the one
// the writer adds.
TEST(FIBPSData, RecipeWithoutDeclarationIsReadFromTheStartOfTheFile) {
  TFIBPSSample s = small(2, 2);
  s.XmlDeclaration = false;
  s.Preamble = "<AuthorName>Before</AuthorName>";
  const TFIBPSData d = parse(WriteFIBPS(s));
  EXPECT_EQ(d.FRecipe.AuthorName, "Before");  // the preamble is part of the recipe text

  s.XmlDeclaration = true;  // with a declaration the preamble is left out
  EXPECT_EQ(parse(WriteFIBPS(s)).FRecipe.AuthorName, "Lab");
}

// ParseRecipeXml takes the trimmed text of the first <Tag>...</Tag> pair written without
// attributes; fields with no such pair stay empty.
TEST(FIBPSData, RecipeElementsFollowTheFirstPlainTags) {
  struct Case {
    const char *xml;
    const char *author;
  } cases[] = {
      {"<AuthorName>  Ann  </AuthorName>", "Ann"},
      {"<AuthorName></AuthorName>", ""},
      {"<AuthorName id=\"1\">Ann</AuthorName>", ""},  // attributes make it no plain tag
      {"</AuthorName><AuthorName>Ann", ""},           // closing tag first
      {"<AuthorName>Ann", ""},                        // never closed
      {"<AuthorName>A</AuthorName><AuthorName>B</AuthorName>", "A"},
  };
  for (const Case &c : cases) {
    TFIBPSData d;
    d.ParseRecipeXml(QString::fromUtf8(c.xml));
    EXPECT_EQ(d.FRecipe.AuthorName, QString::fromUtf8(c.author)) << c.xml;
    EXPECT_TRUE(d.FRecipe.ObjectiveType.isEmpty());
  }
}

// 300 bytes between the recipe and the marker still parse; 301 do not.
TEST(FIBPSData, MarkerMustFollowTheRecipeWithinThreeHundredBytes) {
  TFIBPSSample s = small(2, 2);
  s.GapBytes = 300;
  EXPECT_EQ(parse(WriteFIBPS(s)).PixW, 2u);
  s.GapBytes = 301;
  EXPECT_EQ(parseError(WriteFIBPS(s)), "Invalid FIBPS file: GUID marker not found");
}

TEST(FIBPSData, DamagedFilesGiveTheirMessage) {
  const QByteArray good = WriteFIBPS(small(3, 2));
  // Offset past the '$' marker where the header-only case cuts the file.
  const qsizetype headerEnd = good.indexOf('$') + 37 + 17;
  struct Case {
    const char *what;
    QByteArray bytes;
    std::string message;
  } cases[] = {
      {"empty", QByteArray(), "Invalid FIBPS file: XML recipe block not found"},
      {"no recipe", QByteArray(500, 'x'), "Invalid FIBPS file: XML recipe block not found"},
      {"recipe only", good.left(good.indexOf("</PFRecipes>") + 12), "Invalid FIBPS file: GUID marker not found"},
      {"marker without header", good.left(good.indexOf('$') + 40), "Invalid FIBPS file: insufficient height data"},
      {"one height short", good.left(good.size() - 1), "Invalid FIBPS file: insufficient height data"},
      {"header only", good.left(headerEnd), "Invalid FIBPS file: insufficient height data"},
  };
  // Each cut reports the first part that is missing.
  for (const Case &c : cases) EXPECT_EQ(parseError(c.bytes), c.message) << c.what;
}

// Width 10001, a zero on either side and the 32-bit maximum are refused with the sizes in the
// message. 10000 on a side passes the size check and then fails on length. In every case Heights
// stays empty.
TEST(FIBPSData, DimensionsAreCheckedBeforeTheGridIsSized) {
  struct Case {
    uint32_t w, h;
    std::string message;
  } cases[] = {
      {10001, 1, "Invalid FIBPS dimensions: 10001 x 1"},
      {0, 5, "Invalid FIBPS dimensions: 0 x 5"},
      {5, 0, "Invalid FIBPS dimensions: 5 x 0"},
      {4294967295u, 4294967295u, "Invalid FIBPS dimensions: 4294967295 x 4294967295"},
      // Accepted sizes without their heights: rejected for length, with no
      // 400 MB grid allocated on the way.
      {10000, 10000, "Invalid FIBPS file: insufficient height data"},
      {1, 10000, "Invalid FIBPS file: insufficient height data"},
  };
  for (const Case &c : cases) {
    TFIBPSSample s = small(1, 1);
    s.PixW = c.w;
    s.PixH = c.h;
    TFIBPSData d;
    EXPECT_EQ(parseError(WriteFIBPS(s), &d), c.message) << c.w << " x " << c.h;
    EXPECT_TRUE(d.Heights.empty());
  }
}

// With only NaN heights, the range keeps its starting values, so MinH (FLT_MAX) ends above MaxH
// (-FLT_MAX).
TEST(FIBPSData, MapWithoutAnyNumberKeepsTheExtremes) {
  TFIBPSSample s = small(2, 2);
  for (float &h : s.Heights) h = NAN;
  const TFIBPSData d = parse(WriteFIBPS(s));
  EXPECT_EQ(d.MinH, FLT_MAX);
  EXPECT_EQ(d.MaxH, -FLT_MAX);
}

// PhysXAt(x) is x * PhysW / (PixW - 1): 5 pixels over 40 give steps of 10, and row 2 of 3 over 20
// lies at 20. Positions off the grid read as NaN.
TEST(FIBPSData, PositionsSpanThePhysicalSize) {
  const TFIBPSData d = parse(WriteFIBPS(small(5, 3)));
  EXPECT_FLOAT_EQ(d.PhysXAt(0), 0);
  EXPECT_FLOAT_EQ(d.PhysXAt(4), 40);
  EXPECT_FLOAT_EQ(d.PhysXAt(1), 10);
  EXPECT_FLOAT_EQ(d.PhysYAt(2), 20);
  for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 3}}) EXPECT_TRUE(std::isnan(d.HeightAt(x, y)));

  const TFIBPSData narrow = parse(WriteFIBPS(small(1, 3)));
  // A one-pixel width yields 0 for any x, 7 included.
  for (int x : {0, 1, 7}) EXPECT_EQ(narrow.PhysXAt(x), 0);
}

TEST(FIBPSData, MissingFileThrows) {
  TFIBPSData d;
  EXPECT_THROW(d.ParseFromFile("/nonexistent/none.fibps"), EFIBPSError);
}

// A grid read from disk in pieces: a file cut short anywhere in the grid gives
// the reader's message and leaves no partial map behind.
TEST(FIBPSData, LargeFileCutShortInTheGridGivesItsMessage) {
  const QByteArray whole = WriteFIBPS(small(700, 500));
  // The grid fills the last 700 * 500 * 4 = 1,400,000 bytes. The cuts fall one byte short, 256 KiB
  // short, one height and a byte into the grid, and right at the grid's start.
  const qsizetype gridStart = whole.size() - 700 * 500 * 4;
  qortest::TempDir dir;
  const QString path = QString::fromStdString(dir.file("cut.fibps").string());
  for (qsizetype keep : {whole.size() - 1, whole.size() - (256 << 10), gridStart + 5, gridStart}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(whole.left(keep));
    f.close();
    TFIBPSData d;
    try {
      d.ParseFromFile(path);
      ADD_FAILURE() << keep << ": no error";
    } catch (const EFIBPSError &e) {
      EXPECT_STREQ(e.what(), "Invalid FIBPS file: insufficient height data") << keep;
    }
    // Checked whether or not the throw came.
    EXPECT_TRUE(d.IsEmpty()) << keep;
  }
}
