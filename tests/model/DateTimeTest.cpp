// The date-time codec: milliseconds since 1899-12-30 and the SQLite text form.
#include <gtest/gtest.h>

#include <cstring>

#include "db/DateTimeText.h"
#include "db/TDateTime.h"

namespace {

// Each case is checked both ways. toText must give the text, and fromText must read that text back
// to the same milliseconds. A value at midnight prints its date alone, and a value on day 0 prints
// its time alone.
TEST(DateTimeCodec, TextFormsFollowTheTimeOfDayAndDatePart) {
  struct Case {
    TDateTime value;
    const char *text;
  } cases[] = {
      {TDateTime::FromParts(2024, 3, 5, 14, 7, 9, 123), "2024-03-05 14:07:09.123"},
      {TDateTime::FromParts(2024, 3, 5), "2024-03-05"},                     // time of day 0: date alone
      {TDateTime::FromParts(1899, 12, 30, 14, 7, 9, 123), "14:07:09.123"},  // day 0: time alone
      {TDateTime(), ""},                                                    // the empty value
      {TDateTime::FromParts(1899, 12, 31), "1899-12-31"},
      {TDateTime::FromParts(1850, 1, 2, 0, 0, 0, 1), "1850-01-02 00:00:00.001"},  // before day 0
      {TDateTime::FromParts(9999, 12, 31, 23, 59, 59, 999), "9999-12-31 23:59:59.999"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qor::datetime::toText(c.value), QString::fromLatin1(c.text));
    const auto back = qor::datetime::fromText(QString::fromLatin1(c.text));
    // The empty value writes an empty text, and reading that text gives no value, so the
    // milliseconds are compared only for the other cases.
    if (c.value.IsEmpty()) {
      EXPECT_FALSE(back.has_value());
    } else {
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->Ms, c.value.Ms);
    }
  }
}

// fromText also accepts a T between date and time, spaces around the text and a missing fraction.
// It refuses words, a month 13 or day 40, and hour 25.
TEST(DateTimeCodec, ReadsOtherTextAndNumberForms) {
  const qint64 expected = TDateTime::FromParts(2024, 3, 5, 14, 7, 9).Ms;
  for (const char *t : {"2024-03-05 14:07:09", "2024-03-05T14:07:09", " 2024-03-05 14:07:09.000 "}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(qor::datetime::fromText(QString::fromLatin1(t)));
    EXPECT_EQ(qor::datetime::fromText(QString::fromLatin1(t))->Ms, expected);
  }
  for (const char *bad : {"yesterday", "2024-13-40", "2024-03-05 25:00:00"})
    EXPECT_FALSE(qor::datetime::fromText(QString::fromLatin1(bad))) << bad;
  // A valid Julian day is read as one; other numbers are day counts.
  EXPECT_EQ(qor::datetime::fromNumber(2415018.5).Ms, 0);
  // 2460374.5 − 2415018.5 = 45356 days after day 0, which is 2024-03-05 at midnight.
  EXPECT_EQ(qor::datetime::fromNumber(2460374.5).Ms, TDateTime::FromParts(2024, 3, 5).Ms);
  // 45356.5 is read as a day count: day 45356 is 2024-03-05, and the half day adds 12:00.
  EXPECT_EQ(qor::datetime::fromNumber(45356.5).Ms, TDateTime::FromParts(2024, 3, 5, 12).Ms);
}

// The drivers' byte reader takes the stored forms itself and leaves every
// other text to fromText; where it answers, both agree.
TEST(DateTimeCodec, ByteReaderAgreesWithTheTextReader) {
  // Every text here must be accepted by the byte reader and give fromText's milliseconds. This
  // includes a leap day, day 0 itself and year 1.
  const char *read[] = {"2024-03-05 14:07:09.123", "2024-03-05T14:07:09", "2024-03-05", "14:07:09.123", "14:07:09",
                        "2024-02-29 00:00:00.000", "1899-12-30",          "0001-01-01"};
  // The byte reader refuses these, and fromText is left to judge them. They cover impossible
  // calendar days, hour 24, minute 60, a one-digit month, a wrong separator, missing seconds, a
  // leading space, a comma before the fraction, year 0 and a sign.
  const char *left[] = {"2024-02-30",
                        "2023-02-29 10:00:00",
                        "2024-03-05 24:00:00",
                        "2024-03-05 14:60:00",
                        "2024-3-05 14:07:09",
                        "2024-03-05x14:07:09",
                        "14:07",
                        " 2024-03-05",
                        "2024-03-05 14:07:09,123",
                        "0000-01-01",
                        "-024-03-05",
                        "yesterday",
                        ""};
  for (const char *t : read) {
    SCOPED_TRACE(t);
    const auto fast = qor::datetime::fromCanonicalText(t, qsizetype(std::strlen(t)));
    const auto slow = qor::datetime::fromText(QString::fromLatin1(t));
    ASSERT_TRUE(fast && slow);
    EXPECT_EQ(fast->Ms, slow->Ms);
  }
  for (const char *t : left) EXPECT_FALSE(qor::datetime::fromCanonicalText(t, qsizetype(std::strlen(t)))) << t;
  // A null pointer with length 0 gives no value.
  EXPECT_FALSE(qor::datetime::fromCanonicalText(nullptr, 0));
}

TEST(DateTimeCodec, NowIsLocalWallClockAndDaysRoundTrip) {
  const QDateTime before = QDateTime::currentDateTime();
  const TDateTime now = TDateTime::Now();
  // Now is local wall-clock time, so it must lie within 2000 ms of QDateTime::currentDateTime
  // either way.
  EXPECT_LE(std::llabs(now.ToQDateTime().msecsTo(before)), 2000);
  // Day 1 is 1899-12-31, and the half day makes it 12:00.
  EXPECT_EQ(TDateTime::FromDays(1.5).Ms, TDateTime::FromParts(1899, 12, 31, 12).Ms);
  EXPECT_DOUBLE_EQ(TDateTime::FromParts(1900, 1, 1, 6).ToDays(), 2.25);
  // Day -1 at 06:00 sits before day 0, not after it.
  EXPECT_LT(TDateTime::FromParts(1899, 12, 29, 6), TDateTime());
  // Time() must give 06:00 here, not the 18 hours that separate the value from day 0.
  EXPECT_EQ(TDateTime::FromParts(1899, 12, 29, 6).Time(), QTime(6, 0));
}

}  // namespace
