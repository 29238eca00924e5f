/*
 * Lets the user pick which key values found in a file to add to an item, map each one to a value
 * type chosen through a category filter, and create a new value type on the spot.
 * TExtractValuesLogic holds the values, their mappings and the type list. The dialog only mirrors
 * that state in its list widgets, and a row in clbValues is the index of the matching entry in
 * Logic.Values(). FFilteredIndices turns a row of the value-type list into an index into
 * AllTypes(), and it is rebuilt on every category change. ShowExtractValuesDialog builds the
 * logic, runs the dialog through a Run hook, and on acceptance hands the check marks to Apply.
 */
#include "values/dlg_ExtractValues.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "entities/Entities.h"

namespace {

// Sets the object name from a Latin-1 literal and returns the same pointer, so a widget can be
// created, named and stored in one expression; the name is what QObject::findChild matches.
template <class W>
W *Named(W *Widget, const char *Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// "New ValueType": three texts in one box.
bool AskNewTypeBox(QWidget *Parent, TExtractValuesLogic::TNewType &Type) {
  QDialog box(Parent);
  box.setObjectName(QStringLiteral("dlgNewValueType"));
  box.setWindowTitle(QStringLiteral("New ValueType"));
  auto *form = new QFormLayout(&box);
  auto *symbol = Named(new QLineEdit(Type.Symbol, &box), "edSymbol");
  auto *title = Named(new QLineEdit(Type.Title, &box), "edTitle");
  auto *units = Named(new QLineEdit(Type.Units, &box), "edUnits");
  form->addRow(QStringLiteral("Symbol (1-2 chars):"), symbol);
  form->addRow(QStringLiteral("Title:"), title);
  form->addRow(QStringLiteral("Units:"), units);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  // Type is overwritten only after OK, and then all three fields are taken as typed, even when
  // empty; on Cancel the proposal comes back untouched.
  if (box.exec() != QDialog::Accepted) return false;
  Type = {symbol->text(), title->text(), units->text()};
  return true;
}

}  // namespace

TdlgExtractValues::TdlgExtractValues(TExtractValuesLogic &Logic, QWidget *Parent) : QDialog(Parent), FLogic(Logic) {
  setObjectName(QStringLiteral("dlgExtractValues"));
  setWindowTitle(QStringLiteral("Extract Values from File"));
  setFixedSize(720, 480);
  // The default hook opens the box over this dialog; the captured this stays valid because the
  // hook is a member of the same dialog.
  AskNewType = [this](TExtractValuesLogic::TNewType &Type) { return AskNewTypeBox(this, Type); };

  auto *grid = new QGridLayout(this);
  lblValues = Named(new QLabel(QStringLiteral("Select values to extract:"), this), "lblValues");
  clbValues = Named(new QListWidget(this), "clbValues");
  grid->addWidget(lblValues, 0, 0);
  grid->addWidget(clbValues, 1, 0, 6, 1);
  lblMap = Named(new QLabel(QStringLiteral("Map to ValueType:"), this), "lblMap");
  lblCategory = Named(new QLabel(QStringLiteral("Category:"), this), "lblCategory");
  lbCategory = Named(new QListWidget(this), "lbCategory");
  lblValueType = Named(new QLabel(QStringLiteral("Value type:"), this), "lblValueType");
  lbValueType = Named(new QListWidget(this), "lbValueType");
  btnNewValueType = Named(new QPushButton(QStringLiteral("New ValueType..."), this), "btnNewValueType");
  grid->addWidget(lblMap, 0, 1);
  grid->addWidget(lblCategory, 1, 1);
  grid->addWidget(lbCategory, 2, 1);
  grid->addWidget(lblValueType, 3, 1);
  grid->addWidget(lbValueType, 4, 1);
  grid->addWidget(btnNewValueType, 5, 1, Qt::AlignLeft);
  // Value types are reference data: added by those who may edit them.
  btnNewValueType->setEnabled(Logic.MayCreateType());
  // The tooltip is set only when the button is disabled, so it gives the logic's reason for the
  // refusal.
  if (!Logic.MayCreateType()) btnNewValueType->setToolTip(TExtractValuesLogic::CreateTypeRefusal());
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = Named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
  btnOK->setDefault(true);
  btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 7, 0, 1, 2);

  // One checkable line per value, in the logic's order, so a row index here is the index passed to
  // Map, Proposal and CreateType and the position in Checked().
  for (size_t i = 0; i < Logic.Values().size(); ++i) {
    auto *line = new QListWidgetItem(TExtractValuesLogic::LineText(Logic.Values()[i].KV), clbValues);
    line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
    line->setCheckState(Logic.InitiallyChecked(i) ? Qt::Checked : Qt::Unchecked);
  }
  lbCategory->addItems(Logic.CategoryRows());
  // Row 0 is the unfiltered row: ShowMapping falls back to it to show every type.
  lbCategory->setCurrentRow(0);
  FillValueTypes();
  // With no lines nothing is selected, and ShowMapping would only clear the type selection.
  if (clbValues->count() > 0) {
    clbValues->setCurrentRow(0);
    ShowMapping();
  }

