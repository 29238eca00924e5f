/*
 * Runs the value dialog without widgets: it filters the value types by category into list rows,
 * turns a stored TValue into the texts the dialog opens with, and reads those texts back on Save.
 * Numbers go through TUnitConverter, so a value typed with a convertible unit is stored in the
 * type's unit. A bare tolerance takes the unit the value was typed in. Prepare writes only texts
 * that ValueToStore and ToleranceToStore read back to the stored numbers. The Refusal methods
 * explain why a text cannot be saved, and Apply writes the final result.
 */
#include "values/unit_ValueDialogLogic.h"

#include <QLocale>

#include <utility>

#include "entities/Entities.h"
#include "models/unit_UnitConverter.h"
#include "models/unit_ValueTypeModel.h"
#include "unit_DataModel.h"
#include "values/unit_UnitConverterLogic.h"

// Empty or unreadable text gives 0.0 through value_or, so "0" and garbage store alike;
// ValueRefusal is what tells them apart.
double ParsePlainNumber(const QString &Text) { return TUnitConverter::ReadNumber(Text.trimmed()).value_or(0.0); }

TValueDialogLogic::TValueDialogLogic(std::vector<std::shared_ptr<TValueType>> Types, QStringList Categories)
    : FTypes(std::move(Types)), FCategories(std::move(Categories)) {}

TValueDialogLogic::TValueDialogLogic(TDataModel &Dm, QStringList Categories)
    : TValueDialogLogic(Dm.ValueTypes().GetTypes(), std::move(Categories)) {}

QStringList TValueDialogLogic::CategoryRows() const { return QStringList{QStringLiteral("(All)")} + FCategories; }

std::vector<TValueDialogLogic::TTypeRow> TValueDialogLogic::TypeRows(int CategoryRow) const {
  // Row 0 and row -1 both give a negative category, which keeps every type; row 3 keeps only types
  // with CatID 2.
  const int category = CategoryRow - 1;  // -1: all
  std::vector<TTypeRow> rows;
  for (size_t i = 0; i < FTypes.size(); ++i) {
    const auto &t = FTypes[i];
    if (category >= 0 && t->CatID != category) continue;
    // TypeIndex is the position in FTypes, not in the filtered list, so a row still maps back to
    // its type after filtering.
    rows.push_back(
        {t->Symbol + QStringLiteral(" \u2014 ") + t->Title + QStringLiteral(" (") + t->Units + QLatin1Char(')'), int(i)});
  }
  return rows;
}

TValueDialogLogic::TState TValueDialogLogic::Prepare(TDlgMode Mode, const TValue &Value) const {
  TState s;
  if (Mode == dmNew) {
    s.Caption = QStringLiteral("Add Value");
    // A new value opens on "(All)" with the first type selected, or with no selection (-1) when
    // there are no types.
    s.TypeRow = TypeRows(0).empty() ? -1 : 0;
    return s;
  }
  s.Caption = QStringLiteral("Edit Value");
  const auto type = Value.ValueType.Get();
  // A type whose CatID falls outside the category list stays on "(All)", so its row is still found
  // below.
  if (type && type->CatID >= 0 && type->CatID < FCategories.size()) s.CategoryRow = type->CatID + 1;
  const auto rows = TypeRows(s.CategoryRow);
  // Rows are matched by Id, not by pointer; without a type, TypeRow stays -1.
  for (size_t r = 0; type && r < rows.size(); ++r)
    if (FTypes[rows[r].TypeIndex]->Id == type->Id) s.TypeRow = int(r);
  // Any record type other than TEST_RESULT shows as Condition (0).
  s.RecType = Value.RecType == TRecType::TEST_RESULT ? 1 : 0;
  // Written as the number reader reads it back: the user's decimal separator.
  const QString exact = TUnitConverter::NumberText(Value.Value);
  if (type && !type->Units.isEmpty()) {
    // The display form has four significant digits: use it only when it reads
    // back to the stored number, so opening and saving never rounds a value.
    const QString shown = FormatValueWithUnits(Value.Value, type->Units);
    double back = 0;
    // The comparison is exact: a stored value with more digits than the display form keeps reads
    // back as a different double, so the exact text plus the type's unit is shown instead.
    s.Value = TUnitConverter::TryParseWithUnit(shown, type->Units, back) && back == Value.Value
                  ? shown
                  : exact + QLatin1Char(' ') + type->Units;
  } else {
    s.Value = exact;
  }
  // Default: a bare number, which Save reads in the type's unit.
  s.Tolerance = TUnitConverter::NumberText(Value.Tol);
  // A bare tolerance is read in the unit the value is shown in: written in
  // that unit when it reads back exactly, else with the type's unit.
  if (type && Value.Tol != 0) {
    const QString unit = ToleranceUnit(type, s.Value);
    // When the value is shown in the type's unit, the bare tolerance already means that unit.
    if (unit != type->Units) {
      const QString shown = TUnitConverter::NumberText(TUnitConverter::ConvertDifference(Value.Tol, type->Units, unit));
      // The candidate is checked through ToleranceToStore, the same path Save takes, so what
      // Prepare writes is exactly what Save stores.
      s.Tolerance = ToleranceToStore(type, s.Value, shown) == Value.Tol ? shown : s.Tolerance + QLatin1Char(' ') + type->Units;
    }
  }
  s.Description = Value.Description;
  return s;
}

