/*
 * Builds the projects panel: toolbar, filter box, tree and detail labels around a TProjectTreeVM
 * shown through a TProjectTreeFilter proxy, with TProjectTreeCommands carrying out commands. Init,
 * which first calls Clear, creates the view model and commands for a session and fills the tree;
 * Clear saves column widths and drops them. View indexes belong to the proxy and pass through
 * toSource and toView. FUpdating marks expansion and selection changes the code makes itself, so
 * they are neither stored as user expansion nor sent as clicks. Drops are judged and carried out
 * through the CanDrop and DoDrop callbacks the frame installs on the view.
 */
#include "projecttree/frame_ProjectsPanel.h"
#include "shared/unit_ElidingLabel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "projecttree/dlg_Project.h"
#include "projecttree/dlg_ProjectPermissions.h"
#include "shared/dm_TreeImages.h"
#include "shared/unit_CommandRunner.h"
#include "projecttree/unit_ProjectTreeFilter.h"
#include "projecttree/unit_ProjectTreeSession.h"
#include "settings/unit_Settings.h"
#include "projecttree/unit_TreeMime.h"
#include "shared/unit_ImageBinding.h"
#include "shared/unit_WidgetProgress.h"

namespace {

// Default column widths in pixels, used by Init for any column whose stored width is missing or
// not positive; Init indexes it once per view-model column.
constexpr int kColumnWidths[] = {200, 150, 120};

}  // namespace

// ---------------------------------------------------------------- the tree control

std::optional<TDragSource> TProjectTreeView::SourceOf(const QMimeData *Data) {
  // Procedure data is tried first and marked with the true flag and no node kind; otherwise a node
  // key supplies kind and id. Null or unrecognised data gives nothing, which makes the view refuse
  // the drag.
  if (!Data) return std::nullopt;
  if (const auto proc = qortree::DecodeProcedure(*Data)) return TDragSource{TTreeNodeKind::None, *proc, true};
  if (const auto key = qortree::DecodeNode(*Data)) return TDragSource{TTreeNodeKind(key->Kind), key->Id, false};
  return std::nullopt;
}

bool TProjectTreeView::target(const QPoint &Pos, QModelIndex &Index, TDropPosition &Position) const {
  // Fills both outputs and uses the row's first column whatever column the pointer is over; over
  // empty space the index is invalid and there is no target.
  Index = indexAt(Pos);
  if (!Index.isValid()) return false;
  Index = Index.siblingAtColumn(0);
  // Reads the indicator the base dragMoveEvent has just placed; OnViewport falls to the default
  // and is refused.
  switch (dropIndicatorPosition()) {
    case AboveItem:
      Position = TDropPosition::Above;
      break;
    case BelowItem:
      Position = TDropPosition::Below;
      break;
    case OnItem:
      Position = TDropPosition::OnNode;
      break;
    default:
      return false;
  }
  return true;
}

void TProjectTreeView::dragEnterEvent(QDragEnterEvent *Event) {
  if (!SourceOf(Event->mimeData())) {
    Event->ignore();
    return;
  }
  // The base is still called so its own drag state is set up, but the action is forced to a move.
  QTreeView::dragEnterEvent(Event);
  Event->setDropAction(Qt::MoveAction);
  Event->accept();
}

void TProjectTreeView::dragMoveEvent(QDragMoveEvent *Event) {
  // The base places the drop indicator; whether the drop may land is ours.
  QTreeView::dragMoveEvent(Event);
  const auto source = SourceOf(Event->mimeData());
  QModelIndex index;
  TDropPosition position = TDropPosition::OnNode;
  // CanDrop is asked on every move, so the cursor shows a refusal as soon as the pointer is over a
  // place the rules reject.
  if (source && CanDrop && target(Event->position().toPoint(), index, position) && CanDrop(*source, index, position)) {
    Event->setDropAction(Qt::MoveAction);
    Event->accept();
  } else {
    Event->ignore();
  }
}

