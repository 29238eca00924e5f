/*
 * Converts between a stored value and the text fields of the value dialog. Prepare fills the
 * fields from a value, and TypeRows filters the types by category row. ConvertedText and Apply
 * read the typed text back through TryParseWithUnit, which splits it into a number and an optional
 * unit and scales that unit into the type's units by SI prefix. Numbers are read in the C locale
 * first and the user's locale second.
 */
#include "unit_ValueDialogLogic.h"

#include <QLocale>
#include <QRegularExpression>

#include <utility>

#include "entities/Entities.h"
#include "models/unit_ValueTypeModel.h"

namespace {

std::optional<double> ReadNumber(const QString &Text) {
  bool ok = false;
  double v = QLocale::c().toDouble(Text, &ok);
  // The C locale is tried first so "1.5" reads the same everywhere; the user's locale then accepts
  // its own decimal separator.
  if (!ok) v = QLocale().toDouble(Text, &ok);
  if (!ok) return std::nullopt;
  return v;
}

struct TPrefix {
  const char16_t *Symbol;
  double Factor;
};
const TPrefix kPrefixes[] = {{u"", 1},          {u"G", 1e9},  {u"M", 1e6},  {u"k", 1e3},   {u"h", 1e2},
                             {u"da", 1e1},      {u"d", 1e-1}, {u"c", 1e-2}, {u"m", 1e-3},  {u"\u00B5", 1e-6},
                             {u"\u03BC", 1e-6}, {u"u", 1e-6}, {u"n", 1e-9}, {u"p", 1e-12}, {u"T", 1e12}};

// The factor that turns a number in From into To, when both are the same
// unit with SI prefixes.
std::optional<double> PrefixFactor(const QString &From, const QString &To) {
  if (From == To) return 1.0;
  // Each table prefix is tried on From; the rest must be a non-empty base that gives To under some
  // prefix. Example, "um" into "nm": prefix "u" leaves "m", "n" + "m" matches, and the factor is
  // 1e-6 / 1e-9 = 1000. The first match found is returned.
  for (const TPrefix &a : kPrefixes) {
    const QString pa = QString::fromUtf16(a.Symbol);
    if (!From.startsWith(pa)) continue;
    const QString base = From.mid(pa.size());
    // A From that is only a prefix, such as "m", has no base here and so cannot be read as milli
    // of anything.
    if (base.isEmpty()) continue;
    for (const TPrefix &b : kPrefixes) {
      if (To == QString::fromUtf16(b.Symbol) + base) return a.Factor / b.Factor;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> TryParseWithUnit(const QString &Text, const QString &Units) {
  // Group 1 is the number, with an optional point or comma and an optional exponent; group 2 is
  // the non-blank text after it, trimmed, taken as the unit.
  static const QRegularExpression re(QStringLiteral(R"(^\s*([-+]?[0-9]*[.,]?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*(\S.*?)?\s*$)"));
  const auto m = re.match(Text);
  if (!m.hasMatch()) return std::nullopt;
  const auto number = ReadNumber(m.captured(1));
  if (!number) return std::nullopt;
  const QString unit = m.captured(2);
  if (unit.isEmpty()) return number;
  const auto factor = PrefixFactor(unit, Units.trimmed());
  if (!factor) return std::nullopt;
  return *number * *factor;
}

double ParsePlainNumber(const QString &Text) { return ReadNumber(Text.trimmed()).value_or(0.0); }

TValueDialogLogic::TValueDialogLogic(std::vector<std::shared_ptr<TValueType>> Types, QStringList Categories)
    : FTypes(std::move(Types)), FCategories(std::move(Categories)) {}

QStringList TValueDialogLogic::CategoryRows() const { return QStringList{QStringLiteral("(All)")} + FCategories; }

std::vector<TValueDialogLogic::TTypeRow> TValueDialogLogic::TypeRows(int CategoryRow) const {
  // Row 0 gives all types, and so does any negative row, since category ids start at 0.
  const int category = CategoryRow - 1;  // -1: all
  std::vector<TTypeRow> rows;
  for (size_t i = 0; i < FTypes.size(); ++i) {
    const auto &t = FTypes[i];
    if (category >= 0 && t->CatID != category) continue;
    rows.push_back(
        {t->Symbol + QStringLiteral(" \u2014 ") + t->Title + QStringLiteral(" (") + t->Units + QLatin1Char(')'), int(i)});
  }
  return rows;
}

TValueDialogLogic::TState TValueDialogLogic::Prepare(TDlgMode Mode, const TValue &Value) const {
  TState s;
  if (Mode == dmNew) {
    s.Caption = QStringLiteral("Add Value");
    s.TypeRow = TypeRows(0).empty() ? -1 : 0;
    return s;
  }
  s.Caption = QStringLiteral("Edit Value");
  const auto type = Value.ValueType.Get();
  // A type whose category is outside the list keeps row 0, so it is still found among all types.
  if (type && type->CatID >= 0 && type->CatID < FCategories.size()) s.CategoryRow = type->CatID + 1;
  const auto rows = TypeRows(s.CategoryRow);
  for (size_t r = 0; type && r < rows.size(); ++r)
    if (FTypes[rows[r].TypeIndex]->Id == type->Id) s.TypeRow = int(r);
  s.RecType = Value.RecType == TRecType::TEST_RESULT ? 1 : 0;
  const QString exact = QLocale::c().toString(Value.Value, 'g', QLocale::FloatingPointShortest);
  if (type && !type->Units.isEmpty()) {
    // The display form has four significant digits: use it only when it reads
    // back to the stored number, so opening and saving never rounds a value.
    const QString shown = FormatValueWithUnits(Value.Value, type->Units);
    const auto back = TryParseWithUnit(shown, type->Units);
    // Example: a stored 1.23456 whose display form shows 1.235 reads back unequal, so the field
    // gets 1.23456 followed by the units.
    s.Value = back && *back == Value.Value ? shown : exact + QLatin1Char(' ') + type->Units;
  } else {
    s.Value = exact;
  }
  s.Tolerance = QLocale::c().toString(Value.Tol, 'g', QLocale::FloatingPointShortest);
  s.Description = Value.Description;
  return s;
}

QString TValueDialogLogic::ConvertedText(const std::shared_ptr<TValueType> &Type, const QString &ValueText) const {
  if (!Type || ValueText.trimmed().isEmpty()) return {};
  const auto v = TryParseWithUnit(ValueText.trimmed(), Type->Units);
  if (!v) return {};
  return QStringLiteral("= ") + FormatValueWithUnits(*v, Type->Units);
}

double TValueDialogLogic::ValueToStore(const std::shared_ptr<TValueType> &Type, const QString &ValueText) {
  if (Type)
    if (const auto v = TryParseWithUnit(ValueText, Type->Units)) return *v;
  return ParsePlainNumber(ValueText);
}

void TValueDialogLogic::Apply(TValue &Value, const std::shared_ptr<TValueType> &Type, int RecType, const QString &ValueText,
                              const QString &ToleranceText, const QString &Description) {
  if (Type) Value.ValueType = Type;
  // Row 1 is a result; any other row is stored as a condition.
  Value.RecType = RecType == 1 ? TRecType::TEST_RESULT : TRecType::EXP_CONDITION;
  Value.Value = ValueToStore(Type, ValueText);
  Value.Tol = ParsePlainNumber(ToleranceText);
  Value.Description = Description;
}
