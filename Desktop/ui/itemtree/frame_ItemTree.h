#pragma once
// The main window's middle pane: the items of the location chosen in the
// project tree with their protocols, notes and files, the marker badges, a
// two-line details panel, and the routing of each selection to the content
// viewer, the thumbnail strip and the main window (signals). The nodes and
// every rule live in the core (TItemTreeModel, TItemTreeVM); this frame
// paints and forwards input.
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

#include "itemtree/unit_ItemMoveCommands.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "itemtree/unit_ItemTreeSession.h"
#include "projecttree/unit_Location.h"

class QAction;
class QFrame;
class QMenu;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeView;
class QTimer;
class TdmTreeImages;
class TSession;
class TSettings;

// Paints the item nodes' markers: the comment count in column 0; tag chips,
// the values or description, "SIGNED" and the link count in column 1.
// The start of Text that covers Room pixels in Font, so that only what a
// clipped cell shows is laid out; Text itself when it is not wider. Width:
// the width of what is returned.
QString VisiblePart(const QString &Text, int Room, const QFont &Font, int *Width = nullptr);

class TItemTreeDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
  // Rows are at least this high (0: as their content needs).
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
  int DefaultNodeHeight = 0;

 private:
  // The size of the last row of one line measured (0: none yet), and the
  // DefaultNodeHeight it was measured with.
  mutable int FLineHeight = 0, FLineWidth = 0, FLineFloor = 0;
};

class TframeItemTree : public QWidget {
  Q_OBJECT
 public:
  TframeItemTree(TdmTreeImages &Images, QWidget *Parent = nullptr);
  ~TframeItemTree() override;

  // When the window binds to the logged-in user. Settings may be null.
  void Init(TSession &Session, TSettings *Settings);
  // At log-out, before the data model goes.
  void Clear();
  void RebuildTree();
  void RestoreLastSelection();
  // Selects the item node, if shown, in the middle of the view and routes the click.
  bool SelectItem(qint32 ItemId);
  // Selects the file node, if shown; no routing, no messages.
  bool SelectFile(qint32 FileId);
  // Toolbar buttons 50, toolbar row 60, rows 40 and indent 36 pixels at 192
  // pixels per inch, scaled to the screen's (left as they are at 192).
  void ScaleForDPI();
  void ScaleForDPIAt(int DotsPerInch);
  void SaveColumnWidths();
  // Wide enough for the title and description columns: the width the
  // window's panes start with.
  QSize sizeHint() const override;

  // Makes the commands for the view model of each log-in; without it the
  // frame offers no commands.
  using TCommandFactory = std::function<std::unique_ptr<TItemTreeCommands>(TItemTreeVM &)>;
  void SetCommandFactory(TCommandFactory Factory) { FCommandFactory = std::move(Factory); }
  TItemTreeCommands *Commands() const { return FCommands.get(); }
  // The content viewer's "Extract Values" for the file selected here.
  void ExtractValuesOfCurrentFile();
  // "Regenerate Previews" for the selected node; set by the owner of the preview queue.
  std::function<void()> OnRegeneratePreviews;

  TItemTreeModel *Model() const { return FParts.Model.get(); }
  TItemTreeVM *ViewModel() const { return FParts.VM.get(); }
  qint32 CurrentFile() const { return FCurrentFile; }
  const TLocation &Location() const { return FLocation; }

  QLabel *lblPath;
  QLineEdit *edSearch;
  QToolButton *btnClearSearch, *btnRefresh, *btnExpandCollapse;
  QTreeView *Tree;
  QLabel *lblName, *lblDetails;
  QFrame *shpTypeBar;
  QTimer *tmrStartup;
  QWidget *pnlTools;
  QToolButton *BtnNew, *BtnNewFolder, *BtnAddFile, *BtnAddNote, *btnAddProtocol, *BtnAddValue, *BtnEdit, *BtnDuplicate,
      *BtnExport, *BtnDelete;
  QAction *actNew, *actNewProc, *actNewItem, *actNewAction, *actNewFromTemplate, *actAddFile, *actAddNote, *actAddProtocol,
      *actAddValue, *actEdit, *actDuplicate, *actExport, *actReport, *actDelete, *actRefresh;
  // F2: what a double click on the current node does (open a file, edit or show an item).
  QAction *actOpenOrEdit;
  QMenu *pmNew, *pmItem, *pmProtocol, *pmFile;

 public slots:
  // The project tree's location message.
  void SetLocation(const TLocation &Location);

 signals:
  // Status bar text; empty clears it.
  void StatusText(const QString &Text);
  // Posted (queued) to the main window, in this order for a file node.
  void FileSelected(qint32 FileId);
  void ImageClicked(qint32 FileId);
  // A file node double-clicked (or opened from its menu): open it with the default application.
  void ImageDoubleClicked(qint32 FileId);
  // The content viewer.
  void ContentCleared();
  void NoteShown(const QString &Title, const QString &Text);
  void ProtocolShown(const TProtocolDisplay &Protocol);
  void FileButtonsVisible(bool Visible);
  // The thumbnail strip.
  void ThumbnailsCleared();
  void ItemPreviewsWanted(qint32 ItemId);  // by the preview scope
  void FilePreviewsWanted(qint32 ItemId);  // that item's files
  // A link led to another project: its top level is to be shown.
  void LocationWanted(const TLocation &Location);

 private:
  void routeClick(const QModelIndex &Index);
  void showDetails(const QModelIndex &Index);
  void setTypeColour(const QColor &Colour);
  void post(void (TframeItemTree::*Signal)(qint32), qint32 Id);
  // The nodes of the location read again (Reload), or of the rows held for a new filter.
  void showNodes(bool Reload);
  void applyExpansion();
  void toggleExpandAll();
  void buildActions();
  void applyImages();
  void buildMenus();
  void updateActions();
  // Runs a command on the current node and reloads when it says so.
  void runCommand(TItemCommand Command);
  void runCommandOn(TItemCommand Command, const QModelIndex &Index);
  void popupNew(const QPoint &Global);
  void treeDblClick(const QModelIndex &Index);
  void treeGetPopupMenu(const QPoint &Pos);
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  qint32 currentItemId() const;
  // The file of the current node; -1 on any other node.
  qint32 currentFileId() const;
  void reloadWhen(bool Reload);
  void copyMcpLink();
  void navigateTo(qint32 ItemId, qint32 ProjectId, TProjectAccess Access);
  // The item dropped on, and where, for a drag inside the tree; 0 when none.
  qint32 dropTarget(const QPoint &Pos, TItemDropPosition &Position) const;

  TdmTreeImages &FImages;
  TSettings *FSettings = nullptr;
  TItemTreeParts FParts;
  TCommandFactory FCommandFactory;
  std::unique_ptr<TItemTreeCommands> FCommands;  // works on FParts.VM; destroyed first
  TLocation FLocation;
  QString FFilterText;
  qint32 FCurrentFile = -1;
  // The node last routed to the details, strip and viewer.
  QPersistentModelIndex FRouted;
  bool FRebuilding = false;
};
