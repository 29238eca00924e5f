#pragma once
// The fixed table of physical units and the conversion between units of one
// category; a number typed with a unit is read through it. Shared by the
// desktop (value dialog, converter dialog) and the display of values.
#include <QString>
#include <QStringList>

#include <optional>

// One row of the unit table. A unit's value in its category's base unit is
// (value + Offset) * Factor when IsOffset, else value * Factor.
struct TUnitDef {
  QString Symbol;
  QString Category;
  double Factor = 1;
  double Offset = 0;
  bool IsOffset = false;
};

// What a typed "number unit" text was read as.
struct TParsedValue {
  double Value = 0;  // in the target unit when Converted, else as typed
  QString Unit;      // the unit typed after the number; empty for a bare number
  bool UnitKnown = false;
  bool Converted = false;  // Unit was turned into the target unit
};

class TUnitConverter {
 public:
  // Symbols and categories compare exactly (letter case matters). Convert
  // throws std::invalid_argument for an unknown unit (the source is checked
  // first) or units of different categories.
  static double Convert(double Value, const QString &FromUnit, const QString &ToUnit);
  static QStringList GetCategories();
  static QStringList GetUnits(const QString &Category);
  static QString GetCategoryForUnit(const QString &UnitSymbol);
  static bool UnitExists(const QString &Symbol);
  static const QList<TUnitDef> &Table();

  // "12.5 mm" or "12.5mm" read into ToUnit; a bare number is taken as it
  // stands. A unit not in the table, or one of another category, leaves the
  // number unconverted (still True). False for blank text, no number, or a
  // number part followed by nothing but a digit ("10 m2").
  static bool TryParseWithUnit(const QString &Text, const QString &ToUnit, double &Value);
  // The same reading, telling what became of the unit.
  static std::optional<TParsedValue> ParseWithUnit(const QString &Text, const QString &ToUnit);
  // A difference of two readings (a tolerance) from one unit into another
  // of its category: by scale only, so 1 °C of difference is 1 K, not
  // 274.15 K. Throws as Convert does.
  static double ConvertDifference(double Value, const QString &FromUnit, const QString &ToUnit);
  // A difference typed as a value is ("0.25 h", "0.25h" or a bare "0.25"),
  // in StoredUnit. A bare number is in BareUnit. nullopt, with the reason in
  // Why, for no number or a unit that does not convert into StoredUnit.
  static std::optional<double> ParseDifference(const QString &Text, const QString &BareUnit, const QString &StoredUnit,
                                               QString *Why = nullptr);
  // A plain number with the user's decimal separator; never with digit
  // grouping. nullopt for NaN or infinity.
  static std::optional<double> ReadNumber(const QString &Text);
  // The shortest text that ReadNumber reads back as Value: the user's
  // decimal separator, no grouping.
  static QString NumberText(double Value);
};
