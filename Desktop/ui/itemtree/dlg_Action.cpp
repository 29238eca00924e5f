/*
 * Builds the proc and action dialog as a view over TActionDialogVM: level radio buttons, lists of
 * item types, action types and equipment, title and description, values and a property table.
 * Clicks and typing are written to the view model, which calls back through OnChanged into
 * Refresh. Refresh rewrites every widget from the model with FRefreshing set, so the widget
 * signals it causes are not written back. Saving copies the fields again, checks CanSave and runs
 * the optional SaveBeforeClosing hook before accepting. Also provides the two small Add dialogs
 * and the default action kind per item type.
 */
#include "itemtree/dlg_Action.h"

#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QEvent>
#include <QVBoxLayout>

#include "itemtree/dlg_Item.h"
#include "entities/Entities.h"
#include "itemtree/unit_ItemTreeVM.h"

namespace {

QPushButton *Button(const QString &Name, const QString &Text, QWidget *Parent) {
  auto *b = new QPushButton(Text, Parent);
  b->setObjectName(Name);
  return b;
}

QListWidget *List(const QString &Name, QWidget *Parent) {
  auto *l = new QListWidget(Parent);
  l->setObjectName(Name);
  return l;
}

// Replaces all rows and selects Selected; an index of -1 leaves no row current. No itemClicked is
// emitted, so nothing reaches the model.
void Fill(QListWidget *List, const QStringList &Rows, int Selected) {
  List->clear();
  List->addItems(Rows);
  List->setCurrentRow(Selected);
}

}  // namespace

