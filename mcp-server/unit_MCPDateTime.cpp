#include "unit_MCPDateTime.h"

#include <QDateTime>
#include <QTimeZone>
#include <array>
#include <limits>
#include <optional>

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

void AppendOffset(QString &text, int offset) {
  if (offset == 0) {
    text += QLatin1Char('Z');
  } else {
    const int abs = offset < 0 ? -offset : offset;
    text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', abs / 3600, (abs % 3600) / 60);
  }
}

std::string WriteISO8601(std::int64_t ms, int offset);

// The full calendar conversion: right for every value, but it costs a local
// time lookup and QString round trips per call.
std::string SlowISO8601(std::int64_t ms) {
  constexpr std::int64_t kMsPerHour = 3600000;
  const QDateTime dt = ToLocal(ms);
  if (!dt.isValid()) {
    // A wall-clock time that a switch to summer time skipped: written as
    // stored, with the offset in force just before the switch.
    for (int back = 1; back <= 48; ++back) {
      const QDateTime before = ToLocal(ms - back * kMsPerHour);
      if (before.isValid()) return WriteISO8601(ms, before.offsetFromUtc());
    }
  }
  // A wall-clock time that the switch back from summer time repeats stands
  // for the first of its two moments; the C library's own pick follows
  // whatever it converted last.
  constexpr std::int64_t kEpochDays = 25569;  // 1899-12-30 to 1970-01-01
  const std::int64_t wall = ms - kEpochDays * kMsPerDay;
  std::optional<int> first;
  for (std::int64_t side : {-26 * kMsPerHour, 26 * kMsPerHour}) {
    const QDateTime near = ToLocal(ms + side);
    if (!near.isValid()) continue;
    const int offset = near.offsetFromUtc();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(wall - std::int64_t(offset) * 1000, Qt::LocalTime);
    if (FromLocal(at) == ms && (!first || offset > *first)) first = offset;
  }
  if (first && *first != dt.offsetFromUtc()) return WriteISO8601(ms, *first);
  QString text = dt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  AppendOffset(text, dt.offsetFromUtc());
  return text.toStdString();
}

// Per local hour: the UTC offset when the hour and both its neighbours keep
// one offset, which the full conversion gives unchanged wall-clock text for;
// hours at and next to an offset switch (gaps, repeated hours) are left to
// the full conversion. Values cluster in time, so a small cache serves most.
struct THourInfo {
  std::int64_t Hour = std::numeric_limits<std::int64_t>::min();
  bool Regular = false;
  int Offset = 0;
};

constexpr std::int64_t kMsPerHour = 3600000;
// The four-digit years the fast path writes like "yyyy" does.
const std::int64_t kFastFrom = kEpoch.daysTo(QDate(1000, 1, 1)) * kMsPerDay;
const std::int64_t kFastTo = kEpoch.daysTo(QDate(9999, 12, 31)) * kMsPerDay;

const THourInfo &HourInfo(std::int64_t hour) {
  thread_local std::array<THourInfo, 256> cache;
  THourInfo &slot = cache[static_cast<std::uint64_t>(hour) % cache.size()];
  if (slot.Hour == hour) return slot;
  slot.Hour = hour;
  slot.Regular = true;
  const std::int64_t start = hour * kMsPerHour;
  std::optional<int> offset;
  for (std::int64_t probe : {start - 1, start, start + kMsPerHour - 1, start + kMsPerHour}) {
    const QDateTime dt = ToLocal(probe);
    if (!dt.isValid() || FromLocal(dt) != probe || (offset && *offset != dt.offsetFromUtc())) {
      slot.Regular = false;
      break;
    }
    offset = dt.offsetFromUtc();
  }
  slot.Offset = offset.value_or(0);
  return slot;
}

void Put(char *&p, int value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
  p += digits;
}

// The stored wall-clock time as text, with the given UTC offset.
std::string WriteISO8601(std::int64_t ms, int offset) {
  std::int64_t days = ms / kMsPerDay, rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  int y = 0, m = 0, d = 0;
  kEpoch.addDays(days).getDate(&y, &m, &d);
  const int msOfDay = static_cast<int>(rest);
  char buf[40];
  char *p = buf;
  Put(p, y, 4);
  *p++ = '-';
  Put(p, m, 2);
  *p++ = '-';
  Put(p, d, 2);
  *p++ = 'T';
  Put(p, msOfDay / 3600000, 2);
  *p++ = ':';
  Put(p, msOfDay / 60000 % 60, 2);
  *p++ = ':';
  Put(p, msOfDay / 1000 % 60, 2);
  *p++ = '.';
  Put(p, msOfDay % 1000, 3);
  if (offset == 0) {
    *p++ = 'Z';
  } else {
    const int abs = offset < 0 ? -offset : offset;
    *p++ = offset < 0 ? '-' : '+';
    Put(p, abs / 3600, 2);
    *p++ = ':';
    Put(p, abs % 3600 / 60, 2);
  }
  return std::string(buf, p);
}

std::optional<std::string> FastISO8601(std::int64_t ms) {
  if (ms < kFastFrom || ms > kFastTo) return std::nullopt;
  std::int64_t hour = ms / kMsPerHour;
  if (ms % kMsPerHour < 0) --hour;
  const THourInfo &info = HourInfo(hour);
  if (!info.Regular) return std::nullopt;
  return WriteISO8601(ms, info.Offset);
}

}  // namespace

std::string DateTimeToISO8601(std::int64_t ms) {
  if (auto fast = FastISO8601(ms)) return *fast;
  return SlowISO8601(ms);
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
