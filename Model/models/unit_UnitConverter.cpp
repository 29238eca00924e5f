/*
 * Converts numbers between units of one category using a static table built once, in which each
 * unit has a factor, and for temperatures an offset, into its category's base unit. Convert goes
 * from the source unit into the base unit and then into the target, while ConvertDifference only
 * scales. Text typed by the user is read with the locale's decimal separator by ReadNumber and
 * split into a number and a trailing unit by readNumberAndUnit. ParseWithUnit or ParseDifference
 * then checks and converts it. Every lookup goes through Find, which scans Table().
 */
#include "models/unit_UnitConverter.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>
#include "unit_DataLog.h"

namespace {

// Turns the rows into QStrings once; Table() keeps the result, so the order of the rows here is
// the order GetCategories and GetUnits report.
QList<TUnitDef> BuildTable() {
  struct Row {
    const char *Symbol, *Category;
    double Factor, Offset;
    bool IsOffset;
  };
  // Base unit of each category first, factor 1. Mass concentrations have a
  // category of their own: mg/mL is 1 g/L, not 1 mol/L.
  static const Row rows[] = {
      {"m", "Length", 1, 0, false},
      {"mm", "Length", 0.001, 0, false},
      {"\u00B5m", "Length", 1e-6, 0, false},
      {"nm", "Length", 1e-9, 0, false},
      {"\u00C5", "Length", 1e-10, 0, false},
      {"pm", "Length", 1e-12, 0, false},
      {"cm", "Length", 0.01, 0, false},
      {"J", "Energy", 1, 0, false},
      {"kJ", "Energy", 1000, 0, false},
      {"eV", "Energy", 1.602176634e-19, 0, false},
      {"keV", "Energy", 1.602176634e-16, 0, false},
      {"MeV", "Energy", 1.602176634e-13, 0, false},
      {"meV", "Energy", 1.602176634e-22, 0, false},
      {"K", "Temperature", 1, 0, false},
      {"\u00B0C", "Temperature", 1, 273.15, true},
      {"\u00B0F", "Temperature", 5.0 / 9.0, 459.67, true},
      {"Pa", "Pressure", 1, 0, false},
      {"kPa", "Pressure", 1000, 0, false},
      {"MPa", "Pressure", 1e6, 0, false},
      {"GPa", "Pressure", 1e9, 0, false},
      {"mbar", "Pressure", 100, 0, false},
      {"bar", "Pressure", 1e5, 0, false},
      {"Torr", "Pressure", 133.322368, 0, false},
      {"atm", "Pressure", 101325, 0, false},
      {"A", "Current", 1, 0, false},
      {"mA", "Current", 0.001, 0, false},
      {"\u00B5A", "Current", 1e-6, 0, false},
      {"nA", "Current", 1e-9, 0, false},
      {"V", "Voltage", 1, 0, false},
      {"mV", "Voltage", 0.001, 0, false},
      {"kV", "Voltage", 1000, 0, false},
      {"W", "Power", 1, 0, false},
      {"mW", "Power", 0.001, 0, false},
      {"kW", "Power", 1000, 0, false},
      {"MW", "Power", 1e6, 0, false},
      {"kg", "Mass", 1, 0, false},
      {"g", "Mass", 0.001, 0, false},
      {"mg", "Mass", 1e-6, 0, false},
      {"\u00B5g", "Mass", 1e-9, 0, false},
      {"L", "Volume", 1, 0, false},
      {"mL", "Volume", 0.001, 0, false},
      {"\u00B5L", "Volume", 1e-6, 0, false},
      {"mol/L", "Concentration", 1, 0, false},
      {"mmol/L", "Concentration", 0.001, 0, false},
      {"g/L", "Mass concentration", 1, 0, false},
      {"mg/mL", "Mass concentration", 1, 0, false},
      {"s", "Time", 1, 0, false},
      {"ms", "Time", 0.001, 0, false},
      {"\u00B5s", "Time", 1e-6, 0, false},
      {"ns", "Time", 1e-9, 0, false},
      {"min", "Time", 60, 0, false},
      {"h", "Time", 3600, 0, false},
      {"Hz", "Frequency", 1, 0, false},
      {"kHz", "Frequency", 1000, 0, false},
      {"MHz", "Frequency", 1e6, 0, false},
      {"GHz", "Frequency", 1e9, 0, false},
      {"THz", "Frequency", 1e12, 0, false},
  };
  QList<TUnitDef> table;
  for (const Row &r : rows)
    table.append({QString::fromUtf8(r.Symbol), QString::fromUtf8(r.Category), r.Factor, r.Offset, r.IsOffset});
  return table;
}

// A linear scan with an exact, case-sensitive comparison; the first row with the symbol wins. The
// returned pointer points into the static list of Table(), which is never changed, so it stays
// valid for the rest of the run.
const TUnitDef *Find(const QString &Symbol) {
  for (const TUnitDef &u : TUnitConverter::Table())
    if (u.Symbol == Symbol) return &u;
  return nullptr;
}

// The two units of a conversion, or why there is none.
std::pair<const TUnitDef *, const TUnitDef *> ConvertiblePair(const QString &FromUnit, const QString &ToUnit) {
  // The source is looked up first, so when both units are unknown the message names the source.
  const TUnitDef *from = Find(FromUnit);
  if (!from) throw std::invalid_argument(QStringLiteral("Unknown unit: \"%1\"").arg(FromUnit).toStdString());
  const TUnitDef *to = Find(ToUnit);
  if (!to) throw std::invalid_argument(QStringLiteral("Unknown unit: \"%1\"").arg(ToUnit).toStdString());
  if (from->Category != to->Category)
    throw std::invalid_argument(
        QStringLiteral("Cannot convert between categories \"%1\" and \"%2\"").arg(from->Category, to->Category).toStdString());
  return {from, to};
}
}  // namespace