void TProjectTreeView::dropEvent(QDropEvent *Event) {
  const auto source = SourceOf(Event->mimeData());
  QModelIndex index;
  TDropPosition position = TDropPosition::OnNode;
  const bool placed = source && target(Event->position().toPoint(), index, position);
  // The base dropEvent is not called, so the drag state and drop indicator it would clear are
  // cleared here.
  setState(NoState);
  viewport()->update();
  // The rules are asked again at drop time rather than trusting the last move's answer.
  if (!placed || !CanDrop || !CanDrop(*source, index, position)) {
    Event->ignore();
    return;
  }
  // Accepted as a move, but the rows are moved here: the dragging view
  // removes nothing (the models of both trees refuse row removal).
  Event->setDropAction(Qt::MoveAction);
  Event->accept();
  // DoDrop is optional; without it the drop is accepted and nothing moves.
  if (DoDrop) DoDrop(*source, index, position);
}

// ---------------------------------------------------------------- the frame

TframeProjectTree::TframeProjectTree(TdmTreeImages &Images, IPrompter &Prompter, QWidget *Parent)
    : QWidget(Parent),
      FImages(Images),
      FPrompter(Prompter),
      FProgress(std::make_unique<TWidgetProgress>(this)),
      FFilter(new TProjectTreeFilter(this)) {
  setObjectName(QStringLiteral("frmProjects"));
  // Actions come first: the toolbar buttons and menus below are built on them.
  buildActions();

  tbProjects = new QToolBar(this);
  tbProjects->setObjectName(QStringLiteral("tbProjects"));
  const TImageList &toolbar = FImages.List(TdmTreeImages::ProjectToolBar);
  // Buttons run the actions but keep the toolbar's own pictures.
  auto button = [&](const char *name, QAction *action, const char *image) {
    auto *b = new QToolButton(tbProjects);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    SetImage(b, toolbar, QString::fromLatin1(image));
    // QToolButton takes the default action's icon again whenever the action changes, for example
    // when updateActions enables or disables it, so the toolbar picture is set back each time.
    connect(action, &QAction::changed, b, [b, &toolbar, image] { SetImage(b, toolbar, QString::fromLatin1(image)); });
    tbProjects->addWidget(b);
    return b;
  };
  BtnNewFolder = button("BtnNewFolder", actNewFolder, "Add Folder");
  BtnNewProject = button("BtnNewProject", actNewProject, "New");
  btnEditItem = button("btnEditItem", actEdit, "Edit");
  btnLeft = button("btnLeft", actMoveUp, "Arrow Up");
  btnDeleteItem = button("btnDeleteItem", actDelete, "Delete Document");
  btnRefresh = button("btnRefresh", actRefresh, "Refresh");
  btnShowArchived = button("btnShowArchived", actShowArchived, "Show Archived");
  BtnNewFolder->setToolTip(QStringLiteral("New Folder"));
  BtnNewProject->setToolTip(QStringLiteral("New Project"));
  btnEditItem->setToolTip(QStringLiteral("Edit"));
  btnLeft->setToolTip(QStringLiteral("Move Folder Up"));
  btnDeleteItem->setToolTip(QStringLiteral("Delete"));
  btnRefresh->setToolTip(QStringLiteral("Refresh"));
  btnShowArchived->setText(QStringLiteral("Archived"));
  btnShowArchived->setToolTip(QStringLiteral("Show Archived"));

  edSearch = new QLineEdit(this);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  edSearch->setPlaceholderText(QStringLiteral("Filter projects..."));
  btnClearSearch = new QToolButton(this);
  btnClearSearch->setObjectName(QStringLiteral("btnClearSearch"));
  btnClearSearch->setToolTip(QStringLiteral("Clear search"));
  SetImage(btnClearSearch, FImages.List(TdmTreeImages::MenuImages), QStringLiteral("Clear"));
  auto *searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(0, 0, 0, 0);
  searchRow->addWidget(edSearch, 1);
  searchRow->addWidget(btnClearSearch);

  Tree = new TProjectTreeView(this);
  Tree->setObjectName(QStringLiteral("Tree"));
  // The view only ever sees the proxy; Init later gives the proxy the view model as its source.
  Tree->setModel(FFilter);
  Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  Tree->setSelectionMode(QAbstractItemView::SingleSelection);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setDragEnabled(true);
  Tree->setAcceptDrops(true);
  Tree->setDropIndicatorShown(true);
  Tree->setDragDropMode(QAbstractItemView::DragDrop);
  Tree->setDefaultDropAction(Qt::MoveAction);
  // The menu is raised by contextMenu, which picks one menu per node kind.
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  Tree->setUniformRowHeights(true);
  Tree->CanDrop = [this](const TDragSource &s, const QModelIndex &i, TDropPosition p) {
    // Without a view model every drop is refused; the view's proxy index is mapped to the source
    // first.
    return FVM ? FVM->CheckDrop(s, toSource(i), p) : TRuleAnswer::No({});
  };
  Tree->DoDrop = [this](const TDragSource &s, const QModelIndex &i, TDropPosition p) {
    if (!FCommands) return;
    // The drag is still running: the move (whose stored files may take a
    // while, under a progress window) and the refill come once it has ended.
    QTimer::singleShot(0, this, [this, s, target = QPersistentModelIndex(toSource(i)), p] {
      // The target is held as a persistent index, so a refill or removal in between invalidates it
      // and the drop is abandoned; FCommands is checked again because Clear may have run since.
      if (!FCommands || !target.isValid()) return;
      bool refill = false;
      ::RunCommand(FPrompter, [&] { refill = FCommands->Drop(s, target, p); });
      // Refills go through refillLater, so several quick drops share one refill.
      if (refill) refillLater();
    });
  };

  auto *details = new QWidget(this);
  details->setObjectName(QStringLiteral("pnlDetails"));
  auto *detailsLayout = new QVBoxLayout(details);
  detailsLayout->setContentsMargins(4, 2, 4, 2);
  auto label = [&](const char *name) {
    auto *l = new TElidingLabel(details);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailsLayout->addWidget(l);
    return l;
  };
  lblTitle = label("lblTitle");
  QFont bold = lblTitle->font();
  bold.setBold(true);
  lblTitle->setFont(bold);
  lblCreated = label("lblCreated");
  lbModified = label("lbModified");
  lblDataFolder = label("lblDataFolder");
  lblComment = label("lblComment");
  lblComment->setWordWrap(true);
  // The ignored width lets a long description wrap to the panel's width instead of widening the
  // panel.
  lblComment->setSizePolicy(QSizePolicy::Ignored, lblComment->sizePolicy().verticalPolicy());

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(tbProjects);
  layout->addLayout(searchRow);
  layout->addWidget(Tree, 1);
  layout->addWidget(details);

  buildMenus();

  connect(edSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
    // The current node is taken as a source index before filtering, since the proxy's own indexes
    // change with the filter.
    const QModelIndex current = CurrentNode();
    FUpdating = true;
    // FUpdating keeps the expansion re-applied to the newly shown rows from being written back to
    // the view model.
    FFilter->SetFilterText(text);
    applyExpansion();
    FUpdating = false;
    if (current.isValid() && toView(current).isValid()) {
      Tree->setCurrentIndex(toView(current));
    } else if (FSelectedNode.isValid()) {
      selectSource(FSelectedNode);
    }
    updateActions();
  });
  connect(btnClearSearch, &QToolButton::clicked, edSearch, &QLineEdit::clear);
  connect(Tree, &QTreeView::expanded, this, [this](const QModelIndex &i) {
    // Only user expansion is stored in the view model; changes made while FUpdating is set are the
    // code's own.
    if (!FUpdating && FVM) ::RunCommand(FPrompter, [&] { FVM->SetExpanded(toSource(i), true); });
  });
  connect(Tree, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
    if (!FUpdating && FVM) ::RunCommand(FPrompter, [&] { FVM->SetExpanded(toSource(i), false); });
  });
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) { currentChanged(current); });
  // A double-click runs Edit on the node under the pointer.
  connect(Tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) { run(TTreeCommand::Edit, toSource(i)); });
  connect(Tree, &QWidget::customContextMenuRequested, this, &TframeProjectTree::contextMenu);
  // With no view model yet every rule answers No, so the actions start disabled.
  updateActions();
}

