/*
 * Builds the item tree pane: a path title, a search bar, a toolbar, a QTreeView painted by
 * TItemTreeDelegate, and a details strip. Init binds it to a session through MakeItemTree, which
 * yields the model and view model, and through FCommandFactory, when one is set, the command
 * object. Toolbar actions, popup menus, double-clicks, keys and drops run commands through
 * FCommands and then update nodes in place or rebuild and restore the selection. routeClick is the
 * one path by which a node becomes the shown node: it fills the details and emits or posts the
 * signals that clear or load content, thumbnails and files. FRebuilding is set whenever the tree
 * resets or the current index is set in code, so routing and expansion bookkeeping do not react to
 * those changes. Init must run before SetLocation can rebuild anything; a location set earlier is
 * kept and applied at the end of Init.
 */
#include "itemtree/frame_ItemTree.h"

#include <algorithm>
#include "shared/unit_ElidingLabel.h"

#include <QAction>
#include <QCursor>
#include <QFrame>
#include <QMenu>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>

#include "shared/dm_TreeImages.h"
#include "itemtree/unit_ItemMoveCommands.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "projecttree/unit_TreeMime.h"
#include "models/unit_ProjectAccess.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "mainwindow/unit_KeyHandler.h"
#include "shared/unit_ImageBinding.h"
#include "settings/unit_Settings.h"

namespace {

// Grey used for the type bar and the name label when no node is shown.
const QColor NoSelectionColour(0x80, 0x80, 0x80);

// One rounded badge: text at Pad from the top left, optional fill and pen.
void DrawBadge(QPainter &P, const QRect &R, int Pad, const QString &Text, const QColor &Fill, const QPen &Outline,
               const QColor &TextColour) {
  // The painter state is saved and restored, so the caller's font, pen and brush survive each
  // badge. Corners are rounded by twice the padding, and an invalid Fill leaves the badge
  // unfilled, as the SIGNED badge is drawn.
  P.save();
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Outline);
  P.setBrush(Fill.isValid() ? QBrush(Fill) : Qt::NoBrush);
  P.drawRoundedRect(R, 2 * Pad, 2 * Pad);
  P.setPen(TextColour);
  P.drawText(R.adjusted(Pad, Pad, -Pad, -Pad), Qt::AlignLeft | Qt::AlignTop, Text);
  P.restore();
}

// The tree's own keys come from the key table the help page is made from.
QKeySequence paneShortcut(const char *Command) {
  // An empty sequence when the command is not in the key table, so the menu then shows no
  // shortcut.
  const TPaneKey *k = FindPaneKey(Command);
  return k ? QKeySequence(k->Key | k->Modifiers.toInt()) : QKeySequence();
}
bool isPaneKey(const QKeyEvent &Key, const char *Command) {
  const TPaneKey *k = FindPaneKey(Command);
  // The keypad modifier is masked out so keypad arrows count too; the other modifiers must match
  // exactly.
  return k && Key.key() == k->Key && (Key.modifiers() & ~Qt::KeypadModifier) == k->Modifiers;
}

// The narrowest advance among the characters that make up most text (a
// space, separators, thin letters and digits), per font.
int NarrowAdvance(const QFont &Font) {
  // The last font key and its result are cached in statics, so painting row after row in the same
  // font measures the characters once; a different font recomputes them and replaces the cache.
  static QString last;
  static int narrowest = 0;
  const QString key = Font.key();
  if (narrowest > 0 && key == last) return narrowest;
  const QFontMetrics m(Font);
  narrowest = m.horizontalAdvance(QLatin1Char(' '));
  for (const char c : {'.', ',', ':', ';', 'i', 'l', 'I', 'j', '!', '|', '\'', '1', '(', ')', 'f', 't', 'r'})
    narrowest = qMin(narrowest, m.horizontalAdvance(QLatin1Char(c)));
  // At least 1, so VisiblePart's division by this value can never divide by zero.
  narrowest = qMax(1, narrowest);
  last = key;
  return narrowest;
}

}  // namespace

QString VisiblePart(const QString &Text, int Room, const QFont &Font, int *Width) {
  const QFontMetrics metrics(Font);
  // An upper bound on the characters that can show: none can be narrower than the narrowest
  // advance. With Room 300 and a narrowest advance of 3, at most 300 / 3 + 2 = 102 characters are
  // laid out.
  const qsizetype fits = qsizetype(Room / NarrowAdvance(Font)) + 2;
  // Text of several lines is centred as a whole: laid out whole.
  const auto breaks = [](QChar c) { return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; };
  // Only single-line text longer than the bound is cut; shorter text and text with line breaks go
  // whole.
  if (Text.size() > fits && std::none_of(Text.begin(), Text.end(), breaks)) {
    qsizetype cut = fits;
    // Never between the halves of a surrogate pair.
    if (Text.at(cut - 1).isHighSurrogate()) ++cut;
    QString part = Text.left(cut);
    const int w = metrics.horizontalAdvance(part);
    // Else characters narrower than assumed (marks, hair spaces): the whole text.
    if (w > Room) {
      if (Width) *Width = w;
      return part;
    }
  }
  // Width then reports the width of the whole text, the same value the caller gets for text that
  // was not cut.
  if (Width) *Width = metrics.horizontalAdvance(Text);
  return Text;
}

void TItemTreeDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const {
  // The default painting draws the icon and text first; badges are added only to item nodes.
  QStyledItemDelegate::paint(Painter, Option, Index);
  if (Index.data(TItemTreeModel::KindRole).toInt() != int(TItemNodeKind::Item)) return;
  // Taken as one line before it was read, and it has more: laid out again.
  if (Index.column() == TItemTreeModel::ColTitle && Option.rect.height() < sizeHint(Option, Index).height())
    emit const_cast<TItemTreeDelegate *>(this)->sizeHintChanged(Index);
  // The padding scales with the device: 3 and 4 px at 96 dpi, 6 and 8 px at 192 dpi.
  const int dpi = Painter->device() ? Painter->device()->logicalDpiX() : 96;
  const int pad = 3 * dpi / 96, gap = 4 * dpi / 96;
  const QRect cell = Option.rect;
  QFont small = Option.font;
  // Badges use a font 2 points smaller than the row's, but never below 1 point.
  small.setPointSizeF(qMax(1.0, small.pointSizeF() - 2));
  const QFontMetrics sm(small);
  Painter->save();
  Painter->setFont(small);
  // A badge is as wide as its text plus padding on both sides and is centred vertically in the
  // cell.
  auto badgeRect = [&](int Left, int TextWidth, int TextHeight) {
    const int h = TextHeight + 2 * pad;
    return QRect(Left, cell.top() + (cell.height() - h) / 2, TextWidth + 2 * pad, h);
  };
  if (Index.column() == TItemTreeModel::ColTitle) {
    const int comments = Index.data(TItemTreeModel::CommentCountRole).toInt();
    // The comment count sits at the right of the title cell. The left edge is right - tw - 3 *
    // pad, so with tw 10 and pad 3 a badge 16 px wide ends 4 px before the cell's right edge.
    if (comments > 0) {
      const QString t = QString::number(comments);
      const int tw = sm.horizontalAdvance(t);
      const QColor c(0x33, 0x66, 0x99);
      DrawBadge(*Painter, badgeRect(cell.right() - tw - 3 * pad, tw, sm.boundingRect(QStringLiteral("0")).height()), pad, t, c,
                QPen(c), Qt::white);
    }
  } else if (Index.column() == TItemTreeModel::ColDescription) {
    const int margin = 4;
    int x = cell.left() + margin;
    // The height is measured on Tg so that ascenders and descenders fit in the badge.
    const int tagHeight = sm.boundingRect(QStringLiteral("Tg")).height();
    for (const QVariant &v : Index.data(TItemTreeModel::TagsRole).toList()) {
      const QVariantMap tag = v.toMap();
      const QString name = tag.value(QStringLiteral("name")).toString();
      const QRect r = badgeRect(x, sm.horizontalAdvance(name), tagHeight);
      // Drawing stops at the first tag that would pass the cell's right padding; the tags after it
      // are not drawn.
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
    // Room runs from after the tags to the cell's right edge, and is 0 when the tags fill the
    // cell.
    const int room = qMax(0, cell.right() - x);
    const bool isSigned = Index.data(TItemTreeModel::SignedRole).toBool();
    // A long value list is laid out only as far as the cell shows it (the
    // rest is clipped); the badge after it still goes where the whole text ends.
    int tw = 0;
    // tw receives the width of what was laid out, or of the whole text when it went uncut.
    const QString shown = VisiblePart(text, room, Option.font, &tw);
    Painter->drawText(QRect(x, cell.top(), room, cell.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // Only the signed badge needs the full width; the remeasure happens only when the text was
    // cut, since otherwise tw already holds it.
    if (isSigned && shown.size() != text.size()) tw = QFontMetrics(Option.font).horizontalAdvance(text);
    x += tw + margin;
    Painter->setFont(small);
    if (isSigned) {
      QFont bold = small;
      bold.setBold(true);
      Painter->setFont(bold);
      const QFontMetrics bm(bold);
      const QString t = QStringLiteral("SIGNED");
      const QRect r = badgeRect(x, bm.horizontalAdvance(t), bm.height());
      const QColor red(0xB0, 0x00, 0x00);
      // The SIGNED badge is outlined but not filled, with a 2 px red pen at 96 dpi that grows with
      // the dpi.
      DrawBadge(*Painter, r, pad, t, QColor(), QPen(red, qMax(1, 2 * dpi / 96)), red);
      x = r.right() + 1 + gap;
      Painter->setFont(small);
    }
    const int links = Index.data(TItemTreeModel::LinkCountRole).toInt();
    if (links > 0) {
      // The link count is shown with an arrow after the number.
      const QString t = QString::number(links) + QStringLiteral("→");
      const QRect r = badgeRect(x, sm.horizontalAdvance(t), sm.height());
      const QColor c(0x44, 0x77, 0x88);
      // The link badge is drawn only when it fits entirely inside the cell.
      if (r.right() <= cell.right() - pad) DrawBadge(*Painter, r, pad, t, c, QPen(c), Qt::white);
    }
  }
  Painter->restore();
}

QSize TItemTreeDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const {
  // The view measures rows it does not show (the last page, for its scroll
  // bar): a row not read yet is taken as one line high, as the rows measured
  // before it, rather than read; paint() corrects a row that is higher.
  if (FLineHeight > 0 && FLineFloor == DefaultNodeHeight && !Index.data(TItemTreeModel::HeldRole).toBool())
    return {FLineWidth, FLineHeight};
  QSize size = QStyledItemDelegate::sizeHint(Option, Index);
  // A row is never lower than DefaultNodeHeight.
  size.setHeight(qMax(size.height(), DefaultNodeHeight));
  // Only single-line item titles refresh the cache, so it always holds a one-line height.
  // FLineFloor records the floor it was measured with, so a DPI change to DefaultNodeHeight
  // invalidates it.
  if (Index.column() == TItemTreeModel::ColTitle && Index.data(TItemTreeModel::KindRole).toInt() == int(TItemNodeKind::Item) &&
      !Index.data().toString().contains(QLatin1Char('\n'))) {
    FLineHeight = size.height();
    FLineWidth = size.width();
    FLineFloor = DefaultNodeHeight;
  }
  return size;
}

TframeItemTree::TframeItemTree(TdmTreeImages &Images, QWidget *Parent) : QWidget(Parent), FImages(Images) {
  setObjectName(QStringLiteral("frameItemTree"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto *pnlTitle = new QWidget(this);
  pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
  auto *titleLayout = new QHBoxLayout(pnlTitle);
  // Long paths are shortened in the middle, so both the start and the end stay visible.
  lblPath = new TElidingLabel(pnlTitle, Qt::ElideMiddle);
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

  // The toolbar; each button is bound to its action in buildActions and
  // shows its picture (the caption is its tooltip). A narrow pane moves the
  // buttons that do not fit into the toolbar's menu.
  auto *toolbar = new QToolBar(this);
  pnlTools = toolbar;
  toolbar->setObjectName(QStringLiteral("pnlTools"));
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  QAction *newFolderTool = nullptr;
  // Widgets on a toolbar are hidden through the action the toolbar returns, so the New Folder
  // button's action is kept.
  const auto tool = [&](QToolButton *&Button, const char *Name) {
    Button = new QToolButton(toolbar);
    Button->setObjectName(QLatin1String(Name));
    QAction *placed = toolbar->addWidget(Button);
    if (Button->objectName() == QLatin1String("BtnNewFolder")) newFolderTool = placed;
  };
  tool(BtnNew, "BtnNew");
  tool(BtnNewFolder, "BtnNewFolder");
  tool(BtnAddFile, "BtnAddFile");
  tool(BtnAddNote, "BtnAddNote");
  tool(btnAddProtocol, "btnAddProtocol");
  tool(BtnAddValue, "BtnAddValue");
  tool(BtnEdit, "BtnEdit");
  tool(BtnDuplicate, "BtnDuplicate");
  tool(BtnExport, "BtnExport");
  tool(BtnDelete, "BtnDelete");
  // The New Folder button is kept off the toolbar; the item popup offers New Folder instead.
  newFolderTool->setVisible(false);
  layout->addWidget(pnlTools);

  Tree = new QTreeView(this);
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The view owns the delegate; ScaleForDPIAt finds it again through itemDelegate.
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
  // A narrow coloured strip whose colour comes from the palette's Window role; setTypeColour
  // changes it.
  shpTypeBar->setFixedWidth(5);
  shpTypeBar->setAutoFillBackground(true);
  auto *texts = new QVBoxLayout;
  lblName = new TElidingLabel(pnlBottom);
  lblName->setObjectName(QStringLiteral("lblName"));
  lblName->setFont(bold);
  lblDetails = new QLabel(pnlBottom);
  lblDetails->setObjectName(QStringLiteral("lblDetails"));
  lblDetails->setWordWrap(true);
  // Wrapped, and never wider than the pane (a long word is cut).
  lblDetails->setSizePolicy(QSizePolicy::Ignored, lblDetails->sizePolicy().verticalPolicy());
  lblDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  texts->addWidget(lblName);
  texts->addWidget(lblDetails, 1);
  bottom->addWidget(shpTypeBar);
  bottom->addLayout(texts, 1);
  layout->addWidget(pnlBottom);
  // The pane starts in the no-selection colour.
  setTypeColour(NoSelectionColour);

  tmrStartup = new QTimer(this);
  tmrStartup->setObjectName(QStringLiteral("tmrStartup"));
  tmrStartup->setSingleShot(true);
  // Fires once, 1000 ms after Init starts it. It routes the current node only if that node is a
  // file, and routeClick stops it after any earlier routing.
  tmrStartup->setInterval(1000);
  // A file selected at start-up is opened once the window stands.
  connect(tmrStartup, &QTimer::timeout, this, [this] {
    const QModelIndex cur = Tree->currentIndex();
    if (FParts.Model && FParts.Model->KindOf(cur) == TItemNodeKind::File) routeClick(cur);
  });

  // The filter is applied over the rows already held, without reading again, and only while a
  // project is shown.
  connect(edSearch, &QLineEdit::textChanged, this, [this](const QString &Text) {
    FFilterText = Text;
    if (FLocation.ProjectID > 0 && FParts.Model) {
      showNodes(false);
      RestoreLastSelection();
    }
  });
  // Clearing the field raises textChanged, which refilters with an empty filter.
  connect(btnClearSearch, &QToolButton::clicked, edSearch, &QLineEdit::clear);
  // The actions come first, because applyImages puts pictures on them and buildMenus adds them to
  // menus; Refresh is wired after actRefresh exists.
  buildActions();
  applyImages();
  buildMenus();
  connect(btnRefresh, &QToolButton::clicked, actRefresh, &QAction::trigger);
  connect(btnExpandCollapse, &QToolButton::clicked, this, &TframeItemTree::toggleExpandAll);
  connect(Tree, &QTreeView::clicked, this, &TframeItemTree::routeClick);
  connect(Tree, &QTreeView::doubleClicked, this, &TframeItemTree::treeDblClick);
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  // Drags start in the view; drops inside the tree and Ctrl+Up/Down are ours.
  Tree->setDragEnabled(true);
  Tree->setDragDropMode(QAbstractItemView::DragDrop);
  Tree->setDropIndicatorShown(true);
  Tree->viewport()->setAcceptDrops(true);
  // The viewport's events carry drags and drops, and the view's own events carry the move keys.
  Tree->viewport()->installEventFilter(this);
  Tree->installEventFilter(this);
  connect(Tree, &QTreeView::customContextMenuRequested, this, &TframeItemTree::treeGetPopupMenu);
  connect(Tree, &QTreeView::expanded, this, [this](const QModelIndex &I) {
    // Expansion changes are recorded in the model only when the user makes them; during a rebuild
    // the view reports collapses from the reset and the expansion being restored.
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
  // Without a model the pane stays cleared and nothing is bound.
  if (!FParts.Model) return;
  Tree->setModel(FParts.Model.get());
  // Without a command factory FCommands stays null, and every command and most actions stay
  // disabled.
  if (FCommandFactory) {
    FCommands = FCommandFactory(*FParts.VM);
    FCommands->OnStatus = [this](const QString &Text) { emit StatusText(Text); };
    // A replaced file becomes the current file, and ImageClicked is posted so the viewer shows the
    // new content.
    FCommands->Records().OnFileReplaced = [this](qint32 FileId) {
      FCurrentFile = FileId;
      post(&TframeItemTree::ImageClicked, FileId);
    };
  }
  // Keyboard moves route like clicks, wherever the pointer rests; a mouse
  // press routes through the click that follows it (or the popup).
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &Current) {
    updateActions();
    // Only key moves route here; a mouse press routes through the clicked signal or the popup,
    // which keeps a click from routing twice.
    if (!FRebuilding && Current.isValid() && QGuiApplication::mouseButtons() == Qt::NoButton) routeClick(Current);
  });
  // Defaults first; any saved width greater than 0 then replaces its default.
  Tree->setColumnWidth(0, 338);
  Tree->setColumnWidth(1, 200);
  Tree->setColumnWidth(2, 80);
  for (int i = 0; i < TItemTreeModel::ColumnCount && FSettings; ++i) {
    const int w = FSettings->LoadUIValue(QStringLiteral("ItemTree"), QStringLiteral("ColWidth%1").arg(i), 0);
    if (w > 0) Tree->setColumnWidth(i, w);
  }
  if (pending.ProjectID > 0) SetLocation(pending);
  // The actions follow the new view model, also when no location is published.
  updateActions();
  tmrStartup->start();
}

QSize TframeItemTree::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // Protocols and notes are named in the description column: a tree that
  // cuts it off shows only "Protocol:" and "Note:".
  const int columns = Tree->columnWidth(TItemTreeModel::ColTitle) + Tree->columnWidth(TItemTreeModel::ColDescription);
  // The pane must fit the frame, the scroll bar and one indentation besides the columns. With the
  // default widths, 338 + 200 = 538 px plus that extra.
  const int chrome = 2 * Tree->frameWidth() + Tree->verticalScrollBar()->sizeHint().width() + Tree->indentation() +
                     (layout() ? layout()->contentsMargins().left() + layout()->contentsMargins().right() : 0);
  hint.setWidth(qMax(hint.width(), columns + chrome));
  return hint;
}

void TframeItemTree::SaveColumnWidths() {
  // Nothing is saved without a model, so the first Clear in Init does not overwrite saved widths
  // with the defaults.
  if (!FSettings || !FParts.Model) return;
  for (int i = 0; i < TItemTreeModel::ColumnCount; ++i)
    FSettings->SaveUIValue(QStringLiteral("ItemTree"), QStringLiteral("ColWidth%1").arg(i), Tree->columnWidth(i));
}

void TframeItemTree::Clear() {
  // The widths are saved while the model is still set. The view is detached before the model is
  // destroyed, and the commands, made from the view model, are destroyed before it.
  SaveColumnWidths();
  tmrStartup->stop();
  Tree->setModel(nullptr);
  FCommands.reset();
  FParts.Model.reset();
  FParts.VM.reset();
  FLocation = TLocation();
  FCurrentFile = -1;
  lblPath->clear();
  lblName->clear();
  lblDetails->clear();
  setTypeColour(NoSelectionColour);
  // Listeners drop thumbnails and file buttons that belonged to the old tree.
  emit ThumbnailsCleared();
  emit FileButtonsVisible(false);
  updateActions();
}

void TframeItemTree::buildActions() {
  // Caption, tooltip and status tip are the same text. A button given here is driven by its action
  // from then on.
  const auto make = [this](QAction *&Action, const char *Name, const char *Text, QToolButton *Button, auto Handler) {
    Action = new QAction(QLatin1String(Text), this);
    Action->setObjectName(QLatin1String(Name));
    Action->setToolTip(Action->text());
    Action->setStatusTip(Action->text());
    connect(Action, &QAction::triggered, this, Handler);
    if (Button) {
      // The button follows the action but keeps its own image.
      const QIcon own = Button->icon();
      Button->setDefaultAction(Action);
      if (!own.isNull()) Button->setIcon(own);
    }
  };
  // Builds a slot that runs a command on the current node.
  const auto cmd = [this](TItemCommand C) { return [this, C] { runCommand(C); }; };
  // New opens the New menu at the pointer rather than running a command itself.
  make(actNew, "actNew", "New", BtnNew, [this] { popupNew(QCursor::pos()); });
  make(actNewProc, "actNewProc", "New Procedure", nullptr, cmd(TItemCommand::NewProc));
  make(actNewItem, "actNewItem", "New Item", nullptr, cmd(TItemCommand::NewItem));
  make(actNewAction, "actNewAction", "New Action", nullptr, cmd(TItemCommand::NewAction));
  make(actNewFromTemplate, "actNewFromTemplate", "New from Template...", nullptr, cmd(TItemCommand::NewFromTemplate));
  make(actAddFile, "actAddFile", "Add File", BtnAddFile, cmd(TItemCommand::AddFile));
  make(actAddNote, "actAddNote", "Add Note", BtnAddNote, cmd(TItemCommand::AddNote));
  make(actAddProtocol, "actAddProtocol", "Add Protocol", btnAddProtocol, cmd(TItemCommand::AddProtocol));
  make(actAddValue, "actAddValue", "Add Value", BtnAddValue, cmd(TItemCommand::AddValue));
  make(actEdit, "actEdit", "Edit", BtnEdit, cmd(TItemCommand::Edit));
  make(actDuplicate, "actDuplicate", "Duplicate", BtnDuplicate, cmd(TItemCommand::Duplicate));
  make(actExport, "actExport", "Export...", BtnExport, [this] {
    if (FCommands) FCommands->Records().ExportPackage();
  });
  make(actReport, "actReport", "Export Report...", nullptr, [this] {
    if (FCommands) FCommands->Records().ExportReport(currentItemId());
  });
  make(actDelete, "actDelete", "Delete", BtnDelete, cmd(TItemCommand::Delete));
  make(actRefresh, "actRefresh", "Refresh", nullptr, cmd(TItemCommand::Refresh));
  make(actOpenOrEdit, "actOpenOrEdit", "Open or Edit", nullptr, [this] { treeDblClick(Tree->currentIndex()); });
  // New Folder has no action; its button runs the command directly.
  BtnNewFolder->setText(QStringLiteral("New Folder"));
  BtnNewFolder->setToolTip(BtnNewFolder->text());
  connect(BtnNewFolder, &QToolButton::clicked, this, [this] { runCommand(TItemCommand::NewFolder); });
  updateActions();
}

void TframeItemTree::applyImages() {
  // The toolbar's pictures go on the actions, so buttons and menus showing them agree.
  const TImageList &toolbar = FImages.List(TdmTreeImages::ItemsToolbar);
  const std::pair<QAction *, const char *> images[] = {{actNew, "New"},
                                                       {actAddFile, "Add Image"},
                                                       {actAddNote, "Add File"},
                                                       {actAddProtocol, "Add List"},
                                                       {actAddValue, "Add properties"},
                                                       {actEdit, "Edit"},
                                                       {actDuplicate, "Duplicate"},
                                                       {actDelete, "Delete Document"},
                                                       {actExport, "Export"},
                                                       {actRefresh, "Refresh"}};
  for (const auto &[action, name] : images) SetImage(action, toolbar, QString::fromLatin1(name));
  SetImage(BtnNewFolder, toolbar, QStringLiteral("Add Folder"));
  SetImage(btnRefresh, toolbar, QStringLiteral("Refresh"));
  SetImage(btnExpandCollapse, toolbar, QStringLiteral("Expand All"));
  // The clear button's picture comes from the menu image list rather than the toolbar list.
  SetImage(btnClearSearch, FImages.List(TdmTreeImages::MenuImages), QStringLiteral("Clear"));
}

void TframeItemTree::buildMenus() {
  // Adds a menu entry that runs a command on the current node; an entry without a command stays
  // disabled.
  const auto entry = [this](QMenu *Menu, const QString &Text, std::optional<TItemCommand> C) {
    QAction *a = Menu->addAction(Text);
    if (C)
      connect(a, &QAction::triggered, this, [this, c = *C] { runCommand(c); });
    else
      a->setEnabled(false);  // wired by the commands that follow
    return a;
  };
  pmNew = new QMenu(this);
  pmNew->setObjectName(QStringLiteral("pmNew"));
  pmNew->addAction(actNewProc);
  pmNew->addAction(actNewItem);
  pmNew->addAction(actNewAction);
  pmNew->addSeparator();
  // The last entry of the New menu; popupNew gives it the visibility of actNewFromTemplate.
  QAction *fromTemplate = pmNew->addAction(QStringLiteral("From Template..."));
  fromTemplate->setObjectName(QStringLiteral("miFromTemplate"));
  connect(fromTemplate, &QAction::triggered, actNewFromTemplate, &QAction::trigger);

  using C = TItemCommand;
  pmItem = new QMenu(this);
  pmItem->setObjectName(QStringLiteral("pmItem"));
  QAction *miNew = pmItem->addAction(QStringLiteral("New..."));
  miNew->setObjectName(QStringLiteral("miNew"));
  connect(miNew, &QAction::triggered, this, [this] { popupNew(QCursor::pos()); });
  entry(pmItem, QStringLiteral("New Folder"), C::NewFolder)->setObjectName(QStringLiteral("miNewFolder"));
  pmItem->addSeparator()->setObjectName(QStringLiteral("miSepNew"));
  entry(pmItem, QStringLiteral("Edit..."), C::Edit)->setObjectName(QStringLiteral("miEdit"));
  entry(pmItem, QStringLiteral("Duplicate"), C::Duplicate)->setObjectName(QStringLiteral("miDuplicate"));
  // Adds an entry whose handler receives the current item and file ids. treeGetPopupMenu makes the
  // right-clicked node current first, so these are the popup's node.
  const auto onItem = [this](QMenu *Menu, const QString &Text, const char *Name, auto Handler) {
    QAction *a = Menu->addAction(Text);
    a->setObjectName(QLatin1String(Name));
    // The node the popup was opened on, not the last one clicked.
    connect(a, &QAction::triggered, this, [this, Handler] {
      // Without commands the entry does nothing.
      if (FCommands) Handler(currentItemId(), currentFileId());
    });
    return a;
  };
  // Wraps a step that returns whether anything changed: the tree is rebuilt only on true, while
  // the actions are updated either way.
  const auto reloading = [this](auto Step) { return [this, Step](qint32 Item, qint32 File) { reloadWhen(Step(Item, File)); }; };
  onItem(pmItem, QStringLiteral("Move to..."), "miMoveTo",
         reloading([this](qint32 Item, qint32) { return FCommands->Moves().MoveItemTo(Item); }));
  QMenu *sort = pmItem->addMenu(QStringLiteral("Sort"));
  sort->menuAction()->setObjectName(QStringLiteral("miSort"));
  // The shortcut is only displayed in the menu; eventFilter handles the keys themselves in the
  // tree.
  onItem(sort, QStringLiteral("Move Up"), "miMoveUp",
         reloading([this](qint32 Item, qint32) { return FCommands->Moves().MoveTopLevel(Item, -1); }))
      ->setShortcut(paneShortcut("miMoveUp"));
  onItem(sort, QStringLiteral("Move Down"), "miMoveDown",
         reloading([this](qint32 Item, qint32) { return FCommands->Moves().MoveTopLevel(Item, +1); }))
      ->setShortcut(paneShortcut("miMoveDown"));
  sort->addSeparator();
  // true sorts the top level by name, false by creation date.
  onItem(sort, QStringLiteral("By Name"), "miSortByName",
         reloading([this](qint32, qint32) { return FCommands->Moves().SortTopLevel(true); }));
  onItem(sort, QStringLiteral("By Date Created"), "miSortByDate",
         reloading([this](qint32, qint32) { return FCommands->Moves().SortTopLevel(false); }));
  pmItem->addSeparator()->setObjectName(QStringLiteral("miSepAdd"));
  QMenu *add = pmItem->addMenu(QStringLiteral("Add"));
  add->menuAction()->setObjectName(QStringLiteral("miAdd"));
  entry(add, QStringLiteral("File..."), C::AddFile);
  entry(add, QStringLiteral("Note..."), C::AddNote);
  entry(add, QStringLiteral("Protocol..."), C::AddProtocol)->setObjectName(QStringLiteral("miAddProtocol"));
  entry(add, QStringLiteral("Value..."), C::AddValue)->setObjectName(QStringLiteral("miAddValue"));
  onItem(add, QStringLiteral("Analyze..."), "miAnalyze", [this](qint32 Item, qint32) { FCommands->Records().Analyze(Item); });
  QMenu *signature = pmItem->addMenu(QStringLiteral("Signature"));
  signature->menuAction()->setObjectName(QStringLiteral("miSignature"));
  onItem(signature, QStringLiteral("Sign Item..."), "miSign",
         reloading([this](qint32 Item, qint32) { return FCommands->Records().Sign(Item); }));
  onItem(signature, QStringLiteral("View Signature..."), "miViewSignature",
         [this](qint32 Item, qint32) { FCommands->Records().ViewSignature(Item); });
  onItem(signature, QStringLiteral("Verify Integrity"), "miVerify",
         [this](qint32 Item, qint32) { FCommands->Records().VerifyIntegrity(Item); });
  // Two separators of their own; the popup code addresses neither by name.
  pmItem->addSeparator()->setObjectName(QStringLiteral("miSepMarks"));
  pmItem->addSeparator()->setObjectName(QStringLiteral("miSepMarks2"));
  onItem(pmItem, QStringLiteral("Add to Favorites"), "miFavorite",
         [this](qint32 Item, qint32) { FCommands->Records().Favorite(Item); });
  // The markers (tags, comments, links) are read again once the dialog closes.
  onItem(pmItem, QStringLiteral("Tags..."), "miTags", reloading([this](qint32 Item, qint32) {
           FCommands->Records().Tags(Item);
           return true;
         }));
  onItem(pmItem, QStringLiteral("Comments..."), "miComments", reloading([this](qint32 Item, qint32) {
           FCommands->Records().Comments(Item);
           return true;
         }));
  onItem(pmItem, QStringLiteral("Links..."), "miLinks", reloading([this](qint32 Item, qint32) {
           // A link followed from the dialog moves the tree through navigateTo, possibly into
           // another project.
           FCommands->Records().Links(
               Item, [this](qint32 Target, qint32 Project, TProjectAccess Access) { navigateTo(Target, Project, Access); });
           return true;
         }));
  pmItem->addSeparator()->setObjectName(QStringLiteral("miSepExport"));
  QAction *miExport = pmItem->addAction(QStringLiteral("Export..."));
  miExport->setObjectName(QStringLiteral("miExport"));
  // The menu entry forwards to the toolbar's export action.
  connect(miExport, &QAction::triggered, actExport, &QAction::trigger);
  QAction *miReport = pmItem->addAction(QStringLiteral("Export Report..."));
  miReport->setObjectName(QStringLiteral("miReport"));
  connect(miReport, &QAction::triggered, actReport, &QAction::trigger);
  entry(pmItem, QStringLiteral("Delete"), C::Delete)->setObjectName(QStringLiteral("miDelete"));
  pmItem->addSeparator();
  // The callback is optional; without one the entry does nothing.
  onItem(pmItem, QStringLiteral("Regenerate Previews"), "miRegeneratePreviews", [this](qint32, qint32) {
    if (OnRegeneratePreviews) OnRegeneratePreviews();
  });
  entry(pmItem, QStringLiteral("Refresh"), C::Refresh);
  pmItem->addSeparator();
  onItem(pmItem, QStringLiteral("Copy MCP Link"), "miCopyMcp", [this](qint32, qint32) { copyMcpLink(); });

  // Popup for entry nodes, whether protocols or notes.
  pmProtocol = new QMenu(this);
  pmProtocol->setObjectName(QStringLiteral("pmProtocol"));
  entry(pmProtocol, QStringLiteral("Edit..."), C::Edit)->setObjectName(QStringLiteral("miEdit"));
  pmProtocol->addSeparator();
  entry(pmProtocol, QStringLiteral("Delete"), C::Delete)->setObjectName(QStringLiteral("miDelete"));
  pmProtocol->addSeparator();
  entry(pmProtocol, QStringLiteral("Refresh"), C::Refresh);
  pmProtocol->addSeparator();
  onItem(pmProtocol, QStringLiteral("Copy MCP Link"), "miCopyMcp", [this](qint32, qint32) { copyMcpLink(); });

  // Popup for file nodes.
  pmFile = new QMenu(this);
  pmFile->setObjectName(QStringLiteral("pmFile"));
  QAction *open = pmFile->addAction(QStringLiteral("Open"));
  connect(open, &QAction::triggered, this, [this] { treeDblClick(Tree->currentIndex()); });
  onItem(pmFile, QStringLiteral("Export..."), "miFileExport",
         [this](qint32 Item, qint32 File) { FCommands->Records().ExportFile(Item, File); });
  onItem(pmFile, QStringLiteral("Reupload..."), "miReupload",
         reloading([this](qint32 Item, qint32 File) { return FCommands->Records().Reupload(Item, File); }));
  onItem(pmFile, QStringLiteral("Move to..."), "miFileMoveTo",
         reloading([this](qint32 Item, qint32 File) { return FCommands->Moves().MoveFileTo(Item, File); }));
  entry(pmFile, QStringLiteral("Edit"), C::Edit)->setObjectName(QStringLiteral("miEdit"));
  onItem(pmFile, QStringLiteral("Extract Values..."), "miExtractValues",
         reloading([this](qint32 Item, qint32 File) { return FCommands->Records().ExtractValues(Item, File); }));
  pmFile->addSeparator();
  entry(pmFile, QStringLiteral("Delete"), C::Delete)->setObjectName(QStringLiteral("miDelete"));
  pmFile->addSeparator();
  onItem(pmFile, QStringLiteral("Copy Path"), "miCopyPath", [this](qint32 Item, qint32 File) {
    // Only a file node has a path to copy.
    if (File > 0) QGuiApplication::clipboard()->setText(FCommands->Records().FilePath(Item, File));
  });
  pmFile->addSeparator();
  entry(pmFile, QStringLiteral("Refresh"), C::Refresh);
  pmFile->addSeparator();
  onItem(pmFile, QStringLiteral("Copy MCP Link"), "miCopyMcp", [this](qint32, qint32) { copyMcpLink(); });
}

void TframeItemTree::updateActions() {
  const QModelIndex cur = Tree->currentIndex();
  // Nothing is allowed while there are no commands.
  const auto allowed = [&](TItemCommand C) { return FCommands && FCommands->Allowed(C, cur).Allowed; };
  // The New actions also need the view model to allow editing.
  const bool canEdit = FCommands && FParts.VM && FParts.VM->CanEdit();
  actNew->setEnabled(canEdit);
  actNewProc->setEnabled(canEdit && allowed(TItemCommand::NewProc));
  actNewItem->setEnabled(canEdit && allowed(TItemCommand::NewItem));
  actNewAction->setEnabled(canEdit && allowed(TItemCommand::NewAction));
  const struct {
    QAction *Action;
    TItemCommand Command;
  } ruled[] = {{actAddFile, TItemCommand::AddFile},     {actAddNote, TItemCommand::AddNote},
               {actAddValue, TItemCommand::AddValue},   {actEdit, TItemCommand::Edit},
               {actDelete, TItemCommand::Delete},       {actAddProtocol, TItemCommand::AddProtocol},
               {actDuplicate, TItemCommand::Duplicate}, {actNewFromTemplate, TItemCommand::NewFromTemplate}};
  // Each of these actions is enabled exactly when the commands allow it on the current node.
  for (const auto &r : ruled) r.Action->setEnabled(allowed(r.Command));
  // Commands whose dialog is not there yet stay out of sight.
  for (QAction *a : {actAddProtocol, actDuplicate, actNewFromTemplate}) {
    const TItemCommand c = a == actAddProtocol ? TItemCommand::AddProtocol
                           : a == actDuplicate ? TItemCommand::Duplicate
                                               : TItemCommand::NewFromTemplate;
    // Hidden rather than disabled when the commands report no dialog for them.
    a->setVisible(FCommands && FCommands->Facts(c, cur).DialogAvailable);
  }
  // Guests neither export nor report.
  const bool shown = FCommands && FParts.VM && FParts.VM->ProjectId() > 0 && !FParts.VM->IsReadOnly();
  actExport->setEnabled(shown);
  // A report also needs a current item and the report dialog.
  actReport->setEnabled(shown && currentItemId() > 0 && FCommands->Available(TItemExtraDialog::ReportExport));
  // Refresh only needs a shown project.
  actRefresh->setEnabled(FCommands && FParts.VM && FParts.VM->ProjectId() > 0);
}

void TframeItemTree::runCommand(TItemCommand Command) { runCommandOn(Command, Tree->currentIndex()); }

void TframeItemTree::runCommandOn(TItemCommand Command, const QModelIndex &Index) {
  if (!FCommands) return;
  // Run returns true when something changed, and only then is the tree updated.
  if (FCommands->Run(Command, Index)) {
    // Items only added: their nodes go in, the rest of the tree stays; one
    // item only changed: its node shows it again.
    const qint32 added = FCommands->AddedItem(), changed = FCommands->ChangedItem();
    // The cheapest update that succeeds is used. For example, with no added item and item 42
    // changed, UpdateItem(42) runs, and a false result rebuilds the whole tree.
    const bool inPlace = FParts.Model && ((added && FParts.Model->AddItems(added)) ||
                                          (changed && FParts.Model->UpdateItem(changed)));
    if (!inPlace) RebuildTree();
    // The selection is restored after an in-place update as well as after a rebuild.
    RestoreLastSelection();
  }
  // Refreshed even when nothing ran, since the allowed commands depend on the current node.
  updateActions();
}

void TframeItemTree::popupNew(const QPoint &Global) {
  // Nothing opens without commands or a shown project.
  if (!FCommands || !FParts.VM || FParts.VM->ProjectId() <= 0) return;
  const auto menu = FCommands->NewMenu(Tree->currentIndex());
  // count on the set of allowed levels gives 1 or 0, which shows or hides each New entry for the
  // current node.
  actNewProc->setVisible(menu.Levels.count(TItemLevel::Proc));
  actNewItem->setVisible(menu.Levels.count(TItemLevel::Item));
  actNewAction->setVisible(menu.Levels.count(TItemLevel::Action));
  const QList<QAction *> entries = pmNew->actions();
  // The last entry is From Template, which follows actNewFromTemplate as updateActions set it.
  if (!entries.isEmpty()) entries.last()->setVisible(actNewFromTemplate->isVisible());
  pmNew->popup(Global);
}

void TframeItemTree::treeDblClick(const QModelIndex &Index) {
  // A read-only tree does nothing on double-click.
  if (!FCommands || !FParts.VM || FParts.VM->IsReadOnly() || !Index.isValid()) return;
  // A file is routed first so that it is the current file, and then ImageDoubleClicked is posted
  // with its id from column 0.
  if (TItemNodeKind(Index.data(TItemTreeModel::KindRole).toInt()) == TItemNodeKind::File) {
    routeClick(Index);
    post(&TframeItemTree::ImageDoubleClicked, Index.siblingAtColumn(0).data(TItemTreeModel::FileIdRole).toInt());
    return;
  }
  // Nothing to say when the node cannot be edited; the menus show why.
  if (FCommands->Allowed(TItemCommand::Edit, Index)) runCommandOn(TItemCommand::Edit, Index);
}

void TframeItemTree::treeGetPopupMenu(const QPoint &Pos) {
  // Read-only trees have no popup menus.
  if (!FCommands || !FParts.VM || FParts.VM->IsReadOnly()) return;
  const QModelIndex index = Tree->indexAt(Pos);
  if (!index.isValid()) return;
  // The right-clicked node becomes the selection, and the details, strip and
  // viewer follow it as after a click.
  if (Tree->currentIndex().siblingAtColumn(0) != index.siblingAtColumn(0)) Tree->setCurrentIndex(index);
  // setCurrentIndex may already have routed the node through currentChanged; FRouted keeps it from
  // being routed a second time.
  if (QPersistentModelIndex(index.siblingAtColumn(0)) != FRouted) routeClick(index);
  // The Edit facts carry the node's kind, level, access and signed state, which every rule below
  // uses.
  const TItemCommandFacts f = FCommands->Facts(TItemCommand::Edit, index);
  // r means the project cannot be written, and s means the item is signed.
  const bool r = !CanWriteProject(f.Access), s = f.Signed;
  // findChild also searches submenus, because the menus they come from are their parents; that
  // reaches Sign, Add Protocol and the like.
  const auto find = [](QMenu *Menu, const char *Name) { return Menu->findChild<QAction *>(QLatin1String(Name)); };
  const auto set = [](QAction *A, bool Visible, bool Enabled) {
    // A name the menu lacks gives null, which is skipped; pmProtocol, for example, has no
    // miReupload.
    if (!A) return;
    A->setVisible(Visible);
    A->setEnabled(Enabled);
  };
  QMenu *menu = nullptr;
  switch (f.Kind) {
    case TItemNodeKind::Entry:
    case TItemNodeKind::File:
      menu = f.Kind == TItemNodeKind::Entry ? pmProtocol : pmFile;
      // Re-uploading and moving need write access; extracting values also needs an unsigned item.
      for (const char *name : {"miReupload", "miFileMoveTo"})
        if (QAction *a = find(menu, name)) a->setEnabled(!r);
      if (QAction *a = find(menu, "miExtractValues")) a->setEnabled(!r && !s);
      // Edit and Delete follow what the commands allow on this node.
      for (QAction *a : menu->actions())
        if (a->objectName() == QLatin1String("miEdit") || a->objectName() == QLatin1String("miDelete"))
          a->setEnabled(
              FCommands->Allowed(a->objectName() == QLatin1String("miEdit") ? TItemCommand::Edit : TItemCommand::Delete, index)
                  .Allowed);
      break;
    case TItemNodeKind::Item: {
      menu = pmItem;
      // An unknown level is treated as an ordinary item.
      const TItemLevel level = f.Level.value_or(TItemLevel::Item);
      const bool folder = level == TItemLevel::Folder;
      const auto row = FParts.VM->ListedItem(index.data(TItemTreeModel::ItemIdRole).toInt());
      // Only items at the top level, where Parent is 0, can be sorted or moved up and down.
      const bool top = row && row->Parent == 0;
      // Visibility and state are set on pmItem's own entries; the submenus are covered through
      // their menu actions.
      for (QAction *a : pmItem->actions()) {
        const QString n = a->objectName();
        if (n == "miNew" || n == "miSepNew")
          set(a, level != TItemLevel::Action, !r);
        else if (n == "miNewFolder")
          set(a, level == TItemLevel::Proc || folder, !r);
        else if (n == "miEdit")  // a signed item's signature opens by double-click, not here
          set(a, !folder, !r && !s && FCommands->Allowed(TItemCommand::Edit, index).Allowed);
        else if (n == "miDuplicate")
          set(a, !folder, FCommands->Allowed(TItemCommand::Duplicate, index).Allowed);
        else if (n == "miMoveTo")
          set(a, !folder, !r && !s);
        else if (n == "miSort")
          set(a, top && !folder, !r);
        else if (n == "miAdd" || n == "miSepAdd")
          set(a, !folder, !r && !s);
        else if (n == "miSepExport" || n == "miExport" || n == "miReport")
          set(a, !folder, true);
        else if (n == "miSignature" || n == "miFavorite" || n == "miTags" || n == "miComments" || n == "miLinks")
          set(a, !folder, true);
        else if (n == "miDelete")
          set(a, true, FCommands->Allowed(TItemCommand::Delete, index).Allowed);
      }
      // Add Value is inside the Add submenu and appears only on procedures and actions.
      if (QAction *a = find(pmItem, "miAddValue")) set(a, level == TItemLevel::Proc || level == TItemLevel::Action, !r && !s);
      // Analyze appears only on procedures and is enabled when the analysis dialog exists.
      if (QAction *a = find(pmItem, "miAnalyze"))
        set(a, level == TItemLevel::Proc, FCommands->Available(TItemExtraDialog::Analysis));
      // Sign is offered only while the item is unsigned, View and Verify only once it is signed.
      if (QAction *a = find(pmItem, "miSign")) set(a, !s, !r);
      if (QAction *a = find(pmItem, "miViewSignature")) set(a, s, true);
      if (QAction *a = find(pmItem, "miVerify")) set(a, s, true);
      if (QAction *a = find(pmItem, "miReport")) a->setEnabled(FCommands->Available(TItemExtraDialog::ReportExport));
      const qint32 itemId = index.data(TItemTreeModel::ItemIdRole).toInt();
      // The favourite entry names what clicking it will do.
      if (QAction *a = find(pmItem, "miFavorite"))
        a->setText(FCommands->Records().IsFavorite(itemId) ? QStringLiteral("Remove from Favorites")
                                                           : QStringLiteral("Add to Favorites"));
      if (QAction *a = find(pmItem, "miComments")) {
        const int count = FParts.VM->GetCommentCount(itemId);
        // For example, three comments give Comments (3)...
        a->setText(count > 0 ? QStringLiteral("Comments (%1)...").arg(count) : QStringLiteral("Comments..."));
      }
      if (QAction *a = find(pmItem, "miAddProtocol"))
        set(a, FCommands->Facts(TItemCommand::AddProtocol, index).DialogAvailable, !r && !s);
      // Duplicate stays hidden on folders and also needs its dialog.
      if (QAction *a = find(pmItem, "miDuplicate"))
        a->setVisible(a->isVisible() && FCommands->Facts(TItemCommand::Duplicate, index).DialogAvailable);
      break;
    }
    default:
      // Other node kinds open no menu.
      return;
  }
  // Pos is in viewport coordinates, so it is mapped from the viewport.
  menu->popup(Tree->viewport()->mapToGlobal(Pos));
}

void TframeItemTree::SetLocation(const TLocation &Location) {
  FLocation = Location;
  // Without a view model the location is only stored; Init applies it later.
  if (!FParts.VM) return;
  FParts.VM->SetLocation(Location.ProjectID, Location.FolderID, Location.Access);
  // The old location's content and thumbnails are dropped before the new tree is built.
  emit ContentCleared();
  emit ThumbnailsCleared();
  RebuildTree();
  RestoreLastSelection();
}

void TframeItemTree::RebuildTree() { showNodes(true); }

void TframeItemTree::showNodes(bool Reload) {
  if (!FParts.Model) return;
  lblPath->clear();
  lblName->clear();
  lblDetails->clear();
  {
    // Also when reading fails (the tree then keeps what it showed).
    struct TRebuilding {
      bool &Flag;
      ~TRebuilding() { Flag = false; }
    } rebuilding{FRebuilding = true};
    // The filter text goes to the view model first, so both the rebuild and the refilter use it.
    FParts.VM->SetFilterText(FFilterText);
    // Reload reads the rows again; otherwise the filter is applied to the rows held. Without a
    // project the tree is emptied.
    if (FLocation.ProjectID > 0 && Reload)
      FParts.Model->RebuildTree();
    else if (FLocation.ProjectID > 0)
      FParts.Model->ApplyFilter();  // over the rows held: no statement
    else
      FParts.Model->Clear();
    // Expansion is restored while FRebuilding is still set, so the expanded signals it raises are
    // not recorded again.
    applyExpansion();
  }
  // The path label shows the location's path once the nodes are in place.
  lblPath->setText(FLocation.Path);
  // A new location or node list: what may be done changes with it, also
  // when no selection is restored.
  updateActions();
}

void TframeItemTree::applyExpansion() {
  // Only the nodes to expand: the others are collapsed after a reset, and
  // looking at them would read rows the view does not show.
  for (const QModelIndex &i : FParts.Model->ExpandedIndexes()) Tree->setExpanded(i, true);
}

void TframeItemTree::toggleExpandAll() {
  if (!FParts.Model) return;
  // The model's expanded nodes are the view's (it reports each change), and
  // the top level is looked at too; collapsed nodes are not opened to look.
  bool anyExpanded = false;
  QModelIndexList look = FParts.Model->ExpandedIndexes();
  // The top-level rows are looked at as well, in case they are expanded without being recorded.
  for (int r = 0; r < FParts.Model->rowCount(); ++r) look << FParts.Model->index(r, 0);
  for (const QModelIndex &i : look)
    if (Tree->isExpanded(i) && FParts.Model->rowCount(i) > 0) {
      anyExpanded = true;
      break;
    }
  // Every node is shown: its rows read at once, not block by block.
  if (!anyExpanded && FParts.VM) FParts.VM->ItemRows();
  // Painting is suspended while every node changes state, and switched back on afterwards.
  Tree->setUpdatesEnabled(false);
  if (anyExpanded)
    Tree->collapseAll();
  else
    Tree->expandAll();
  Tree->setUpdatesEnabled(true);
  // The button names what the next click will do: after collapsing it offers Expand All again.
  const QString hint = anyExpanded ? QStringLiteral("Expand All") : QStringLiteral("Collapse All");
  SetImage(btnExpandCollapse, FImages.List(TdmTreeImages::ItemsToolbar), hint);
  btnExpandCollapse->setToolTip(hint);
}

void TframeItemTree::RestoreLastSelection() {
  if (!FParts.Model) return;
  const QModelIndex sel = FParts.Model->SelectionAfterRebuild();
  if (!sel.isValid()) {
    // Nothing is current, and stays so when the tree takes the focus back
    // (after a popup): a view would make its first row current unseen, and
    // "New" would add under it.
    FRebuilding = true;
    Tree->setCurrentIndex(QModelIndex());
    FRebuilding = false;
    return;
  }
  // FRebuilding keeps currentChanged from routing, so routeClick runs only once, below.
  FRebuilding = true;
  Tree->setCurrentIndex(sel);
  FRebuilding = false;
  // The tree takes the focus so the keys act on the restored node.
  Tree->setFocus();
  routeClick(sel);
}

bool TframeItemTree::SelectItem(qint32 ItemId) {
  if (!FParts.Model) return false;
  const QModelIndex i = FParts.Model->IndexOfItem(ItemId);
  if (!i.isValid()) return false;
  // The same guard as in RestoreLastSelection; the node is then centred in view and routed once.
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
  // Unlike SelectItem, this does not route: only the current file and the file buttons change.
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
  ScaleForDPIAt(screen ? qRound(screen->logicalDotsPerInch()) : 96);
}

void TframeItemTree::ScaleForDPIAt(int DotsPerInch) {
  // The sizes below are stated for 192 dpi, so at exactly 192 dpi the layout is left as built.
  if (DotsPerInch == 192) return;
  // At 96 dpi: buttons 25 px, toolbar 30 px high, node height 20 px, indentation 18 px.
  const int button = 50 * DotsPerInch / 192;
  // Toolbar icons are never larger than the buttons or than the image list's own size.
  const int toolbarIcon = qMin(button, FImages.List(TdmTreeImages::ItemsToolbar).Size);
  for (QToolButton *b :
       {BtnNew, BtnNewFolder, BtnAddFile, BtnAddNote, btnAddProtocol, BtnAddValue, BtnEdit, BtnDuplicate, BtnExport, BtnDelete}) {
    b->setFixedSize(button, button);
    // An image list that reports size 0 leaves the icon size as it is.
    if (toolbarIcon > 0) b->setIconSize(QSize(toolbarIcon, toolbarIcon));
  }
  pnlTools->setFixedHeight(60 * DotsPerInch / 192);
  // A new node height invalidates the delegate's cached line height through FLineFloor.
  if (auto *d = qobject_cast<TItemTreeDelegate *>(Tree->itemDelegate())) d->DefaultNodeHeight = 40 * DotsPerInch / 192;
  Tree->setIndentation(36 * DotsPerInch / 192);
  const int icon = FImages.List(TdmTreeImages::Items).Size;
  if (icon > 0) Tree->setIconSize(QSize(icon, icon));
  // The rows are laid out again so the new heights take effect.
  Tree->doItemsLayout();
}

void TframeItemTree::setTypeColour(const QColor &Colour) {
  // The strip is coloured through its Window role and the name label's text through WindowText.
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
  // When KeepDetails is set, the details text from before stays.
  if (!d.KeepDetails) lblDetails->setText(d.Details);
}

void TframeItemTree::routeClick(const QModelIndex &AnyColumn) {
  // Once a node is routed, the start-up opening is done: it would read the file again.
  tmrStartup->stop();
  if (!FParts.Model) return;
  // Any column of a row routes as its first column, which holds the ids.
  const QModelIndex Index = AnyColumn.siblingAtColumn(0);
  // Remembered so that the popup does not route the same node again.
  FRouted = Index;
  const TItemNodeKind kind = FParts.Model->KindOf(Index);
  const qint32 itemId = Index.data(TItemTreeModel::ItemIdRole).toInt();
  switch (kind) {
    case TItemNodeKind::Item:
      emit ContentCleared();
      // An item clears the content and the current file, shows the item's previews, and records
      // the item with no entry or file.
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
      // A note is shown from its title and form data; other protocols use the model's display
      // form.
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
    case TItemNodeKind::File: {
      // The file becomes current before the signals go out, so that their handlers read its id.
      FCurrentFile = Index.data(TItemTreeModel::FileIdRole).toInt();
      showDetails(Index);
      post(&TframeItemTree::FileSelected, FCurrentFile);
      emit FilePreviewsWanted(itemId);
      FParts.VM->SelectItem(itemId, FCurrentFile);
      post(&TframeItemTree::ImageClicked, FCurrentFile);
      break;
    }
    // No node clears everything the pane and its listeners show.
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
  // The file buttons are shown only while a file is current.
  emit FileButtonsVisible(FCurrentFile > 0);
}

qint32 TframeItemTree::currentFileId() const {
  const QModelIndex cur = Tree->currentIndex().siblingAtColumn(0);
  // -1 unless the current node is a file.
  return cur.isValid() && cur.data(TItemTreeModel::KindRole).toInt() == int(TItemNodeKind::File)
             ? cur.data(TItemTreeModel::FileIdRole).toInt()
             : -1;
}

qint32 TframeItemTree::currentItemId() const {
  const QModelIndex cur = Tree->currentIndex();
  // 0 when nothing is current.
  return cur.isValid() ? cur.data(TItemTreeModel::ItemIdRole).toInt() : 0;
}

void TframeItemTree::reloadWhen(bool Reload) {
  // The tree is rebuilt and the selection restored only on true; the actions follow either way.
  if (Reload) {
    RebuildTree();
    RestoreLastSelection();
  }
  updateActions();
}

void TframeItemTree::copyMcpLink() {
  const QModelIndex cur = Tree->currentIndex().siblingAtColumn(0);
  if (!cur.isValid()) return;
  const QString text = McpLinkText(TItemNodeKind(cur.data(TItemTreeModel::KindRole).toInt()),
                                   cur.data(TItemTreeModel::ItemIdRole).toInt(), cur.data(TItemTreeModel::FileIdRole).toInt());
  // An empty link text leaves the clipboard as it was.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TframeItemTree::ExtractValuesOfCurrentFile() {
  // Works only on a current file with commands.
  if (!FCommands || FCurrentFile <= 0) return;
  reloadWhen(FCommands->Records().ExtractValues(currentItemId(), FCurrentFile));
}

void TframeItemTree::navigateTo(qint32 ItemId, qint32 ProjectId, TProjectAccess Access) {
  if (!FParts.VM) return;
  // The item is selected in the view model first, so the restore after the rebuild lands on it.
  FParts.VM->SelectItem(ItemId, 0);
  if (ProjectId != FLocation.ProjectID) {
    // The access is the link dialog's answer for this user, never more.
    TLocation top;
    // FolderID -1 opens the other project at its top; LocationWanted lets other panes follow
    // before the tree moves.
    top.ProjectID = ProjectId;
    top.FolderID = -1;
    top.Access = Access;
    emit LocationWanted(top);
    SetLocation(top);
    return;
  }
  RebuildTree();
  RestoreLastSelection();
}

qint32 TframeItemTree::dropTarget(const QPoint &Pos, TItemDropPosition &Position) const {
  const QModelIndex at = Tree->indexAt(Pos).siblingAtColumn(0);
  // Only item nodes are drop targets; 0 means none.
  if (!at.isValid() || at.data(TItemTreeModel::KindRole).toInt() != int(TItemNodeKind::Item)) return 0;
  const QRect r = Tree->visualRect(at);
  // The top and bottom quarters of the row, at least 2 px each, mean above and below. A 40 px row
  // gives 10 px bands, and the middle 20 px mean on the node.
  const int band = qMax(2, r.height() / 4);
  Position = Pos.y() < r.top() + band      ? TItemDropPosition::Above
             : Pos.y() > r.bottom() - band ? TItemDropPosition::Below
                                           : TItemDropPosition::OnNode;
  return at.data(TItemTreeModel::ItemIdRole).toInt();
}

bool TframeItemTree::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == Tree && Event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(Event);
    const bool up = isPaneKey(*key, "miMoveUp");
    if (up || isPaneKey(*key, "miMoveDown")) {
      const QModelIndex cur = Tree->currentIndex().siblingAtColumn(0);
      if (FCommands && cur.data(TItemTreeModel::KindRole).toInt() == int(TItemNodeKind::Item)) {
        const auto item = FParts.VM ? FParts.VM->ListedItem(cur.data(TItemTreeModel::ItemIdRole).toInt()) : nullptr;
        // Only top-level items move with these keys.
        if (item && item->Parent == 0) reloadWhen(FCommands->Moves().MoveTopLevel(item->Id, up ? -1 : 1));
      }
      // The keys are consumed even when nothing moved, so the view does not move the current row.
      return true;
    }
    // Other keys go on to the view.
    return false;
  }
  if (Watched != Tree->viewport()) return false;
  const auto type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto *drop = static_cast<QDropEvent *>(Event);
  // Only our own item nodes; the project tree's nodes never are.
  const auto dragged = drop->source() == Tree ? qortree::DecodeItem(*drop->mimeData()) : std::nullopt;
  TItemDropPosition position = TItemDropPosition::OnNode;
  const qint32 target = dragged ? dropTarget(drop->position().toPoint(), position) : 0;
  // Unusable drops are refused and the event is consumed, so the view's own drop handling never
  // sees them.
  if (!FCommands || !dragged || target <= 0) {
    drop->ignore();
    return true;
  }
  // Entering is accepted for any item over an item node; whether the drop can land is decided on
  // each move.
  if (type == QEvent::DragEnter) {
    drop->setDropAction(Qt::MoveAction);
    drop->accept();
    return true;
  }
  if (type == QEvent::DragMove) {
    // A refused drop still lands, so that the user is told why.
    if (const auto a = FCommands->Moves().CheckDrop(*dragged, target); a || !a.Refusal.isEmpty()) {
      drop->setDropAction(Qt::MoveAction);
      drop->accept();
    } else {
      drop->ignore();
    }
    return true;
  }
  // The id is copied into the queued call, which checks FCommands again because the pane may have
  // been cleared before it runs.
  const qint32 draggedId = *dragged;
  drop->setDropAction(Qt::MoveAction);
  drop->accept();
  // The tree is rebuilt once the drag has ended.
  QMetaObject::invokeMethod(
      this,
      [this, draggedId, target, position] { reloadWhen(FCommands && FCommands->Moves().Drop(draggedId, target, position)); },
      Qt::QueuedConnection);
  return true;
}