  // The signals are connected only after the initial fill, so the setCurrentRow calls above fire
  // no handler; that is why ShowMapping is called directly.
  connect(clbValues, &QListWidget::currentRowChanged, this, &TdlgExtractValues::clbValuesClick);
  // itemClicked rather than currentRowChanged: the setCurrentRow calls in ShowMapping must neither
  // refill the list a second time nor remap the value.
  connect(lbCategory, &QListWidget::itemClicked, this, &TdlgExtractValues::lbCategoryClick);
  connect(lbValueType, &QListWidget::itemClicked, this, &TdlgExtractValues::lbValueTypeClick);
  connect(btnNewValueType, &QPushButton::clicked, this, &TdlgExtractValues::btnNewValueTypeClick);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// -1 when no line is current.
int TdlgExtractValues::SelectedValue() const { return clbValues->currentRow(); }

// Clearing also drops the current type row, so the shown mapping is gone until ShowMapping runs
// again.
void TdlgExtractValues::FillValueTypes() {
  lbValueType->clear();
  FFilteredIndices.clear();
  for (const auto &row : FLogic.TypeRows(lbCategory->currentRow())) {
    lbValueType->addItem(row.Text);
    FFilteredIndices.push_back(row.TypeIndex);
  }
}

// Example: the current value maps to a type of category 2 while category 3 is shown. TypeRowOf
// gives -1, so the list switches to row 0, is refilled and is searched again. An unmapped value,
// or no current line, clears the type selection.
void TdlgExtractValues::ShowMapping() {
  const int index = SelectedValue();
  if (index < 0 || !FLogic.Values()[size_t(index)].ValueType) {
    lbValueType->setCurrentRow(-1);
    return;
  }
  int row = FLogic.TypeRowOf(size_t(index), lbCategory->currentRow());
  if (row < 0 && lbCategory->currentRow() > 0) {
    // Mapped to a type of another category: show them all.
    lbCategory->setCurrentRow(0);
    FillValueTypes();
    row = FLogic.TypeRowOf(size_t(index), 0);
  }
  lbValueType->setCurrentRow(row);
}

void TdlgExtractValues::clbValuesClick() { ShowMapping(); }

void TdlgExtractValues::lbCategoryClick() { FillValueTypes(); }

// The clicked row maps through FFilteredIndices to AllTypes(). A row outside the list passes a
// null type to Map. Only a non-null type checks the line, and this handler never unchecks one.
void TdlgExtractValues::lbValueTypeClick() {
  const int index = SelectedValue();
  if (index < 0) return;
  const int row = lbValueType->currentRow();
  std::shared_ptr<TValueType> type;
  if (row >= 0 && row < int(FFilteredIndices.size())) type = FLogic.AllTypes()[size_t(FFilteredIndices[size_t(row)])];
  FLogic.Map(size_t(index), type);
  if (type) clbValues->item(index)->setCheckState(Qt::Checked);
}

// When the box is cancelled or CreateType returns false, nothing in the dialog changes. Otherwise
// the list is refilled for the current category, and ShowMapping selects whatever type the logic
// now maps the value to.
void TdlgExtractValues::btnNewValueTypeClick() {
  const int index = SelectedValue();
  if (index < 0) return;
  auto proposal = FLogic.Proposal(size_t(index));
  if (!AskNewType(proposal)) return;
  if (!FLogic.CreateType(size_t(index), proposal)) return;
  FillValueTypes();
  ShowMapping();
  clbValues->item(index)->setCheckState(Qt::Checked);
}

// One entry per line, in row order, the same order as Logic.Values().
std::vector<bool> TdlgExtractValues::Checked() const {
  std::vector<bool> checked;
  for (int i = 0; i < clbValues->count(); ++i) checked.push_back(clbValues->item(i)->checkState() == Qt::Checked);
  return checked;
}

// RecType becomes a flag that is true only for prResult. The fields follow the aggregate order of
// TExtractKeyValue.
std::vector<TExtractKeyValue> ExtractKeyValuesOf(const TPluginKeyValues &KeyValues) {
  std::vector<TExtractKeyValue> values;
  for (const TPluginKeyValue &kv : KeyValues)
    values.push_back({kv.Name, kv.Value, kv.Units, kv.Description, kv.RecType == prResult, kv.IsKey});
  return values;
}

bool ShowExtractValuesDialog(const TPluginKeyValues &KeyValues, const std::shared_ptr<TItem> &Item, qint32 UserId,
                             TDataModel &DataModel, IPrompter &Prompter, QWidget *Parent,
                             const std::function<bool(TdlgExtractValues &)> &Run) {
  return ShowExtractValuesDialog(ExtractKeyValuesOf(KeyValues), Item, UserId, DataModel, Prompter, Parent, Run);
}

// KeyValues is taken by value so it can be moved into the logic.
bool ShowExtractValuesDialog(std::vector<TExtractKeyValue> KeyValues, const std::shared_ptr<TItem> &Item, qint32 UserId,
                             TDataModel &DataModel, IPrompter &Prompter, QWidget *Parent,
                             const std::function<bool(TdlgExtractValues &)> &Run) {
  // An empty list returns false without building any dialog.
  if (KeyValues.empty()) return false;
  TExtractValuesLogic logic(DataModel, Prompter, std::move(KeyValues));
  // The dialog holds a reference to logic; being declared later, it is destroyed first, so the
  // reference never outlives the logic.
  TdlgExtractValues dlg(logic, Parent);
  if (!Run(dlg)) return false;
  // A false from Run means cancel, so nothing is applied; otherwise the result is true only when
  // Apply reports more than zero values added.
  return logic.Apply(Item, UserId, dlg.Checked()) > 0;
}

bool ShowExtractValuesDialog(const TPluginKeyValues &KeyValues, const std::shared_ptr<TItem> &Item, qint32 UserId,
                             TDataModel &DataModel, IPrompter &Prompter, QWidget *Parent) {
  return ShowExtractValuesDialog(KeyValues, Item, UserId, DataModel, Prompter, Parent,
                                 [](TdlgExtractValues &Dlg) { return Dlg.exec() == QDialog::Accepted; });
}
