// The action dialog's view model on a real SQLite data model.
#include "DialogFixture.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ValueTypeModel.h"
#include "itemtree/unit_ActionDialogVM.h"

namespace dlgtest {
namespace {

class ActionDialogVMTest : public DialogFixture {
 protected:
  std::unique_ptr<TActionDialogVM> makeVM() {
    auto vm = std::make_unique<TActionDialogVM>(dm->ActionTypes(), dm->Equipments(), dm->Items(), olga->Id);
    // Each change notification is counted, so tests can check how many were sent by comparing
    // against a saved baseline.
    vm->OnChanged = [this] { ++changes; };
    return vm;
  }
  // Gives the titles in list order, so tests can compare offered action types by name.
  static QStringList titles(const std::vector<std::shared_ptr<TActionType>> &types) {
    QStringList out;
    for (const auto &t : types) out << t->Title;
    return out;
  }
  int changes = 0;
};

TEST_F(ActionDialogVMTest, NewProcOffersTheSixProcessTypesWithSynthesisActionTypesUnselected) {
  auto vm = makeVM();
  // The argument lists the levels the dialog may offer.
  vm->LoadForNew({TItemLevel::Proc});
  EXPECT_EQ(vm->Level(), TItemLevel::Proc);
  EXPECT_EQ(vm->ItemTypes(), (std::vector<TItemType>{TItemType::Synthesis, TItemType::Treatment, TItemType::Measurement,
                                                     TItemType::Testing, TItemType::Characterization, TItemType::Computing}));
  EXPECT_EQ(vm->SelectedItemTypeIndex(), 0);
  EXPECT_EQ(titles(vm->ActionTypes()), (QStringList{"Mix", "Stir", "Bake"}));
  EXPECT_EQ(vm->SelectedActionTypeIndex(), -1);
  EXPECT_TRUE(vm->Equipments().empty());
  EXPECT_FALSE(vm->CanSave());
  EXPECT_TRUE(vm->CanAddActionType());
  EXPECT_FALSE(vm->CanAddEquipment());
  // A whole load sends exactly one change notification.
  EXPECT_EQ(changes, 1);

  // Only Action allowed: the level follows.
  vm->LoadForNew({TItemLevel::Action});
  EXPECT_EQ(vm->Level(), TItemLevel::Action);

  // Index 2 is Measurement, and its only action type is Scan.
  vm->SetItemTypeIndex(2);  // Measurement
  EXPECT_EQ(titles(vm->ActionTypes()), QStringList{"Scan"});
}

TEST_F(ActionDialogVMTest, ChoosingAnActionTypeFillsAnEmptyTitleOnceAndPicksTheDefaultEquipment) {
  auto vm = makeVM();
  vm->LoadForNew({TItemLevel::Proc});
  struct Step {
    int index;
    QString title;
    int equipment;
  };
  // Mix: default is the second balance; Stir: no default, the first; Bake:
  // no equipment type, nothing. The title stays the first one chosen.
  for (const Step &s : {Step{0, "Mix", 1}, Step{1, "Mix", 0}, Step{2, "Mix", -1}}) {
    vm->SetActionTypeIndex(s.index);
    EXPECT_EQ(vm->Title(), s.title);
    EXPECT_EQ(vm->SelectedEquipmentIndex(), s.equipment) << s.index;
    EXPECT_EQ(vm->Equipments().size(), s.equipment < 0 ? 0u : 3u);
  }
  EXPECT_TRUE(vm->CanSave());
  // A title made only of spaces counts as empty, so saving is not allowed.
  vm->SetTitle("  ");
  EXPECT_FALSE(vm->CanSave());
  // Changing the level resets the item type and clears the choices below it.
  vm->SetItemTypeIndex(0);
  vm->SetActionTypeIndex(0);
  // Even with an action type chosen, a level change sets the item type back to index 0 and clears
  // the action type and equipment.
  vm->SetLevel(TItemLevel::Action);
  EXPECT_EQ(vm->SelectedItemTypeIndex(), 0);
  EXPECT_EQ(vm->SelectedActionTypeIndex(), -1);
  EXPECT_TRUE(vm->Equipments().empty());
}

TEST_F(ActionDialogVMTest, NewActionHandsItsValuesToTheCaller) {
  auto vm = makeVM();
  vm->LoadForNew({TItemLevel::Action});
  vm->SetActionTypeIndex(0);
  // The arguments are value type, record kind, value, tolerance and description. The display joins
  // a non-empty description with two spaces and a dash; an empty one adds nothing.
  vm->AddValue(temp, TRecType::EXP_CONDITION, 350, 2, "set point");
  vm->AddValue(length, TRecType::TEST_RESULT, 2000, 0, "");
  EXPECT_EQ(vm->ValuesDisplay(), (QStringList{QString::fromUtf8("T = 350 K [Condition]  — set point"),
                                              "d = " + FormatValueWithUnits(2000, "nm") + " [Result]"}));
  // An index outside the list is ignored.
  vm->DeleteValue(5);  // outside: nothing
  EXPECT_EQ(vm->ValuesDisplay().size(), 2);

  TItem target;
  vm->SetDescription("desc");
  vm->SetProperties(R"({"a":"1"})");
  vm->ApplyTo(target);
  EXPECT_EQ(target.Level, TItemLevel::Action);
  EXPECT_EQ(target.Type_, TItemType::Synthesis);
  EXPECT_EQ(target.Title, "Mix");
  EXPECT_EQ(target.Description, "desc");
  EXPECT_EQ(target.Properties, R"({"a":"1"})");
  EXPECT_EQ(target.ActionType.Id(), mix->Id);
  // No equipment was chosen by hand; this is the default Mix picked, the second balance.
  EXPECT_EQ(target.Equipment.Id(), balances[1]->Id);
  ASSERT_EQ(target.Values.Count(), 2u);
  EXPECT_DOUBLE_EQ(target.Values[0]->Value, 350);
  EXPECT_DOUBLE_EQ(target.Values[0]->Tol, 2);
  EXPECT_EQ(target.Values[1]->RecType, TRecType::TEST_RESULT);
}

TEST_F(ActionDialogVMTest, EditingStoresValueChangesAtOnce) {
  auto vm = makeVM();
  // In edit mode each value change is written to the database at once, as the reloads below show.
  vm->LoadForEdit(proc, {TItemLevel::Proc});
  EXPECT_TRUE(vm->IsEditMode());
  EXPECT_EQ(vm->Title(), "Anneal");
  EXPECT_EQ(vm->SelectedItemTypeIndex(), 0);
  EXPECT_EQ(vm->SelectedActionTypeIndex(), 0);
  EXPECT_EQ(vm->SelectedEquipmentIndex(), 1);
  ASSERT_EQ(vm->ValuesDisplay().size(), 2);
  EXPECT_EQ(vm->ValuesDisplay()[0], QString::fromUtf8("T = 300 K [Condition]  — oven"));

  // Deleting removes the row before any Save (a cancelled dialog keeps it so).
  vm->DeleteValue(0);
  EXPECT_EQ(vm->ValuesDisplay(), QStringList{"d = 12.5 nm [Result]"});
  EXPECT_EQ(reload(proc->Id)->Values.Count(), 1u);

  // A fresh view model on the stored item shows that adding a value is stored at once as well.
  vm = makeVM();
  auto stored = dm->Items().GetItem(proc->Id);
  vm->LoadForEdit(stored, {TItemLevel::Proc});
  vm->AddValue(temp, TRecType::TEST_RESULT, 410, 0, "peak");
  EXPECT_EQ(vm->ValuesDisplay().size(), 2);
  const auto again = reload(proc->Id);
  ASSERT_EQ(again->Values.Count(), 2u);
}

TEST_F(ActionDialogVMTest, AnEditedValueIsStoredInEditModeAndOnlyShownInNewMode) {
  auto vm = makeVM();
  vm->LoadForEdit(proc, {TItemLevel::Proc});
  vm->SetTitle("changed in the box");
  auto first = vm->Values()[0];
  first->Value = 320;
  first->Description = "hotter";
  // In edit mode, ValueEdited stores the changed value but leaves the title typed in the box
  // untouched.
  vm->ValueEdited();
  EXPECT_EQ(vm->ValuesDisplay()[0], QString::fromUtf8("T = 320 K [Condition]  — hotter"));
  EXPECT_EQ(vm->Title(), "changed in the box") << "what is being edited stays";
  const auto stored = reload(proc->Id);
  ASSERT_EQ(stored->Values.Count(), 2u);
  EXPECT_DOUBLE_EQ(stored->Values[0]->Value, 320);

  vm = makeVM();
  vm->LoadForNew({TItemLevel::Action});
  vm->AddValue(temp, TRecType::EXP_CONDITION, 1, 0, "");
  vm->Values()[0]->Value = 2;
  const int before = changes;
  // In new mode, nothing is stored; the display is refreshed and one change notification is sent.
  vm->ValueEdited();
  EXPECT_EQ(vm->ValuesDisplay(), QStringList{"T = 2 K [Condition]"});
  EXPECT_EQ(changes, before + 1);
}

// Older and imported rows pair types the lists would not: Save keeps what
// the user did not change.
TEST_F(ActionDialogVMTest, EditingKeepsTheItemsOwnActionTypeAndEquipmentTheListsDoNotOffer) {
  // A Specimen "Proc" measured with "Scan" on a balance.
  auto odd = dm->Items().AddItem(TItemType::Specimen, "S", TItemLevel::Proc, 0, "", scan, balances[2], olga->Id, "");
  auto vm = makeVM();
  vm->LoadForEdit(dm->Items().GetItem(odd->Id), {TItemLevel::Proc});
  // Specimen is not among the Proc item types, so nothing is selected and the selected type reads
  // as Other.
  EXPECT_EQ(vm->SelectedItemTypeIndex(), -1);
  EXPECT_EQ(vm->GetSelectedItemType(), TItemType::Other);
  // Without a selected item type, new action types cannot be added.
  EXPECT_FALSE(vm->CanAddActionType());
  // Only the item's own action type and equipment are listed, and both are selected.
  EXPECT_EQ(titles(vm->ActionTypes()), QStringList{"Scan"});
  EXPECT_EQ(vm->SelectedActionTypeIndex(), 0);
  ASSERT_EQ(vm->Equipments().size(), 1u);
  EXPECT_EQ(vm->SelectedEquipmentIndex(), 0);
  TItem target;
  target.Type_ = TItemType::Specimen;
  vm->ApplyTo(target);
  // With no item type selected, ApplyTo leaves the target's type as it was.
  EXPECT_EQ(target.Type_, TItemType::Specimen) << "no selection keeps the type";
  EXPECT_EQ(target.ActionType.Id(), std::optional<qint32>(scan->Id));
  EXPECT_EQ(target.Equipment.Id(), std::optional<qint32>(balances[2]->Id));

  // Another item type chosen: its own action types only, none chosen.
  vm->SetItemTypeIndex(0);
  EXPECT_EQ(titles(vm->ActionTypes()), (QStringList{"Mix", "Stir", "Bake"}));
  vm->ApplyTo(target);
  EXPECT_FALSE(target.ActionType.Id().has_value());
}

TEST_F(ActionDialogVMTest, AddsActionTypesAndEquipmentOnTheFly) {
  auto vm = makeVM();
  vm->LoadForNew({TItemLevel::Proc});
  // A new action type is selected at once, and its kind gives it the Synthesis item type.
  vm->AddActionType("Calcine", TActionKind::Synthesys);
  ASSERT_NE(vm->GetSelectedActionType(), nullptr);
  EXPECT_EQ(vm->GetSelectedActionType()->Title, "Calcine");
  EXPECT_EQ(vm->GetSelectedActionType()->ItemType, TItemType::Synthesis);
  EXPECT_FALSE(vm->CanAddEquipment()) << "a new action type has no equipment type";

  const int before = changes;
  // The call is refused because the selected action type has no equipment type, and no change
  // notification is sent.
  vm->AddEquipment("B4", "Acme", "Lab 2");  // refused: nothing happens
  EXPECT_EQ(changes, before);

  vm->SetActionTypeIndex(1);  // Stir (Balance)
  ASSERT_TRUE(vm->CanAddEquipment());
  // The new balance is appended as the fourth entry, selected, and stored under the balance
  // equipment type.
  vm->AddEquipment("B4", "Acme", "Lab 2");
  ASSERT_EQ(vm->Equipments().size(), 4u);
  EXPECT_EQ(vm->SelectedEquipmentIndex(), 3);
  EXPECT_EQ(vm->Equipments()[3]->Model, "B4");
  EXPECT_EQ(dm->Equipments().GetEquipmentsByType(balance->Id).size(), 4u);
}

}  // namespace
}  // namespace dlgtest
