// The three audit dialogs on the offscreen platform: controls by name,
// filters forwarded from the boxes, "Go To" by button and double-click, the
// rule editor's form round trip and its permission gate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "AuditFixture.h"
#include "ScriptedPrompter.h"
#include "audit/dlg_AuditLog.h"
#include "audit/dlg_AuditReport.h"
#include "audit/dlg_AuditRuleEditor.h"
#include "models/unit_AuditModel.h"
#include "audit/unit_AuditLogVM.h"
#include "audit/unit_AuditReportVM.h"
#include "audit/unit_AuditRuleLogic.h"

using namespace qortest;

namespace {

// Each test gets a fresh SQLite database with a notebook over it. TearDown has the scripted
// prompter verify its expectations after every test.
class AuditDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<FreshDatabase>(Backend::SQLite);
    nb = std::make_unique<Notebook>(*db);
  }
  void TearDown() override { prompter.VerifyDone(); }
  // The rule editor's logic over one of each lookup, its rules loaded.
  std::unique_ptr<TAuditRuleLogic> ruleLogic() {
    // The lookups are inserted before the logic is built, so FillLookups finds one of each. The
    // editor shows the equipment as "Oven - M".
    nb->equipment(1, "Oven");
    nb->actionType(1, "Anneal");
    nb->fileType(1, ".csv", "Table");
    nb->valueType(1, "T", "Temperature", "K");
    auto logic = std::make_unique<TAuditRuleLogic>(nb->m(), nb->dm().AuditRules(), prompter, 1);
    // Lookups are filled before LoadRules, and the caller gets an editor with no rule selected.
    logic->FillLookups();
    logic->LoadRules();
    return logic;
  }
  std::unique_ptr<FreshDatabase> db;
  std::unique_ptr<Notebook> nb;
  TScriptedPrompter prompter;
};

TEST_F(AuditDialogs, LogDialogStartsAtTheLastThirtyDaysAndForwardsFilters) {
  audittest::FillLog(*nb);
  TAuditLogVM vm(nb->dm().AuditLog(), {{1, "ada Tester"}, {2, "bob Tester"}});
  // Midnight may pass while the dialog opens.
  const QDate before = QDate::currentDate();
  // The dialog sets its default range while it is constructed, so the dates are sampled on both
  // sides of that.
  TdlgAuditLog dlg(vm, prompter);
  const QDate after = QDate::currentDate();
  EXPECT_EQ(dlg.windowTitle(), "Audit Log");
  for (const char *name : {"pnlTop", "dtpFrom", "dtpTo", "cmbEntityType", "cmbOperation", "cmbUser", "btnRefresh", "pnlBottom",
                           "btnClose", "ListView"})
    EXPECT_NE(dlg.findChild<QWidget *>(name), nullptr) << name;
  // Either sampled date is accepted, so the test still passes when midnight falls during
  // construction.
  EXPECT_TRUE(dlg.dtpTo->date() == before || dlg.dtpTo->date() == after) << dlg.dtpTo->date().toString().toStdString();
  // The default range spans 30 days, ending at To.
  EXPECT_EQ(dlg.dtpFrom->date(), dlg.dtpTo->date().addDays(-30));
  // "(All)", the eight kinds of project records, accounts, equipment, value
  // types, protocol templates, the notebook itself, file types, equipment
  // types and action types.
  EXPECT_EQ(dlg.cmbEntityType->count(), 17);
  // Index 0 is "(All)", so bob, the second user passed to the VM, sits at index 2.
  EXPECT_EQ(dlg.cmbUser->itemText(2), "bob Tester");

  // March 2024 with Signature and Create matches fixture entries 4 (entity 44) and 5 (entity 45).
  // The list is newest first, so entity 45 is in row 0.
  dlg.dtpFrom->setDate({2024, 3, 1});
  dlg.dtpTo->setDate({2024, 3, 31});
  dlg.cmbEntityType->setCurrentText("Signature");
  dlg.cmbOperation->setCurrentText("Create");
  QTest::mouseClick(dlg.btnRefresh, Qt::LeftButton);
  ASSERT_EQ(vm.rowCount(), 2);
  EXPECT_EQ(vm.index(0, TAuditLogVM::colEntityId).data().toInt(), 45);
  // Column 5 of the list's model holds the description.
  EXPECT_EQ(dlg.ListView->model()->headerData(5, Qt::Horizontal).toString(), "Description");
}