TframeProjectTree::~TframeProjectTree() {
  // The view model goes before the proxy that shows it.
  Tree->setModel(nullptr);
  FFilter->setSourceModel(nullptr);
}

void TframeProjectTree::buildActions() {
  auto action = [this](QAction *&slot, const char *name, const QString &text, TTreeCommand command) {
    slot = new QAction(text, this);
    slot->setObjectName(QString::fromLatin1(name));
    // Each action works on whatever node is current when it fires, via Perform.
    connect(slot, &QAction::triggered, this, [this, command] { Perform(command); });
  };
  action(actNewProject, "actNewProject", QStringLiteral("New Project"), TTreeCommand::NewProject);
  action(actNewFolder, "actNewFolder", QStringLiteral("New Folder"), TTreeCommand::NewFolder);
  action(actEdit, "actEdit", QStringLiteral("Edit"), TTreeCommand::Edit);
  action(actArchive, "actArchive", QStringLiteral("Archive"), TTreeCommand::Archive);
  action(actShare, "actShare", QStringLiteral("Share..."), TTreeCommand::Share);
  action(actDelete, "actDelete", QStringLiteral("Delete"), TTreeCommand::Delete);
  action(actRefresh, "actRefresh", QStringLiteral("Refresh"), TTreeCommand::Refresh);
  action(actShowArchived, "actShowArchived", QStringLiteral("Show Archived"), TTreeCommand::ShowArchived);
  action(actMoveUp, "actMoveFolderUp", QStringLiteral("Move Folder Up"), TTreeCommand::MoveUp);
  // updateActions sets the checked state back from the view model, so the check mark follows the
  // view model rather than the click.
  actShowArchived->setCheckable(true);
}

