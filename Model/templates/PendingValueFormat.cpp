/*
 * Formats values for display. FormatValueList writes each value as its symbol, " = ", the number
 * with units and an optional bracketed description. FormatValueWithUnits scales very large or very
 * small numbers with an SI prefix. Numbers always have four significant digits and no locale
 * separators.
 */
#include "templates/PendingValueFormat.h"

#include <charconv>
#include <cmath>

#include "entities/Entities.h"

namespace {
// "%.4g" without the locale.
QString g4(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 4);
  return QString::fromLatin1(buf, int(r.ptr - buf));
}
}  // namespace

QString FormatValueWithUnits(double Value, const QString &Units) {
  const double a = std::fabs(Value);
  // Only plain units get a prefix. Units holding '/' or '·' are never scaled, and neither are
  // values from 0.1 up to below 1000. For 0.05 with units V, the first limit met is 1e-3, which
  // gives "50 mV".
  if (Value != 0 && !Units.isEmpty() && (a < 0.1 || a >= 1000) && !Units.contains(u'/') && !Units.contains(QChar(0x00B7))) {
    struct P {
      double limit, scale;
      const char16_t *prefix;
    };
    static const P prefixes[] = {{1e9, 1e-9, u"G"}, {1e6, 1e-6, u"M"}, {1e3, 1e-3, u"k"}, {1e-3, 1e3, u"m"},
                                 {1e-6, 1e6, u"\u00B5"}, {1e-9, 1e9, u"n"}};
    for (const P &p : prefixes)
      if (a >= p.limit) return g4(Value * p.scale) + u' ' + QString::fromUtf16(p.prefix) + Units;
    // Anything below 1e-9 falls to pico, however small it is.
    return g4(Value * 1e12) + QStringLiteral(" p") + Units;
  }
  return Units.isEmpty() ? g4(Value) : g4(Value) + u' ' + Units;
}

QString FormatValueList(const std::vector<std::shared_ptr<TValue>> &Values) {
  QStringList parts;
  for (const auto &v : Values) {
    // A value without a type still appears, with an empty symbol and a bare number.
    auto vt = v->ValueType.Get();
    QString part = (vt ? vt->Symbol : QString()) + QStringLiteral(" = ") + FormatValueWithUnits(v->Value, vt ? vt->Units : QString());
    if (!v->Description.isEmpty()) part += QStringLiteral(" [") + v->Description + u']';
    parts << part;
  }
  return parts.join(QStringLiteral(";  "));
}
