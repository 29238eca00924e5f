/*
 * Tests the columnar text reader from the single line up: how a line is classified (comment,
 * delimiter, fields, header), how a field becomes a number, what series, titles and counts whole
 * texts of each shape give, how short rows and fully filled series store their points, what export
 * writes, and how a partial copy and a file on disk read. Parse and Titles are helpers that parse
 * text into a fresh object and list the resulting series titles in order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ColumnarDataWriter.h"
#include "TempDir.h"
#include "unit_ColumnarDataParser.h"

namespace {

// Each call parses into a new TColumnarData and returns it by value, so cases never share reader
// state.
TColumnarData Parse(std::string_view text) {
  TColumnarData d;
  d.ParseText(text);
  return d;
}

std::vector<std::string> Titles(const TColumnarData &d) {
  std::vector<std::string> t;
  for (const auto &s : d.Series()) t.push_back(s.Title);
  return t;
}

}  // namespace

TEST(ColumnarData, LineClassification) {
  // Empty and blank lines count as comments, as do lines whose first non-blank character opens one
  // of the shown markers; "/ 1" and "a#b" show that a lone slash, or a marker after other text,
  // leaves the line data.
  for (const char *comment : {"", "   ", "\t", "# a", "  % b", "// c", "!d", "  \t# e"})
    EXPECT_TRUE(TColumnarData::IsCommentLine(comment)) << comment;
  for (const char *data : {"1 2", "/ 1", "a#b"}) EXPECT_FALSE(TColumnarData::IsCommentLine(data)) << data;

  // The expected results show the priority: a tab beats commas and semicolons, a semicolon with
  // commas inside fields ("1,5;2,25") is the semicolon, yet "t,s;U,V" and "a, b;c" pick the comma,
  // and a line with no delimiter at all falls back to space.
  const struct {
    const char *line;
    char delimiter;
    const char *name;
  } delimiters[] = {
      {"1\t2,5;3", '\t', "Tab"}, {"1,2,3", ',', "Comma"},        {"1;2;3", ';', "Semicolon"},
      {"1 2  3", ' ', "Space"},  {"1,5;2,25", ';', "Semicolon"}, {"Time;Value", ';', "Semicolon"},
      {"t,s;U,V", ',', "Comma"}, {"a, b;c", ',', "Comma"},       {"x", ' ', "Space"},
  };
  for (const auto &c : delimiters) {
    std::string name;
    EXPECT_EQ(TColumnarData::DetectDelimiter(c.line, &name), c.delimiter) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
  }

  using V = std::vector<std::string_view>;
  // Space splitting merges runs of blanks and tabs and drops those at either end, while other
  // delimiters keep empty fields, including the one after a trailing comma.
  EXPECT_EQ(TColumnarData::SplitLine("  1 \t 2  3 ", ' '), (V{"1", "2", "3"}));
  EXPECT_EQ(TColumnarData::SplitLine(" a , ,b,", ','), (V{"a", "", "b", ""}));
  EXPECT_EQ(TColumnarData::SplitLine("1\t\t2", '\t'), (V{"1", "", "2"}));

  // A line is a header once a field is not a number ("total"); an empty field, or a decimal comma
  // read under ';' or ' ', keeps the line data.
  EXPECT_TRUE(TColumnarData::IsHeaderLine("x,y", ','));
  EXPECT_TRUE(TColumnarData::IsHeaderLine("1,2,total", ','));
  EXPECT_FALSE(TColumnarData::IsHeaderLine("1,,2", ','));
  EXPECT_FALSE(TColumnarData::IsHeaderLine("1,5;2", ';'));
  EXPECT_FALSE(TColumnarData::IsHeaderLine("1,5 2", ' ')) << "a decimal comma where the comma is no delimiter";
}

TEST(ColumnarData, DecimalCommaOnlyWhereTheCommaIsNoDelimiter) {
  // A comma is read as the decimal point only when the delimiter is not a comma, and only once:
  // "1,5,6" and "1.000,5" fail, a lone "," fails, and exponents such as "1e3" give 1000.
  const struct {
    const char *field;
    char delimiter;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", ',', true, 1.5},    {"1,5", ';', true, 1.5}, {"-0,25", '\t', true, -0.25},
      {"1,5", ' ', true, 1.5},    {"1,5", ',', false, 0},  {"1,5,6", ';', false, 0},
      {"1.000,5", ';', false, 0}, {",", ';', false, 0},    {"1e3", ';', true, 1000},
  };
  for (const auto &c : cases) {
    double v = 0;
    EXPECT_EQ(TColumnarData::ReadNumber(c.field, c.delimiter, v), c.ok) << c.field;
    if (c.ok) EXPECT_DOUBLE_EQ(v, c.value) << c.field;
  }
}

// With a header the first title names the x axis and the second the y axis; without one the series
// are "Column n" and the axes "X" and "Value", while the first column still supplies x.
TEST(ColumnarData, FilesOfEachShape) {
  const struct {
    const char *what, *text, *delimiter;
    std::vector<std::string> titles;
    const char *xTitle, *yTitle;
    int rows, cols;
    std::vector<std::size_t> points;  // per series
  } cases[] = {
      {"tab with header and comments",
       "# exported\n% units\nt\tU\tI\n0\t1\t2\n1\t3\t4\n",
       "Tab",
       {"U", "I"},
       "t",
       "U",
       2,
       3,
       {2, 2}},
      {"two comma words", "Depth,Intensity\n1,10\n2,20\n", "Comma", {"Intensity"}, "Depth", "Intensity", 2, 2, {2}},
      {"space, no header", "! c\n1 2 3\n2 4 6\n", "Space", {"Column 1", "Column 2"}, "X", "Value", 2, 3, {2, 2}},
      {"semicolon with decimal commas", "0,5;1,25\n1,5;2,75\n", "Semicolon", {"Column 1"}, "X", "Value", 2, 2, {2}},
      {"header of one field", "Time\n1 2\n", "Space", {"Column 1"}, "Time", "Value", 1, 2, {1}},
      {"second non-numeric line is data that adds nothing", "a,b\nc,d\n1,2\n", "Comma", {"b"}, "a", "b", 1, 2, {1}},
      {"short and broken rows", "x,y,z\n1,2,3\n2,4\n3,x,9\n4\nq,1,1\n", "Comma", {"y", "z"}, "x", "y", 3, 3, {2, 2}},
      {"comments between data", "1,2\n# gap\n\n2,3\n", "Comma", {"Column 1"}, "X", "Value", 2, 2, {2}},
  };
  for (const auto &c : cases) {
    const auto d = Parse(c.text);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d.DelimiterName(), c.delimiter);
    EXPECT_EQ(Titles(d), c.titles);
    EXPECT_EQ(d.XAxisTitle(), c.xTitle);
    EXPECT_EQ(d.YAxisTitle(), c.yTitle);
    EXPECT_EQ(d.RowCount(), c.rows);
    EXPECT_EQ(d.ColCount(), c.cols);
    // The legend shows only with more than one series, that is more than two columns.
    EXPECT_EQ(d.ShowLegend(), c.cols > 2);
    ASSERT_EQ(d.Series().size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(d.Series()[i].Y().size(), c.points[i]) << i;
  }
}

TEST(ColumnarData, PointsOfShortRowsGoOnlyToTheirSeries) {
  // "2;20" lacks b and "3;;300" has an empty a, so a gets x 1,2 and b gets x 1,3: each series
  // takes just the rows that carry its value.
  const auto d = Parse("x;a;b\n1;10;100\n2;20\n3;;300\n");
  EXPECT_EQ(d.Series()[0].X(), (std::vector<double>{1, 2}));
  EXPECT_EQ(d.Series()[0].Y(), (std::vector<double>{10, 20}));
  EXPECT_EQ(d.Series()[1].X(), (std::vector<double>{1, 3}));
  EXPECT_EQ(d.Series()[1].Y(), (std::vector<double>{100, 300}));
  // Aligned by point index, not by x.
  EXPECT_EQ(d.ExportText(), "x\ta\tb\n1\t10\t100\n2\t20\t300\n");
}

TEST(ColumnarData, SeriesWithEveryRowShareOneFirstColumn) {
  // Series a and c have a value on every row and so share one x store; b misses row 2 and keeps
  // its own.
  const auto d = Parse("x;a;b;c\n1;10;100;5\n2;20;;6\n3;30;300;7\n");
  ASSERT_EQ(d.Series().size(), 3u);
  EXPECT_EQ(d.Series()[0].XValues, d.Series()[2].XValues) << "one copy for a and c";
  EXPECT_EQ(d.Series()[0].X(), (std::vector<double>{1, 2, 3}));
  EXPECT_NE(d.Series()[1].XValues, d.Series()[0].XValues);
  EXPECT_EQ(d.Series()[1].X(), (std::vector<double>{1, 3}));
  EXPECT_EQ(d.Series()[1].Y(), (std::vector<double>{100, 300}));
  EXPECT_EQ(d.Series()[2].Y(), (std::vector<double>{5, 6, 7}));
}

TEST(ColumnarData, ExportWithoutHeaderAndWithoutData) {
  // Numbers export with about ten significant digits and an upper-case exponent (3.14159265358979
  // becomes 3.141592654, 1e-7 becomes 1E-7); a header alone exports only its x title.
  EXPECT_EQ(Parse("0.1 1e-7 2\n0.2 3.14159265358979 4\n").ExportText(),
            "X\tColumn 1\tColumn 2\n0.1\t1E-7\t2\n0.2\t3.141592654\t4\n");
  EXPECT_EQ(Parse("a,b,c\n").ExportText(), "a\n");
  const auto comments = Parse("# only\n% comments\n");
  EXPECT_FALSE(comments.HasDataLine());
  EXPECT_EQ(comments.ExportText(), "X\n");
}

TEST(ColumnarData, NineColumnsReuseTheFirstColour) {
  // Colours repeat after eight entries, so index 8 gives the colour of index 0.
  EXPECT_EQ(TColumnarData::SeriesColor(8), TColumnarData::SeriesColor(0));
  EXPECT_EQ(TColumnarData::SeriesColor(7), (qortext::TRgbColor{255, 0, 255}));
}

TEST(ColumnarData, PartialCopyAndFileRoundTrip) {
  TColumnarContent c;
  c.CommentLines = {"# sample"};
  c.Header = {"t", "a", "b"};
  c.Rows = MakeCurveRows(500, 3);
  c.Delimiter = ';';
  c.DecimalComma = true;
  const std::string text = ColumnarText(c);

  // Cutting the 500-row text in half may split the last line, so the row count is checked against
  // the range 240 to 260 rather than exactly 250.
  const auto partial = Parse(std::string_view(text).substr(0, text.size() / 2));
  EXPECT_EQ(partial.DelimiterName(), "Semicolon");
  EXPECT_GE(partial.RowCount(), 240);
  EXPECT_LT(partial.RowCount(), 260);

  qortest::TempDir dir;
  const auto path = dir.file("curves.csv");
  std::ofstream(path, std::ios::binary) << text;
  TColumnarData d;
  d.LoadFromFile(path);
  EXPECT_EQ(d.StatusText(), "curves.csv  |  500 rows  |  3 columns  |  Delimiter: Semicolon");
  ASSERT_EQ(d.Series().size(), 2u);
  // Checks every 97th row (0, 97, up to 485) of series b, whose y is column 2 of the generated
  // rows.
  for (int r = 0; r < 500; r += 97) {
    EXPECT_DOUBLE_EQ(d.Series()[1].X()[r], c.Rows[r][0]);
    EXPECT_DOUBLE_EQ(d.Series()[1].Y()[r], c.Rows[r][2]);
  }
  EXPECT_THROW(d.LoadFromFile(dir.file("missing.csv")), std::runtime_error);
}