// A function-local static: it is built on the first call, which C++ makes thread-safe, and every
// later call shares it.
const QList<TUnitDef> &TUnitConverter::Table() {
  static const QList<TUnitDef> table = BuildTable();
  return table;
}

double TUnitConverter::Convert(double Value, const QString &FromUnit, const QString &ToUnit) {
  const auto [from, to] = ConvertiblePair(FromUnit, ToUnit);
  // Into the base unit, then out of it by the inverse formula. For example, 212 °F gives (212 +
  // 459.67) * 5/9 = 373.15 K, and that into °C gives 373.15 / 1 - 273.15 = 100.
  const double base = from->IsOffset ? (Value + from->Offset) * from->Factor : Value * from->Factor;
  return to->IsOffset ? base / to->Factor - to->Offset : base / to->Factor;
}

QStringList TUnitConverter::GetCategories() {
  QStringList categories;
  for (const TUnitDef &u : Table())
    if (!categories.contains(u.Category)) categories << u.Category;
  return categories;
}

QStringList TUnitConverter::GetUnits(const QString &Category) {
  QStringList units;
  for (const TUnitDef &u : Table())
    if (u.Category == Category) units << u.Symbol;
  return units;
}

QString TUnitConverter::GetCategoryForUnit(const QString &UnitSymbol) {
  const TUnitDef *u = Find(UnitSymbol);
  return u ? u->Category : QString();
}

bool TUnitConverter::UnitExists(const QString &Symbol) { return Find(Symbol) != nullptr; }

