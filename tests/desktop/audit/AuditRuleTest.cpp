// The audit rule editor's logic: who may open it, adding, saving with its
// checks and warnings, and deleting.
#include <gtest/gtest.h>

#include <QStringList>

#include "RowFixture.h"
#include "ScriptedPrompter.h"
#include "TreeFixture.h"
#include "models/unit_AuditModel.h"
#include "audit/unit_AuditRuleLogic.h"

using namespace qortest;

namespace {

// The fixture runs on both backends; when no notebook is available, SetUp returns early and each
// test returns at once. Ada (id 1) matches the logic's last constructor argument, which the
// CreatedBy and ModifiedBy checks below expect. Two equipments and two file types let the tests
// move a requirement from one entry to the other.
class AuditRules : public NotebookOnBothBackends {
 protected:
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    nb->user(1, "ada", dbAdmin);
    nb->equipment(1, "Oven");
    nb->equipment(2, "Press");
    nb->actionType(1, "Anneal");
    nb->fileType(1, ".csv", "Table");
    nb->fileType(2, ".tif", "Image");
    nb->valueType(1, "T", "Temperature", "K");
    logic = std::make_unique<TAuditRuleLogic>(nb->m(), nb->dm().AuditRules(), prompter, 1);
    logic->FillLookups();
    logic->LoadRules();
  }
  void TearDown() override { prompter.VerifyDone(); }

  // The current form with a title, Anneal on the given equipment and the
  // first file type checked.
  TAuditRuleForm filled(const QString &title, int equipment = 0) {
    // Starts from the logic's current form, so unchanged fields such as ValueTypes and Severity
    // keep their values from AddRule. ActionType, Equipment and the FileTypes flags are positions
    // in the lookup lists, not ids.
    TAuditRuleForm f = logic->Form();
    f.Title = title;
    f.ActionType = 0;
    f.Equipment = equipment;
    f.FileTypes = {true, false};
    return f;
  }
  QStringList lines() {
    QStringList out;
    // The display text of each rule row, in list order; an inactive rule carries a suffix.
    for (int r = 0; r < logic->Rules().rowCount(); ++r) out << logic->Rules().index(r).data().toString();
    return out;
  }
  qint64 rows(const char *table) { return nb->count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)); }

  TScriptedPrompter prompter;
  std::unique_ptr<TAuditRuleLogic> logic;
};

// Checks all five roles; only dbPowerUser, dbSuper and dbAdmin may manage rules.
TEST(AuditRuleRoles, PowerUsersSupervisorsAndAdministratorsOnly) {
  const std::pair<TDBRole, bool> cases[] = {
      {dbGuest, false}, {dbUser, false}, {dbPowerUser, true}, {dbSuper, true}, {dbAdmin, true}};
  for (auto [role, allowed] : cases) EXPECT_EQ(TAuditRuleLogic::MayManage(role), allowed) << role;
}

TEST_P(AuditRules, LookupsAndAnEmptyStart) {
  if (!nb) return;
  // Lookup texts join code or name with description or unit: "Oven - M", ".tif - Image", "T -
  // Temperature (K)".
  EXPECT_EQ(logic->Equipments()[0].Text, "Oven - M");
  EXPECT_EQ(logic->FileTypes()[1].Text, ".tif - Image");
  EXPECT_EQ(logic->ValueTypes()[0].Text, "T - Temperature (K)");
  // Right after loading, no rule is selected, so the index is -1 and the form is disabled.
  EXPECT_FALSE(logic->Form().Enabled);
  EXPECT_EQ(logic->CurrentIndex(), -1);
}

TEST_P(AuditRules, AddedThenDeletedBeforeSavingStoresNothing) {
  if (!nb) return;
  treetest::ModelChecked checked(&logic->Rules());
  // The new rule appears in the list at once and defaults to error severity and active.
  logic->AddRule();
  EXPECT_EQ(lines(), QStringList{"New Rule"});
  EXPECT_TRUE(logic->Form().Enabled);
  EXPECT_EQ(logic->Form().Severity, int(asError));
  EXPECT_TRUE(logic->Form().Active);
  prompter.ExpectAsk("Delete rule \"New Rule\"?", IPrompter::No);
  // Answered No, DeleteRule returns false and nothing changes.
  EXPECT_FALSE(logic->DeleteRule());
  EXPECT_EQ(lines(), QStringList{"New Rule"});
  EXPECT_EQ(logic->CurrentIndex(), 0) << "answered No: the rule stays current";
  prompter.ExpectAsk("Delete rule \"New Rule\"?", IPrompter::Yes);
  EXPECT_TRUE(logic->DeleteRule());
  EXPECT_TRUE(lines().isEmpty());
  EXPECT_FALSE(logic->Form().Enabled);
  // The rule was never saved, so deleting it touches no table.
  EXPECT_EQ(rows("AuditRules"), 0);
}

TEST_P(AuditRules, SaveChecksStopAtTheFirstFailure) {
  if (!nb) return;
  logic->AddRule();
  struct Case {
    const char *what;
    std::function<void(TAuditRuleForm &)> change;
    QString warning;
    TAuditRuleField field;
  } cases[] = {
      {"blank title", [](TAuditRuleForm &f) { f.Title = "   "; }, "Title is required.", TAuditRuleField::Title},
      {"no action type", [](TAuditRuleForm &f) { f.ActionType = -1; }, "Please select an Action Type.",
       TAuditRuleField::ActionType},
      {"no equipment", [](TAuditRuleForm &f) { f.Equipment = -1; }, "Please select an Equipment.", TAuditRuleField::Equipment},
      {"nothing checked",
       [](TAuditRuleForm &f) {
         // Both file types are unchecked, and the value type from AddRule is unchecked too, so
         // nothing is required.
         f.FileTypes = {false, false};
       },
       "At least one required file type or value type must be checked.", TAuditRuleField::FileTypes},
      {"title before the rest", [](TAuditRuleForm &f) { f = {}; }, "Title is required.", TAuditRuleField::Title},
  };
  // Each case starts from a valid filled form and breaks one field. The empty-form case shows that
  // the title is checked before the other fields.
  for (const Case &c : cases) {
    TAuditRuleForm f = filled("R");
    c.change(f);
    prompter.ExpectWarn(c.warning);
    // SaveRule returns the field that failed, so the dialog can focus it.
    EXPECT_EQ(logic->SaveRule(f), c.field) << c.what;
  }
  // No failed check writes anything, and the unsaved rule stays listed.
  EXPECT_EQ(rows("AuditRules"), 0);
  EXPECT_EQ(lines(), QStringList{"New Rule"});
}

