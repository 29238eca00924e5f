/*
 * Checks the qortext text helpers one group at a time. DecodeText turns bytes into UTF-8 by byte
 * order mark, falling back to Windows-1252 when the bytes are not UTF-8. The group also covers
 * line splitting, whole-field number parsing, shortest general number formatting, trimming and a
 * case-insensitive prefix test. Each table row names its case, so a failure reports which input
 * broke.
 */
#include <gtest/gtest.h>

#include "ViewerText.h"

using namespace qortext;

// The rows cover byte order marks for UTF-8, UTF-16 in both byte orders and UTF-32 LE, with the
// mark stripped. A sequence cut off at the very end is dropped. A bad sequence anywhere else makes
// the whole text Windows-1252.
TEST(ViewerText, DecodeTextFollowsByteOrderMarkOrFallsBack) {
  struct Case {
    const char *what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain UTF-8", "a\xC3\xA9z", "a\xC3\xA9z"},
      {"UTF-8 mark removed", "\xEF\xBB\xBFx=1", "x=1"},
      {"UTF-16 LE",
       std::string("\xFF\xFE"
                   "A\0\xE9\0",
                   6),
       "A\xC3\xA9"},
      {"UTF-16 BE", std::string("\xFE\xFF\0A\0\xE9", 6), "A\xC3\xA9"},
      {"UTF-16 LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"UTF-32 LE",
       std::string("\xFF\xFE\0\0"
                   "A\0\0\0",
                   8),
       "A"},
      {"Windows-1252 when not UTF-8", "\xB5m \x80", "\xC2\xB5m \xE2\x82\xAC"},
      {"character cut off at the end of a partial copy", "ok \xC3", "ok "},
      {"cut-off character not at the end is no UTF-8", "\xC3 ok", "\xC3\x83 ok"},
      {"overlong form is no UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
  };
  for (const auto &c : cases) EXPECT_EQ(DecodeText(c.bytes), c.text) << c.what;
}

TEST(ViewerText, SplitLinesHandlesEveryLineEnd) {
  using V = std::vector<std::string_view>;
  // CRLF, LF and a lone CR each end a line. A final line end adds no empty line, so "" gives no
  // lines and "\r\n" gives one empty line.
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\n\nb\n"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitLines(""), V{});
  EXPECT_EQ(SplitLines("\r\n"), V{""});
}

TEST(ViewerText, ReadDoubleTakesWholeFieldsOnly) {
  struct Case {
    const char *text;
    bool ok;
    double value;
  };
  // Leading or trailing dots, signs and exponents pass. Commas, trailing junk, a bare or doubled
  // sign, inf, nan, hex and leading blanks fail, and so does 1e999, which overflows.
  const Case cases[] = {
      {"1.5", true, 1.5}, {"-.5e+3", true, -500}, {"+2", true, 2},    {"1e-3", true, 0.001}, {"7.", true, 7},   {"1,5", false, 0},
      {"1.5x", false, 0}, {"", false, 0},         {"-", false, 0},    {"+-1", false, 0},     {"inf", false, 0}, {"nan", false, 0},
      {"-inf", false, 0}, {"1e999", false, 0},    {"0x10", false, 0}, {" 1", false, 0},
  };
  for (const auto &c : cases) {
    double v = -1;
    EXPECT_EQ(ReadDouble(c.text, v), c.ok) << c.text;
    if (c.ok) EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
  int i = 0;
  EXPECT_TRUE(ReadInt("+42", i));
  EXPECT_EQ(i, 42);
  EXPECT_FALSE(ReadInt("4.2", i));
  // 99999999999 is beyond the 32-bit int maximum of 2147483647, so ReadInt refuses it instead of
  // wrapping.
  EXPECT_FALSE(ReadInt("99999999999", i));
}

TEST(ViewerText, FormatGeneralWritesShortestGeneralForm) {
  struct Case {
    double value;
    int digits;
    const char *text;
  };
  // Digits counts significant digits and trailing zeros are dropped. 1234567.5 at 6 digits rounds
  // to 1.23457 with exponent 6 ≥ 6, giving "1.23457E6". 123456.7 rounds to 123457, which fits, so
  // it stays fixed. 1.5e-7 switches to an exponent and 0.0001 does not. The exponent is an
  // upper-case E with no plus sign or padding.
  const Case cases[] = {
      {0, 10, "0"},
      {42, 10, "42"},
      {-7, 6, "-7"},
      {0.1, 10, "0.1"},
      {1234567.5, 6, "1.23457E6"},
      {123456.7, 6, "123457"},
      {2147483647, 6, "2.14748E9"},
      {2147483647, 10, "2147483647"},
      {1.5e-7, 10, "1.5E-7"},
      {0.0001, 10, "0.0001"},
      {1e100, 10, "1E100"},
      {1.0 / 3, 10, "0.3333333333"},
  };
  for (const auto &c : cases) EXPECT_EQ(FormatGeneral(c.value, c.digits), c.text) << c.value;
}

TEST(ViewerText, TrimRemovesControlCharactersAndBlanks) {
  // Tabs, CR and 0x01 are trimmed like blanks at both ends, while the inner space stays.
  // StartsWithNoCase fails when the prefix is longer than the text.
  EXPECT_EQ(Trim(" \t x y\r\x01"), "x y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_TRUE(StartsWithNoCase("MASSES", "masses"));
  EXPECT_FALSE(StartsWithNoCase("mass", "masses"));
}