void TframeProjectTree::buildMenus() {
  const TImageList &menu = FImages.List(TdmTreeImages::MenuImages);
  // Menu entries also go through Perform, so they act on the current node, which contextMenu sets
  // to the clicked row before the menu opens.
  auto entry = [&](QMenu *m, const QString &text, const char *image, TTreeCommand command) {
    QAction *a = m->addAction(text);
    SetImage(a, menu, QString::fromLatin1(image));
    connect(a, &QAction::triggered, this, [this, command] { Perform(command); });
    return a;
  };
  pmProject = new QMenu(this);
  pmProject->setObjectName(QStringLiteral("pmProject"));
  FmiProjectNewFolder = entry(pmProject, QStringLiteral("New Folder"), "Add Folder", TTreeCommand::NewFolder);
  pmProject->addSeparator();
  FmiProjectEdit = entry(pmProject, QStringLiteral("Edit..."), "Edit", TTreeCommand::Edit);
  FmiArchive = entry(pmProject, QStringLiteral("Archive"), "Archive", TTreeCommand::Archive);
  FmiProjectDelete = entry(pmProject, QStringLiteral("Delete"), "Delete Document", TTreeCommand::Delete);
  pmProject->addSeparator();
  // Refresh and Copy MCP Link are kept in no field, so contextMenu never disables them.
  entry(pmProject, QStringLiteral("Refresh"), "Refresh", TTreeCommand::Refresh);
  pmProject->addSeparator();
  FmiShare = entry(pmProject, QStringLiteral("Share..."), "Share", TTreeCommand::Share);
  pmProject->addSeparator();
  entry(pmProject, QStringLiteral("Copy MCP Link"), "Copy", TTreeCommand::CopyMcpLink);
  FmiAddFavorite = entry(pmProject, QStringLiteral("Add to Favorites"), "Favorite", TTreeCommand::ToggleFavorite);
  FmiProjectAudit = entry(pmProject, QStringLiteral("Data Quality Check..."), "Data Completeness", TTreeCommand::DataQuality);

  pmFolder = new QMenu(this);
  pmFolder->setObjectName(QStringLiteral("pmFolder"));
  FmiFolderNewFolder = entry(pmFolder, QStringLiteral("New Folder"), "Add Folder", TTreeCommand::NewFolder);
  pmFolder->addSeparator();
  FmiFolderEdit = entry(pmFolder, QStringLiteral("Edit..."), "Edit", TTreeCommand::Edit);
  FmiFolderMoveUp = entry(pmFolder, QStringLiteral("Move Up"), "Arrow Up", TTreeCommand::MoveUp);
  FmiFolderDelete = entry(pmFolder, QStringLiteral("Delete"), "Delete Document", TTreeCommand::Delete);
  pmFolder->addSeparator();
  entry(pmFolder, QStringLiteral("Refresh"), "Refresh", TTreeCommand::Refresh);
  pmFolder->addSeparator();
  entry(pmFolder, QStringLiteral("Copy MCP Link"), "Copy", TTreeCommand::CopyMcpLink);
  pmFolder->addSeparator();
  FmiFolderAddFavorite = entry(pmFolder, QStringLiteral("Add to Favorites"), "Favorite", TTreeCommand::ToggleFavorite);
  pmFolder->addSeparator();
  FmiFolderAudit = entry(pmFolder, QStringLiteral("Data Quality Check..."), "Data Completeness", TTreeCommand::DataQuality);

  FpmFavorite = new QMenu(this);
  FpmFavorite->setObjectName(QStringLiteral("pmFavorite"));
  FmiRemoveFavorite = entry(FpmFavorite, QStringLiteral("Remove from Favorites"), "Favorite", TTreeCommand::RemoveFavorite);
}

