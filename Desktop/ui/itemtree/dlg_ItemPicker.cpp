/*
 * Builds a tree of nodes from TItemPickerLogic and lets the user pick one: in link mode with a
 * label and notes, otherwise with a "Link to original" box. Each tree row stores a pointer to the
 * logic's node, and SelectedNode reads it back. UpdateButtons and the result methods pass that
 * node to the logic, which decides whether OK is enabled and builds the result. Execute and
 * ExecuteDuplicate create the logic on the stack and run the dialog modally. They ask for a result
 * only on Accepted, and the dialog, declared after the logic, is destroyed before it.
 */
#include "itemtree/dlg_ItemPicker.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Rows point at the logic's nodes, which live as long as the dialog.
constexpr int kNodeRole = Qt::UserRole + 1;

// Adds one row per node under Parent, depth first and in vector order, with title, place and
// creation as the three columns. The stored pointer is to the vector element itself, so the
// vectors must not change while the dialog lives.
void addNodes(QTreeWidgetItem *Parent, const std::vector<TPickerNode> &Nodes) {
  for (const TPickerNode &n : Nodes) {
    auto *row = new QTreeWidgetItem(Parent, {n.Title, n.Where, n.Created});
    // Kept as a plain pointer in a QVariant and cast back to TPickerNode in SelectedNode.
    row->setData(0, kNodeRole, QVariant::fromValue(static_cast<const void *>(&n)));
    addNodes(row, n.Children);
  }
}

}  // namespace

TdlgItemPicker::TdlgItemPicker(TItemPickerLogic &Logic, QWidget *Parent) : QDialog(Parent), FLogic(Logic) {
  setObjectName(QStringLiteral("dlgItemPicker"));
  setWindowTitle(FLogic.Caption());
  setFixedSize(460, 480);
  Tree = new QTreeWidget(this);
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setGeometry(12, 12, 430, 280);
  // With the default single selection, at most one row is selected, so SelectedNode sees one node
  // or none.
  Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Links list every item of a project flat: where each lies and when it was
  // made tell two of the same title apart.
  if (FLogic.Mode() == TItemPickerLogic::TMode::Link) {
    Tree->setColumnCount(3);
    Tree->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Where"), QStringLiteral("Created")});
    Tree->setColumnWidth(0, 170);
    Tree->setColumnWidth(1, 150);
  } else {
    Tree->setHeaderHidden(true);
  }
  // Top-level rows get only a title, while their descendants, through addNodes, get all three
  // columns.
  for (const TPickerNode &p : FLogic.Tree()) {
    auto *row = new QTreeWidgetItem(Tree, {p.Title});
    row->setData(0, kNodeRole, QVariant::fromValue(static_cast<const void *>(&p)));
    addNodes(row, p.Children);
  }
  // Computed once and used again to choose the OK button's caption.
  const bool link = FLogic.Mode() == TItemPickerLogic::TMode::Link;
  if (link) {
    lblLabel = new QLabel(QStringLiteral("Label:"), this);
    lblLabel->setObjectName(QStringLiteral("lblLabel"));
    lblLabel->setGeometry(12, 304, 60, 16);
    edLabel = new QLineEdit(this);
    edLabel->setObjectName(QStringLiteral("edLabel"));
    edLabel->setGeometry(76, 301, 366, 22);
    lblNotes = new QLabel(QStringLiteral("Notes:"), this);
    lblNotes->setObjectName(QStringLiteral("lblNotes"));
    lblNotes->move(12, 334);
    edNotes = new QPlainTextEdit(this);
    edNotes->setObjectName(QStringLiteral("edNotes"));
    edNotes->setGeometry(76, 331, 366, 60);
    // The label text takes part in CanAccept, so OK is checked again on every keystroke.
    connect(edLabel, &QLineEdit::textChanged, this, &TdlgItemPicker::UpdateButtons);
  } else {
    // Created in both Duplicate and Move mode and checked by default, but shown only in Duplicate
    // mode.
    cbLink = new QCheckBox(QStringLiteral("Link to original"), this);
    cbLink->setObjectName(QStringLiteral("cbLink"));
    cbLink->setGeometry(12, 304, 200, 20);
    cbLink->setChecked(true);
    // A moved item is not copied, so there is nothing to link to.
    cbLink->setVisible(FLogic.Mode() == TItemPickerLogic::TMode::Duplicate);
    connect(cbLink, &QCheckBox::toggled, this, &TdlgItemPicker::UpdateButtons);
  }
  // Link mode gives "OK", Duplicate gives "Duplicate", and any other mode gives "Move".
  const QString okText = link                                                  ? QStringLiteral("OK")
                         : FLogic.Mode() == TItemPickerLogic::TMode::Duplicate ? QStringLiteral("Duplicate")
                                                                               : QStringLiteral("Move");
  btnOK = new QPushButton(okText, this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(280, 406, 75, 25);
  btnOK->setDefault(true);
  // Stays disabled until a selection or label change makes CanAccept return true.
  btnOK->setEnabled(false);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(364, 406, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(Tree, &QTreeWidget::itemSelectionChanged, this, &TdlgItemPicker::UpdateButtons);
  connect(btnOK, &QPushButton::clicked, this, &TdlgItemPicker::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

const TPickerNode *TdlgItemPicker::SelectedNode() const {
  const auto rows = Tree->selectedItems();
  if (rows.isEmpty()) return nullptr;
  // Reads the pointer stored under kNodeRole in column 0 of the first selected row.
  return static_cast<const TPickerNode *>(rows.first()->data(0, kNodeRole).value<const void *>());
}

void TdlgItemPicker::UpdateButtons() {
  // Outside link mode edLabel is null, so the logic gets an empty label.
  btnOK->setEnabled(FLogic.CanAccept(SelectedNode(), edLabel ? edLabel->text() : QString()));
}

void TdlgItemPicker::OkClick() {
  // Asks the logic again at click time, so accept follows only a state it accepts now.
  UpdateButtons();
  if (btnOK->isEnabled()) accept();
}

std::optional<TLinkChoice> TdlgItemPicker::LinkResult() const {
  // Null editors outside link mode are passed as empty strings.
  return FLogic.LinkResult(SelectedNode(), edLabel ? edLabel->text() : QString(), edNotes ? edNotes->toPlainText() : QString());
}

std::optional<TDuplicateResult> TdlgItemPicker::DuplicateResult() const {
  // Outside duplicate and move modes cbLink is null, which counts as unchecked.
  return FLogic.DuplicateResult(SelectedNode(), cbLink && cbLink->isChecked());
}

std::optional<TLinkChoice> TdlgItemPicker::Execute(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User,
                                                   qint32 CurrentItemId) {
  TItemPickerLogic logic(DataModel, User, TItemPickerLogic::TMode::Link, CurrentItemId);
  TdlgItemPicker dialog(logic, Owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.LinkResult();
}

std::optional<TDuplicateResult> TdlgItemPicker::ExecuteDuplicate(QWidget *Owner, TDataModel &DataModel, const TAccessUser &User,
                                                                 qint32 CurrentItemId, TItemPickerLogic::TMode Mode) {
  // Link mode is refused without showing anything, because link picks go through Execute.
  if (Mode == TItemPickerLogic::TMode::Link) return std::nullopt;
  TItemPickerLogic logic(DataModel, User, Mode, CurrentItemId);
  TdlgItemPicker dialog(logic, Owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.DuplicateResult();
}
