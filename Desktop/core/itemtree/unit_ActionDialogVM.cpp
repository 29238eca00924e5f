/*
 * Holds the state of the dialog that adds or edits an action or procedure item and turns user
 * choices into an item. The item type, action type and equipment lists form a chain: changing one
 * rebuilds the lists below it and resets their selections, so the setters must run in that order.
 * A new item collects its values on a scratch item until ApplyTo moves them into the caller's
 * item, while edit mode writes each value change through the item model at once. Every state
 * change ends in Changed, which calls OnChanged when it is set.
 */
#include "itemtree/unit_ActionDialogVM.h"

#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ValueTypeModel.h"
#include "unit_DataModel.h"

TActionDialogVM::TActionDialogVM(TActionTypeModel &ActionTypes, TEquipmentModel &Equipments, TItemModel &Items, qint32 UserId)
    : FActionTypeModel(ActionTypes), FEquipmentModel(Equipments), FItemModel(Items), FUserId(UserId) {}

TActionDialogVM::TActionDialogVM(TDataModel &Dm, qint32 UserId)
    : TActionDialogVM(Dm.ActionTypes(), Dm.Equipments(), Dm.Items(), UserId) {}

TActionDialogVM::~TActionDialogVM() = default;

// Looks the item up in the item model and edits that very object, so value changes made through
// the model land on it.
bool TActionDialogVM::LoadForEdit(qint32 ItemId, const TItemLevels &Allowed) {
  auto managed = FItemModel.GetItem(ItemId);
  if (!managed) return false;
  LoadForEdit(managed, Allowed);
  return true;
}

void TActionDialogVM::Changed() {
  if (OnChanged) OnChanged();
}

// The list is the same six types whatever the level, so SetLevel only resets the selection to the
// first type. It then cascades into the action type and equipment lists.
void TActionDialogVM::RebuildItemTypes() {
  FItemTypes = {TItemType::Synthesis, TItemType::Treatment,        TItemType::Measurement,
                TItemType::Testing,   TItemType::Characterization, TItemType::Computing};
  FSelectedItemTypeIndex = FItemTypes.empty() ? -1 : 0;
  RebuildActionTypes();
}

void TActionDialogVM::RebuildActionTypes() {
  // Refetches every action type each time, so types added through AddActionType appear. Only those
  // whose item type matches the selected one are kept; with no item type selected the list is
  // empty.
  FAllActionTypes = FActionTypeModel.GetTypes();
  FActionTypes.clear();
  if (FSelectedItemTypeIndex >= 0 && FSelectedItemTypeIndex < int(FItemTypes.size())) {
    const TItemType wanted = FItemTypes[FSelectedItemTypeIndex];
    for (const auto &t : FAllActionTypes)
      if (t->ItemType == wanted) FActionTypes.push_back(t);
  }
  FSelectedActionTypeIndex = -1;
  RebuildEquipments();
}

void TActionDialogVM::RebuildEquipments() {
  FEquipments.clear();
  // The equipment list is filled only when the selected action type names an equipment type;
  // otherwise it stays empty.
  if (auto at = GetSelectedActionType(); at && at->EquipmentType.Id())
    FEquipments = FEquipmentModel.GetEquipmentsByType(*at->EquipmentType.Id());
  FSelectedEquipmentIndex = -1;
}

void TActionDialogVM::LoadForNew(const TItemLevels &Allowed) {
  FIsEditMode = false;
  FAllowedLevels = Allowed;
  FItem = std::make_shared<TItem>();
  FTitle.clear();
  FDescription.clear();
  FProperties.clear();
  // Proc wins unless only Action is allowed: {Proc, Action} gives Proc, {Action} gives Action, and
  // an empty set gives Proc.
  FLevel = Allowed.count(TItemLevel::Proc) || !Allowed.count(TItemLevel::Action) ? TItemLevel::Proc : TItemLevel::Action;
  RebuildItemTypes();
  RefreshValues();
  Changed();
}

void TActionDialogVM::LoadForEdit(const std::shared_ptr<TItem> &Item, const TItemLevels &Allowed) {
  FIsEditMode = true;
  FAllowedLevels = Allowed;
  FItem = Item;
  show(*Item);
}

void TActionDialogVM::KeepEdits(const TItem &Values) {
  if (!FIsEditMode) return;
  show(Values);
}