TEST_P(AuditRules, SavedRuleKeepsItsRequirementsAndShowsInactive) {
  if (!nb) return;
  treetest::ModelChecked checked(&logic->Rules());
  logic->AddRule();
  // The title is trimmed to "Anneal check". Equipment index 1 is Press, stored as EquipmentID 2,
  // and asWarning is stored as Severity 1.
  TAuditRuleForm f = filled("  Anneal check ", 1);
  f.ValueTypes = {true};
  f.Severity = asWarning;
  f.Description = "why";
  EXPECT_EQ(logic->SaveRule(f), TAuditRuleField::None);
  EXPECT_EQ(lines(), QStringList{"Anneal check"});
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRules WHERE Title = 'Anneal check' AND EquipmentID = 2 AND Severity = 1 "
                      "AND CreatedBy = 1 AND ModifiedBy = 1"),
            1);
  // Shown again as stored.
  EXPECT_EQ(logic->CurrentIndex(), 0);
  // The form is reloaded from the stored rule, so the indexes and checks match what was saved.
  EXPECT_EQ(logic->Form().Equipment, 1);
  EXPECT_EQ(logic->Form().FileTypes, (std::vector<bool>{true, false}));
  EXPECT_EQ(logic->Form().ValueTypes, std::vector<bool>{true});

  // Unchecked "Active", the file requirement moved to the other type, no value.
  f = logic->Form();
  f.Active = false;
  f.FileTypes = {false, true};
  f.ValueTypes = {false};
  EXPECT_EQ(logic->SaveRule(f), TAuditRuleField::None);
  EXPECT_EQ(lines(), QStringList{"Anneal check (inactive)"});
  // Saving replaces the requirements: one file row, now of type 2, and the value row is gone.
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRuleFiles WHERE FileTypeID = 2"), 1);
  EXPECT_EQ(rows("AuditRuleFiles"), 1);
  EXPECT_EQ(rows("AuditRuleValues"), 0);
  // A reload from the store shows the same flags, so they came from the saved rows.
  logic->LoadRules();
  EXPECT_EQ(logic->Form().FileTypes, (std::vector<bool>{false, true}));
  EXPECT_FALSE(logic->Form().Active);
}

TEST_P(AuditRules, SecondRuleForTheSamePairWarnsAndIsStored) {
  if (!nb) return;
  logic->AddRule();
  EXPECT_EQ(logic->SaveRule(filled("First")), TAuditRuleField::None);
  logic->AddRule();
  // A second new rule is appended after the saved one and becomes current.
  EXPECT_EQ(logic->CurrentIndex(), 1);
  prompter.ExpectWarn("A rule already exists for this Action Type and Equipment combination.");
  // A rule with the same action type and equipment only warns; it is still saved.
  EXPECT_EQ(logic->SaveRule(filled("Second")), TAuditRuleField::None);
  EXPECT_EQ(lines(), (QStringList{"First", "Second"}));
  EXPECT_EQ(logic->CurrentIndex(), 1);
  // Saving the first again is no duplicate of itself... but of the second.
  logic->ShowRule(0);
  prompter.ExpectWarn("already exists");
  EXPECT_EQ(logic->SaveRule(logic->Form()), TAuditRuleField::None);
  // On other equipment there is no warning.
  logic->ShowRule(1);
  TAuditRuleForm f = logic->Form();
  // Equipment index 1 is Press, which no other rule uses, so no warning is expected.
  f.Equipment = 1;
  EXPECT_EQ(logic->SaveRule(f), TAuditRuleField::None);
  // Re-saving updates rows instead of adding them; only the two added rules exist.
  EXPECT_EQ(rows("AuditRules"), 2);
}

TEST_P(AuditRules, DeletingAStoredRuleTakesItsRequirements) {
  if (!nb) return;
  logic->AddRule();
  TAuditRuleForm f = filled("Gone");
  f.ValueTypes = {true};
  ASSERT_EQ(logic->SaveRule(f), TAuditRuleField::None);
  logic->AddRule();
  ASSERT_EQ(logic->SaveRule(filled("Stays", 1)), TAuditRuleField::None);
  // Selects "Gone" (row 0), so the question names it.
  logic->ShowRule(0);
  prompter.ExpectAsk("Delete rule \"Gone\"?", IPrompter::Yes);
  logic->DeleteRule();
  EXPECT_EQ(lines(), QStringList{"Stays"});
  // After the delete, the remaining rule moves to row 0 and becomes current.
  EXPECT_EQ(logic->CurrentIndex(), 0);
  EXPECT_EQ(rows("AuditRules"), 1);
  // Only the file row of "Stays" remains. Only "Gone" had a value requirement, so no value rows
  // are left.
  EXPECT_EQ(rows("AuditRuleFiles"), 1);
  EXPECT_EQ(rows("AuditRuleValues"), 0);
}

QOR_BOTH_BACKENDS(AuditRules);

}  // namespace
