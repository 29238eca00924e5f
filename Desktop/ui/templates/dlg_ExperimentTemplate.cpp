/*
 * Implements the template manager dialog on top of TExperimentTemplateCommands, which performs all
 * data access. List and structure items store their state in item data roles, so the widgets
 * themselves act as the edit buffer. detailsEdited and nodeEdited write the editor values back
 * into the current item, readNode rebuilds a TStructureNode from the tree, and SaveTemplate passes
 * both to Save. FUpdatingDetails and FUpdatingProps stop that write-back while the code fills the
 * editors itself. FModified drives the save-or-discard prompt in done. The constructor leaves the
 * list empty, so ManageTemplates calls LoadTemplateList before exec.
 */
#include "templates/dlg_ExperimentTemplate.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "entities/Entities.h"
#include "templates/unit_ExperimentTemplateLogic.h"
#include "settings/unit_Settings.h"

namespace {

// Item data roles. On template list items, TitleRole holds the category and ActionNameRole holds
// the description, reusing roles named for structure nodes. KindRole tells category rows from
// template rows, and IdRole holds the template id.
enum Roles { TitleRole = Qt::UserRole + 1, LevelRole, TypeRole, ActionTypeRole, ActionNameRole, IdRole, KindRole };

const QString kSection = QStringLiteral("dlgExperimentTemplate");
const QString kFilter = QStringLiteral("QOR Templates (*.qortemplate)");

// Creates a button with the given object name under Parent and appends it to Layout.
QPushButton *button(const QString &Caption, const char *Name, QWidget *Parent, QBoxLayout *Layout) {
  auto *b = new QPushButton(Caption, Parent);
  b->setObjectName(QString::fromLatin1(Name));
  Layout->addWidget(b);
  return b;
}

}  // namespace

