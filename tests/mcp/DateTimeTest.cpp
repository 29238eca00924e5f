// Date-times on the wire: local wall-clock values with the offset of their
// own moment (runs with TZ=Europe/Berlin, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include "unit_MCPDateTime.h"
#include "unit_MCPTools.h"

using namespace qormcp;

namespace {
std::int64_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDate(1899, 12, 30).daysTo(QDate(y, mo, d)) * 86400000LL + QTime(h, mi, s, ms).msecsSinceStartOfDay();
}
}  // namespace

TEST(DateTime, WritesLocalTimeWithTheOffsetOfThatMoment) {
  EXPECT_EQ(DateTimeToISO8601(Local(2024, 1, 15, 10, 20, 30, 123)), "2024-01-15T10:20:30.123+01:00");
  EXPECT_EQ(DateTimeToISO8601(Local(2024, 7, 1, 8, 0, 0, 5)), "2024-07-01T08:00:00.005+02:00");
  EXPECT_EQ(DateTimeToISO8601(Local(1899, 12, 30, 0, 0, 0, 1)).substr(0, 23), "1899-12-30T00:00:00.001");
  EXPECT_TRUE(DateTimeJson(0).is_null());
  EXPECT_EQ(DateTimeJson(Local(2024, 1, 15)), "2024-01-15T00:00:00.000+01:00");
}

// The text around switches of the offset and in far years, as the full
// calendar conversion gives it; the formatter takes a faster path within
// ordinary hours and must not differ anywhere.
TEST(DateTime, WritesTheSameTextAcrossOffsetSwitchesAndFarYears) {
  struct Case {
    std::int64_t local;
    const char *text;
  };
  const Case cases[] = {
      {Local(2024, 3, 31, 1, 59, 59, 999), "2024-03-31T01:59:59.999+01:00"},
      {Local(2024, 3, 31, 3, 0), "2024-03-31T03:00:00.000+02:00"},
      {Local(2024, 10, 27, 1, 59, 59, 999), "2024-10-27T01:59:59.999+02:00"},
      {Local(2024, 10, 27, 3, 0), "2024-10-27T03:00:00.000+01:00"},
      {Local(1980, 4, 6, 1, 59, 59, 999), "1980-04-06T01:59:59.999+01:00"},
      {Local(1980, 4, 6, 3, 0), "1980-04-06T03:00:00.000+02:00"},
      {Local(1945, 6, 1, 12, 0), "1945-06-01T12:00:00.000+03:00"},
      {Local(1969, 12, 31, 23, 59, 59, 999), "1969-12-31T23:59:59.999+01:00"},
      {Local(1970, 1, 1), "1970-01-01T00:00:00.000+01:00"},
      {Local(1960, 6, 15, 12, 0, 0, 7), "1960-06-15T12:00:00.007+01:00"},
      {Local(1899, 12, 29, 23, 59, 59, 999), "1899-12-29T23:59:59.999+01:00"},
      {Local(1850, 1, 1, 12, 0), "1850-01-01T12:00:00.000+00:53"},
      {Local(1600, 2, 29, 8, 0), "1600-02-29T08:00:00.000+00:53"},
      {Local(2040, 7, 1, 8, 0), "2040-07-01T08:00:00.000+02:00"},
      {Local(2100, 2, 28, 23, 59, 59, 999), "2100-02-28T23:59:59.999+01:00"},
      {Local(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999+01:00"},
      // Skipped by the switch to summer time: kept as stored, with the offset
      // before the switch (it came out as a bare "Z").
      {Local(2024, 3, 31, 2, 30), "2024-03-31T02:30:00.000+01:00"},
      {Local(1980, 4, 6, 2, 0), "1980-04-06T02:00:00.000+01:00"},
      // Repeated by the switch back: always the first of the two moments,
      // whatever was converted before.
      {Local(2024, 10, 27, 2, 30), "2024-10-27T02:30:00.000+02:00"},
      {Local(2024, 10, 27, 1, 0), "2024-10-27T01:00:00.000+02:00"},
      {Local(2024, 10, 27, 2, 0), "2024-10-27T02:00:00.000+02:00"},
      {Local(2024, 10, 27, 2, 59, 59, 999), "2024-10-27T02:59:59.999+02:00"},
  };
  for (int round = 0; round < 2; ++round)  // the second round meets warm caches
    for (const auto &c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(DateTimeToISO8601(c.local), c.text);
    }
}

TEST(DateTime, ReadsIso8601IntoLocalTime) {
  struct Case {
    const char *text;
    std::int64_t local;
  };
  const Case cases[] = {
      {"2024-07-01", Local(2024, 7, 1)},
      {"2024-07-01T10:15:00", Local(2024, 7, 1, 10, 15)},
      {"2024-07-01T08:00:00Z", Local(2024, 7, 1, 10, 0)},
      {"2024-01-15T08:00:00.250Z", Local(2024, 1, 15, 9, 0, 0, 250)},
      {"2024-07-01T12:00:00+05:00", Local(2024, 7, 1, 9, 0)},
      {" 2024-07-01T10:15:00.123+02:00 ", Local(2024, 7, 1, 10, 15, 0, 123)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ISO8601ToDateTime(c.text), c.local);
  }
  const std::int64_t v = Local(2023, 3, 26, 12, 34, 56, 789);
  EXPECT_EQ(ISO8601ToDateTime(DateTimeToISO8601(v)), v);
  for (const char *bad : {"", "yesterday", "2024-13-01", "2024-02-30T10:00:00", "01.07.2024"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ISO8601ToDateTime(bad), EToolError);
  }
}
