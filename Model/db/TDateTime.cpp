/*
 * Converts between TDateTime's millisecond count and Qt's date and time types, and reads and
 * writes the text SQLite stores. Every conversion goes through kEpoch as day 0: a value is
 * kEpoch.daysTo(date) times MsPerDay plus the milliseconds of the day. fromText tries the exact
 * fixed-width shapes of fromCanonicalText first and only then a trimmed, split, Qt-parsed route.
 */
#include "TDateTime.h"
#include "db/DateTimeText.h"

#include <QRegularExpression>
#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);

// Division that rounds toward negative infinity, where C++ '/' truncates: floorDiv(-1, 86400000)
// is -1, not 0, so a moment just before day 0 falls on the previous day.
qint64 floorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

TDateTime TDateTime::Now() { return FromQDateTime(QDateTime::currentDateTime()); }

// Rounds to the nearest millisecond: 1.5 days gives 129600000.
TDateTime TDateTime::FromDays(double days) { return TDateTime(qint64(std::llround(days * double(MsPerDay)))); }

TDateTime TDateTime::FromQDateTime(const QDateTime &dt) {
  if (!dt.isValid()) return {};
  // A time given in UTC or with an offset is first moved to local time, so the stored value is the
  // local wall clock.
  const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
  return TDateTime(kEpoch.daysTo(local.date()) * MsPerDay + local.time().msecsSinceStartOfDay());
}

TDateTime TDateTime::FromParts(int y, int m, int d, int h, int mi, int s, int ms) {
  return TDateTime(kEpoch.daysTo(QDate(y, m, d)) * MsPerDay + ((qint64(h) * 60 + mi) * 60 + s) * 1000 + ms);
}

qint64 TDateTime::DayPart() const { return floorDiv(Ms, MsPerDay); }
// Always in [0, MsPerDay) because DayPart floors: Ms = -1 gives DayPart -1 and 86399999 here,
// which Time shows as 23:59:59.999.
qint64 TDateTime::TimeOfDayMs() const { return Ms - DayPart() * MsPerDay; }
QDate TDateTime::Date() const { return kEpoch.addDays(DayPart()); }
QTime TDateTime::Time() const { return QTime::fromMSecsSinceStartOfDay(int(TimeOfDayMs())); }
QDateTime TDateTime::ToQDateTime() const { return QDateTime(Date(), Time(), Qt::LocalTime); }

namespace qor::datetime {

QString toText(TDateTime v) {
  if (v.Ms == 0) return QString();
  const QString date = v.Date().toString(QStringLiteral("yyyy-MM-dd"));
  const QString time = v.Time().toString(QStringLiteral("HH:mm:ss.zzz"));
  // Midnight writes the date alone and day 0 the time alone, so a value of exactly 43200000 writes
  // as "12:00:00.000".
  if (v.TimeOfDayMs() == 0) return date;
  if (v.DayPart() == 0) return time;
  return date + QLatin1Char(' ') + time;
}

namespace {
// Digits at fixed places; -1 when one is not a digit.
int digits(const char *p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}
// "YYYY-MM-DD" as days since 1899-12-30; nullopt when not that shape or no valid date.
std::optional<qint64> canonicalDate(const char *p) {
  if (p[4] != '-' || p[7] != '-') return std::nullopt;
  const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
  if (y < 1 || m < 0 || d < 0) return std::nullopt;
  const QDate date(y, m, d);
  if (!date.isValid()) return std::nullopt;
  return kEpoch.daysTo(date);
}
// "HH:MM:SS" or "HH:MM:SS.zzz" (length 8 or 12) as milliseconds of the day.
std::optional<qint64> canonicalTime(const char *p, qsizetype n) {
  if ((n != 8 && n != 12) || p[2] != ':' || p[5] != ':') return std::nullopt;
  const int h = digits(p, 2), mi = digits(p + 3, 2), s = digits(p + 6, 2);
  int ms = 0;
  if (n == 12) {
    if (p[8] != '.') return std::nullopt;
    ms = digits(p + 9, 3);
  }
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0) return std::nullopt;
  return ((qint64(h) * 60 + mi) * 60 + s) * 1000 + ms;
}
}  // namespace

// Picks the shape by length alone: 10 a date, 8 or 12 a time, 19 or 23 a date and time joined by a
// space or "T". Any other length or a malformed field gives nullopt, and p need not be
// NUL-terminated.
std::optional<TDateTime> fromCanonicalText(const char *p, qsizetype n) {
  if (!p) return std::nullopt;
  if (n == 10) {
    const auto d = canonicalDate(p);
    return d ? std::optional(TDateTime(*d * TDateTime::MsPerDay)) : std::nullopt;
  }
  if (n == 8 || n == 12) {
    const auto t = canonicalTime(p, n);
    return t ? std::optional(TDateTime(*t)) : std::nullopt;
  }
  if ((n == 19 || n == 23) && (p[10] == ' ' || p[10] == 'T')) {
    const auto d = canonicalDate(p);
    const auto t = d ? canonicalTime(p + 11, n - 11) : std::nullopt;
    return t ? std::optional(TDateTime(*d * TDateTime::MsPerDay + *t)) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<TDateTime> fromText(const QString &raw) {
  if (raw.size() <= 23) {
    char buf[23];
    bool ascii = true;
    // Copies at most 23 characters and stops at the first non-ASCII one; buf has no terminator
    // because fromCanonicalText works from the length.
    for (qsizetype i = 0; i < raw.size() && ascii; ++i) {
      ascii = raw[i].unicode() < 0x80;
      buf[i] = char(raw[i].unicode());
    }
    if (ascii)
      if (auto dt = fromCanonicalText(buf, raw.size())) return dt;
  }
  const QString text = raw.trimmed();
  if (text.isEmpty()) return std::nullopt;
  QString datePart, timePart;
  static const QRegularExpression separator(QStringLiteral("[ T]"));
  // Splits at the first space or "T"; without one, a colon marks a time alone and anything else a
  // date alone.
  const qsizetype sep = text.indexOf(separator);
  if (sep > 0) {
    datePart = text.left(sep);
    timePart = text.mid(sep + 1);
  } else if (text.contains(QLatin1Char(':'))) {
    timePart = text;
  } else {
    datePart = text;
  }
  qint64 days = 0;
  if (!datePart.isEmpty()) {
    const QDate d = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return std::nullopt;
    days = kEpoch.daysTo(d);
  }
  qint64 ms = 0;
  if (!timePart.isEmpty()) {
    // Formats are tried from longest to shortest, so "HH:mm" is accepted only on this route, never
    // on the canonical one.
    QTime t = QTime::fromString(timePart, QStringLiteral("HH:mm:ss.zzz"));
    if (!t.isValid()) t = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
    if (!t.isValid()) t = QTime::fromString(timePart, QStringLiteral("HH:mm"));
    if (!t.isValid()) return std::nullopt;
    ms = t.msecsSinceStartOfDay();
  }
  return TDateTime(days * TDateTime::MsPerDay + ms);
}

// 2415019.5 lies in the Julian range and becomes FromDays(1.0), midnight of day 1.
TDateTime fromNumber(double number) {
  // Julian days of 0001-01-01 and 9999-12-31; 2415018.5 is 1899-12-30 00:00.
  if (number >= 1721425.5 && number <= 5373484.5) return TDateTime::FromDays(number - 2415018.5);
  // Outside that range the number is already a day count: 45000.25 is day 45000 plus six hours.
  return TDateTime::FromDays(number);
}

}  // namespace qor::datetime