// RebuildItemTypes selects the first type, so the index is reset and searched again; an item type
// that is not offered leaves no selection and an empty action type list.
void TActionDialogVM::show(const TItem &Item) {
  FLevel = Item.Level;
  FTitle = Item.Title;
  FDescription = Item.Description;
  FProperties = Item.Properties;
  RebuildItemTypes();
  FSelectedItemTypeIndex = -1;
  for (size_t i = 0; i < FItemTypes.size(); ++i)
    if (FItemTypes[i] == Item.Type_) FSelectedItemTypeIndex = int(i);
  RebuildActionTypes();
  // Without a break the last action type with a matching id is selected.
  if (const auto id = Item.ActionType.Id())
    for (size_t i = 0; i < FActionTypes.size(); ++i)
      if (FActionTypes[i]->Id == *id) FSelectedActionTypeIndex = int(i);
  // An action type or equipment the lists do not offer (of another item or
  // equipment type, as older and imported rows have) is listed too: Save
  // must not drop what the user never changed.
  if (FSelectedActionTypeIndex < 0)
    if (auto own = Item.ActionType.Get()) {
      FActionTypes.push_back(own);
      FSelectedActionTypeIndex = int(FActionTypes.size()) - 1;
    }
  RebuildEquipments();
  // RebuildEquipments has just reset the equipment selection to -1, so only a match here or the
  // fallback below selects one.
  if (const auto id = Item.Equipment.Id())
    for (size_t i = 0; i < FEquipments.size(); ++i)
      if (FEquipments[i]->Id == *id) FSelectedEquipmentIndex = int(i);
  if (FSelectedEquipmentIndex < 0)
    if (auto own = Item.Equipment.Get()) {
      FEquipments.push_back(own);
      FSelectedEquipmentIndex = int(FEquipments.size()) - 1;
    }
  RefreshValues();
  Changed();
}

void TActionDialogVM::SetLevel(TItemLevel Level) {
  FLevel = Level;
  RebuildItemTypes();
  Changed();
}

void TActionDialogVM::SetItemTypeIndex(int Index) {
  FSelectedItemTypeIndex = Index >= 0 && Index < int(FItemTypes.size()) ? Index : -1;
  RebuildActionTypes();
  Changed();
}

void TActionDialogVM::SetActionTypeIndex(int Index) {
  // Out-of-range indexes, such as -1 from an empty combo box, clear the selection.
  FSelectedActionTypeIndex = Index >= 0 && Index < int(FActionTypes.size()) ? Index : -1;
  RebuildEquipments();
  if (auto at = GetSelectedActionType()) {
    // Prefers the action type's default equipment; if that is not in the list, the first listed
    // equipment is chosen.
    if (const auto def = at->Equipment.Id()) {
      for (size_t i = 0; i < FEquipments.size(); ++i)
        if (FEquipments[i]->Id == *def) FSelectedEquipmentIndex = int(i);
    }
    if (FSelectedEquipmentIndex < 0 && !FEquipments.empty()) FSelectedEquipmentIndex = 0;
    // Only an empty title takes the action type's title, so a typed title survives switching
    // action types.
    if (FTitle.isEmpty()) FTitle = at->Title;
  }
  Changed();
}

void TActionDialogVM::SetEquipmentIndex(int Index) {
  FSelectedEquipmentIndex = Index >= 0 && Index < int(FEquipments.size()) ? Index : -1;
}

void TActionDialogVM::AddValue(const std::shared_ptr<TValueType> &ValueType, TRecType RecType, double Value, double Tol,
                               const QString &Description) {
  // FItem exists only after LoadForNew or LoadForEdit; before that, values are ignored.
  if (!FItem) return;
  if (FIsEditMode) {
    // In edit mode the item model stores the value and attaches it to FItem.
    FItemModel.AddValue(ValueType, RecType, Value, FUserId, FItem, Tol, Description);
  } else {
    auto v = std::make_shared<TValue>();
    v->ValueType = ValueType;
    v->RecType = RecType;
    v->Value = Value;
    v->Tol = Tol;
    v->Description = Description;
    FItem->Values.Add(v);
  }
  RefreshValues();
  Changed();
}

void TActionDialogVM::DeleteValue(int Index) {
  // Index counts in the order of Values() and the display lines, so a row number of the value list
  // can be passed directly.
  if (!FItem || Index < 0 || Index >= int(FItem->Values.Count())) return;
  const auto v = FItem->Values[size_t(Index)];
  if (FIsEditMode)
    FItemModel.RemoveValue(v, FItem, FUserId);
  else
    FItem->Values.Remove(v);
  RefreshValues();
  Changed();
}

void TActionDialogVM::AddActionType(const QString &Title, TActionKind Kind) {
  if (FSelectedItemTypeIndex < 0 || FSelectedItemTypeIndex >= int(FItemTypes.size())) return;
  // The new type gets the selected item type, so it shows in the rebuilt list.
  FActionTypeModel.AddType(Title, Kind, FItemTypes[FSelectedItemTypeIndex], nullptr);
  RebuildActionTypes();
  // Selects the first listed type with this title; if two types share a title, the earlier one in
  // the model's order is chosen.
  for (size_t i = 0; i < FActionTypes.size(); ++i)
    if (FActionTypes[i]->Title == Title) {
      FSelectedActionTypeIndex = int(i);
      break;
    }
  RebuildEquipments();
  Changed();
}

