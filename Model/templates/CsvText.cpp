/*
 * Builds CSV text from the inside out: Text ends each Record with CR LF, Record joins its fields
 * with the separator, and Field quotes a value only when it holds the separator, a quote or a line
 * break.
 */
#include "templates/CsvText.h"

namespace qor::csv {

QString Quoted(const QString &Value) {
  QString out = Value;
  // Each quote is doubled inside the outer pair, so a"b becomes "a""b".
  out.replace(u'"', QStringLiteral("\"\""));
  return u'"' + out + u'"';
}

QString Field(const QString &Value, QChar Separator) {
  const bool quote = Value.contains(Separator) || Value.contains(u'"') || Value.contains(u'\r') || Value.contains(u'\n');
  return quote ? Quoted(Value) : Value;
}

QString Record(const QStringList &Fields, QChar Separator) {
  QStringList out;
  out.reserve(Fields.size());
  for (const QString &f : Fields) out << Field(f, Separator);
  return out.join(Separator);
}

QString Text(const std::vector<QStringList> &Records, QChar Separator) {
  QString out;
  for (const QStringList &r : Records) out += Record(r, Separator) + QStringLiteral("\r\n");
  return out;
}

}  // namespace qor::csv
