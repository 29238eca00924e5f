#pragma once
// Turning the key values a viewer found in a file into values of an item:
// each key value mapped to a value type, matched by title and units or
// chosen, the checked ones added through the item model.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "values/unit_ExtractKeyValue.h"
#include "values/unit_ValueDialogLogic.h"

class IPrompter;
class TDataModel;
class TItem;
class TValueType;

struct TExtractedValue {
  TExtractKeyValue KV;
  std::shared_ptr<TValueType> ValueType;  // nullptr: not mapped
};

class TExtractValuesLogic {
 public:
  // Matches every key value to the first value type of the same title and
  // units (letter case ignored).
  TExtractValuesLogic(TDataModel &DataModel, IPrompter &Prompter, std::vector<TExtractKeyValue> KeyValues);

  const std::vector<TExtractedValue> &Values() const { return FValues; }
  // "E = 12.5 GPa  [note]  (result)"
  static QString LineText(const TExtractKeyValue &KV);
  // Checked at opening: a key value with a value type.
  bool InitiallyChecked(size_t Index) const;

  // "(All)" and the program's categories; row n + 1 is category id n.
  QStringList CategoryRows() const { return FTypeRows.CategoryRows(); }
  // The value types of a category row: their text and position in AllTypes().
  std::vector<TValueDialogLogic::TTypeRow> TypeRows(int CategoryRow) const { return FTypeRows.TypeRows(CategoryRow); }
  const std::vector<std::shared_ptr<TValueType>> &AllTypes() const { return FTypeRows.Types(); }
  // The row of the key value's type in TypeRows(CategoryRow), -1 when none.
  int TypeRowOf(size_t Index, int CategoryRow) const;

  void Map(size_t Index, std::shared_ptr<TValueType> Type);

  struct TNewType {
    QString Symbol, Title, Units;
  };
  // What "New ValueType..." proposes: the upper-cased first letter of the
  // name, the name and the units.
  TNewType Proposal(size_t Index) const;
  // Value types are reference data: only who may edit them (the value-type
  // editor's role rule) adds one here.
  bool MayCreateType() const;
  static QString CreateTypeRefusal();
  // Creates the value type (category 0) through the value-type editor's own
  // rules (role, checks, audit row), reloads the types and maps the key
  // value to it. False when it was refused (the refusal shown).
  bool CreateType(size_t Index, const TNewType &Type);

  // Adds one value per checked key value that has a value type and that the
  // item does not hold yet (same type and number), in order; the number
  // added. Exceptions of the item model reach the caller.
  int Apply(const std::shared_ptr<TItem> &Item, qint32 UserId, const std::vector<bool> &Checked);

 private:
  void LoadTypes();

  TDataModel &FDataModel;
  IPrompter &FPrompter;
  std::vector<TExtractedValue> FValues;
  TValueDialogLogic FTypeRows;
};

// The headline key values of a freshly rendered file stored on its item, for
// those whose name and units match a value type and that the item does not
// hold yet; nothing on a signed item (its values are part of what was
// signed). Returns how many were added.
int StoreHeadlineKeyValues(TDataModel &DataModel, qint32 ItemId, const std::vector<TExtractKeyValue> &KeyValues);
