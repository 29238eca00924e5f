/*
 * Implements the tag manager and the small name-and-colour input it opens. TdlgTagManager fills
 * its list from TTagManagerLogic and works in two modes. In assign mode, for one item, each tick
 * is written through SetAssigned when it changes. In manage mode Add, Edit and Delete write
 * through the logic and then refill the list. Fill sets FLoading while building rows, so the
 * itemChanged signals raised by setting check states are not taken as user ticks. The colour
 * column is painted by TSwatchDelegate from the colour text kept under kColorRole. ShowTagManager
 * opens assign mode for an item id above 0, and ShowTagEditor opens manage mode with id 0 and
 * reports whether anything changed.
 */
#include "itemtree/dlg_TagManager.h"

#include <QColorDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "entities/Entities.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

namespace {

// A role of its own for the colour text, which the swatch delegate reads for column 1.
constexpr int kColorRole = Qt::UserRole + 1;

// The "Color" column shows a swatch instead of the stored text.
class TSwatchDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    // The cell background follows the selection state, because the default painting is replaced
    // entirely.
    const bool selected = Option.state & QStyle::State_Selected;
    Painter->fillRect(Option.rect, Option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    // The swatch is inset 4 px left and right and 2 px top and bottom, so the background shows
    // around it.
    const QRect r = Option.rect.adjusted(4, 2, -4, -2);
    // TagSwatchColor turns the stored colour text into the colour that is painted.
    Painter->fillRect(r, QColor(TagSwatchColor(Index.data(kColorRole).toString())));
    Painter->setPen(QColor(0x80, 0x80, 0x80));
    // The border rectangle is one pixel smaller so that the outline drawn stays inside r.
    Painter->drawRect(r.adjusted(0, 0, -1, -1));
  }
};

void fillSwatch(QWidget *Swatch, QColor Color) {
  // The colour is applied through a style sheet in #rrggbb form from QColor::name.
  Swatch->setStyleSheet(QStringLiteral("background-color: %1;").arg(Color.name()));
}

}  // namespace

// ---------------------------------------------------------------- input

