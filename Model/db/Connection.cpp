/*
 * Holds the shared pieces of the driver interface: conversions of a Value between its
 * alternatives, a rendering of one for logs, and the prepare-bind-execute helpers that every
 * Connection inherits. exec and scalar each make a fresh statement through the subclass's prepare
 * and bind params in order from placeholder 1. They then read rowsAffected, or the first column of
 * the first row, and the statement is released when the helper returns.
 */
#include "Connection.h"

#include <charconv>
#include <cmath>

namespace qor::db {

std::unique_ptr<Connection> Connection::openWorker(int stallTimeoutSeconds) const {
  const Opener open = workerOpener(stallTimeoutSeconds);
  // An empty Opener, as for an in-memory database, is turned into an error here rather than
  // called.
  if (!open) throw EDatabaseError(QStringLiteral("This database cannot be opened a second time (it lives in memory only)"));
  return open();
}

qint64 toInt(const Value &v) {
  if (auto p = std::get_if<qint64>(&v)) return *p;
  // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (auto p = std::get_if<double>(&v)) return qint64(*p);
  if (auto p = std::get_if<TDateTime>(&v)) return p->Ms;
  if (auto p = std::get_if<QString>(&v)) {
    // from_chars skips no whitespace, so the text is trimmed first. It stops at the first
    // non-digit and leaves out untouched when no digit leads, so " 42 " gives 42, "12abc" gives 12
    // and "abc" gives 0.
    const QByteArray b = p->trimmed().toUtf8();
    qint64 out = 0;
    std::from_chars(b.data(), b.data() + b.size(), out);
    return out;
  }
  return 0;
}

double toReal(const Value &v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<qint64>(&v)) return double(*p);
  if (auto p = std::get_if<QString>(&v)) {
    const QByteArray b = p->trimmed().toUtf8();
    double out = 0;
    std::from_chars(b.data(), b.data() + b.size(), out);
    return out;
  }
  return 0;
}

QString toText(const Value &v) {
  if (auto p = std::get_if<QString>(&v)) return *p;
  if (auto p = std::get_if<qint64>(&v)) return QString::number(*p);
  if (auto p = std::get_if<double>(&v)) {
    char buf[64];
    // to_chars writes the shortest form that reads back as the same double, so 0.1 is written
    // "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, *p);
    return QString::fromLatin1(buf, int(r.ptr - buf));
  }
  if (auto p = std::get_if<QByteArray>(&v)) return QString::fromUtf8(*p);
  if (auto p = std::get_if<TDateTime>(&v)) return datetime::toText(*p);
  return QString();
}

QString describe(const Value &v) {
  if (isNull(v)) return QStringLiteral("NULL");
  if (std::holds_alternative<QString>(v) || std::holds_alternative<TDateTime>(v))
    return QLatin1Char('\'') + toText(v) + QLatin1Char('\'');
  if (auto p = std::get_if<QByteArray>(&v)) return QStringLiteral("<%1 bytes>").arg(p->size());
  return toText(v);
}

void Statement::bindAll(const Params &params) {
  // params[0] goes to placeholder 1, params[1] to placeholder 2, and so on.
  for (size_t i = 0; i < params.size(); ++i) bind(int(i) + 1, params[i]);
}

qint64 Connection::exec(const QString &sql, const Params &params) {
  auto st = prepare(sql);
  st->bindAll(params);
  st->execute();
  return st->rowsAffected();
}

Value Connection::scalar(const QString &sql, const Params &params, ValueType type) {
  auto st = prepare(sql);
  st->bindAll(params);
  st->execute();
  if (!st->next()) return {};
  return st->value(0, type);
}

}  // namespace qor::db
