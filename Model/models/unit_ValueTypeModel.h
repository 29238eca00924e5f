#pragma once
// Value types, the process-wide value-type category list and the display
// text of values with SI prefixes and units.
#include <QStringList>

#include "entities/Entities.h"
#include "models/unit_FolderValues.h"
#include "unit_QORDB_Dictionary.h"
#include "models/unit_RefDataSupport.h"

// Category names; position = TValueType::CatID. Starts with the eight
// defaults and is replaced by TValueTypeModel::LoadCategories.
extern QStringList CategoryList;

// The name at Index, or Index in decimal when out of range.
QString GetCategoryName(int Index);
// Position of the first name equal to Name ignoring case, or -1.
int FindCategoryIndex(const QString &Name);
// Appends Name unless it is there already (ignoring case).
void AddCategory(const QString &Name);
// Replaces the name at Index; nothing when out of range.
void RenameCategory(int Index, const QString &Name);

// "500 µA", "1.5 kW", "12.5 mm": four significant digits, an SI prefix for
// magnitudes below 0.1 or from 1000 on (not for compound units with "/" or
// "·", nor for units that carry a prefix already: "2000 nm"). A text for people: the decimal separator is the user's (QLocale's
// default); never use it for data that programs read.
QString FormatValueWithUnits(double Value, const QString &Units);
// "W = 1.5 kW [note];  I = 2 A": symbol, formatted value and description of each value.
QString FormatValueList(const std::vector<std::shared_ptr<TValue>> &Values);
// The same for values read as rows, their types looked up in Types.
QString FormatValueList(const std::vector<TFolderValues::TValueRow> &Values,
                        const std::map<qint32, std::shared_ptr<TValueType>> &Types);

class TValueTypeModel : public TCatalogueModel<TValueType> {
 public:
  explicit TValueTypeModel(TObjectManager &Manager) : TCatalogueModel(Manager) {}

  std::shared_ptr<TValueType> AddType(const QString &Symbol, const QString &Title, const QString &Units, qint32 Group);
  std::shared_ptr<TValueType> GetType(qint32 ID);
  std::vector<std::shared_ptr<TValueType>> GetTypes();
  // The first value type whose title and units equal the arguments ignoring
  // case; "%" and "_" are ordinary characters. nullptr when none.
  std::shared_ptr<TValueType> FindByTitleUnits(const QString &ATitle, const QString &AUnits);
  QString CanDelete(qint32 ID);

  // CategoryList from the setting "ValueTypeCategories", padded with
  // "Category N" up to the largest CatID in use; saved back when the row was
  // missing or names were added.
  void LoadCategories();
  void SaveCategories();
  void MoveToCategory(qint32 ValueTypeID, qint32 NewCatID);

 private:
  TValueTypeDictionary Dic;
};
