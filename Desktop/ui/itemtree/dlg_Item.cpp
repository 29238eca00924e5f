/*
 * Edits an item's type, title, description and name/value properties, starting from a
 * TItemDialogState. Result returns a copy of that state with only the edited fields replaced, so
 * its other fields pass through unchanged. Show loads a new state into the open dialog. Save
 * checks the title first, then the optional SaveBeforeClosing hook, and only then accepts. The
 * property-table helpers take the table as an argument and do not depend on the dialog.
 */
#include "itemtree/dlg_Item.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "itemtree/unit_ItemTreeVM.h"
#include "shared/unit_UIRoutines.h"

// Builds a two-column Name/Value table whose value column stretches to fill the width and whose
// row headers are hidden.
QTableWidget *MakePropertyEditor(QWidget *Parent) {
  auto *t = new QTableWidget(0, 2, Parent);
  t->setObjectName(QStringLiteral("vleProps"));
  t->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  t->setColumnWidth(0, 150);
  t->horizontalHeader()->setStretchLastSection(true);
  t->verticalHeader()->hide();
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  return t;
}

// Clears the table first, so loading replaces rows instead of appending to them.
void LoadPropertyRows(QTableWidget &Table, const TPropertyRows &Rows) {
  Table.setRowCount(0);
  for (const auto &[name, value] : Rows) {
    const int r = Table.rowCount();
    Table.insertRow(r);
    Table.setItem(r, 0, new QTableWidgetItem(name));
    Table.setItem(r, 1, new QTableWidgetItem(value));
  }
}

// Names are trimmed and values are not. A cell with no item, as in a row just added with "+",
// reads as an empty string, and rows with empty names are kept.
TPropertyRows ReadPropertyRows(const QTableWidget &Table) {
  TPropertyRows rows;
  for (int r = 0; r < Table.rowCount(); ++r) {
    const auto *n = Table.item(r, 0);
    const auto *v = Table.item(r, 1);
    rows.emplace_back(n ? n->text().trimmed() : QString(), v ? v->text() : QString());
  }
  return rows;
}

// "+" appends an empty row and puts the cursor in its name cell; "-" removes the current row and
// does nothing when there is none. Both connections use the table as their context, so they end
// with it.
void WirePropertyButtons(QPushButton *Add, QPushButton *Remove, QTableWidget *Table) {
  QObject::connect(Add, &QPushButton::clicked, Table, [Table] {
    Table->insertRow(Table->rowCount());
    Table->setCurrentCell(Table->rowCount() - 1, 0);
  });
  QObject::connect(Remove, &QPushButton::clicked, Table, [Table] {
    if (Table->currentRow() >= 0) Table->removeRow(Table->currentRow());
  });
}

TdlgItem::TdlgItem(const TItemDialogState &In, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FIn(In), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgItem"));
  setWindowTitle(In.Caption);
  resize(402, 320);
  auto *root = new QVBoxLayout(this);

  rgItemType = new QGroupBox(QStringLiteral("Item type"), this);
  rgItemType->setObjectName(QStringLiteral("rgItemType"));
  auto *grid = new QGridLayout(rgItemType);
  ItemTypeButtons = new QButtonGroup(this);
  // Each button's id is its index in In.Types, and there are three per grid row: index 4 goes to
  // row 1, column 1.
  for (size_t i = 0; i < In.Types.size(); ++i) {
    auto *rb = new QRadioButton(ItemTypeName(In.Types[i]), rgItemType);
    ItemTypeButtons->addButton(rb, int(i));
    grid->addWidget(rb, int(i) / 3, int(i) % 3);
    // Only the button at In.TypeIndex starts checked; with an index outside the list, none is
    // checked and checkedId gives -1.
    rb->setChecked(int(i) == In.TypeIndex);
  }
  root->addWidget(rgItemType);

  auto *form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("Title"), this), 0, 0);
  edTitle = new QLineEdit(In.Title, this);
  edTitle->setObjectName(QStringLiteral("edTitle"));
  form->addWidget(edTitle, 0, 1);
  form->addWidget(new QLabel(QStringLiteral("Description"), this), 1, 0);
  edComment = new QLineEdit(In.Description, this);
  edComment->setObjectName(QStringLiteral("edComment"));
  form->addWidget(edComment, 1, 1);
  root->addLayout(form);

  auto *props = new QHBoxLayout;
  props->addWidget(new QLabel(QStringLiteral("Properties"), this));
  props->addStretch();
  btnAddProp = new QPushButton(QStringLiteral("+"), this);
  btnAddProp->setObjectName(QStringLiteral("btnAddProp"));
  btnRemoveProp = new QPushButton(QStringLiteral("-"), this);
  btnRemoveProp->setObjectName(QStringLiteral("btnRemoveProp"));
  props->addWidget(btnAddProp);
  props->addWidget(btnRemoveProp);
  root->addLayout(props);
  vleProps = MakePropertyEditor(this);
  LoadPropertyRows(*vleProps, In.Properties);
  WirePropertyButtons(btnAddProp, btnRemoveProp, vleProps);
  root->addWidget(vleProps, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  connect(btnSave, &QPushButton::clicked, this, &TdlgItem::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgItem::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Typing starts in the title: the type has a default.
  edTitle->setFocus();
}

void TdlgItem::btnSaveClick() {
  if (!TitleGiven(*edTitle, FPrompter, QStringLiteral("Item title cannot be empty."))) return;
  // The hook is optional; when it is empty, a valid title alone accepts the dialog, and when it
  // returns false the dialog stays open.
  if (SaveBeforeClosing && !SaveBeforeClosing()) return;
  accept();
}

TItemDialogState TdlgItem::Result() const {
  // Starts from the stored state, so any field this dialog does not edit keeps its incoming value.
  TItemDialogState s = FIn;
  s.TypeIndex = ItemTypeButtons->checkedId();
  s.Title = edTitle->text();
  s.Description = edComment->text();
  s.Properties = ReadPropertyRows(*vleProps);
  return s;
}

void TdlgItem::Show(const TItemDialogState &State) {
  // FIn is replaced as well, so a later Result carries the new state's unedited fields, not the
  // old ones.
  FIn = State;
  for (QAbstractButton *b : ItemTypeButtons->buttons()) b->setChecked(ItemTypeButtons->id(b) == State.TypeIndex);
  edTitle->setText(State.Title);
  edComment->setText(State.Description);
  LoadPropertyRows(*vleProps, State.Properties);
}
