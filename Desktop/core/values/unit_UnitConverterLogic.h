#pragma once
// The unit converter dialog without widgets: what it opens with and the
// number one side shows when the other changes.
#include <QString>
#include <QStringList>

class TUnitConverterLogic {
 public:
  struct TOpening {
    QStringList Categories;
    int Category = 0;
    QStringList Units;  // of the selected category
    int FromUnit = 0, ToUnit = 0;
    QString FromText;  // empty in free mode
  };
  // Free mode: the first category, its first unit into its second.
  static TOpening Open();
  // Apply mode: the category of Unit with Unit as source when the table
  // knows it, else as free mode; the source shows Value.
  static TOpening Open(const QString &Unit, double Value);
  // The target unit a category opens with: the second, or the only one.
  static int DefaultTarget(const QStringList &Units) { return Units.size() > 1 ? 1 : 0; }

  // The number typed in one edit converted for the other; empty when the
  // text is no number or the conversion fails.
  static QString Recompute(const QString &Text, const QString &FromUnit, const QString &ToUnit);
  // General format, ten significant digits, the user's decimal separator.
  static QString FormatNumber(double Value);
};