TEST_F(AuditDialogs, ReportGoToByButtonOrDoubleClickClosesAndNavigatesOnce) {
  audittest::FillReportNotebook(*nb);
  // The same scenario runs twice, with a fresh VM and dialog each time: once through the button
  // and once through a double-click.
  for (bool doubleClick : {false, true}) {
    // Project 3 with folder 0 audits the whole project, which gives the four findings checked in
    // AuditReportTest.
    TAuditReportVM vm(nb->dm().AuditRules().RunAudit(3, 0));
    std::vector<std::array<qint32, 3>> calls;
    TdlgAuditReport dlg(vm, prompter, [&](qint32 P, qint32 I, qint32 F) { calls.push_back({P, I, F}); });
    dlg.show();
    EXPECT_EQ(dlg.lblSummary->text(), vm.SummaryText());
    // Nothing selected: nothing happens.
    QTest::mouseClick(dlg.btnGoTo, Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(dlg.isVisible());
    // Row 2 is the second finding of item 11, which lives in folder 7 of project 3.
    dlg.lvResults->selectRow(2);
    if (doubleClick) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
      const QPoint at = dlg.lvResults->visualRect(vm.index(2, 2)).center();
      // A single click comes first so the double-click lands on an already selected cell, as it
      // would with a real mouse.
      QTest::mouseClick(dlg.lvResults->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(dlg.lvResults->viewport(), Qt::LeftButton, {}, at);
    } else {
      QTest::mouseClick(dlg.btnGoTo, Qt::LeftButton);
    }
    // Exactly one call, in the order project, item, folder. A double-click that also triggered Go
    // To a second time would add another entry.
    EXPECT_EQ(calls, (std::vector<std::array<qint32, 3>>{{3, 11, 7}})) << "double click " << doubleClick;
    // Going to a finding closes the report.
    EXPECT_FALSE(dlg.isVisible());
  }
}

TEST_F(AuditDialogs, RuleEditorRefusesPlainUsersWithoutOpening) {
  TAuditRuleLogic logic(nb->m(), nb->dm().AuditRules(), prompter, 1);
  bool opened = false;
  // The timer fires every 50 ms while Execute runs. If any modal dialog is up, it records that and
  // closes it, so a wrongly opened editor fails the test instead of blocking it.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto *w = QApplication::activeModalWidget()) {
      opened = true;
      w->close();
    }
  });
  guard.start(50);
  // The warning must be queued before Execute, because the refusal comes from inside it.
  prompter.ExpectWarn(TAuditRuleLogic::PermissionText());
  // dbUser is refused; AuditRuleTest shows that only power users and above may manage rules.
  TdlgAuditRuleEditor::Execute(nullptr, dbUser, logic, prompter);
  EXPECT_FALSE(opened);
}

TEST_F(AuditDialogs, RuleEditorFormSavesWhatIsShown) {
  auto logic = ruleLogic();
  TdlgAuditRuleEditor dlg(*logic, prompter);
  for (const char *name : {"lbRules", "btnAdd", "btnDelete", "btnSave", "edTitle", "cbActionType", "cbEquipment", "cbSeverity",
                           "chkActive", "memDescription", "clbFileTypes", "clbValueTypes"})
    EXPECT_NE(dlg.findChild<QWidget *>(name), nullptr) << name;
  // With no rule selected there is nothing to save.
  EXPECT_FALSE(dlg.btnSave->isEnabled());
  EXPECT_EQ(dlg.cbEquipment->itemText(0), "Oven - M");

  // Add creates an unsaved rule titled "New Rule" and enables the form.
  QTest::mouseClick(dlg.btnAdd, Qt::LeftButton);
  EXPECT_EQ(dlg.edTitle->text(), "New Rule");
  EXPECT_TRUE(dlg.btnSave->isEnabled());
  dlg.edTitle->setText("Oven rule");
  dlg.cbActionType->setCurrentIndex(0);
  dlg.cbEquipment->setCurrentIndex(0);
  // Severity index 1 is stored as Severity 1, as the count below checks.
  dlg.cbSeverity->setCurrentIndex(1);
  dlg.clbValueTypes->item(0)->setCheckState(Qt::Checked);
  QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRules WHERE Title = 'Oven rule' AND Severity = 1"), 1);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRuleValues"), 1);
  // The saved title replaces "New Rule" in the list.
  EXPECT_EQ(dlg.lbRules->model()->index(0, 0).data().toString(), "Oven rule");
  // After saving, the form is shown again from the stored rule, and the checked value type
  // survives that.
  EXPECT_EQ(dlg.clbValueTypes->item(0)->checkState(), Qt::Checked);

  // A failed check keeps the form as typed.
  dlg.edTitle->clear();
  // A blank title fails the first save check, and the prompter expects its warning.
  prompter.ExpectWarn("Title is required.");
  QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
  EXPECT_EQ(dlg.edTitle->text(), "");
  // The stored rule keeps its old title because the failed save wrote nothing.
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRules WHERE Title = 'Oven rule'"), 1);
}

// "Delete" answered No leaves the form as the user typed it, unsaved edits
// included; they can still be saved.
TEST_F(AuditDialogs, RuleEditorDeleteAnsweredNoKeepsTheEdits) {
  auto logic = ruleLogic();
  TdlgAuditRuleEditor dlg(*logic, prompter);
  QTest::mouseClick(dlg.btnAdd, Qt::LeftButton);
  dlg.cbActionType->setCurrentIndex(0);
  dlg.cbEquipment->setCurrentIndex(0);
  dlg.clbFileTypes->item(0)->setCheckState(Qt::Checked);
  // Only the file type is checked here, which satisfies the rule that at least one type must be
  // required.
  QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
  ASSERT_EQ(nb->count("SELECT COUNT(*) FROM AuditRules WHERE Title = 'New Rule'"), 1);

  // Ctrl+A selects the whole title, so the typed text replaces "New Rule".
  QTest::keyClick(dlg.edTitle, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(dlg.edTitle, "Oven needs a table");
  // Space toggles the check box; a new rule starts active, so this makes it inactive.
  QTest::keyClick(dlg.chkActive, Qt::Key_Space);
  dlg.clbValueTypes->item(0)->setCheckState(Qt::Checked);
  // The question still names the stored title, "New Rule", not the unsaved one being typed.
  prompter.ExpectAsk("Delete rule \"New Rule\"?", IPrompter::No);
  QTest::mouseClick(dlg.btnDelete, Qt::LeftButton);
  EXPECT_EQ(dlg.edTitle->text(), "Oven needs a table");
  EXPECT_FALSE(dlg.chkActive->isChecked());
  EXPECT_EQ(dlg.clbValueTypes->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRules"), 1);

  // The edits kept after No are saved as typed: the new title, inactive, and the checked value
  // type.
  QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRules WHERE Title = 'Oven needs a table' AND IsActive = 0"), 1);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM AuditRuleValues"), 1);
}

}  // namespace
