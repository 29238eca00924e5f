#include "unit_MCPDateTime.h"

#include <QDateTime>
#include <QTimeZone>

#include "unit_MCPTools.h"

namespace qormcp {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
const QDate kEpoch(1899, 12, 30);

QDateTime ToLocal(std::int64_t ms) {
  std::int64_t days = ms / kMsPerDay, rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest)), Qt::LocalTime);
}

std::int64_t FromLocal(const QDateTime &local) {
  return kEpoch.daysTo(local.date()) * kMsPerDay + local.time().msecsSinceStartOfDay();
}

}  // namespace

std::string DateTimeToISO8601(std::int64_t ms) {
  const QDateTime dt = ToLocal(ms);
  QString text = dt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  const int offset = dt.offsetFromUtc();
  if (offset == 0) {
    text += QLatin1Char('Z');
  } else {
    const int abs = offset < 0 ? -offset : offset;
    text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', abs / 3600, (abs % 3600) / 60);
  }
  return text.toStdString();
}

Json DateTimeJson(std::int64_t ms) {
  if (ms == 0) return nullptr;
  return DateTimeToISO8601(ms);
}

std::int64_t ISO8601ToDateTime(const std::string &text) {
  const QString s = QString::fromStdString(text).trimmed();
  QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!dt.isValid()) {
    const QDate d = QDate::fromString(s, Qt::ISODate);
    if (d.isValid()) dt = QDateTime(d, QTime(0, 0), Qt::LocalTime);
  }
  if (!dt.isValid()) throw EToolError("\"" + text + "\" is not a valid ISO 8601 date and time");
  return FromLocal(dt.toLocalTime());
}

}  // namespace qormcp