TdlgExperimentTemplate::TdlgExperimentTemplate(TDataModel &Dm, IPrompter &Prompter, qint32 UserId, TSettings *Settings,
                                               QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter), FSettings(Settings) {
  // Created before any widget because the action type combo below is filled from
  // FCommands->ActionTypes().
  FCommands = std::make_unique<TExperimentTemplateCommands>(Dm, Prompter, UserId);
  setObjectName(QStringLiteral("dlgExperimentTemplate"));
  setWindowTitle(QStringLiteral("Manage Experiment Templates"));
  resize(960, 600);

  pnlLeft = new QWidget(this);
  pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
  auto *left = new QVBoxLayout(pnlLeft);
  auto *caption = new QLabel(QStringLiteral("  Templates"), pnlLeft);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  left->addWidget(caption);
  tvTemplates = new QTreeWidget(pnlLeft);
  tvTemplates->setObjectName(QStringLiteral("tvTemplates"));
  tvTemplates->setHeaderLabels({QStringLiteral("Template")});
  left->addWidget(tvTemplates, 1);
  auto *lb = new QHBoxLayout;
  auto *btnAdd = button(QStringLiteral("Add"), "btnAdd", pnlLeft, lb);
  auto *btnDelete = button(QStringLiteral("Delete"), "btnDelete", pnlLeft, lb);
  auto *btnDuplicate = button(QStringLiteral("Duplicate"), "btnDuplicate", pnlLeft, lb);
  left->addLayout(lb);
  auto *lb2 = new QHBoxLayout;
  auto *btnExport = button(QStringLiteral("Export"), "btnExport", pnlLeft, lb2);
  auto *btnImport = button(QStringLiteral("Import"), "btnImport", pnlLeft, lb2);
  auto *btnImportAll = button(QStringLiteral("Import All..."), "btnImportAll", pnlLeft, lb2);
  left->addLayout(lb2);

  auto *centre = new QWidget(this);
  auto *cl = new QVBoxLayout(centre);
  tvStructure = new QTreeWidget(centre);
  tvStructure->setObjectName(QStringLiteral("tvStructure"));
  tvStructure->setHeaderLabels({QStringLiteral("Structure")});
  cl->addWidget(tvStructure, 1);
  auto *cb = new QHBoxLayout;
  auto *btnAddChild = button(QStringLiteral("Add Child"), "btnAddChild", centre, cb);
  auto *btnAddSibling = button(QStringLiteral("Add Sibling"), "btnAddSibling", centre, cb);
  auto *btnUp = button(QStringLiteral("Up"), "btnUp", centre, cb);
  auto *btnDown = button(QStringLiteral("Down"), "btnDown", centre, cb);
  auto *btnLevelUp = button(QStringLiteral("<"), "btnLevelUp", centre, cb);
  auto *btnDeleteNode = button(QStringLiteral("Delete"), "btnDeleteNode", centre, cb);
  cl->addLayout(cb);

  auto *right = new QWidget(this);
  auto *form = new QFormLayout(right);
  edtName = new QLineEdit(right);
  edtName->setObjectName(QStringLiteral("edtName"));
  cmbCategory = new QComboBox(right);
  cmbCategory->setObjectName(QStringLiteral("cmbCategory"));
  cmbCategory->setEditable(true);
  memDescription = new QPlainTextEdit(right);
  memDescription->setObjectName(QStringLiteral("memDescription"));
  edtNodeTitle = new QLineEdit(right);
  edtNodeTitle->setObjectName(QStringLiteral("edtNodeTitle"));
  cmbLevel = new QComboBox(right);
  cmbLevel->setObjectName(QStringLiteral("cmbLevel"));
  // The combo index is stored as the LevelRole value and read back from it. These three entries
  // must therefore stay in the order of the first three TItemLevel values.
  cmbLevel->addItems({"Procedure", "Item", "Action"});
  cmbType = new QComboBox(right);
  cmbType->setObjectName(QStringLiteral("cmbType"));
  // Each entry's index equals its TItemType value, from 0 up to Other. nodeFocused and nodeEdited
  // rely on this when they set and read currentIndex.
  for (int t = 0; t <= int(TItemType::Other); ++t) cmbType->addItem(ItemTypeName(TItemType(t)));
  cmbActionType = new QComboBox(right);
  cmbActionType->setObjectName(QStringLiteral("cmbActionType"));
  // Index 0 is "(none)" with data 0. makeNode and nodeEdited treat any index not above 0 as having
  // no action type name.
  cmbActionType->addItem(QStringLiteral("(none)"), 0);
  for (const auto &t : FCommands->ActionTypes()) cmbActionType->addItem(t->Title, qint32(t->Id));
  form->addRow(QStringLiteral("Name:"), edtName);
  form->addRow(QStringLiteral("Category:"), cmbCategory);
  form->addRow(QStringLiteral("Description:"), memDescription);
  form->addRow(QStringLiteral("Title:"), edtNodeTitle);
  form->addRow(QStringLiteral("Level:"), cmbLevel);
  form->addRow(QStringLiteral("Type:"), cmbType);
  form->addRow(QStringLiteral("Action Type:"), cmbActionType);
  auto *btnSave = new QPushButton(QStringLiteral("Save"), right);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  form->addRow(btnSave);

  auto *split = new QSplitter(this);
  split->addWidget(pnlLeft);
  split->addWidget(centre);
  split->addWidget(right);
  auto *btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnClose);
  auto *top = new QVBoxLayout(this);
  top->addWidget(split, 1);
  top->addLayout(bottom);
  // Restores the left pane width that the destructor saved, defaulting to 260. The centre and
  // right panes always start at 350.
  if (FSettings) split->setSizes({FSettings->LoadUIValue(kSection, QStringLiteral("pnlLeft"), 260), 350, 350});

  // Selecting a template fills its details and loads its structure.
  connect(tvTemplates, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *I) { templateFocused(I); });
  connect(tvStructure, &QTreeWidget::currentItemChanged, this, [this] { nodeFocused(); });
  // textEdited and activated fire only on user input. editTextChanged and textChanged also fire
  // when the code changes the text, which is why detailsEdited checks FUpdatingDetails.
  connect(edtName, &QLineEdit::textEdited, this, [this] { detailsEdited(); });
  connect(cmbCategory, &QComboBox::editTextChanged, this, [this] { detailsEdited(); });
  connect(memDescription, &QPlainTextEdit::textChanged, this, [this] { detailsEdited(); });
  connect(edtNodeTitle, &QLineEdit::textEdited, this, [this] { nodeEdited(); });
  for (QComboBox *c : {cmbLevel, cmbType, cmbActionType})
    connect(c, qOverload<int>(&QComboBox::activated), this, [this] { nodeEdited(); });
  connect(btnAddChild, &QPushButton::clicked, this, &TdlgExperimentTemplate::AddChild);
  connect(btnAddSibling, &QPushButton::clicked, this, &TdlgExperimentTemplate::AddSibling);
  connect(btnUp, &QPushButton::clicked, this, [this] { MoveNode(-1); });
  connect(btnDown, &QPushButton::clicked, this, [this] { MoveNode(1); });
  connect(btnLevelUp, &QPushButton::clicked, this, &TdlgExperimentTemplate::MoveLevelUp);
  connect(btnDeleteNode, &QPushButton::clicked, this, &TdlgExperimentTemplate::DeleteNode);
  connect(btnSave, &QPushButton::clicked, this, &TdlgExperimentTemplate::SaveTemplate);
  // Close goes through done with Accepted, which first tries to save pending edits.
  connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(btnAdd, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("New Template"), QStringLiteral("Template name:"), QLineEdit::Normal, {}, &ok);
    if (!ok) return;
    // A null result means Add refused. Otherwise the list is reloaded and the new template is
    // selected by name, so if two templates share a name, the first one in tree order wins.
    const auto t = FCommands->Add(name);
    if (!t) return;
    LoadTemplateList();
    // Walks categories and their templates depth-first.
    for (QTreeWidgetItemIterator it(tvTemplates); *it; ++it)
      if ((*it)->data(0, KindRole).toInt() == tnkTemplate && (*it)->text(0) == t->Name) {
        tvTemplates->setCurrentItem(*it);
        break;
      }
  });
  connect(btnDelete, &QPushButton::clicked, this, [this] {
    // These calls receive FSelectedTemplateId, which is 0 after a reload until a template is
    // focused again.
    if (FCommands->Delete(FSelectedTemplateId)) LoadTemplateList();
  });
  connect(btnDuplicate, &QPushButton::clicked, this, [this] {
    if (FCommands->Duplicate(FSelectedTemplateId)) LoadTemplateList();
  });
  connect(btnExport, &QPushButton::clicked, this, [this] {
    // 0 means no template is focused.
    if (FSelectedTemplateId <= 0) return;
    const auto t = FCommands->TemplateById(FSelectedTemplateId);
    if (!t) return;
    QFileDialog d(this, QStringLiteral("Export Template"), {}, kFilter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("qortemplate"));
    d.selectFile(t->Name + QStringLiteral(".qortemplate"));
    // value(0) yields an empty string if the dialog returns no file.
    if (d.exec() == QDialog::Accepted) FCommands->Export(FSelectedTemplateId, d.selectedFiles().value(0));
  });
  connect(btnImport, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Import Template"), {}, kFilter);
    if (file.isEmpty()) return;
    if (FCommands->Import(file)) LoadTemplateList();
  });
  connect(btnImportAll, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder with .qortemplate files"));
    if (dir.isEmpty()) return;
    // Reloads whatever ImportAll returns, whereas a single Import reloads only on success.
    FCommands->ImportAll(dir);
    LoadTemplateList();
  });
}

