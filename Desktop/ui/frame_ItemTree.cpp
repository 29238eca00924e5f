/*
 * Shows a filterable tree of items, their entries and files from a model and view-model built by
 * MakeItemTree, above a details panel with a coloured type bar, and paints badges on item rows
 * through TItemTreeDelegate. Init builds the parts from a session, restores column widths and
 * re-applies a location set before it; SetLocation hands that location to the view-model and
 * rebuilds. RebuildTree and the selection setters raise FRebuilding while they change the view, so
 * the expand, collapse and current-change handlers keep out. routeClick is the one dispatcher for
 * clicks, keyboard moves and restored selections: by node kind it fills the details and emits
 * signals for content, thumbnails and previews, some of them posted to run after the click.
 */
#include "frame_ItemTree.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "dm_TreeImages.h"
#include "unit_ItemTreeVM.h"
#include "unit_Settings.h"

namespace {

// The type bar and name colour when nothing is selected.
const QColor NoSelectionColour(0x80, 0x80, 0x80);

// One rounded badge: text at Pad from the top left, optional fill and pen.
void DrawBadge(QPainter &P, const QRect &R, int Pad, const QString &Text, const QColor &Fill, const QPen &Outline,
               const QColor &TextColour) {
  P.save();
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Outline);
  // An invalid fill draws only the outline, as the SIGNED badge does.
  P.setBrush(Fill.isValid() ? QBrush(Fill) : Qt::NoBrush);
  // Corners are rounded by twice the pad.
  P.drawRoundedRect(R, 2 * Pad, 2 * Pad);
  P.setPen(TextColour);
  P.drawText(R.adjusted(Pad, Pad, -Pad, -Pad), Qt::AlignLeft | Qt::AlignTop, Text);
  P.restore();
}

}  // namespace

void TItemTreeDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const {
  QStyledItemDelegate::paint(Painter, Option, Index);
  // Only item rows get badges; other rows keep the standard painting.
  if (Index.data(TItemTreeModel::KindRole).toInt() != int(TItemNodeKind::Item)) return;
  const int dpi = Painter->device() ? Painter->device()->logicalDpiX() : 96;
  // Paddings follow the painted device's DPI: 3 and 4 px at 96 dpi, 6 and 8 px at 192.
  const int pad = 3 * dpi / 96, gap = 4 * dpi / 96;
  const QRect cell = Option.rect;
  QFont small = Option.font;
  // Badges use a font two points smaller, never below one point.
  small.setPointSizeF(qMax(1.0, small.pointSizeF() - 2));
  const QFontMetrics sm(small);
  Painter->save();
  Painter->setFont(small);
  auto badgeRect = [&](int Left, int TextWidth, int TextHeight) {
    const int h = TextHeight + 2 * pad;
    // The badge is centred vertically in the cell: a cell at top 100, 24 high, with 12 px text and
    // pad 3 gives a badge 18 high at top 103.
    return QRect(Left, cell.top() + (cell.height() - h) / 2, TextWidth + 2 * pad, h);
  };
  if (Index.column() == TItemTreeModel::ColTitle) {
    const int comments = Index.data(TItemTreeModel::CommentCountRole).toInt();
    if (comments > 0) {
      const QString t = QString::number(comments);
      const int tw = sm.horizontalAdvance(t);
      const QColor c(0x33, 0x66, 0x99);
      // The badge, tw + 2 * pad wide, starts tw + 3 * pad left of the cell's right edge, so it
      // ends a pad inside the cell.
      DrawBadge(*Painter, badgeRect(cell.right() - tw - 3 * pad, tw, sm.boundingRect(QStringLiteral("0")).height()), pad, t, c,
                QPen(c), Qt::white);
    }
  } else if (Index.column() == TItemTreeModel::ColDescription) {
    const int margin = 4;
    int x = cell.left() + margin;
    // One height for every tag, measured on a sample with an ascender and a descender, so a row of
    // tags lines up.
    const int tagHeight = sm.boundingRect(QStringLiteral("Tg")).height();
    for (const QVariant &v : Index.data(TItemTreeModel::TagsRole).toList()) {
      const QVariantMap tag = v.toMap();
      const QString name = tag.value(QStringLiteral("name")).toString();
      const QRect r = badgeRect(x, sm.horizontalAdvance(name), tagHeight);
      // Tags stop at the first one that would pass the cell's right edge less the pad; none after
      // it are drawn, even shorter ones.
      if (r.right() > cell.right() - pad) break;
      const QColor c = tag.value(QStringLiteral("color")).value<QColor>();
      DrawBadge(*Painter, r, pad, name, c, QPen(c), Qt::white);
      x = r.right() + 1 + gap;
    }
    // The values or the description, in the tree's own font.
    const QString text = Index.data(TItemTreeModel::MarkerTextRole).toString();
    Painter->setFont(Option.font);
    Painter->setPen(Option.state & QStyle::State_Selected ? Option.palette.color(QPalette::HighlightedText)
                                                          : Option.palette.color(QPalette::Text));
    // The text's full width is measured, so the badges that follow start after all of it even when
    // it runs past the cell.
    const int tw = QFontMetrics(Option.font).horizontalAdvance(text);
    Painter->drawText(QRect(x, cell.top(), qMax(0, cell.right() - x), cell.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += tw + margin;
    Painter->setFont(small);
    if (Index.data(TItemTreeModel::SignedRole).toBool()) {
      QFont bold = small;
      bold.setBold(true);
      Painter->setFont(bold);
      const QFontMetrics bm(bold);
      const QString t = QStringLiteral("SIGNED");
      const QRect r = badgeRect(x, bm.horizontalAdvance(t), bm.height());
      const QColor red(0xB0, 0x00, 0x00);
      // Outline only, 1 px at 96 dpi and 4 px at 192.
      DrawBadge(*Painter, r, pad, t, QColor(), QPen(red, qMax(1, 2 * dpi / 96)), red);
      x = r.right() + 1 + gap;
      Painter->setFont(small);
    }
    const int links = Index.data(TItemTreeModel::LinkCountRole).toInt();
    if (links > 0) {
      const QString t = QString::number(links) + QStringLiteral("→");
      const QRect r = badgeRect(x, sm.horizontalAdvance(t), sm.height());
      const QColor c(0x44, 0x77, 0x88);
      // The link badge is drawn only when it fits inside the cell.
      if (r.right() <= cell.right() - pad) DrawBadge(*Painter, r, pad, t, c, QPen(c), Qt::white);
    }
  }
  Painter->restore();
}

// Builds the frame top down: the path title, the search row with its buttons, the tree taking the
// spare height, and the details panel.
TframeItemTree::TframeItemTree(TdmTreeImages &Images, QWidget *Parent) : QWidget(Parent), FImages(Images) {
  setObjectName(QStringLiteral("frameItemTree"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto *pnlTitle = new QWidget(this);
  pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
  auto *titleLayout = new QHBoxLayout(pnlTitle);
  lblPath = new QLabel(pnlTitle);
  lblPath->setObjectName(QStringLiteral("lblPath"));
  QFont bold = lblPath->font();
  bold.setBold(true);
  lblPath->setFont(bold);
  titleLayout->addWidget(lblPath);
  layout->addWidget(pnlTitle);

  auto *pnlSearch = new QWidget(this);
  pnlSearch->setObjectName(QStringLiteral("pnlSearch"));
  auto *searchLayout = new QHBoxLayout(pnlSearch);
  searchLayout->setContentsMargins(2, 2, 2, 2);
  edSearch = new QLineEdit(pnlSearch);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  btnClearSearch = new QToolButton(pnlSearch);
  btnClearSearch->setObjectName(QStringLiteral("btnClearSearch"));
  btnClearSearch->setText(QStringLiteral("×"));
  btnClearSearch->setToolTip(QStringLiteral("Clear search"));
  btnRefresh = new QToolButton(pnlSearch);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  btnRefresh->setText(QStringLiteral("Refresh"));
  btnRefresh->setToolTip(QStringLiteral("Refresh"));
  btnExpandCollapse = new QToolButton(pnlSearch);
  btnExpandCollapse->setObjectName(QStringLiteral("btnExpandCollapse"));
  btnExpandCollapse->setText(QStringLiteral("Expand All"));
  btnExpandCollapse->setToolTip(QStringLiteral("Expand All"));
  searchLayout->addWidget(edSearch, 1);
  searchLayout->addWidget(btnClearSearch);
  searchLayout->addWidget(btnRefresh);
  searchLayout->addWidget(btnExpandCollapse);
  layout->addWidget(pnlSearch);

  Tree = new QTreeView(this);
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The delegate is parented to the tree, which thus owns it.
  Tree->setItemDelegate(new TItemTreeDelegate(Tree));
  Tree->header()->setSectionsMovable(true);
  layout->addWidget(Tree, 1);

  auto *pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(102);
  auto *bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  shpTypeBar = new QFrame(pnlBottom);
  shpTypeBar->setObjectName(QStringLiteral("shpTypeBar"));
  shpTypeBar->setFixedWidth(5);
  // The bar paints its palette's Window colour, which setTypeColour changes.
  shpTypeBar->setAutoFillBackground(true);
  auto *texts = new QVBoxLayout;
  lblName = new QLabel(pnlBottom);
  lblName->setObjectName(QStringLiteral("lblName"));
  lblName->setFont(bold);
  lblDetails = new QLabel(pnlBottom);
  lblDetails->setObjectName(QStringLiteral("lblDetails"));
  lblDetails->setWordWrap(true);
  lblDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  texts->addWidget(lblName);
  texts->addWidget(lblDetails, 1);
  bottom->addWidget(shpTypeBar);
  bottom->addLayout(texts, 1);
  layout->addWidget(pnlBottom);
  setTypeColour(NoSelectionColour);

  tmrStartup = new QTimer(this);
  tmrStartup->setObjectName(QStringLiteral("tmrStartup"));
  tmrStartup->setSingleShot(true);
  tmrStartup->setInterval(1000);
  // A file selected at start-up is opened once the window stands.
  connect(tmrStartup, &QTimer::timeout, this, [this] {
    const QModelIndex cur = Tree->currentIndex();
    // Only a file node that is current one second after Init is opened; any other node is left
    // alone.
    if (FParts.Model && FParts.Model->KindOf(cur) == TItemNodeKind::File) routeClick(cur);
  });

  connect(edSearch, &QLineEdit::textChanged, this, [this](const QString &Text) {
    FFilterText = Text;
    // The filter text is always kept; without a project or a model it takes effect at the next
    // rebuild.
    if (FLocation.ProjectID > 0 && FParts.Model) {
      RebuildTree();
      RestoreLastSelection();
    }
  });
  // Clearing the edit fires textChanged, which rebuilds the tree unfiltered.
  connect(btnClearSearch, &QToolButton::clicked, edSearch, &QLineEdit::clear);
  connect(btnRefresh, &QToolButton::clicked, this, [this] {
    if (!FParts.Model) return;
    RebuildTree();
    RestoreLastSelection();
  });
  connect(btnExpandCollapse, &QToolButton::clicked, this, &TframeItemTree::toggleExpandAll);
  connect(Tree, &QTreeView::clicked, this, &TframeItemTree::routeClick);
  connect(Tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &I) {
    // A double click on any column counts for its row; only file rows are posted on, with the file
    // id from column 0.
    if (FParts.Model && FParts.Model->KindOf(I.siblingAtColumn(0)) == TItemNodeKind::File)
      post(&TframeItemTree::ImageDoubleClicked, I.siblingAtColumn(0).data(TItemTreeModel::FileIdRole).toInt());
  });
  connect(Tree, &QTreeView::expanded, this, [this](const QModelIndex &I) {
    // While a rebuild restores expansion, the stored state is not written back.
    if (FParts.Model && !FRebuilding) FParts.Model->SetExpanded(I, true);
  });
  connect(Tree, &QTreeView::collapsed, this, [this](const QModelIndex &I) {
    if (FParts.Model && !FRebuilding) FParts.Model->SetExpanded(I, false);
  });
}

TframeItemTree::~TframeItemTree() { Clear(); }

void TframeItemTree::Init(TSession &Session, TSettings *Settings) {
  // The project tree binds first and may have published its place already.
  const TLocation pending = FLocation;
  Clear();
  FSettings = Settings;
  edSearch->setPlaceholderText(QStringLiteral("Filter items..."));
  FParts = MakeItemTree(Session, &FImages);
  // Without a model the tree stays empty and the start-up timer is not started.
  if (!FParts.Model) return;
  Tree->setModel(FParts.Model.get());
  // Keyboard moves route like clicks.
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &Current) {
    // Changes made while the pointer is over the tree are left to the clicked handler, so a click
    // is not routed twice.
    if (!FRebuilding && Current.isValid() && !Tree->underMouse()) routeClick(Current);
  });
  Tree->setColumnWidth(0, 338);
  Tree->setColumnWidth(1, 200);
  Tree->setColumnWidth(2, 80);
  for (int i = 0; i < TItemTreeModel::ColumnCount && FSettings; ++i) {
    const int w = FSettings->LoadUIValue(QStringLiteral("ItemTree"), QStringLiteral("ColWidth%1").arg(i), 0);
    // A stored width of 0 means none was saved, and the default stays.
    if (w > 0) Tree->setColumnWidth(i, w);
  }
  if (pending.ProjectID > 0) SetLocation(pending);
  tmrStartup->start();
}

void TframeItemTree::SaveColumnWidths() {
  // Without a model nothing is saved, so clearing a frame that was never set up writes no widths.
  if (!FSettings || !FParts.Model) return;
  for (int i = 0; i < TItemTreeModel::ColumnCount; ++i)
    FSettings->SaveUIValue(QStringLiteral("ItemTree"), QStringLiteral("ColWidth%1").arg(i), Tree->columnWidth(i));
}

void TframeItemTree::Clear() {
  SaveColumnWidths();
  tmrStartup->stop();
  // The view lets go of the model before the model is destroyed.
  Tree->setModel(nullptr);
  FParts.Model.reset();
  FParts.VM.reset();
  FLocation = TLocation();
  FCurrentFile = -1;
  lblPath->clear();
  lblName->clear();
  lblDetails->clear();
  setTypeColour(NoSelectionColour);
  emit ThumbnailsCleared();
  emit FileButtonsVisible(false);
}

void TframeItemTree::SetLocation(const TLocation &Location) {
  FLocation = Location;
  // Before Init there is no view-model; the location is only stored and Init applies it.
  if (!FParts.VM) return;
  FParts.VM->SetLocation(Location.ProjectID, Location.FolderID, Location.Access);
  emit ContentCleared();
  emit ThumbnailsCleared();
  RebuildTree();
  RestoreLastSelection();
}

void TframeItemTree::RebuildTree() {
  if (!FParts.Model) return;
  lblPath->clear();
  lblName->clear();
  lblDetails->clear();
  FRebuilding = true;
  // The filter goes to the view-model before the model rebuilds from it.
  FParts.VM->SetFilterText(FFilterText);
  if (FLocation.ProjectID > 0)
    FParts.Model->RebuildTree();
  else
    FParts.Model->Clear();
  // Expansion is re-applied from the model's stored state while FRebuilding keeps the handlers
  // from saving it back.
  applyExpansion({});
  FRebuilding = false;
  lblPath->setText(FLocation.Path);
}

void TframeItemTree::applyExpansion(const QModelIndex &Parent) {
  // Recurses only into item nodes; each takes its expanded state from ExpandedRole.
  for (int r = 0; r < FParts.Model->rowCount(Parent); ++r) {
    const QModelIndex i = FParts.Model->index(r, 0, Parent);
    if (FParts.Model->KindOf(i) != TItemNodeKind::Item) continue;
    Tree->setExpanded(i, i.data(TItemTreeModel::ExpandedRole).toBool());
    applyExpansion(i);
  }
}

void TframeItemTree::toggleExpandAll() {
  if (!FParts.Model) return;
  bool anyExpanded = false;
  std::function<void(const QModelIndex &)> scan = [&](const QModelIndex &P) {
    // The scan stops as soon as any expanded node with children is found; otherwise it walks every
    // node.
    for (int r = 0; r < FParts.Model->rowCount(P) && !anyExpanded; ++r) {
      const QModelIndex i = FParts.Model->index(r, 0, P);
      if (FParts.Model->rowCount(i) > 0 && Tree->isExpanded(i)) anyExpanded = true;
      scan(i);
    }
  };
  scan({});
  // Updates are off during the bulk change so the tree repaints once.
  Tree->setUpdatesEnabled(false);
  if (anyExpanded)
    Tree->collapseAll();
  else
    Tree->expandAll();
  Tree->setUpdatesEnabled(true);
  // After collapsing, the button offers Expand All and the reverse; its icon is looked up by that
  // text in the toolbar list.
  const QString hint = anyExpanded ? QStringLiteral("Expand All") : QStringLiteral("Collapse All");
  const auto &list = FImages.List(TdmTreeImages::ItemsToolbar);
  btnExpandCollapse->setIcon(list.Icon(list.IndexOf(hint)));
  btnExpandCollapse->setToolTip(hint);
}

void TframeItemTree::RestoreLastSelection() {
  if (!FParts.Model) return;
  const QModelIndex sel = FParts.Model->SelectionAfterRebuild();
  if (!sel.isValid()) return;
  // Setting the current index under FRebuilding keeps the current-change handler from routing;
  // routeClick then runs once explicitly.
  FRebuilding = true;
  Tree->setCurrentIndex(sel);
  FRebuilding = false;
  Tree->setFocus();
  routeClick(sel);
}

bool TframeItemTree::SelectItem(qint32 ItemId) {
  if (!FParts.Model) return false;
  const QModelIndex i = FParts.Model->IndexOfItem(ItemId);
  if (!i.isValid()) return false;
  FRebuilding = true;
  Tree->setCurrentIndex(i);
  FRebuilding = false;
  Tree->scrollTo(i, QAbstractItemView::PositionAtCenter);
  routeClick(i);
  return true;
}

bool TframeItemTree::SelectFile(qint32 FileId) {
  if (!FParts.Model) return false;
  const QModelIndex i = FParts.Model->IndexOfFile(FileId);
  if (!i.isValid()) return false;
  // Unlike SelectItem, the file is only made current: nothing is routed and FileSelected is not
  // sent.
  FRebuilding = true;
  Tree->setCurrentIndex(i);
  FRebuilding = false;
  Tree->scrollTo(i);
  FCurrentFile = FileId;
  emit FileButtonsVisible(FCurrentFile > 0);
  return true;
}

void TframeItemTree::ScaleForDPI() {
  const QScreen *screen = this->screen();
  const int dpi = screen ? int(screen->logicalDotsPerInch()) : 96;
  // At 192 dpi the designed sizes stand; otherwise the indentation scales from 36, e.g. 18 at 96
  // dpi.
  if (dpi == 192) return;
  Tree->setIndentation(36 * dpi / 192);
  const int icon = FImages.List(TdmTreeImages::Items).Size;
  // The icon size follows the item image list when that list has a size.
  if (icon > 0) Tree->setIconSize(QSize(icon, icon));
}

void TframeItemTree::setTypeColour(const QColor &Colour) {
  QPalette p = shpTypeBar->palette();
  p.setColor(QPalette::Window, Colour);
  shpTypeBar->setPalette(p);
  QPalette n = lblName->palette();
  n.setColor(QPalette::WindowText, Colour);
  lblName->setPalette(n);
}

void TframeItemTree::post(void (TframeItemTree::*Signal)(qint32), qint32 Id) {
  // The main window handles these after the click, as a posted message.
  QMetaObject::invokeMethod(
      this, [this, Signal, Id] { emit(this->*Signal)(Id); }, Qt::QueuedConnection);
}

void TframeItemTree::showDetails(const QModelIndex &Index) {
  const TItemNodeDetails d = FParts.Model->Details(Index);
  setTypeColour(d.Color);
  lblName->setText(d.Name);
  // KeepDetails leaves the previous details text in place.
  if (!d.KeepDetails) lblDetails->setText(d.Details);
}

void TframeItemTree::routeClick(const QModelIndex &AnyColumn) {
  if (!FParts.Model) return;
  // Roles are read from column 0, so a click on any column routes the same way.
  const QModelIndex Index = AnyColumn.siblingAtColumn(0);
  const TItemNodeKind kind = FParts.Model->KindOf(Index);
  const qint32 itemId = Index.data(TItemTreeModel::ItemIdRole).toInt();
  switch (kind) {
    // An item clears the content and any current file, and asks for thumbnails of the whole item.
    case TItemNodeKind::Item:
      emit ContentCleared();
      FCurrentFile = -1;
      showDetails(Index);
      emit ThumbnailsCleared();
      emit ItemPreviewsWanted(itemId);
      post(&TframeItemTree::FileSelected, 0);
      FParts.VM->SelectItem(itemId, 0);
      break;
    case TItemNodeKind::Entry: {
      showDetails(Index);
      const auto entry = FParts.Model->EntryOf(Index);
      // Note entries are shown with their title and form data; any other entry as its protocol
      // display.
      if (entry->ProtocolType == ptNote)
        emit NoteShown(entry->Title, entry->FormData);
      else
        emit ProtocolShown(FParts.Model->ProtocolDisplay(Index));
      post(&TframeItemTree::FileSelected, 0);
      emit ThumbnailsCleared();
      emit ItemPreviewsWanted(itemId);
      FParts.VM->SelectItem(itemId, entry->Id);
      break;
    }
    // A file keeps the thumbnail strip and asks for file previews; FileSelected and ImageClicked
    // are posted in that order and arrive in it.
    case TItemNodeKind::File: {
      FCurrentFile = Index.data(TItemTreeModel::FileIdRole).toInt();
      showDetails(Index);
      post(&TframeItemTree::FileSelected, FCurrentFile);
      emit FilePreviewsWanted(itemId);
      FParts.VM->SelectItem(itemId, FCurrentFile);
      post(&TframeItemTree::ImageClicked, FCurrentFile);
      break;
    }
    // Nothing selectable: the panels and thumbnails are cleared and the view-model is not told.
    case TItemNodeKind::None:
      emit ContentCleared();
      FCurrentFile = -1;
      lblPath->clear();
      lblName->clear();
      lblDetails->clear();
      emit ThumbnailsCleared();
      post(&TframeItemTree::FileSelected, 0);
      break;
  }
  // The file buttons show only while a file with a positive id is current.
  emit FileButtonsVisible(FCurrentFile > 0);
}