TdlgTagInput::TdlgTagInput(const QString &Title, const QString &Name, QColor Color, QWidget *Parent)
    : QDialog(Parent), FColor(Color) {
  setObjectName(QStringLiteral("dlgTagInput"));
  setWindowTitle(Title);
  setFixedSize(300, 150);
  (new QLabel(QStringLiteral("Name:"), this))->setGeometry(12, 16, 40, 16);
  edtName = new QLineEdit(Name, this);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->setGeometry(60, 13, 218, 22);
  (new QLabel(QStringLiteral("Color:"), this))->move(12, 50);
  auto *swatch = new QFrame(this);
  swatch->setFrameShape(QFrame::Panel);
  swatch->setFrameShadow(QFrame::Sunken);
  pnlColorSwatch = swatch;
  pnlColorSwatch->setObjectName(QStringLiteral("pnlColorSwatch"));
  pnlColorSwatch->setGeometry(60, 46, 30, 24);
  // The swatch starts with the colour the caller passed in.
  fillSwatch(pnlColorSwatch, FColor);
  btnChoose = new QPushButton(QStringLiteral("Choose..."), this);
  btnChoose->setObjectName(QStringLiteral("btnChoose"));
  btnChoose->setGeometry(100, 46, 80, 24);
  // Not an auto-default button, so Enter in the name field reaches OK rather than Choose.
  btnChoose->setAutoDefault(false);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(120, 86, 75, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(202, 86, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(btnChoose, &QPushButton::clicked, this, &TdlgTagInput::ChooseClick);
  connect(btnOK, &QPushButton::clicked, this, &TdlgTagInput::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Surrounding spaces are dropped from the name that Execute returns.
QString TdlgTagInput::Name() const { return edtName->text().trimmed(); }

void TdlgTagInput::SetColor(QColor Color) {
  FColor = Color;
  fillSwatch(pnlColorSwatch, Color);
}

void TdlgTagInput::ChooseClick() {
  // getColor returns an invalid colour when the user cancels, and the old colour is then kept.
  const QColor c = QColorDialog::getColor(FColor, this);
  if (c.isValid()) SetColor(c);
}

void TdlgTagInput::OkClick() {
  // An empty name is refused without a message.
  if (!AcceptTagName(edtName->text())) {
    edtName->setFocus();
    return;
  }
  accept();
}

bool TdlgTagInput::Execute(QString &AName, QColor &AColor, const QString &ATitle, QWidget *AOwner) {
  TdlgTagInput dialog(ATitle, AName, AColor, AOwner);
  // On cancel, AName and AColor keep what the caller passed in.
  if (dialog.exec() != QDialog::Accepted) return false;
  AName = dialog.Name();
  AColor = dialog.Color();
  return true;
}

// ---------------------------------------------------------------- manager

TdlgTagManager::TdlgTagManager(TTagManagerLogic &Logic, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgTagManager"));
  setWindowTitle(FLogic.Caption());
  resize(380, 380);
  // The default asks through TdlgTagInput; tests replace AskTag.
  AskTag = [this](QString &Name, QColor &Color, const QString &Title) { return TdlgTagInput::Execute(Name, Color, Title, this); };

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(28);
  lblTitle = new QLabel(FLogic.Title(), pnlTop);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setGeometry(8, 6, 360, 16);

  lvTags = new QTreeWidget(this);
  lvTags->setObjectName(QStringLiteral("lvTags"));
  lvTags->setRootIsDecorated(false);
  lvTags->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTags->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvTags->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Color")});
  lvTags->setColumnWidth(0, 220);
  lvTags->setColumnWidth(1, 100);
  // The delegate only handles column 1 and is owned by the list.
  lvTags->setItemDelegateForColumn(1, new TSwatchDelegate(lvTags));

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(40);
  auto button = [this](const char *name, const QString &text, int left) {
    auto *b = new QPushButton(text, pnlBottom);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 6, 65, 25);
    b->setAutoDefault(false);
    return b;
  };
  btnAddTag = button("btnAddTag", QStringLiteral("Add"), 8);
  btnEditTag = button("btnEditTag", QStringLiteral("Edit"), 78);
  btnDeleteTag = button("btnDeleteTag", QStringLiteral("Delete"), 148);
  btnClose = new QPushButton(QStringLiteral("Close"), pnlBottom);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto *bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(0, 6, 15, 9);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  btnClose->setFixedSize(75, 25);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlTop);
  auto *middle = new QHBoxLayout;
  middle->setContentsMargins(8, 2, 8, 2);
  middle->addWidget(lvTags);
  layout->addLayout(middle, 1);
  layout->addWidget(pnlBottom);

  connect(btnAddTag, &QPushButton::clicked, this, &TdlgTagManager::AddClick);
  connect(btnEditTag, &QPushButton::clicked, this, &TdlgTagManager::EditClick);
  connect(btnDeleteTag, &QPushButton::clicked, this, &TdlgTagManager::DeleteClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(lvTags, &QTreeWidget::itemDoubleClicked, this, [this] { EditClick(); });
  connect(lvTags, &QTreeWidget::itemChanged, this, &TdlgTagManager::itemChanged);
  // Without the right to manage, the three buttons are disabled; AddClick and EditClick check
  // CanManage again.
  for (QPushButton *b : {btnAddTag, btnEditTag, btnDeleteTag}) b->setEnabled(FLogic.CanManage());
  Fill();
}

void TdlgTagManager::Fill() {
  // Set so that itemChanged ignores the changes made while rows are built; it is cleared at the
  // end.
  FLoading = true;
  lvTags->clear();
  std::vector<TTagRow> rows;
  RunCommand(FPrompter, [&] { rows = FLogic.Rows(); });
  for (const TTagRow &r : rows) {
    auto *item = new QTreeWidgetItem(lvTags, {r.Name, r.ColorText});
    // The tag id is stored in column 0 under UserRole; selectedId and itemChanged read it back.
    item->setData(0, Qt::UserRole, r.TagId);
    item->setData(1, kColorRole, r.ColorText);
    if (FLogic.AssignMode()) {
      // Setting the check state raises itemChanged, which FLoading keeps from being written back.
      item->setCheckState(0, r.Checked ? Qt::Checked : Qt::Unchecked);
      // A reader sees the item's tags without ticking them.
      if (!FLogic.CanAssign()) item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
  }
  FLoading = false;
}

void TdlgTagManager::itemChanged(QTreeWidgetItem *Item, int Column) {
  // Only ticks in column 0 in assign mode are writes; other changes and the refill pass are
  // ignored.
  if (FLoading || Column != 0 || !FLogic.AssignMode()) return;
  const qint32 id = Item->data(0, Qt::UserRole).toInt();
  const bool on = Item->checkState(0) == Qt::Checked;
  // Each tick is written at once. The list is not refilled, so other rows keep their state.
  RunCommand(FPrompter, [&] { FLogic.SetAssigned(id, on); });
}

qint32 TdlgTagManager::selectedId() const {
  const auto items = lvTags->selectedItems();
  // 0 when nothing is selected; the callers treat any id of 0 or less as no tag.
  return items.isEmpty() ? 0 : items.first()->data(0, Qt::UserRole).toInt();
}

void TdlgTagManager::AddClick() {
  if (!FLogic.CanManage()) return;
  QColor color;
  // The proposed colour seeds the input; if the command fails, color stays a default QColor.
  RunCommand(FPrompter, [&] { color = QColor(FLogic.ProposedColor()); });
  QString name;
  // The name starts empty; a cancelled input adds nothing.
  if (!AskTag(name, color, QStringLiteral("New Tag"))) return;
  // rgb() passes the colour as a QRgb.
  RunCommand(FPrompter, [&] { FLogic.Add(name, color.rgb()); });
  // The list is refilled after the add, whatever the logic did.
  Fill();
}

void TdlgTagManager::EditClick() {
  const qint32 id = selectedId();
  // Nothing happens without a selected tag or without the right to manage.
  if (id <= 0 || !FLogic.CanManage()) return;
  std::shared_ptr<TTag> tag;
  RunCommand(FPrompter, [&] { tag = FLogic.Tag(id); });
  if (!tag) return;
  // Said before the name is asked for: the edit would be refused anyway.
  QString refusal;
  RunCommand(FPrompter, [&] { refusal = FLogic.Refusal(id); });
  // A non-empty refusal is shown as a warning and the input never opens.
  if (!refusal.isEmpty()) return FPrompter.Warn(refusal);
  QString name = tag->Name;
  // TagColorFromText converts the stored colour text into the colour shown in the input.
  QColor color(TagColorFromText(tag->Color));
  if (!AskTag(name, color, QStringLiteral("Edit Tag"))) return;
  // The prompter goes to the logic with the new values, so it can ask or inform the user while
  // editing.
  RunCommand(FPrompter, [&] { FLogic.Edit(id, name, color.rgb(), FPrompter); });
  Fill();
}

void TdlgTagManager::DeleteClick() {
  const qint32 id = selectedId();
  // Nothing is deleted without a selection. The logic receives the prompter and reports whether it
  // deleted anything.
  if (id <= 0) return;
  bool done = false;
  RunCommand(FPrompter, [&] { done = FLogic.Delete(id, FPrompter); });
  // The list is refilled only after a delete that was done.
  if (done) Fill();
}

void TdlgTagManager::ShowTagManager(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter,
                                    qint32 ItemId, const QString &ItemTitle) {
  // Without an item id there is nothing to assign to, so no dialog opens.
  if (ItemId <= 0) return;
  TTagManagerLogic logic(DataModel, User, ItemId, ItemTitle);
  TdlgTagManager dialog(logic, Prompter, Owner);
  dialog.exec();
}

bool TdlgTagManager::ShowTagEditor(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User, IPrompter &Prompter) {
  // Item id 0 and an empty title put the logic in manage mode.
  TTagManagerLogic logic(DataModel, User, 0, QString());
  TdlgTagManager dialog(logic, Prompter, Owner);
  dialog.exec();
  // Changed is read after the dialog has closed, once every write has happened.
  return logic.Changed();
}