TdlgExperimentTemplate::~TdlgExperimentTemplate() {
  // Saved on destruction, so the width is kept however the dialog closed.
  if (FSettings) FSettings->SaveUIValue(kSection, QStringLiteral("pnlLeft"), pnlLeft->width());
}

void TdlgExperimentTemplate::ManageTemplates(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, qint32 UserId,
                                             TSettings *Settings) {
  TdlgExperimentTemplate dlg(Dm, Prompter, UserId, Settings, Owner);
  // tmManager is the only mode the enum offers.
  dlg.FMode = tmManager;
  dlg.LoadTemplateList();
  dlg.exec();
}

// Rebuilds both trees from scratch and clears the selection and FModified. Any typed but unsaved
// details or structure are discarded without a prompt. Only the text typed in the category box
// survives the refill.
void TdlgExperimentTemplate::LoadTemplateList() {
  // Blocks the editTextChanged and textChanged signals raised by the clear and set calls below
  // from writing into items.
  FUpdatingDetails = true;
  tvTemplates->clear();
  tvStructure->clear();
  FSelectedTemplateId = 0;
  edtName->clear();
  memDescription->clear();
  const QString categoryText = cmbCategory->currentText();
  cmbCategory->clear();
  edtNodeTitle->clear();
  QFont bold = tvTemplates->font();
  bold.setBold(true);
  // Each category row has only ItemIsEnabled, so it cannot be selected; only template rows carry
  // an id.
  for (const auto &c : BuildTemplateList(FCommands->Templates())) {
    auto *cat = new QTreeWidgetItem(tvTemplates, {c.Node.Name});
    cat->setData(0, KindRole, int(tnkCategory));
    cat->setFont(0, bold);
    cat->setForeground(0, QColor(0, 0, 128));
    cat->setFlags(Qt::ItemIsEnabled);
    for (const auto &t : c.Templates) {
      auto *node = new QTreeWidgetItem(cat, {t.Name});
      node->setData(0, KindRole, int(tnkTemplate));
      node->setData(0, IdRole, t.TemplateId);
      node->setData(0, TitleRole, t.Category);
      node->setData(0, ActionNameRole, t.Description);
    }
    // The uncategorized bucket appears in the tree but is not offered as a category name.
    if (c.Node.Name != UncategorizedCategory) cmbCategory->addItem(c.Node.Name);
  }
  tvTemplates->expandAll();
  // Puts back the category text saved before the clear above.
  cmbCategory->setEditText(categoryText);
  // Both editor groups stay disabled until a template, and then a node, is focused.
  for (QWidget *w : std::initializer_list<QWidget *>{edtName, cmbCategory, memDescription}) w->setEnabled(false);
  for (QWidget *w : std::initializer_list<QWidget *>{edtNodeTitle, cmbLevel, cmbType, cmbActionType}) w->setEnabled(false);
  FUpdatingDetails = false;
  FModified = false;
}

