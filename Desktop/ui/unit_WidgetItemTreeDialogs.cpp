/*
 * Runs the item tree's dialogs as modal widget dialogs under FOwner. Each method returns false on
 * cancel and writes to the object passed in only when the dialog is accepted. The action dialog
 * reuses ValueDialog for its values. The file-adding dialog shares one TFileDialogLogic, which is
 * rebuilt when the data model or the settings change.
 */
#include "unit_WidgetItemTreeDialogs.h"

#include "dlg_Action.h"
#include "dlg_File.h"
#include "dlg_FileEdit.h"
#include "dlg_Item.h"
#include "dlg_Note.h"
#include "dlg_Value.h"
#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ValueTypeModel.h"
#include "unit_ActionDialogVM.h"
#include "unit_DataModel.h"
#include "unit_FileDialogLogic.h"
#include "unit_Session.h"
#include "unit_ValueDialogLogic.h"

TWidgetItemTreeDialogs::TWidgetItemTreeDialogs(TSession &Session, IPrompter &Prompter, std::function<TSettings *()> Settings,
                                               QWidget *Owner)
    : FSession(Session), FPrompter(Prompter), FSettings(std::move(Settings)), FOwner(Owner) {}

TWidgetItemTreeDialogs::~TWidgetItemTreeDialogs() = default;

bool TWidgetItemTreeDialogs::ItemDialog(TDlgMode Mode, TItem &Item) {
  TdlgItem dlg(PrepareItemDialog(Mode, Item), FOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  ApplyItemDialog(Item, dlg.Result());
  return true;
}

bool TWidgetItemTreeDialogs::ActionDialog(TDlgMode Mode, TItem &Item, const TItemLevels &Allowed) {
  TDataModel &dm = *FSession.DataModel();
  const auto user = FSession.User();
  // With no user, the view model gets user id 0.
  TActionDialogVM vm(dm.ActionTypes(), dm.Equipments(), dm.Items(), user ? user->Id : 0);
  TdlgAction dlg(
      vm, FPrompter, [this](TDlgMode m, TValue &v) { return ValueDialog(m, v); }, FOwner);
  if (Mode == dmNew) {
    dlg.setWindowTitle(QStringLiteral("Add new action"));
    vm.LoadForNew(Allowed);
  } else {
    dlg.setWindowTitle(QStringLiteral("Edit action"));
    // Value changes are stored at once: they work on the data model's own
    // object of the item.
    auto managed = dm.Items().GetItem(Item.Id);
    // In edit mode, an item the data model does not hold ends the call before any dialog shows.
    if (!managed) return false;
    vm.LoadForEdit(managed, Allowed);
  }
  if (dlg.exec() != QDialog::Accepted) return false;
  vm.ApplyTo(Item);
  return true;
}

bool TWidgetItemTreeDialogs::ValueDialog(TDlgMode Mode, TValue &Value) {
  // Each call builds fresh logic from the value types the data model holds now.
  TValueDialogLogic logic(FSession.DataModel()->ValueTypes().GetTypes(), CategoryList);
  TdlgValue dlg(logic, Mode, Value, FOwner, &FPrompter);
  if (dlg.exec() != QDialog::Accepted) return false;
  dlg.ApplyTo(Value);
  return true;
}

TFileDialogLogic &TWidgetItemTreeDialogs::FileLogic() {
  TDataModel &dm = *FSession.DataModel();
  TSettings *settings = FSettings ? FSettings() : nullptr;
  // Rebuilt when none exists yet, or when the session's data model or the settings store differs
  // from the one it was made with. Otherwise it is reused across calls.
  if (!FFileLogic || FFileLogicModel != &dm || FFileLogicSettings != settings) {
    FFileLogic = std::make_unique<TFileDialogLogic>(dm.ActionTypes(), dm.FileTypes(), settings);
    FFileLogicModel = &dm;
    FFileLogicSettings = settings;
  }
  return *FFileLogic;
}

bool TWidgetItemTreeDialogs::AddFileDialog(std::vector<TFileInfo> &Files, const std::shared_ptr<TActionType> &ActionType) {
  TdlgFile dlg(FileLogic(), ActionType, FPrompter, FOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  Files = dlg.Files();
  // An accepted dialog with no files still returns false.
  return !Files.empty();
}

bool TWidgetItemTreeDialogs::EditFileDialog(TFile &File) {
  TdlgFileEdit dlg(File.Title, File.Description, FPrompter, FOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  File.Title = dlg.Title();
  File.Description = dlg.Description();
  return true;
}

bool TWidgetItemTreeDialogs::NoteDialog(TProtocol &Note) {
  TdlgNote dlg(Note.Title, Note.FormData, FPrompter, FOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  Note.Title = dlg.Title();
  Note.FormData = dlg.FormData();
  return true;
}