// AskActionType and AskEquipment default to the small dialogs below and can be replaced after
// construction. The final Refresh fills every widget from the view model.
TdlgAction::TdlgAction(TActionDialogVM &VM, IPrompter &Prompter, TValueDialogRunner ValueDialog, QWidget *Parent)
    : QDialog(Parent), FVM(VM), FPrompter(Prompter), FValueDialog(std::move(ValueDialog)) {
  setObjectName(QStringLiteral("dlgAction"));
  setWindowTitle(QStringLiteral("Action"));
  resize(701, 578);
  AskActionType = [this](TItemType t, QString &title, TActionKind &kind) {
    return ShowAddActionTypeDialog(this, t, title, kind);
  };
  AskEquipment = [this](QString &m, QString &f, QString &l) { return ShowAddEquipmentDialog(this, m, f, l); };

  auto *root = new QVBoxLayout(this);
  rgLevel = new QGroupBox(QStringLiteral("Level"), this);
  rgLevel->setObjectName(QStringLiteral("rgLevel"));
  auto *levelRow = new QHBoxLayout(rgLevel);
  LevelButtons = new QButtonGroup(this);
  // Each radio button's group id is the level's integer value, which Refresh and the idClicked
  // handler turn back into TItemLevel.
  const std::pair<TItemLevel, const char *> levels[] = {{TItemLevel::Proc, "Proc"}, {TItemLevel::Action, "Action"}};
  for (const auto &[level, name] : levels) {
    auto *rb = new QRadioButton(ItemLevelDisplayName(level), rgLevel);
    rb->setObjectName(QStringLiteral("rbLevel") + QString::fromLatin1(name));
    LevelButtons->addButton(rb, int(level));
    levelRow->addWidget(rb);
  }
  root->addWidget(rgLevel);

  auto *lists = new QGridLayout;
  lists->addWidget(new QLabel(QStringLiteral("Item type"), this), 0, 0);
  lists->addWidget(new QLabel(QStringLiteral("Action type"), this), 0, 1);
  lists->addWidget(new QLabel(QStringLiteral("Equipment"), this), 0, 2);
  lbItemType = List(QStringLiteral("lbItemType"), this);
  lbActionType = List(QStringLiteral("lbActionType"), this);
  lbEquipment = List(QStringLiteral("lbEquipment"), this);
  lists->addWidget(lbItemType, 1, 0);
  lists->addWidget(lbActionType, 1, 1);
  lists->addWidget(lbEquipment, 1, 2);
  btnAddActionType = Button(QStringLiteral("btnAddActionType"), QStringLiteral("Add"), this);
  btnAddEquipment = Button(QStringLiteral("btnAddEquipment"), QStringLiteral("Add"), this);
  lists->addWidget(btnAddActionType, 2, 1);
  lists->addWidget(btnAddEquipment, 2, 2);
  root->addLayout(lists);

  auto *texts = new QGridLayout;
  texts->addWidget(new QLabel(QStringLiteral("Title"), this), 0, 0);
  edTitle = new QLineEdit(this);
  edTitle->setObjectName(QStringLiteral("edTitle"));
  texts->addWidget(edTitle, 0, 1);
  texts->addWidget(new QLabel(QStringLiteral("Description"), this), 1, 0);
  edComment = new QLineEdit(this);
  edComment->setObjectName(QStringLiteral("edComment"));
  texts->addWidget(edComment, 1, 1);
  root->addLayout(texts);

  auto *middle = new QHBoxLayout;
  auto *values = new QVBoxLayout;
  lblValues = new QLabel(QStringLiteral("Values"), this);
  values->addWidget(lblValues);
  lbValues = List(QStringLiteral("lbValues"), this);
  values->addWidget(lbValues);
  auto *valueButtons = new QHBoxLayout;
  btnAddValue = Button(QStringLiteral("btnAddValue"), QStringLiteral("Add Value"), this);
  btnEditValue = Button(QStringLiteral("btnEditValue"), QStringLiteral("Edit Value"), this);
  btnDeleteValue = Button(QStringLiteral("btnDeleteValue"), QStringLiteral("Delete Value"), this);
  valueButtons->addWidget(btnAddValue);
  valueButtons->addWidget(btnEditValue);
  valueButtons->addWidget(btnDeleteValue);
  values->addLayout(valueButtons);
  middle->addLayout(values);
  auto *props = new QVBoxLayout;
  auto *propHead = new QHBoxLayout;
  propHead->addWidget(new QLabel(QStringLiteral("Properties"), this));
  propHead->addStretch();
  btnAddProp = Button(QStringLiteral("btnAddProp"), QStringLiteral("+"), this);
  btnRemoveProp = Button(QStringLiteral("btnRemoveProp"), QStringLiteral("-"), this);
  propHead->addWidget(btnAddProp);
  propHead->addWidget(btnRemoveProp);
  props->addLayout(propHead);
  vleProps = MakePropertyEditor(this);
  WirePropertyButtons(btnAddProp, btnRemoveProp, vleProps);
  props->addWidget(vleProps);
  middle->addLayout(props);
  root->addLayout(middle, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnSave = Button(QStringLiteral("btnSave"), QStringLiteral("Save"), this);
  // As the default button, Save is triggered by Enter in the line edits, which runs btnSaveClick.
  btnSave->setDefault(true);
  btnCancel = Button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this);
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);

  // Clicks only: refreshes set the rows without calling back.
  connect(lbItemType, &QListWidget::itemClicked, this, [this] { FVM.SetItemTypeIndex(lbItemType->currentRow()); });
  // The title is checked for blankness before the change, so only text that appears in a blank
  // title becomes the proposal. For example, a blank title followed by a model title of "Heating"
  // makes "Heating" the proposal, while a title the user typed is never marked.
  connect(lbActionType, &QListWidget::itemClicked, this, [this] {
    const bool empty = FVM.Title().trimmed().isEmpty();
    FVM.SetActionTypeIndex(lbActionType->currentRow());
    if (empty && !FVM.Title().isEmpty()) FProposedTitle = FVM.Title();
  });
  connect(lbEquipment, &QListWidget::itemClicked, this, [this] { FVM.SetEquipmentIndex(lbEquipment->currentRow()); });
  connect(LevelButtons, &QButtonGroup::idClicked, this, [this](int id) { FVM.SetLevel(TItemLevel(id)); });
  connect(btnAddValue, &QPushButton::clicked, this, &TdlgAction::btnAddValueClick);
  connect(btnEditValue, &QPushButton::clicked, this, &TdlgAction::btnEditValueClick);
  connect(btnDeleteValue, &QPushButton::clicked, this, &TdlgAction::btnDeleteValueClick);
  connect(btnAddActionType, &QPushButton::clicked, this, &TdlgAction::btnAddActionTypeClick);
  connect(btnAddEquipment, &QPushButton::clicked, this, &TdlgAction::btnAddEquipmentClick);
  connect(btnSave, &QPushButton::clicked, this, &TdlgAction::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // What is typed goes into the view model at once, so that no refresh
  // (another item type, action type or value) puts older text back.
  connect(edTitle, &QLineEdit::textChanged, this, [this](const QString &t) {
    // Outside Refresh, typed text is written to the model. Save is enabled on any non-blank text
    // here, and the Refresh that follows applies the model's CanSave instead.
    if (!FRefreshing) FVM.SetTitle(t);
    btnSave->setEnabled(!t.trimmed().isEmpty());
  });
  // textEdited fires only for user edits, so typing or pasting drops the proposal while refreshes
  // keep it.
  connect(edTitle, &QLineEdit::textEdited, this, [this] { FProposedTitle.clear(); });
  edTitle->installEventFilter(this);
  connect(edComment, &QLineEdit::textChanged, this, [this](const QString &t) {
    if (!FRefreshing) FVM.SetDescription(t);
  });
  // Property rows are converted to properties after every cell edit or row removal. This is
  // skipped while Refresh reloads the table.
  const auto takeProperties = [this] {
    if (!FRefreshing) FVM.SetProperties(RowsToProperties(ReadPropertyRows(*vleProps)));
  };
  connect(vleProps, &QTableWidget::itemChanged, this, takeProperties);
  connect(vleProps->model(), &QAbstractItemModel::rowsRemoved, this, takeProperties);

  // From here on every view-model change redraws the whole dialog.
  FVM.OnChanged = [this] { Refresh(); };
  Refresh();
}