void TdlgExperimentTemplate::done(int Result) {
  // With pending edits, Accepted saves and closes on success. If that save fails, or the result is
  // anything else such as Escape, the dialog asks, and No keeps it open. For example, Close with
  // FModified set and Save returning false closes only on Yes.
  if (FModified) {
    const auto yes = [this](const QString &Question) {
      return FPrompter.Ask(Question, IPrompter::Yes | IPrompter::No, IPrompter::No) == IPrompter::Yes;
    };
    const bool close = Result == QDialog::Accepted
                           ? SaveTemplate() || yes(QStringLiteral("The template could not be saved. Close and discard your changes?"))
                           : yes(QStringLiteral("Discard your unsaved changes to this template?"));
    if (!close) return;
  }
  QDialog::done(Result);
}

void TdlgExperimentTemplate::templateFocused(QTreeWidgetItem *Item) {
  // A null item, for example after clear(), counts as not a template.
  const bool isTemplate = Item && Item->data(0, KindRole).toInt() == tnkTemplate;
  for (QWidget *w : std::initializer_list<QWidget *>{edtName, cmbCategory, memDescription}) w->setEnabled(isTemplate);
  // Category rows disable the details editors and return before the id or the structure change.
  if (!isTemplate) return;
  FUpdatingDetails = true;
  // Set before loadStructure, so later Save, Export, Delete and Duplicate calls act on this
  // template.
  FSelectedTemplateId = Item->data(0, IdRole).toInt();
  edtName->setText(Item->text(0));
  cmbCategory->setEditText(Item->data(0, TitleRole).toString());
  memDescription->setPlainText(Item->data(0, ActionNameRole).toString());
  FUpdatingDetails = false;
  loadStructure(FSelectedTemplateId);
}

