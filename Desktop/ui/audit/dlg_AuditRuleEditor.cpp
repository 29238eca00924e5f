/*
 * Edits audit rules through TAuditRuleLogic, which owns the rule list model, the current rule and
 * the lookup lists; the dialog only copies a TAuditRuleForm into the widgets and reads one back.
 * Execute checks the role and loads lookups and rules before the dialog exists, so the constructor
 * can fill the combos and check lists and show the logic's current form. After each add, delete or
 * save, the form is shown again from the logic and the list's current row is set to the logic's.
 * FShowing is set meanwhile so that this change is not taken as the user's choice.
 */
#include "audit/dlg_AuditRuleEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audit/unit_AuditRuleLogic.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

TdlgAuditRuleEditor::TdlgAuditRuleEditor(TAuditRuleLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgAuditRuleEditor"));
  setWindowTitle(QStringLiteral("Audit Rules"));
  resize(900, 550);

  auto named = [](QWidget *w, const char *name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  pnlLeft = named(new QWidget(this), "pnlLeft");
  pnlLeft->setFixedWidth(250);
  lbRules = new QListView(pnlLeft);
  named(lbRules, "lbRules");
  // The list view reads the logic's own rule model, so rows the logic adds or removes show up
  // without copying.
  lbRules->setModel(&FLogic.Rules());
  lbRules->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lbRules->setSelectionMode(QAbstractItemView::SingleSelection);
  pnlLeftButtons = named(new QWidget(pnlLeft), "pnlLeftButtons");
  pnlLeftButtons->setFixedHeight(38);
  btnAdd = new QPushButton(QStringLiteral("Add"), pnlLeftButtons);
  named(btnAdd, "btnAdd");
  btnDelete = new QPushButton(QStringLiteral("Delete"), pnlLeftButtons);
  named(btnDelete, "btnDelete");
  auto *leftButtons = new QHBoxLayout(pnlLeftButtons);
  leftButtons->setContentsMargins(4, 4, 4, 4);
  leftButtons->addWidget(btnAdd);
  leftButtons->addWidget(btnDelete);
  leftButtons->addStretch();
  auto *left = new QVBoxLayout(pnlLeft);
  left->setContentsMargins(4, 4, 4, 4);
  left->addWidget(lbRules, 1);
  left->addWidget(pnlLeftButtons);

  pnlRight = named(new QWidget(this), "pnlRight");
  pnlContent = named(new QWidget(pnlRight), "pnlContent");
  auto caption = [this](const QString &text, const char *name) {
    auto *l = new QLabel(text, pnlContent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  edTitle = new QLineEdit(pnlContent);
  named(edTitle, "edTitle");
  cbActionType = new QComboBox(pnlContent);
  named(cbActionType, "cbActionType");
  cbEquipment = new QComboBox(pnlContent);
  named(cbEquipment, "cbEquipment");
  cbSeverity = new QComboBox(pnlContent);
  named(cbSeverity, "cbSeverity");
  // Severity items come from a static list, and a form's Severity is an index into it.
  cbSeverity->addItems(TAuditRuleLogic::SeverityNames());
  chkActive = new QCheckBox(QStringLiteral("Active"), pnlContent);
  named(chkActive, "chkActive");
  memDescription = new QPlainTextEdit(pnlContent);
  named(memDescription, "memDescription");
  memDescription->setFixedHeight(60);
  memDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  clbFileTypes = new QListWidget(pnlContent);
  named(clbFileTypes, "clbFileTypes");
  clbFileTypes->setMinimumHeight(115);
  clbValueTypes = new QListWidget(pnlContent);
  named(clbValueTypes, "clbValueTypes");
  clbValueTypes->setMinimumHeight(105);

  auto *content = new QVBoxLayout(pnlContent);
  content->setContentsMargins(8, 4, 8, 4);
  content->addWidget(caption(QStringLiteral("Title"), "lblTitle"));
  content->addWidget(edTitle);
  auto *pair = new QHBoxLayout;
  auto *actionCol = new QVBoxLayout;
  actionCol->addWidget(caption(QStringLiteral("Action Type"), "lblActionType"));
  actionCol->addWidget(cbActionType);
  auto *equipmentCol = new QVBoxLayout;
  equipmentCol->addWidget(caption(QStringLiteral("Equipment"), "lblEquipment"));
  equipmentCol->addWidget(cbEquipment);
  pair->addLayout(actionCol);
  pair->addLayout(equipmentCol);
  content->addLayout(pair);
  auto *severityRow = new QHBoxLayout;
  auto *severityCol = new QVBoxLayout;
  severityCol->addWidget(caption(QStringLiteral("Severity"), "lblSeverity"));
  severityCol->addWidget(cbSeverity);
  severityRow->addLayout(severityCol);
  severityRow->addWidget(chkActive, 0, Qt::AlignBottom);
  severityRow->addStretch();
  content->addLayout(severityRow);
  content->addWidget(caption(QStringLiteral("Description"), "lblDescription"));
  content->addWidget(memDescription);
  content->addWidget(caption(QStringLiteral("Required File Types"), "lblFileTypes"));
  content->addWidget(clbFileTypes, 1);
  content->addWidget(caption(QStringLiteral("Required Value Types"), "lblValueTypes"));
  content->addWidget(clbValueTypes, 1);

  pnlRightButtons = named(new QWidget(pnlRight), "pnlRightButtons");
  pnlRightButtons->setFixedHeight(40);
  btnSave = new QPushButton(QStringLiteral("Save"), pnlRightButtons);
  named(btnSave, "btnSave");
  auto *rightButtons = new QHBoxLayout(pnlRightButtons);
  rightButtons->setContentsMargins(8, 6, 8, 6);
  rightButtons->addStretch();
  rightButtons->addWidget(btnSave);
  auto *right = new QVBoxLayout(pnlRight);
  right->setContentsMargins(0, 0, 0, 0);
  right->addWidget(pnlContent, 1);
  right->addWidget(pnlRightButtons);

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlLeft);
  layout->addWidget(pnlRight, 1);

  connect(btnAdd, &QPushButton::clicked, this, &TdlgAuditRuleEditor::DoAddRule);
  connect(btnDelete, &QPushButton::clicked, this, &TdlgAuditRuleEditor::DoDeleteRule);
  connect(btnSave, &QPushButton::clicked, this, &TdlgAuditRuleEditor::DoSaveRule);
  // The selection model is taken after setModel, which replaces it. A cleared current row arrives
  // as an invalid index and is passed on as -1.
  connect(lbRules->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &Current) {
    if (!FShowing) DoRuleSelect(Current.isValid() ? Current.row() : -1);
  });

  // Order matters: the lookups must be in the widgets before showForm sets indexes and check
  // marks. selectCurrent comes last so the first selection does not call ShowRule.
  fillLookups();
  showForm(FLogic.Form());
  selectCurrent();
}

// Items are added in lookup order, so index i in a form's ActionType, Equipment, FileTypes or
// ValueTypes stands for the i-th lookup.
void TdlgAuditRuleEditor::fillLookups() {
  for (const auto &a : FLogic.ActionTypes()) cbActionType->addItem(a.Text);
  for (const auto &e : FLogic.Equipments()) cbEquipment->addItem(e.Text);
  auto fill = [](QListWidget *list, const std::vector<TAuditLookup> &lookups) {
    for (const auto &l : lookups) {
      auto *item = new QListWidgetItem(l.Text, list);
      // Items are enabled and user-checkable but not selectable, so the lists carry check marks
      // only.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
  };
  fill(clbFileTypes, FLogic.FileTypes());
  fill(clbValueTypes, FLogic.ValueTypes());
}

// A form with Enabled false disables every editor as well as Save and Delete; Add stays usable.
void TdlgAuditRuleEditor::showForm(const TAuditRuleForm &Form) {
  for (QWidget *w : std::initializer_list<QWidget *>{edTitle, cbActionType, cbEquipment, cbSeverity, chkActive, memDescription,
                                                     clbFileTypes, clbValueTypes, btnSave, btnDelete})
    w->setEnabled(Form.Enabled);
  edTitle->setText(Form.Title);
  cbActionType->setCurrentIndex(Form.ActionType);
  cbEquipment->setCurrentIndex(Form.Equipment);
  cbSeverity->setCurrentIndex(Form.Severity);
  chkActive->setChecked(Form.Active);
  memDescription->setPlainText(Form.Description);
  auto checks = [](QListWidget *list, const std::vector<bool> &checked) {
    // A vector shorter than the list leaves the rest unchecked: with 5 items and {true, false},
    // only item 0 is checked.
    for (int i = 0; i < list->count(); ++i)
      list->item(i)->setCheckState(size_t(i) < checked.size() && checked[size_t(i)] ? Qt::Checked : Qt::Unchecked);
  };
  checks(clbFileTypes, Form.FileTypes);
  checks(clbValueTypes, Form.ValueTypes);
}

TAuditRuleForm TdlgAuditRuleEditor::editedForm() const {
  TAuditRuleForm f;
  f.Enabled = true;
  f.Title = edTitle->text();
  f.ActionType = cbActionType->currentIndex();
  f.Equipment = cbEquipment->currentIndex();
  f.Severity = cbSeverity->currentIndex();
  f.Active = chkActive->isChecked();
  f.Description = memDescription->toPlainText();
  auto checks = [](QListWidget *list) {
    std::vector<bool> out;
    // There is one entry per list item, in list order, matching the lookup positions.
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->checkState() == Qt::Checked);
    return out;
  };
  f.FileTypes = checks(clbFileTypes);
  f.ValueTypes = checks(clbValueTypes);
  return f;
}

// setCurrentIndex emits currentRowChanged at once, while FShowing is still true, so the handler
// skips it. A negative row clears the current index instead.
void TdlgAuditRuleEditor::selectCurrent() {
  FShowing = true;
  const int row = FLogic.CurrentIndex();
  if (row >= 0)
    lbRules->setCurrentIndex(FLogic.Rules().index(row));
  else
    lbRules->selectionModel()->clearCurrentIndex();
  FShowing = false;
}

// ShowRule makes Row current in the logic and returns its form; the widgets are replaced without
// being read first.
void TdlgAuditRuleEditor::DoRuleSelect(int Row) { showForm(FLogic.ShowRule(Row)); }

void TdlgAuditRuleEditor::DoAddRule() {
  FLogic.AddRule();
  showForm(FLogic.Form());
  selectCurrent();
  // Focus goes to the title so the new rule can be named at once.
  edTitle->setFocus();
}

void TdlgAuditRuleEditor::DoDeleteRule() {
  bool deleted = false;
  // deleted stays false both when the logic declines and when RunCommand reports a failure, and
  // the form is then left alone.
  RunCommand(FPrompter, [&] { deleted = FLogic.DeleteRule(); });
  // Answered No: the form keeps what the user typed and has not saved.
  if (!deleted) return;
  showForm(FLogic.Form());
  selectCurrent();
}

void TdlgAuditRuleEditor::DoSaveRule() {
  TAuditRuleField failed = TAuditRuleField::None;
  // If RunCommand reports a failure, failed is still None, but the function returns before
  // reshowing the form.
  if (!RunCommand(FPrompter, [&] { failed = FLogic.SaveRule(editedForm()); })) return;
  // For example, a save refused on the title returns Title: focus moves to edTitle and the typed
  // values stay. Only None reshows the rule from the logic.
  switch (failed) {
    case TAuditRuleField::Title:
      edTitle->setFocus();
      return;
    case TAuditRuleField::ActionType:
      cbActionType->setFocus();
      return;
    case TAuditRuleField::Equipment:
      cbEquipment->setFocus();
      return;
    case TAuditRuleField::FileTypes:
      clbFileTypes->setFocus();
      return;
    case TAuditRuleField::None:
      break;
  }
  showForm(FLogic.Form());
  selectCurrent();
}

void TdlgAuditRuleEditor::Execute(QWidget *Owner, TDBRole Role, TAuditRuleLogic &Logic, IPrompter &Prompter) {
  // The role is checked before any database work. Lookups and rules are then loaded under one
  // RunCommand, and a failure in either shows no editor.
  if (!TAuditRuleLogic::MayManage(Role)) {
    Prompter.Warn(TAuditRuleLogic::PermissionText());
    return;
  }
  if (!RunCommand(Prompter, [&] {
        Logic.FillLookups();
        Logic.LoadRules();
      }))
    return;
  TdlgAuditRuleEditor dialog(Logic, Prompter, Owner);
  dialog.exec();
}