void TframeProjectTree::SetDataQualityHandler(std::function<void(qint32, qint32)> Handler) {
  FOnDataQuality = std::move(Handler);
  // Can be set before or after Init: the handler is kept here, passed to live commands now and
  // copied into the commands Init creates later.
  if (FCommands) FCommands->OnDataQuality = FOnDataQuality;
}

void TframeProjectTree::Init(TSession &Session, TSettings *Settings) {
  // Init on a live frame first drops the previous session's view model, commands and selection.
  Clear();
  FSettings = Settings;
  FVM = MakeProjectTreeVM(Session, &FImages, FProgress.get());
  // Without a view model the panel stays empty and its actions disabled.
  if (!FVM) return;
  FCommands =
      std::make_unique<TProjectTreeCommands>(*FVM, FPrompter, FDialogs ? *FDialogs : static_cast<IProjectTreeDialogs &>(*this));
  FCommands->OnDataQuality = FOnDataQuality;
  FCommands->OnCopyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
  connect(FVM.get(), &TProjectTreeVM::LocationPublished, this, &TframeProjectTree::LocationSelected);
  // The proxy gets its source only once the view model and commands are complete.
  FFilter->setSourceModel(FVM.get());
  for (int i = 0; i < TProjectTreeVM::ColumnCount; ++i) {
    const int stored =
        FSettings ? FSettings->LoadUIValue(QStringLiteral("ProjectTree"), QStringLiteral("ColWidth%1").arg(i), 0) : 0;
    // A stored width of 0 or below, or none at all, falls back to the default: with nothing saved
    // for column 1 it becomes 150.
    Tree->setColumnWidth(i, stored > 0 ? stored : kColumnWidths[i]);
  }
  Tree->header()->setSectionsMovable(false);
  // A read-only user edits nothing, moves nothing and gets no popup menus.
  Tree->setDragEnabled(!FVM->IsReadOnly());
  Tree->setAcceptDrops(!FVM->IsReadOnly());
  ::RunCommand(FPrompter, [&] { FillTree(); });
  // Selects the node the fill reported, or announces an empty location when the last place is
  // gone.
  RestoreLastSelection();
}

void TframeProjectTree::Clear() {
  // Widths are saved before the view model goes, since SaveColumnWidths does nothing without it.
  SaveColumnWidths();
  // FUpdating hides the current-index change caused by the reset, so it is not sent to the view
  // model as a click.
  FUpdating = true;
  // The proxy is detached before the view model it shows is destroyed, and the commands, built on
  // the view model, go before it.
  FFilter->setSourceModel(nullptr);
  FCommands.reset();
  FVM.reset();
  FSelectedNode = QPersistentModelIndex();
  FUpdating = false;
  // Blank details and disabled actions, as with no session.
  showDetails({});
  updateActions();
}