// Acts only when focus enters the title while it still shows the untouched proposal. Every event
// is still passed on to QDialog for normal handling.
bool TdlgAction::eventFilter(QObject *Watched, QEvent *Event) {
  // After the click has placed the cursor: the proposal is selected whole.
  if (Watched == edTitle && Event->type() == QEvent::FocusIn && !FProposedTitle.isEmpty() && edTitle->text() == FProposedTitle)
    QTimer::singleShot(0, edTitle, [this] {
      // Checked again because the text may have changed before the queued call runs.
      if (edTitle->text() == FProposedTitle) edTitle->selectAll();
    });
  return QDialog::eventFilter(Watched, Event);
}

// Rewrites every widget from the view model. FRefreshing stays set for the whole pass, so the
// signals from setText, list refills and table reloads are not written back.
void TdlgAction::Refresh() {
  FRefreshing = true;
  const TItemLevels &allowed = FVM.AllowedLevels();
  for (auto *b : LevelButtons->buttons()) {
    const auto level = TItemLevel(LevelButtons->id(b));
    // Levels outside AllowedLevels are hidden, and only the model's current level is checked.
    b->setVisible(allowed.count(level) > 0);
    b->setChecked(level == FVM.Level());
  }
  rgLevel->setEnabled(false);  // the caller fixes the level
  rgLevel->setVisible(FVM.ShowLevelSelector());

  QStringList rows;
  for (TItemType t : FVM.ItemTypes()) rows << ItemTypeName(t);
  Fill(lbItemType, rows, FVM.SelectedItemTypeIndex());
  rows.clear();
  for (const auto &t : FVM.ActionTypes()) rows << t->Title;
  Fill(lbActionType, rows, FVM.SelectedActionTypeIndex());
  rows.clear();
  for (const auto &e : FVM.Equipments()) rows << e->Model;
  Fill(lbEquipment, rows, FVM.SelectedEquipmentIndex());
  btnAddActionType->setEnabled(FVM.CanAddActionType());
  btnAddEquipment->setEnabled(FVM.CanAddEquipment());

  // Set only when different: setText moves the cursor to the end, so while the user types (text
  // equal to the model) the cursor is not disturbed.
  if (edTitle->text() != FVM.Title()) edTitle->setText(FVM.Title());
  if (edComment->text() != FVM.Description()) edComment->setText(FVM.Description());
  // Rows being filled in (a name not typed yet) stay while they say the same.
  if (RowsToProperties(ReadPropertyRows(*vleProps)) != FVM.Properties())
    LoadPropertyRows(*vleProps, PropertiesToRows(FVM.Properties()));

  // The whole values section follows ShowValues, but the list is refilled either way.
  for (QWidget *w : {static_cast<QWidget *>(lblValues), static_cast<QWidget *>(lbValues), static_cast<QWidget *>(btnAddValue),
                     static_cast<QWidget *>(btnEditValue), static_cast<QWidget *>(btnDeleteValue)})
    w->setVisible(FVM.ShowValues());
  lbValues->clear();
  lbValues->addItems(FVM.ValuesDisplay());
  // CanSave decides last, overriding the textChanged handler's non-blank check.
  btnSave->setEnabled(FVM.CanSave());
  FRefreshing = false;
}