std::optional<double> TUnitConverter::ReadNumber(const QString &Text) {
  // The user's decimal separator only, never grouping: under a decimal
  // comma "1.234" is refused rather than read as 1.234 or 1234, and "1,500"
  // under a decimal point must not silently become 1500.
  QLocale locale;
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double v = locale.toDouble(Text, &ok);
  // Refuses any infinite or NaN result the locale may accept, so callers only ever get finite
  // numbers.
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString TUnitConverter::NumberText(double Value) {
  QLocale locale;
  // Grouping is left out because ReadNumber, with RejectGroupSeparator, would refuse it;
  // FloatingPointShortest gives the fewest digits that read back as the same double.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(Value, 'g', QLocale::FloatingPointShortest);
}

namespace {
struct TReading {
  double Number = 0;
  QString Unit;  // empty for a bare number
};

// A number, optionally followed by a unit: "12.5", "12.5mm", "12.5 mm".
std::optional<TReading> readNumberAndUnit(const QString &Text) {
  const QString text = Text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // The whole text is tried as a number first; a unit is looked for only when that fails.
  if (const auto whole = TUnitConverter::ReadNumber(text)) return TReading{*whole, {}};

  // Split after the last digit, point, comma or blank.
  qsizetype split = -1;
  // Scans from the end for the last digit, point, comma or blank. For "12.5mm" that is the "5" at
  // index 3, so the number is "12.5" and the unit is "mm". For "10 m2" it is the final "2", which
  // leaves an empty unit and no reading. A text with none of these characters gives split -1 and
  // an empty number part.
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    const QChar c = text[i];
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char(',') || c.isSpace()) {
      split = i;
      break;
    }
  }
  const QString numberPart = text.left(split + 1).trimmed();
  const QString unit = text.mid(split + 1).trimmed();
  if (numberPart.isEmpty() || unit.isEmpty()) return std::nullopt;
  const auto number = TUnitConverter::ReadNumber(numberPart);
  if (!number) return std::nullopt;
  return TReading{*number, unit};
}
}  // namespace

double TUnitConverter::ConvertDifference(double Value, const QString &FromUnit, const QString &ToUnit) {
  const auto [from, to] = ConvertiblePair(FromUnit, ToUnit);
  // The same unit returns the value untouched; otherwise only the factors apply and offsets never
  // do: 2 h into min is 2 * 3600 / 60 = 120.
  return from == to ? Value : Value * from->Factor / to->Factor;
}

std::optional<double> TUnitConverter::ParseDifference(const QString &Text, const QString &BareUnit, const QString &StoredUnit,
                                                      QString *Why) {
  const auto fail = [Why](const QString &Reason) -> std::optional<double> {
    if (Why) *Why = Reason;
    return std::nullopt;
  };
  const auto reading = readNumberAndUnit(Text);
  if (!reading) return fail(QStringLiteral("it is not a number"));
  const QString unit = reading->Unit.isEmpty() ? BareUnit : reading->Unit;
  // Equal units return the number before any table lookup, so a unit that is not in the table, or
  // an empty unit on both sides, still passes.
  if (unit == StoredUnit) return reading->Number;
  if (StoredUnit.isEmpty()) return fail(QStringLiteral("the value has no unit"));
  if (!UnitExists(unit)) return fail(QStringLiteral("the unit \"%1\" is not known").arg(unit));
  // Checking the category here gives a readable reason instead of ConvertDifference's exception;
  // for example, "0.25 h" stored in min gives 0.25 * 3600 / 60 = 15.
  if (GetCategoryForUnit(unit) != GetCategoryForUnit(StoredUnit))
    return fail(QStringLiteral("\"%1\" does not convert to \"%2\", the unit of the value").arg(unit, StoredUnit));
  return ConvertDifference(reading->Number, unit, StoredUnit);
}

std::optional<TParsedValue> TUnitConverter::ParseWithUnit(const QString &Text, const QString &ToUnit) {
  const auto reading = readNumberAndUnit(Text);
  if (!reading) return std::nullopt;
  if (reading->Unit.isEmpty()) return TParsedValue{reading->Number, {}, false, false};
  const auto number = std::optional<double>(reading->Number);
  const QString unit = reading->Unit;

  // UnitKnown comes from the table before any conversion; Converted stays false unless Convert
  // returns without throwing.
  TParsedValue parsed{*number, unit, UnitExists(unit), false};
  if (parsed.UnitKnown) {
    try {
      parsed.Value = Convert(*number, unit, ToUnit);
      parsed.Converted = true;
    } catch (const std::invalid_argument &e) {
      // Another category or an unknown target: the number stands as typed.
      qCDebug(lcData, "Value not converted: %s", e.what());
    }
  }
  return parsed;
}

bool TUnitConverter::TryParseWithUnit(const QString &Text, const QString &ToUnit, double &Value) {
  const auto parsed = ParseWithUnit(Text, ToUnit);
  // Value is left untouched when nothing could be read.
  if (!parsed) return false;
  Value = parsed->Value;
  return true;
}