// Only the current template item changes; nothing reaches storage until SaveTemplate.
void TdlgExperimentTemplate::detailsEdited() {
  if (FUpdatingDetails) return;
  QTreeWidgetItem *i = tvTemplates->currentItem();
  if (!i || i->data(0, KindRole).toInt() != tnkTemplate) return;
  i->setText(0, edtName->text());
  i->setData(0, TitleRole, cmbCategory->currentText());
  i->setData(0, ActionNameRole, memDescription->toPlainText());
  FModified = true;
}

void TdlgExperimentTemplate::loadStructure(qint32 TemplateId) {
  tvStructure->clear();
  const auto t = FCommands->TemplateById(TemplateId);
  if (!t) return;
  // A null parse result leaves the structure tree empty.
  auto root = ParseTemplateStructure(t->StructureJSON, true);
  if (!root) return;
  // Fills in action type names before makeNode copies them into the items.
  FCommands->ResolveNames(*root);
  makeNode(*root, nullptr);
  tvStructure->expandAll();
}

// Mirrors N and its subtree into tree items, then returns the new item. Index -1 appends the item
// under Parent, and any other value inserts it at that position. Children are always appended in
// order.
QTreeWidgetItem *TdlgExperimentTemplate::makeNode(const TStructureNode &N, QTreeWidgetItem *Parent, int Index) {
  auto *item = new QTreeWidgetItem;
  item->setData(0, TitleRole, N.Data.Title);
  item->setData(0, LevelRole, int(N.Data.Level));
  item->setData(0, TypeRole, int(N.Data.ItemType));
  item->setData(0, ActionTypeRole, N.Data.ActionTypeId);
  // Keeps the name only when the id matches a real entry above "(none)". An unknown or zero id
  // shows no name.
  item->setData(0, ActionNameRole, cmbActionType->findData(N.Data.ActionTypeId) > 0 ? N.Data.ActionTypeName : QString());
  if (!Parent)
    tvStructure->addTopLevelItem(item);
  else if (Index < 0)
    Parent->addChild(item);
  else
    Parent->insertChild(Index, item);
  paintNode(item);
  for (const auto &c : N.Children) makeNode(c, item);
  return item;
}

// Reverses makeNode for saving. ActionTypeName is not copied back, so only the id goes into the
// result.
TStructureNode TdlgExperimentTemplate::readNode(QTreeWidgetItem *Node) const {
  TStructureNode n;
  n.Data.Title = Node->data(0, TitleRole).toString();
  n.Data.Level = TItemLevel(Node->data(0, LevelRole).toInt());
  n.Data.ItemType = TItemType(Node->data(0, TypeRole).toInt());
  n.Data.ActionTypeId = Node->data(0, ActionTypeRole).toInt();
  for (int i = 0; i < Node->childCount(); ++i) n.Children.push_back(readNode(Node->child(i)));
  return n;
}