// The value dialog edits a fresh TValue, and its fields reach the model only when the dialog was
// saved. With no runner set nothing happens.
void TdlgAction::btnAddValueClick() {
  TValue scratch;
  if (!FValueDialog || !FValueDialog(dmNew, scratch)) return;
  FVM.AddValue(scratch.ValueType.Get(), scratch.RecType, scratch.Value, scratch.Tol, scratch.Description);
}

// The selected row indexes the model's Values. The dialog edits that value directly in dmEdit
// mode, then ValueEdited tells the model. A row out of range, such as -1 with no selection, does
// nothing.
void TdlgAction::btnEditValueClick() {
  const int row = lbValues->currentRow();
  const auto values = FVM.Values();
  if (row < 0 || row >= int(values.size()) || !FValueDialog) return;
  if (!FValueDialog(dmEdit, *values[size_t(row)])) return;
  FVM.ValueEdited();
}

void TdlgAction::btnDeleteValueClick() {
  const int row = lbValues->currentRow();
  if (row < 0) return;
  // No is the default answer, so only an explicit Yes deletes.
  if (FPrompter.Ask(QStringLiteral("Delete this value?"), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return;
  FVM.DeleteValue(row);
}

void TdlgAction::btnAddActionTypeClick() {
  if (!FVM.CanAddActionType()) return;
  QString title;
  TActionKind kind = TActionKind::Other;
  // The selected item type lets the dialog preselect a kind. A cancelled dialog changes nothing.
  if (AskActionType(FVM.GetSelectedItemType(), title, kind)) FVM.AddActionType(title, kind);
}

void TdlgAction::btnAddEquipmentClick() {
  if (!FVM.CanAddEquipment()) return;
  QString model, manufacturer, location;
  if (AskEquipment(model, manufacturer, location)) FVM.AddEquipment(model, manufacturer, location);
}

// Copies all three fields again rather than relying on the live handlers, then rechecks CanSave.
// On failure Save is disabled and the dialog stays open. A false SaveBeforeClosing also keeps it
// open with the input intact.
void TdlgAction::btnSaveClick() {
  FVM.SetTitle(edTitle->text());
  FVM.SetDescription(edComment->text());
  FVM.SetProperties(RowsToProperties(ReadPropertyRows(*vleProps)));
  if (!FVM.CanSave()) {
    btnSave->setEnabled(false);
    return;
  }
  if (SaveBeforeClosing && !SaveBeforeClosing()) return;
  accept();
}

// Five item types map to their own kind, and any other type gives Other. ShowAddActionTypeDialog
// uses the result as a combo index.
TActionKind DefaultActionKind(TItemType ItemType) {
  switch (ItemType) {
    case TItemType::Synthesis:
      return TActionKind::Synthesys;
    case TItemType::Measurement:
      return TActionKind::Measurement;
    case TItemType::Testing:
      return TActionKind::Testing;
    case TItemType::Characterization:
      return TActionKind::Analysis;
    case TItemType::Computing:
      return TActionKind::Simulation;
    default:
      return TActionKind::Other;
  }
}

namespace {

// Creates a 320-pixel-wide dialog of the given height and hands back its vertical layout through
// Layout. The caller owns the dialog.
QDialog *SmallDialog(QWidget *Parent, const QString &Caption, int Height, QVBoxLayout *&Layout) {
  auto *d = new QDialog(Parent);
  d->setWindowTitle(Caption);
  d->resize(320, Height);
  Layout = new QVBoxLayout(d);
  return d;
}

QDialogButtonBox *OkCancel(QDialog *D) {
  auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, D);
  QObject::connect(box, &QDialogButtonBox::accepted, D, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, D, &QDialog::reject);
  return box;
}

}  // namespace

bool ShowAddActionTypeDialog(QWidget *Parent, TItemType ItemType, QString &Title, TActionKind &Kind) {
  QVBoxLayout *l = nullptr;
  // Held by unique_ptr so the dialog is deleted on every return path.
  std::unique_ptr<QDialog> d(SmallDialog(Parent, QStringLiteral("Add Action Type"), 160, l));
  l->addWidget(new QLabel(QStringLiteral("Title:"), d.get()));
  auto *title = new QLineEdit(d.get());
  l->addWidget(title);
  l->addWidget(new QLabel(QStringLiteral("Kind:"), d.get()));
  auto *kind = new QComboBox(d.get());
  kind->addItems({"Synthesys", "Testing", "Measurement", "Analysis", "Simulation", "Other"});
  // Combo positions are converted to and from TActionKind by integer value, so this list order has
  // to follow the enum's values.
  kind->setCurrentIndex(int(DefaultActionKind(ItemType)));
  l->addWidget(kind);
  l->addWidget(OkCancel(d.get()));
  // Cancel or a blank title returns false and leaves Title and Kind unchanged. Otherwise the title
  // is stored trimmed.
  if (d->exec() != QDialog::Accepted || title->text().trimmed().isEmpty()) return false;
  Title = title->text().trimmed();
  Kind = TActionKind(kind->currentIndex());
  return true;
}

bool ShowAddEquipmentDialog(QWidget *Parent, QString &Model, QString &Manufacturer, QString &Location) {
  QVBoxLayout *l = nullptr;
  std::unique_ptr<QDialog> d(SmallDialog(Parent, QStringLiteral("Add Equipment"), 210, l));
  QLineEdit *edits[3];
  const char *labels[] = {"Model:", "Manufacturer:", "Location:"};
  for (int i = 0; i < 3; ++i) {
    l->addWidget(new QLabel(QString::fromLatin1(labels[i]), d.get()));
    edits[i] = new QLineEdit(d.get());
    l->addWidget(edits[i]);
  }
  l->addWidget(OkCancel(d.get()));
  if (d->exec() != QDialog::Accepted) return false;
  // Any blank field after OK returns false with no output set, the same result as Cancel.
  for (auto *e : edits)
    if (e->text().trimmed().isEmpty()) return false;
  Model = edits[0]->text().trimmed();
  Manufacturer = edits[1]->text().trimmed();
  Location = edits[2]->text().trimmed();
  return true;
}
