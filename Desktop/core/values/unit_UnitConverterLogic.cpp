/*
 * Builds the unit converter's opening state and recomputes the other side's text, without any
 * widgets. Open() picks the first category and its units. The overload switches to the category of
 * a given unit and fills in the source text. Recompute and both openings format through
 * FormatNumber, so every number prints the same way.
 */
#include "values/unit_UnitConverterLogic.h"

#include <QLocale>

#include <stdexcept>

#include "models/unit_UnitConverter.h"
#include "shared/unit_DesktopLog.h"

TUnitConverterLogic::TOpening TUnitConverterLogic::Open() {
  TOpening o;
  o.Categories = TUnitConverter::GetCategories();
  if (!o.Categories.isEmpty()) o.Units = TUnitConverter::GetUnits(o.Categories.first());
  o.ToUnit = DefaultTarget(o.Units);
  return o;
}

TUnitConverterLogic::TOpening TUnitConverterLogic::Open(const QString &Unit, double Value) {
  TOpening o = Open();
  if (const QString category = TUnitConverter::GetCategoryForUnit(Unit); !category.isEmpty()) {
    o.Category = int(o.Categories.indexOf(category));
    o.Units = TUnitConverter::GetUnits(category);
    o.ToUnit = DefaultTarget(o.Units);
    o.FromUnit = int(o.Units.indexOf(Unit));
  }
  // The source text is filled even when the unit is unknown, so the free layout opens showing
  // Value.
  o.FromText = FormatNumber(Value);
  return o;
}

QString TUnitConverterLogic::Recompute(const QString &Text, const QString &FromUnit, const QString &ToUnit) {
  const auto number = TUnitConverter::ReadNumber(Text.trimmed());
  // Text that ReadNumber rejects, such as a blank box, gives an empty result rather than 0.
  if (!number) return {};
  try {
    return FormatNumber(TUnitConverter::Convert(*number, FromUnit, ToUnit));
  } catch (const std::invalid_argument &e) {
    // Units of different kinds: nothing to show while the user picks.
    qCDebug(lcDesktop, "Unit conversion: %s", e.what());
    return {};
  }
}

QString TUnitConverterLogic::FormatNumber(double Value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // With 'g' and precision 10, a German locale prints 2.5 as "2,5", and OmitGroupSeparator keeps
  // 12345.5 free of thousands marks.
  return locale.toString(Value, 'g', 10);
}