void TframeProjectTree::SaveColumnWidths() {
  if (!FSettings || !FVM) return;
  // Keys ColWidth0, ColWidth1 and so on under ProjectTree, the same keys Init reads.
  for (int i = 0; i < TProjectTreeVM::ColumnCount; ++i)
    FSettings->SaveUIValue(QStringLiteral("ProjectTree"), QStringLiteral("ColWidth%1").arg(i), Tree->columnWidth(i));
}

QModelIndex TframeProjectTree::toSource(const QModelIndex &ProxyIndex) const {
  // Any column of a row maps to the same first-column source index, so each node has one index
  // whichever cell was used.
  return ProxyIndex.isValid() ? FFilter->mapToSource(ProxyIndex.siblingAtColumn(0)) : QModelIndex();
}

QModelIndex TframeProjectTree::toView(const QModelIndex &SourceIndex) const {
  // Returns an invalid index when the node is filtered out, which callers use to tell hidden nodes
  // apart.
  return SourceIndex.isValid() ? FFilter->mapFromSource(SourceIndex) : QModelIndex();
}

QModelIndex TframeProjectTree::CurrentNode() const { return toSource(Tree->currentIndex()); }

void TframeProjectTree::FillTree() {
  if (!FVM) return;
  FUpdating = true;
  // Resets FUpdating on every way out, including an exception thrown by the view model's fill.
  struct Done {
    bool &flag;
    ~Done() { flag = false; }
  } done{FUpdating};
  FVM->FillTree();
  applyExpansion();
  // Remembered for RestoreLastSelection, which callers run after the fill.
  FSelectedNode = FVM->SelectionAfterFill();
  updateActions();
}

void TframeProjectTree::applyExpansion() {
  // Walks every proxy row depth first with an explicit stack, starting at the invisible root;
  // children of collapsed nodes are set too, so they open in their stored state later.
  std::vector<QModelIndex> pending{QModelIndex()};
  while (!pending.empty()) {
    const QModelIndex parent = pending.back();
    pending.pop_back();
    for (int r = 0, n = FFilter->rowCount(parent); r < n; ++r) {
      const QModelIndex i = FFilter->index(r, 0, parent);
      // The view model's ExpandedRole decides; callers hold FUpdating so the resulting expanded
      // and collapsed signals are not stored back.
      Tree->setExpanded(i, i.data(TProjectTreeVM::ExpandedRole).toBool());
      pending.push_back(i);
    }
  }
}

bool TframeProjectTree::selectSource(const QModelIndex &SourceIndex) {
  QModelIndex view = toView(SourceIndex);
  // Example: with a filter typed and the target not matching it, the filter is cleared and the
  // mapping retried.
  if (!view.isValid() && SourceIndex.isValid() && !edSearch->text().isEmpty()) {
    // Hidden by the filter: the filter goes.
    edSearch->clear();
    view = toView(SourceIndex);
  }
  // Fails when the index is invalid or still not shown after clearing the filter.
  if (!view.isValid()) return false;
  {
    // Revealing the node is not the user expanding anything.
    FUpdating = true;
    // Every ancestor is expanded so the node is visible before it is made current and scrolled to.
    for (QModelIndex p = view.parent(); p.isValid(); p = p.parent()) Tree->expand(p);
    Tree->setCurrentIndex(view);
    Tree->scrollTo(view);
    FUpdating = false;
  }
  // Acts as a click, also when the node was current already.
  if (FVM) ::RunCommand(FPrompter, [&] { FVM->Click(SourceIndex); });
  showDetails(SourceIndex);
  updateActions();
  return true;
}

void TframeProjectTree::RestoreLastSelection() {
  if (!FSelectedNode.isValid()) {
    // The place chosen last was deleted: nothing is shown, so nothing can be added to it.
    if (FVM && !FVM->LastPlaceExists()) emit LocationSelected(TLocation());
    return;
  }
  // FSelectedNode is cleared before selecting, so when selectSource clears the filter box the
  // filter handler does not select the node a second time.
  const QModelIndex node = FSelectedNode;
  FSelectedNode = QPersistentModelIndex();
  selectSource(node);
}