void TActionDialogVM::AddEquipment(const QString &Model, const QString &Manufacturer, const QString &Location) {
  if (!CanAddEquipment()) return;
  const auto type = GetSelectedActionType()->EquipmentType.Get();
  if (!type) return;
  FEquipmentModel.AddEquipment(type, Model, Manufacturer, Location);
  // The new equipment is found by model name in the type's list and appended to the current list
  // rather than rebuilding it, so an own equipment added by show stays listed.
  for (const auto &e : FEquipmentModel.GetEquipmentsByType(type->Id))
    if (e->Model == Model) {
      FEquipments.push_back(e);
      FSelectedEquipmentIndex = int(FEquipments.size()) - 1;
      break;
    }
  Changed();
}

void TActionDialogVM::ApplyTo(TItem &Item) {
  Item.Level = FLevel;
  // With no item type selected, the item keeps its existing type.
  if (FSelectedItemTypeIndex >= 0 && FSelectedItemTypeIndex < int(FItemTypes.size()))
    Item.Type_ = FItemTypes[FSelectedItemTypeIndex];
  Item.Title = FTitle;
  Item.Description = FDescription;
  if (auto at = GetSelectedActionType())
    Item.ActionType = at;
  else
    Item.ActionType = nullptr;
  if (FSelectedEquipmentIndex >= 0 && FSelectedEquipmentIndex < int(FEquipments.size()))
    Item.Equipment = FEquipments[FSelectedEquipmentIndex];
  else
    Item.Equipment = nullptr;
  Item.Properties = FProperties;
  // Values move only in new mode and only into an item other than the scratch one. The scratch
  // list is then cleared, so a second ApplyTo adds nothing twice.
  if (!FIsEditMode && FItem && FItem.get() != &Item) {
    for (const auto &v : FItem->Values.Items()) Item.Values.Add(v);
    FItem->Values.Clear();
    RefreshValues();
  }
}

void TActionDialogVM::ValueEdited() {
  // The value is stored; what is being edited in the dialog stays as it is.
  if (FIsEditMode && FItem) FItemModel.UpdateItem(FItem, FUserId);
  RefreshValues();
  Changed();
}

void TActionDialogVM::RefreshValues() {
  // Rebuilt from Values(), so the display lines stay in step with DeleteValue's indexes.
  FValuesDisplay.clear();
  for (const auto &v : Values()) FValuesDisplay << ValueDisplayLine(*v);
}

std::vector<std::shared_ptr<TValue>> TActionDialogVM::Values() const {
  return FItem ? FItem->Values.Items() : std::vector<std::shared_ptr<TValue>>{};
}

TItemType TActionDialogVM::GetSelectedItemType() const {
  if (FSelectedItemTypeIndex >= 0 && FSelectedItemTypeIndex < int(FItemTypes.size())) return FItemTypes[FSelectedItemTypeIndex];
  return TItemType::Other;
}

std::shared_ptr<TActionType> TActionDialogVM::GetSelectedActionType() const {
  if (FSelectedActionTypeIndex >= 0 && FSelectedActionTypeIndex < int(FActionTypes.size()))
    return FActionTypes[FSelectedActionTypeIndex];
  return nullptr;
}

bool TActionDialogVM::CanAddEquipment() const {
  const auto at = GetSelectedActionType();
  return at && at->EquipmentType.Id().has_value();
}

QString ValueDisplayLine(const TValue &Value) {
  const auto type = Value.ValueType.Get();
  // A value without a type shows an empty symbol and no units; every record type other than
  // TEST_RESULT is labelled Condition.
  QString line = (type ? type->Symbol : QString()) + QStringLiteral(" = ") +
                 FormatValueWithUnits(Value.Value, type ? type->Units : QString()) + QStringLiteral(" [") +
                 (Value.RecType == TRecType::TEST_RESULT ? QStringLiteral("Result") : QStringLiteral("Condition")) +
                 QLatin1Char(']');
  if (!Value.Description.isEmpty()) line += QStringLiteral("  \u2014 ") + Value.Description;
  return line;
}

QString ActionDialogCaption(TDlgMode Mode, const TItemLevels &Allowed) {
  // "procedure" is used only when Proc is the sole allowed level; any other set, even an empty
  // one, says "action".
  const bool procedure = Allowed.size() == 1 && Allowed.count(TItemLevel::Proc) == 1;
  const QString noun = procedure ? QStringLiteral("procedure") : QStringLiteral("action");
  return (Mode == dmNew ? QStringLiteral("Add new ") : QStringLiteral("Edit ")) + noun;
}
