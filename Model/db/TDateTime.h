#pragma once
// The notebook's point in time: whole milliseconds of local wall-clock time
// since 1899-12-30 00:00 (day 0). 0 is the empty value. No time zone is
// attached, so a stored value reads back the same wherever it is opened.
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

struct TDateTime {
  qint64 Ms = 0;

  static constexpr qint64 MsPerDay = 86400000;

  constexpr TDateTime() = default;
  constexpr explicit TDateTime(qint64 ms) : Ms(ms) {}

  static TDateTime Now();
  static TDateTime FromDays(double days);               // day count with fraction
  static TDateTime FromQDateTime(const QDateTime &dt);  // wall clock of dt
  static TDateTime FromParts(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0);

  bool IsEmpty() const { return Ms == 0; }
  double ToDays() const { return double(Ms) / double(MsPerDay); }
  qint64 DayPart() const;      // floor(Ms / MsPerDay)
  qint64 TimeOfDayMs() const;  // Ms - DayPart() * MsPerDay, in [0, MsPerDay)
  QDate Date() const;
  QTime Time() const;
  QDateTime ToQDateTime() const;  // local time

  friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.Ms == b.Ms; }
  friend constexpr bool operator!=(TDateTime a, TDateTime b) { return a.Ms != b.Ms; }
  friend constexpr bool operator<(TDateTime a, TDateTime b) { return a.Ms < b.Ms; }
};

namespace qor::datetime {

// SQLite text form: "YYYY-MM-DD HH:MM:SS.zzz"; the date alone when the time of
// day is 0; the time alone when the date is day 0; "" for the value 0.
QString toText(TDateTime v);

// Reads the forms toText writes (also with a "T" separator or without
// milliseconds). Empty or unreadable text gives nullopt.
std::optional<TDateTime> fromText(const QString &text);

// A number stored in a date-time column: a Julian day when it is a valid one,
// else a day count since 1899-12-30.
TDateTime fromNumber(double number);

}  // namespace qor::datetime