// False with no view model or when the node cannot be found or shown.
bool TframeProjectTree::SelectProject(qint32 ProjectId) { return FVM && selectSource(FVM->IndexOfProject(ProjectId)); }
bool TframeProjectTree::SelectFolder(qint32 FolderId) { return FVM && selectSource(FVM->IndexOfFolder(FolderId)); }

// A full refill followed by reselecting the node the fill reports.
void TframeProjectTree::RefreshFavorites() {
  ::RunCommand(FPrompter, [&] { FillTree(); });
  RestoreLastSelection();
}

void TframeProjectTree::ScaleForDPI() {
  const QScreen *screen = this->screen();
  // Falls back to 96 when the frame is on no screen.
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  const int size = FImages.List(TdmTreeImages::ProjectToolBar).Size;
  // Icon sizes change only when the image list reports a positive size.
  if (size > 0) tbProjects->setIconSize(QSize(size, size));
  // The indentation is 36 pixels at 192 dpi, scaled linearly and never under 12: at 96 dpi it is
  // 18, at 48 dpi it would be 9 and becomes 12.
  Tree->setIndentation(qMax(12, int(36 * dpi / 192)));
  const int treeIcon = FImages.List(TdmTreeImages::ProjectTree).Size;
  if (treeIcon > 0) Tree->setIconSize(QSize(treeIcon, treeIcon));
}

void TframeProjectTree::currentChanged(const QModelIndex &ProxyIndex) {
  // Actions follow every current change, the code's own included; only user changes reach the view
  // model as clicks.
  updateActions();
  if (FUpdating || !FVM) return;
  const QModelIndex node = toSource(ProxyIndex);
  ::RunCommand(FPrompter, [&] { FVM->Click(node); });
  showDetails(node);
}

void TframeProjectTree::showDetails(const QModelIndex &SourceIndex) {
  // With no view model the labels are blanked from a default TNodeDetails.
  const TNodeDetails d = FVM ? FVM->Details(SourceIndex) : TNodeDetails();
  lblTitle->setText(d.Title);
  lblComment->setText(d.Description);
  lblDataFolder->setText(d.DataFolder);
  lblCreated->setText(d.Created);
  lbModified->setText(d.Modified);
}

void TframeProjectTree::updateActions() {
  const QModelIndex node = CurrentNode();
  auto follow = [&](QAction *a, TTreeCommand c) {
    // Each action is enabled from the view model's rule for that command on the current node, and
    // its status tip gives the rule's reason.
    const TRuleAnswer answer = FVM ? FVM->Check(c, node) : TRuleAnswer::No({});
    a->setEnabled(answer.Allowed);
    a->setStatusTip(answer.Reason);
  };
  follow(actNewProject, TTreeCommand::NewProject);
  follow(actNewFolder, TTreeCommand::NewFolder);
  follow(actEdit, TTreeCommand::Edit);
  follow(actArchive, TTreeCommand::Archive);
  follow(actShare, TTreeCommand::Share);
  follow(actDelete, TTreeCommand::Delete);
  follow(actMoveUp, TTreeCommand::MoveUp);
  // Refresh and Show Archived need only a view model, not a node.
  actRefresh->setEnabled(FVM != nullptr);
  actShowArchived->setEnabled(FVM != nullptr);
  actShowArchived->setChecked(FVM && FVM->ShowArchived());
  // The archive caption depends on the node, so it is set again whenever the actions are updated.
  if (FVM) actArchive->setText(FVM->ArchiveCaption(node));
}

// Toolbar buttons, actions and menu entries all act on the current node.
void TframeProjectTree::Perform(TTreeCommand Command) { run(Command, CurrentNode()); }

void TframeProjectTree::run(TTreeCommand Command, const QModelIndex &SourceIndex) {
  if (!FCommands) return;
  bool refill = false;
  ::RunCommand(FPrompter, [&] { refill = FCommands->Run(Command, SourceIndex); });
  if (!refill) return;
  ::RunCommand(FPrompter, [&] { FillTree(); });
  RestoreLastSelection();
}

