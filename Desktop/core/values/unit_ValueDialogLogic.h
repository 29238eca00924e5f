#pragma once
// The value dialog without widgets: the category filter over the value
// types, the number typed with or without a unit, and what Save writes.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "shared/unit_DlgConstants.h"

class TValue;
class TValueType;
class TDataModel;

// A plain decimal number ("1.5", or with the user's decimal separator); 0
// when unreadable.
double ParsePlainNumber(const QString &Text);

class TValueDialogLogic {
 public:
  // Types as the value type model lists them; Categories as CategoryList.
  TValueDialogLogic(std::vector<std::shared_ptr<TValueType>> Types, QStringList Categories);
  // The value types of the open notebook.
  TValueDialogLogic(TDataModel &Dm, QStringList Categories);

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

  // "= 2000 nm" for a readable value, else empty. A typed unit that is not
  // in the unit table, or does not convert into the type's units, is named
  // after it: the number is then taken as it stands.
  QString ConvertedText(const std::shared_ptr<TValueType> &Type, const QString &ValueText) const;
  // "Convert...": the number the converter opens with.
  static double ConvertStartValue(const std::shared_ptr<TValueType> &Type, const QString &ValueText);
  // What the value box shows after the converter returned Value in Unit:
  // the number alone when Unit is the type's, else the number and the unit.
  static QString ConvertedValueText(const std::shared_ptr<TValueType> &Type, double Value, const QString &Unit);
  // The number Save stores: converted into the type's units when possible,
  // else the plain number (0 when unreadable).
  static double ValueToStore(const std::shared_ptr<TValueType> &Type, const QString &ValueText);
  // Why Save cannot store what is typed, empty when it can: a value that is
  // blank or not a number (with the user's decimal separator, optionally a
  // unit), or whose unit does not convert into the type's (both named); a
  // tolerance that is not a number or whose unit does not convert into the
  // type's (blank is 0).
  static QString ValueRefusal(const std::shared_ptr<TValueType> &Type, const QString &ValueText);
  static QString ToleranceRefusal(const std::shared_ptr<TValueType> &Type, const QString &ValueText,
                                  const QString &ToleranceText);
  // The unit a tolerance typed without one is in: the unit the value is
  // typed in when it converts into the type's, else the type's own (the
  // number is then stored as typed). Empty for a type without units.
  static QString ToleranceUnit(const std::shared_ptr<TValueType> &Type, const QString &ValueText);
  // The tolerance Save stores, in the type's units (0 when unreadable).
  static double ToleranceToStore(const std::shared_ptr<TValueType> &Type, const QString &ValueText,
                                 const QString &ToleranceText);
  // Writes the dialog's fields into Value; without a type it keeps its own.
  static void Apply(TValue &Value, const std::shared_ptr<TValueType> &Type, int RecType, const QString &ValueText,
                    const QString &ToleranceText, const QString &Description);

  const std::vector<std::shared_ptr<TValueType>> &Types() const { return FTypes; }

 private:
  std::vector<std::shared_ptr<TValueType>> FTypes;
  QStringList FCategories;
};