QString TValueDialogLogic::ConvertedText(const std::shared_ptr<TValueType> &Type, const QString &ValueText) const {
  // With no type or a blank box, nothing is shown under the value.
  if (!Type || ValueText.trimmed().isEmpty()) return {};
  const auto v = TUnitConverter::ParseWithUnit(ValueText, Type->Units);
  if (!v) return {};
  QString text = QStringLiteral("= ") + FormatValueWithUnits(v->Value, Type->Units);
  // The number is stored as typed: say so, no unit is dropped unseen.
  if (!v->Unit.isEmpty() && !v->UnitKnown)
    text += QStringLiteral("  (unit \"%1\" not recognised)").arg(v->Unit);
  else if (!v->Unit.isEmpty() && !v->Converted)
    text += QStringLiteral("  (\"%1\" does not convert to \"%2\")").arg(v->Unit, Type->Units);
  return text;
}

double TValueDialogLogic::ValueToStore(const std::shared_ptr<TValueType> &Type, const QString &ValueText) {
  double v = 0;
  // TryParseWithUnit gives the number in the type's units. With no type, or text it refuses, the
  // plain number is read instead, and unreadable text gives 0.
  if (Type && TUnitConverter::TryParseWithUnit(ValueText, Type->Units, v)) return v;
  return ParsePlainNumber(ValueText);
}

namespace {
// "2,5" under a decimal comma.
QString exampleNumber() { return QStringLiteral("2") + QLocale().decimalPoint() + QStringLiteral("5"); }
}  // namespace

QString TValueDialogLogic::ValueRefusal(const std::shared_ptr<TValueType> &Type, const QString &ValueText) {
  const QString value = ValueText.trimmed();
  if (value.isEmpty()) return QStringLiteral("Please enter a value.");
  // Without a type, parsed stays empty and only the plain-number check below applies.
  const auto parsed = Type ? TUnitConverter::ParseWithUnit(value, Type->Units) : std::optional<TParsedValue>();
  if (parsed) {
    // A unit typed after the number must turn into the type's: "3 kg" is
    // never stored as 3 m.
    if (parsed->Unit.isEmpty() || parsed->Converted || parsed->Unit == Type->Units) return {};
    // For "3 kg" against a type in m, the unit is known but not converted, so the third message
    // names both units.
    const QString why = !parsed->UnitKnown     ? QStringLiteral("the unit \"%1\" is not known").arg(parsed->Unit)
                        : Type->Units.isEmpty() ? QStringLiteral("the value type has no unit")
                                                : QStringLiteral("\"%1\" does not convert to \"%2\", the unit of the value type")
                                                      .arg(parsed->Unit, Type->Units);
    // Type is non-null here, because parsed is set only when there is a type.
    return QStringLiteral("The value \"%1\" cannot be stored: %2. Type it in %3 or without a unit.")
        .arg(value, why, Type->Units.isEmpty() ? QStringLiteral("a number") : QString(Type->Units));
  }
  // Without a type, any number ReadNumber accepts may be saved.
  if (!Type && TUnitConverter::ReadNumber(value).has_value()) return {};
  QString example = exampleNumber();
  // For a type in m under a decimal point, the example reads "2.5 or 2.5 m".
  if (Type && !Type->Units.isEmpty()) example += QStringLiteral(" or ") + exampleNumber() + QLatin1Char(' ') + Type->Units;
  return QStringLiteral("The value \"%1\" is not a number. Type it with the decimal separator \"%2\", optionally followed "
                        "by a unit (for example %3).")
      .arg(value, QLocale().decimalPoint(), example);
}

