#include "TDateTime.h"

#include <QRegularExpression>
#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);

qint64 floorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

TDateTime TDateTime::Now() { return FromQDateTime(QDateTime::currentDateTime()); }

TDateTime TDateTime::FromDays(double days) { return TDateTime(qint64(std::llround(days * double(MsPerDay)))); }

TDateTime TDateTime::FromQDateTime(const QDateTime &dt) {
  if (!dt.isValid()) return {};
  const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
  return TDateTime(kEpoch.daysTo(local.date()) * MsPerDay + local.time().msecsSinceStartOfDay());
}

TDateTime TDateTime::FromParts(int y, int m, int d, int h, int mi, int s, int ms) {
  return TDateTime(kEpoch.daysTo(QDate(y, m, d)) * MsPerDay + ((qint64(h) * 60 + mi) * 60 + s) * 1000 + ms);
}

qint64 TDateTime::DayPart() const { return floorDiv(Ms, MsPerDay); }
qint64 TDateTime::TimeOfDayMs() const { return Ms - DayPart() * MsPerDay; }
QDate TDateTime::Date() const { return kEpoch.addDays(DayPart()); }
QTime TDateTime::Time() const { return QTime::fromMSecsSinceStartOfDay(int(TimeOfDayMs())); }
QDateTime TDateTime::ToQDateTime() const { return QDateTime(Date(), Time(), Qt::LocalTime); }

namespace qor::datetime {

QString toText(TDateTime v) {
  if (v.Ms == 0) return QString();
  const QString date = v.Date().toString(QStringLiteral("yyyy-MM-dd"));
  const QString time = v.Time().toString(QStringLiteral("HH:mm:ss.zzz"));
  if (v.TimeOfDayMs() == 0) return date;
  if (v.DayPart() == 0) return time;
  return date + QLatin1Char(' ') + time;
}

std::optional<TDateTime> fromText(const QString &raw) {
  const QString text = raw.trimmed();
  if (text.isEmpty()) return std::nullopt;
  QString datePart, timePart;
  const qsizetype sep = text.indexOf(QRegularExpression(QStringLiteral("[ T]")));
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
    QTime t = QTime::fromString(timePart, QStringLiteral("HH:mm:ss.zzz"));
    if (!t.isValid()) t = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
    if (!t.isValid()) t = QTime::fromString(timePart, QStringLiteral("HH:mm"));
    if (!t.isValid()) return std::nullopt;
    ms = t.msecsSinceStartOfDay();
  }
  return TDateTime(days * TDateTime::MsPerDay + ms);
}

TDateTime fromNumber(double number) {
  // Julian days of 0001-01-01 and 9999-12-31; 2415018.5 is 1899-12-30 00:00.
  if (number >= 1721425.5 && number <= 5373484.5) return TDateTime::FromDays(number - 2415018.5);
  return TDateTime::FromDays(number);
}

}  // namespace qor::datetime