// Derives the text, weight and colour from the stored roles, so it must run after any role change.
// Procedures show bold navy, actions show green, and everything else uses the window text colour.
void TdlgExperimentTemplate::paintNode(QTreeWidgetItem *Node) {
  TTemplateNodeData d;
  d.Title = Node->data(0, TitleRole).toString();
  d.Level = TItemLevel(Node->data(0, LevelRole).toInt());
  d.ActionTypeId = Node->data(0, ActionTypeRole).toInt();
  d.ActionTypeName = Node->data(0, ActionNameRole).toString();
  Node->setText(0, StructureNodeText(d));
  QFont f = tvStructure->font();
  f.setBold(d.Level == TItemLevel::Proc);
  Node->setFont(0, f);
  Node->setForeground(0, d.Level == TItemLevel::Proc     ? QColor(0, 0, 128)
                         : d.Level == TItemLevel::Action ? QColor(0, 100, 0)
                                                         : palette().color(QPalette::WindowText));
}

// Calls nodeFocused directly so the editors refresh even when Node was already current and no
// currentItemChanged fires.
void TdlgExperimentTemplate::focusNode(QTreeWidgetItem *Node) {
  tvStructure->setCurrentItem(Node);
  Node->setSelected(true);
  nodeFocused();
}

void TdlgExperimentTemplate::nodeFocused() {
  QTreeWidgetItem *n = tvStructure->currentItem();
  // A null current item disables all four property editors.
  for (QWidget *w : std::initializer_list<QWidget *>{edtNodeTitle, cmbLevel, cmbType, cmbActionType}) w->setEnabled(n);
  if (!n) return;
  // Blocks nodeEdited from writing while the editors are filled below.
  FUpdatingProps = true;
  edtNodeTitle->setText(n->data(0, TitleRole).toString());
  // Any stored level above 2 shows as the third entry.
  cmbLevel->setCurrentIndex(std::min(n->data(0, LevelRole).toInt(), 2));
  cmbType->setCurrentIndex(n->data(0, TypeRole).toInt());
  const int at = cmbActionType->findData(n->data(0, ActionTypeRole).toInt());
  // An id not found in the combo falls back to "(none)".
  cmbActionType->setCurrentIndex(at < 0 ? 0 : at);
  FUpdatingProps = false;
}

void TdlgExperimentTemplate::nodeEdited() {
  if (FUpdatingProps) return;
  QTreeWidgetItem *n = tvStructure->currentItem();
  if (!n) return;
  n->setData(0, TitleRole, edtNodeTitle->text());
  // All four editors are copied at once, so editing one also commits the current values of the
  // others.
  n->setData(0, LevelRole, cmbLevel->currentIndex());
  n->setData(0, TypeRole, cmbType->currentIndex());
  n->setData(0, ActionTypeRole, cmbActionType->currentData().toInt());
  n->setData(0, ActionNameRole, cmbActionType->currentIndex() > 0 ? cmbActionType->currentText() : QString());
  paintNode(n);
  FModified = true;
}

void TdlgExperimentTemplate::AddChild() {
  // An empty structure asks what kind of root to make. A null answer cancels, true makes a
  // procedure root, and false makes a specimen item root.
  if (tvStructure->topLevelItemCount() == 0) {
    const auto proc = FCommands->AskRootIsProc();
    if (!proc) return;
    const TStructureNode root = *proc ? MakeStructureNode(QStringLiteral("New Procedure"), TItemLevel::Proc, TItemType::Other)
                                      : MakeStructureNode(QStringLiteral("New Specimen"), TItemLevel::Item, TItemType::Specimen);
    focusNode(makeNode(root, nullptr));
    FModified = true;
    return;
  }
  QTreeWidgetItem *parent = tvStructure->currentItem();
  if (!parent) return;
  // The new child's level comes from the parent's level through DefaultChildLevel.
  const TStructureNode child =
      MakeStructureNode(QStringLiteral("New Item"), DefaultChildLevel(TItemLevel(parent->data(0, LevelRole).toInt())));
  QTreeWidgetItem *n = makeNode(child, parent);
  parent->setExpanded(true);
  focusNode(n);
  FModified = true;
}