void TframeProjectTree::refillLater() {
  // Requests made before the timer fires share one refill: two drops in a row post one timer,
  // since the flag stays set until it runs.
  if (FRefillPosted) return;
  FRefillPosted = true;
  // Runs on a later pass of the event loop, after the caller has returned.
  QTimer::singleShot(0, this, [this] {
    FRefillPosted = false;
    ::RunCommand(FPrompter, [&] { FillTree(); });
    RestoreLastSelection();
  });
}

void TframeProjectTree::contextMenu(const QPoint &Pos) {
  // Read-only users get no menu at all.
  if (!FVM || FVM->IsReadOnly()) return;
  const QModelIndex view = Tree->indexAt(Pos);
  if (!view.isValid()) return;
  // The clicked row becomes current first, so the entries, which act through Perform, work on it.
  Tree->setCurrentIndex(view.siblingAtColumn(0));
  const QModelIndex node = toSource(view);
  auto allowed = [&](TTreeCommand c) { return FVM->Check(c, node).Allowed; };
  QMenu *menu = nullptr;
  switch (FVM->KindOf(node)) {
    case TTreeNodeKind::Project: {
      menu = pmProject;
      FmiProjectNewFolder->setEnabled(allowed(TTreeCommand::NewFolder));
      FmiProjectEdit->setEnabled(allowed(TTreeCommand::Edit));
      FmiArchive->setText(FVM->ArchiveCaption(node));
      FmiArchive->setEnabled(allowed(TTreeCommand::Archive));
      FmiProjectDelete->setEnabled(allowed(TTreeCommand::Delete));
      // In supervisor mode Share is shown, disabled, even when not allowed; otherwise it appears
      // only when allowed.
      FmiShare->setVisible(allowed(TTreeCommand::Share) || FVM->IsSupervisorMode());
      FmiShare->setEnabled(allowed(TTreeCommand::Share));
      FmiAddFavorite->setText(FVM->IsFavoriteNode(node) ? QStringLiteral("Remove from Favorites")
                                                        : QStringLiteral("Add to Favorites"));
      // The data quality entries are shown only when a handler has been set.
      FmiProjectAudit->setVisible(bool(FOnDataQuality));
      break;
    }
    case TTreeNodeKind::Folder:
      menu = pmFolder;
      FmiFolderNewFolder->setEnabled(allowed(TTreeCommand::NewFolder));
      FmiFolderEdit->setEnabled(allowed(TTreeCommand::Edit));
      FmiFolderMoveUp->setEnabled(allowed(TTreeCommand::MoveUp));
      FmiFolderDelete->setEnabled(allowed(TTreeCommand::Delete));
      FmiFolderAddFavorite->setText(FVM->IsFavoriteNode(node) ? QStringLiteral("Remove from Favorites")
                                                              : QStringLiteral("Add to Favorites"));
      FmiFolderAudit->setVisible(bool(FOnDataQuality));
      break;
    case TTreeNodeKind::Favorite:
      // Favorite rows offer only removal; other node kinds get no menu.
      menu = FpmFavorite;
      break;
    default:
      return;
  }
  menu->popup(Tree->viewport()->mapToGlobal(Pos));
}

bool TframeProjectTree::ProjectDialog(TDlgMode Mode, const QString &Noun, TProjectDialogValues &Values, bool WithArchived) {
  // The flag is edited on a copy and written back only when the dialog was saved with the box
  // shown; a null pointer tells the dialog to leave the box out.
  bool archived = Values.Archived;
  const bool ok = ShowProjectDialog(window(), FPrompter, Mode, Noun, Values.Title, Values.Description, WithArchived ? &archived : nullptr);
  if (ok && WithArchived) Values.Archived = archived;
  return ok;
}

bool TframeProjectTree::ShareDialog(TProjectPermissionsLogic &Logic) {
  return ShowShareProjectDialog(window(), Logic, FPrompter);
}
