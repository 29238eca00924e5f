/*
 * Maps the key values a viewer hands out to value types and stores them as values of an item. The
 * constructor matches each key value by title and units. The dialog may then remap one with Map,
 * or make a type with CreateType, which reloads the rows that TypeRows and TypeRowOf index. Apply
 * and StoreHeadlineKeyValues both skip a value the item already holds with the same type id and
 * number.
 */
#include "values/unit_ExtractValuesLogic.h"

#include <QLocale>

#include <set>
#include <utility>

#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "masterdata/unit_RefDataEditors.h"
#include "shared/unit_Prompter.h"

namespace {

// "0.####": at most four decimals, never an exponent, the user's separator.
QString FourDecimals(double Value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString s = locale.toString(Value, 'f', 4);
  const QString dp = locale.decimalPoint();
  // Example: 12.5 becomes "12.5000", then the trailing zeros and the separator go, giving "12.5",
  // and 3 gives "3". Zeros are chopped only when a separator is present, so "100" stays as it is.
  if (s.contains(dp)) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(dp)) s.chop(dp.size());
  }
  // A small negative such as -0.00001 rounds to "-0" and is shown as "0".
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

// The values (type and number) an item holds before an extraction: one read
// from the same file before is not added again. Within one extraction two
// steps of a file may give the same number; both are kept.
using THeld = std::set<std::pair<qint32, double>>;
THeld heldValues(const TItem &Item) {
  THeld held;
  for (const auto &v : Item.Values.Items())
    if (const auto type = v->ValueType.Id()) held.emplace(*type, v->Value);
  return held;
}

}  // namespace

TExtractValuesLogic::TExtractValuesLogic(TDataModel &DataModel, IPrompter &Prompter, std::vector<TExtractKeyValue> KeyValues)
    : FDataModel(DataModel), FPrompter(Prompter), FTypeRows({}, {}) {
  LoadTypes();
  for (auto &kv : KeyValues) {
    // No match leaves the value type null, so the key value starts unmapped and unchecked.
    auto type = FDataModel.ValueTypes().FindByTitleUnits(kv.Name, kv.Units);
    FValues.push_back({std::move(kv), std::move(type)});
  }
}

// Rebuilding over the current types keeps each TypeIndex pointing into the same list that AllTypes
// returns.
void TExtractValuesLogic::LoadTypes() { FTypeRows = TValueDialogLogic(FDataModel.ValueTypes().GetTypes(), CategoryList); }

QString TExtractValuesLogic::LineText(const TExtractKeyValue &KV) {
  QString s = KV.Name + QStringLiteral(" = ") + FourDecimals(KV.Value);
  if (!KV.Units.isEmpty()) s += QLatin1Char(' ') + KV.Units;
  if (!KV.Description.isEmpty()) s += QStringLiteral("  [") + KV.Description + QLatin1Char(']');
  s += KV.IsResult ? QStringLiteral("  (result)") : QStringLiteral("  (cond)");
  return s;
}

bool TExtractValuesLogic::InitiallyChecked(size_t Index) const {
  return Index < FValues.size() && FValues[Index].KV.IsKey && FValues[Index].ValueType;
}

int TExtractValuesLogic::TypeRowOf(size_t Index, int CategoryRow) const {
  if (Index >= FValues.size() || !FValues[Index].ValueType) return -1;
  const auto rows = TypeRows(CategoryRow);
  for (size_t r = 0; r < rows.size(); ++r)
    if (AllTypes()[size_t(rows[r].TypeIndex)]->Id == FValues[Index].ValueType->Id) return int(r);
  return -1;
}

void TExtractValuesLogic::Map(size_t Index, std::shared_ptr<TValueType> Type) {
  // An index past the end is ignored; a null Type unmaps the key value.
  if (Index < FValues.size()) FValues[Index].ValueType = std::move(Type);
}

TExtractValuesLogic::TNewType TExtractValuesLogic::Proposal(size_t Index) const {
  if (Index >= FValues.size()) return {};
  const auto &kv = FValues[Index].KV;
  // Example: name "modulus" with units "GPa" proposes symbol "M", title "modulus" and units "GPa";
  // an empty name gives an empty symbol.
  return {kv.Name.left(1).toUpper(), kv.Name, kv.Units};
}

bool TExtractValuesLogic::MayCreateType() const {
  const auto user = FDataModel.User();
  return user && EditorAllowed(QStringLiteral("actEdValueTypes"), user->Role);
}

QString TExtractValuesLogic::CreateTypeRefusal() {
  return QStringLiteral("You may not add value types: only power users, supervisors and administrators edit them.");
}

bool TExtractValuesLogic::CreateType(size_t Index, const TNewType &Type) {
  if (!MayCreateType()) {
    FPrompter.Warn(CreateTypeRefusal());
    return false;
  }
  TCsvCategoryNumbers numbers;
  TValueTypesLogic editor(FDataModel, FPrompter, numbers);
  const qint32 id = editor.CreateType(Type.Symbol, Type.Title, Type.Units, 0);
  // An id of 0 means the editor did not create the type.
  if (!id) return false;
  // The types are reloaded before the lookup so that the new type appears in the rows and in
  // AllTypes.
  LoadTypes();
  Map(Index, FDataModel.ValueTypes().GetType(id));
  return true;
}

int TExtractValuesLogic::Apply(const std::shared_ptr<TItem> &Item, qint32 UserId, const std::vector<bool> &Checked) {
  int added = 0;
  const THeld held = heldValues(*Item);
  // Key values beyond the length of Checked are not added.
  for (size_t i = 0; i < FValues.size() && i < Checked.size(); ++i) {
    const auto &v = FValues[i];
    if (!Checked[i] || !v.ValueType || held.count({v.ValueType->Id, v.KV.Value})) continue;
    // The value type's units apply: the key value's own are not stored.
    if (FDataModel.Items().AddValue(v.ValueType, v.KV.IsResult ? TRecType::TEST_RESULT : TRecType::EXP_CONDITION, v.KV.Value,
                                    UserId, Item, 0, v.KV.Description))
      ++added;
  }
  return added;
}

int StoreHeadlineKeyValues(TDataModel &DataModel, qint32 ItemId, const std::vector<TExtractKeyValue> &KeyValues) {
  const auto user = DataModel.User();
  const auto item = DataModel.Items().GetItem(ItemId);
  // Without a signed-in user, without such an item, or with a signature on the item, nothing is
  // added.
  if (!user || !item || ItemHasSignature(DataModel.Manager(), ItemId)) return 0;
  int added = 0;
  const THeld held = heldValues(*item);
  for (const TExtractKeyValue &kv : KeyValues) {
    if (!kv.IsKey) continue;
    const auto type = DataModel.ValueTypes().FindByTitleUnits(kv.Name, kv.Units);
    if (!type || held.count({type->Id, kv.Value})) continue;
    DataModel.Items().AddValue(type, kv.IsResult ? TRecType::TEST_RESULT : TRecType::EXP_CONDITION, kv.Value, qint32(user->Id),
                               item, 0, kv.Description);
    ++added;
  }
  return added;
}