void TdlgExperimentTemplate::AddSibling() {
  QTreeWidgetItem *n = tvStructure->currentItem();
  if (!n) return;
  QTreeWidgetItem *parent = n->parent();
  // A node without a parent is the root, and the root can have no sibling.
  if (!parent) {
    FPrompter.Inform(QStringLiteral("Only one root node is allowed per template."));
    return;
  }
  const TStructureNode sib = MakeStructureNode(QStringLiteral("New Item"), TItemLevel(n->data(0, LevelRole).toInt()));
  // Inserted right after n; for example, n at index 2 puts the sibling at index 3.
  focusNode(makeNode(sib, parent, parent->indexOfChild(n) + 1));
  FModified = true;
}

void TdlgExperimentTemplate::DeleteNode() {
  QTreeWidgetItem *n = tvStructure->currentItem();
  if (!n) return;
  if (FPrompter.Ask(QStringLiteral("Delete this node and all its children?"), IPrompter::Yes | IPrompter::No, IPrompter::No) !=
      IPrompter::Yes)
    return;
  // Deleting the item removes it and its children from the tree. nodeFocused then refreshes or
  // disables the editors for whatever is current afterwards.
  delete n;
  nodeFocused();
  FModified = true;
}

void TdlgExperimentTemplate::MoveNode(int Delta) {
  QTreeWidgetItem *n = tvStructure->currentItem();
  // The root never moves.
  if (!n || !n->parent()) return;
  QTreeWidgetItem *parent = n->parent();
  const int i = parent->indexOfChild(n), j = i + Delta;
  // Moves past either end are ignored; for example, Up at index 0 gives j = -1 and returns.
  if (j < 0 || j >= parent->childCount()) return;
  // The expansion state is saved before the take and insert, then restored afterwards.
  const bool expanded = n->isExpanded();
  parent->takeChild(i);
  parent->insertChild(j, n);
  n->setExpanded(expanded);
  focusNode(n);
  FModified = true;
}

void TdlgExperimentTemplate::MoveLevelUp() {
  QTreeWidgetItem *n = tvStructure->currentItem();
  // A grandparent is required, so direct children of the root cannot leave it.
  if (!n || !n->parent() || !n->parent()->parent()) return;
  QTreeWidgetItem *parent = n->parent();
  QTreeWidgetItem *grand = parent->parent();
  parent->removeChild(n);
  // Placed right after its former parent under the grandparent.
  grand->insertChild(grand->indexOfChild(parent) + 1, n);
  // Resets the node's level to the grandparent's default child level. Its own children keep their
  // levels.
  n->setData(0, LevelRole, int(DefaultChildLevel(TItemLevel(grand->data(0, LevelRole).toInt()))));
  paintNode(n);
  focusNode(n);
  FModified = true;
}

bool TdlgExperimentTemplate::SaveTemplate() {
  // Returns false when no template is focused; done then asks before discarding.
  if (FSelectedTemplateId <= 0) return false;
  std::optional<TStructureNode> root;
  // Only the first top-level item is saved. An empty tree passes an empty optional.
  if (tvStructure->topLevelItemCount() > 0) root = readNode(tvStructure->topLevelItem(0));
  std::optional<TTemplateListNodeData> details;
  QTreeWidgetItem *i = tvTemplates->currentItem();
  // Details are sent only while the current list item is still the selected template. Otherwise
  // Save receives none.
  if (i && i->data(0, KindRole).toInt() == tnkTemplate && i->data(0, IdRole).toInt() == FSelectedTemplateId)
    details = TTemplateListNodeData{tnkTemplate, FSelectedTemplateId, i->text(0), i->data(0, TitleRole).toString(),
                                    i->data(0, ActionNameRole).toString()};
  if (!FCommands->Save(FSelectedTemplateId, details, root)) return false;
  // Cleared only after Save succeeds, so a failed save keeps the prompt in done.
  FModified = false;
  return true;
}
