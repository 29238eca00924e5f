#pragma once
// The value dialog without widgets: the category filter over the value
// types, the number typed with or without a unit, and what Save writes.
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "unit_DlgConstants.h"

class TValue;
class TValueType;

// Reads "2 µm" (or "2µm", "2 um", "2") into Units. The typed unit may differ
// from Units only by an SI prefix ("µm" into "nm"); a bare number is taken as
// already in Units. nullopt when the text is no number or the unit does not
// convert.
std::optional<double> TryParseWithUnit(const QString &Text, const QString &Units);
// A plain decimal number ("1.5", or with the user's decimal separator); 0
// when unreadable.
double ParsePlainNumber(const QString &Text);

class TValueDialogLogic {
 public:
  // Types as the value type model lists them; Categories as CategoryList.
  TValueDialogLogic(std::vector<std::shared_ptr<TValueType>> Types, QStringList Categories);

  // "(All)" and the categories; row n + 1 is category id n.
  QStringList CategoryRows() const;
  // One row of the type list: its text and the position in Types().
  struct TTypeRow {
    QString Text;
    int TypeIndex;
  };
  // Types of the category of CategoryRow (row 0 or -1: all).
  std::vector<TTypeRow> TypeRows(int CategoryRow) const;

  struct TState {
    QString Caption;
    int CategoryRow = 0;
    int TypeRow = -1;  // row in TypeRows(CategoryRow)
    int RecType = 0;   // 0 Condition, 1 Result
    QString Value, Tolerance, Description;
  };
  TState Prepare(TDlgMode Mode, const TValue &Value) const;

  // "= 2000 nm" for a readable value, else empty.
  QString ConvertedText(const std::shared_ptr<TValueType> &Type, const QString &ValueText) const;
  // The number Save stores: converted into the type's units when possible,
  // else the plain number (0 when unreadable).
  static double ValueToStore(const std::shared_ptr<TValueType> &Type, const QString &ValueText);
  // Writes the dialog's fields into Value; without a type it keeps its own.
  static void Apply(TValue &Value, const std::shared_ptr<TValueType> &Type, int RecType, const QString &ValueText,
                    const QString &ToleranceText, const QString &Description);

  const std::vector<std::shared_ptr<TValueType>> &Types() const { return FTypes; }

 private:
  std::vector<std::shared_ptr<TValueType>> FTypes;
  QStringList FCategories;
};