QString TValueDialogLogic::ToleranceUnit(const std::shared_ptr<TValueType> &Type, const QString &ValueText) {
  if (!Type) return {};
  const auto v = TUnitConverter::ParseWithUnit(ValueText, Type->Units);
  // "500 mm" for a type in m gives mm; "500", or a unit that does not convert, gives m.
  return v && v->Converted ? v->Unit : QString(Type->Units);
}

namespace {
std::optional<double> readTolerance(const std::shared_ptr<TValueType> &Type, const QString &ValueText,
                                    const QString &ToleranceText, QString *Why) {
  // A blank tolerance reads as 0, so ToleranceRefusal accepts it and ToleranceToStore stores 0.
  if (ToleranceText.trimmed().isEmpty()) return 0.0;
  // The tolerance is read against the unit the value was typed in and the type's unit; Why, when
  // given, receives the reason that ToleranceRefusal quotes.
  return TUnitConverter::ParseDifference(ToleranceText, TValueDialogLogic::ToleranceUnit(Type, ValueText),
                                         Type ? QString(Type->Units) : QString(), Why);
}
}  // namespace

QString TValueDialogLogic::ToleranceRefusal(const std::shared_ptr<TValueType> &Type, const QString &ValueText,
                                            const QString &ToleranceText) {
  QString why;
  // Any accepted tolerance, blank included, means there is no refusal.
  if (readTolerance(Type, ValueText, ToleranceText, &why)) return {};
  const QString tolerance = ToleranceText.trimmed();
  // A text that reads as a number with some unit failed on the unit, so the reason from
  // ParseDifference is quoted; anything else is not a number at all.
  if (TUnitConverter::ParseWithUnit(tolerance, QString()))
    return QStringLiteral("The tolerance \"%1\" cannot be stored: %2. Type it in %3 or without a unit.")
        .arg(tolerance, why, Type && !Type->Units.isEmpty() ? QString(Type->Units) : QStringLiteral("the value's unit"));
  return QStringLiteral("The tolerance \"%1\" is not a number. Type it with the decimal separator \"%2\", optionally followed "
                        "by a unit (for example %3).")
      .arg(tolerance, QLocale().decimalPoint(), exampleNumber());
}

double TValueDialogLogic::ToleranceToStore(const std::shared_ptr<TValueType> &Type, const QString &ValueText,
                                           const QString &ToleranceText) {
  // Blank and unreadable tolerances both store 0.
  return readTolerance(Type, ValueText, ToleranceText, nullptr).value_or(0.0);
}

double TValueDialogLogic::ConvertStartValue(const std::shared_ptr<TValueType> &Type, const QString &ValueText) {
  // The converter starts from the same number Save would store from this text.
  return ValueToStore(Type, ValueText);
}

QString TValueDialogLogic::ConvertedValueText(const std::shared_ptr<TValueType> &Type, double Value, const QString &Unit) {
  const QString number = TUnitConverterLogic::FormatNumber(Value);
  // A unit equal to the type's is dropped, so the box shows just the number; any other unit stays
  // visible after it.
  if (Type && Unit == Type->Units) return number;
  return number + QLatin1Char(' ') + Unit;
}

void TValueDialogLogic::Apply(TValue &Value, const std::shared_ptr<TValueType> &Type, int RecType, const QString &ValueText,
                              const QString &ToleranceText, const QString &Description) {
  // Without a type, the value keeps the type it already has.
  if (Type) Value.ValueType = Type;
  // Only row 1 means Result; every other RecType becomes an experimental condition.
  Value.RecType = RecType == 1 ? TRecType::TEST_RESULT : TRecType::EXP_CONDITION;
  Value.Value = ValueToStore(Type, ValueText);
  // ValueText is passed again because a bare tolerance takes the unit the value was typed in.
  Value.Tol = ToleranceToStore(Type, ValueText, ToleranceText);
  Value.Description = Description;
}
