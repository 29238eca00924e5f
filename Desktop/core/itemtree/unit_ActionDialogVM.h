#pragma once
// The action dialog's state: the level, the item type, the action types of
// that item type, the equipment of the chosen action type, the texts and the
// values. In edit mode value changes are stored at once through the item
// model; in new mode they collect on a scratch item that ApplyTo hands over.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "itemtree/unit_ItemTreeDialogs.h"

class TActionTypeModel;
class TEquipmentModel;
class TItemModel;
class TDataModel;
class TEquipment;
class TValueType;

class TActionDialogVM {
 public:
  TActionDialogVM(TActionTypeModel &ActionTypes, TEquipmentModel &Equipments, TItemModel &Items, qint32 UserId);
  TActionDialogVM(TDataModel &Dm, qint32 UserId);
  ~TActionDialogVM();

  void LoadForNew(const TItemLevels &Allowed);
  void LoadForEdit(const std::shared_ptr<TItem> &Item, const TItemLevels &Allowed);
  // Edits the item model's own object of the item; false when it is gone.
  bool LoadForEdit(qint32 ItemId, const TItemLevels &Allowed);
  void SetLevel(TItemLevel Level);
  void SetItemTypeIndex(int Index);
  void SetActionTypeIndex(int Index);
  void SetEquipmentIndex(int Index);
  void AddValue(const std::shared_ptr<TValueType> &ValueType, TRecType RecType, double Value, double Tol,
                const QString &Description);
  void DeleteValue(int Index);
  void AddActionType(const QString &Title, TActionKind Kind);
  void AddEquipment(const QString &Model, const QString &Manufacturer, const QString &Location);
  // Fills the caller's item; in new mode the collected values move into it.
  void ApplyTo(TItem &Item);
  // After LoadForEdit: the level, item type, action type, equipment, texts
  // and properties of Values instead (what was typed before a reload).
  void KeepEdits(const TItem &Values);
  // After a value of the list was changed in place: edit mode stores it;
  // both rebuild the display and keep the texts and choices being edited.
  void ValueEdited();
  void RefreshValues();

  TItemType GetSelectedItemType() const;
  std::shared_ptr<TActionType> GetSelectedActionType() const;
  bool ShowValues() const { return true; }
  bool ShowLevelSelector() const { return true; }
  bool CanSave() const { return !FTitle.trimmed().isEmpty(); }
  bool CanAddActionType() const { return FSelectedItemTypeIndex >= 0; }
  bool CanAddEquipment() const;

  const TItemLevels &AllowedLevels() const { return FAllowedLevels; }
  TItemLevel Level() const { return FLevel; }
  const std::vector<TItemType> &ItemTypes() const { return FItemTypes; }
  int SelectedItemTypeIndex() const { return FSelectedItemTypeIndex; }
  const std::vector<std::shared_ptr<TActionType>> &ActionTypes() const { return FActionTypes; }
  int SelectedActionTypeIndex() const { return FSelectedActionTypeIndex; }
  const std::vector<std::shared_ptr<TEquipment>> &Equipments() const { return FEquipments; }
  int SelectedEquipmentIndex() const { return FSelectedEquipmentIndex; }
  QString Title() const { return FTitle; }
  void SetTitle(const QString &Value) { FTitle = Value; }
  QString Description() const { return FDescription; }
  void SetDescription(const QString &Value) { FDescription = Value; }
  QString Properties() const { return FProperties; }
  void SetProperties(const QString &Value) { FProperties = Value; }
  bool IsEditMode() const { return FIsEditMode; }
  const QStringList &ValuesDisplay() const { return FValuesDisplay; }
  // The values behind the display lines, in the same order.
  std::vector<std::shared_ptr<TValue>> Values() const;
  // The edited item (edit mode) or the scratch item (new mode).
  const std::shared_ptr<TItem> &Item() const { return FItem; }

  std::function<void()> OnChanged;

 private:
  // The level, choices, texts and properties of Item; the values of FItem.
  void show(const TItem &Item);
  void RebuildItemTypes();
  void RebuildActionTypes();
  void RebuildEquipments();
  void Changed();

  TActionTypeModel &FActionTypeModel;
  TEquipmentModel &FEquipmentModel;
  TItemModel &FItemModel;
  qint32 FUserId;
  TItemLevels FAllowedLevels;
  TItemLevel FLevel = TItemLevel::Proc;
  std::vector<TItemType> FItemTypes;
  int FSelectedItemTypeIndex = -1;
  std::vector<std::shared_ptr<TActionType>> FAllActionTypes;
  std::vector<std::shared_ptr<TActionType>> FActionTypes;
  int FSelectedActionTypeIndex = -1;
  std::vector<std::shared_ptr<TEquipment>> FEquipments;
  int FSelectedEquipmentIndex = -1;
  QString FTitle, FDescription, FProperties;
  std::shared_ptr<TItem> FItem;
  bool FIsEditMode = false;
  QStringList FValuesDisplay;
};

// "T = 300 K [Condition]  — note": one line of the action dialog's value list.
QString ValueDisplayLine(const TValue &Value);

// The dialog's caption in the words of the level it edits: "Add new
// procedure", "Edit action" (an action where both levels are allowed).
QString ActionDialogCaption(TDlgMode Mode, const TItemLevels &Allowed);
