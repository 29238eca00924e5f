#pragma once
// The left pane's project tree: toolbar, filter box, the tree with its
// popup menus and drag and drop, and the panel with the chosen node's
// details. It shows the view model and forwards every command to
// TProjectTreeCommands; it decides nothing itself.
#include <QPersistentModelIndex>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>

#include "projecttree/unit_Location.h"
#include "shared/unit_Background.h"
#include "projecttree/unit_ProjectTreeCommands.h"
#include "projecttree/unit_ProjectTreeVM.h"

class IPrompter;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class TdmTreeImages;
class TProjectTreeFilter;
class TSession;
class TSettings;

// The tree control: reports where a drag would land, in the view model's terms.
class TProjectTreeView : public QTreeView {
  Q_OBJECT
 public:
  using QTreeView::QTreeView;
  // Source index of the node under the pointer (of the filter's source) and
  // the drop position; set by the frame.
  std::function<TRuleAnswer(const TDragSource &, const QModelIndex &, TDropPosition)> CanDrop;
  std::function<void(const TDragSource &, const QModelIndex &, TDropPosition)> DoDrop;

  static std::optional<TDragSource> SourceOf(const QMimeData *Data);

 protected:
  void dragEnterEvent(QDragEnterEvent *Event) override;
  void dragMoveEvent(QDragMoveEvent *Event) override;
  void dropEvent(QDropEvent *Event) override;

 private:
  bool target(const QPoint &Pos, QModelIndex &Index, TDropPosition &Position) const;
};

class TframeProjectTree : public QWidget, private IProjectTreeDialogs {
  Q_OBJECT
 public:
  TframeProjectTree(TdmTreeImages &Images, IPrompter &Prompter, QWidget *Parent = nullptr);
  ~TframeProjectTree() override;

  // At each login: a new view model over the session's data model, the
  // stored column widths, then the tree is filled and the last selection
  // restored. Settings may be null.
  void Init(TSession &Session, TSettings *Settings);
  // Before the data model goes: the tree is emptied and the view model freed.
  void Clear();
  void FillTree();
  void RestoreLastSelection();
  bool SelectProject(qint32 ProjectId);
  bool SelectFolder(qint32 FolderId);
  void RefreshFavorites();
  void ScaleForDPI();
  void SaveColumnWidths();

  // The data-quality report for a project and folder; without one the popup
  // entry is hidden.
  void SetDataQualityHandler(std::function<void(qint32 ProjectId, qint32 FolderId)> Handler);
  // Tests answer the project and share dialogs here; null: the real dialogs.
  void SetDialogs(IProjectTreeDialogs *Dialogs) { FDialogs = Dialogs; }

  TProjectTreeVM *ViewModel() const { return FVM.get(); }
  TProjectTreeFilter *Filter() const { return FFilter; }
  // The view model's index of the current node; invalid when none.
  QModelIndex CurrentNode() const;
  // Runs a command on the current node, as the toolbar and menus do.
  void Perform(TTreeCommand Command);

  // Controls (object names as the Part names them).
  QToolBar *tbProjects = nullptr;
  QToolButton *BtnNewFolder = nullptr, *BtnNewProject = nullptr, *btnEditItem = nullptr, *btnLeft = nullptr,
              *btnDeleteItem = nullptr, *btnRefresh = nullptr, *btnShowArchived = nullptr;
  QLineEdit *edSearch = nullptr;
  QToolButton *btnClearSearch = nullptr;
  TProjectTreeView *Tree = nullptr;
  QLabel *lblTitle = nullptr, *lblCreated = nullptr, *lbModified = nullptr, *lblDataFolder = nullptr, *lblComment = nullptr;
  QMenu *pmProject = nullptr, *pmFolder = nullptr, *FpmFavorite = nullptr;
  QAction *actNewProject = nullptr, *actNewFolder = nullptr, *actEdit = nullptr, *actArchive = nullptr, *actShare = nullptr,
          *actDelete = nullptr, *actRefresh = nullptr, *actShowArchived = nullptr, *actMoveUp = nullptr;

 signals:
  // A project, folder or favourite was chosen, or a procedure left a place.
  void LocationSelected(const TLocation &Location);

 private:
  // IProjectTreeDialogs: the real dialogs.
  bool ProjectDialog(TDlgMode Mode, const QString &Noun, TProjectDialogValues &Values, bool WithArchived) override;
  bool ShareDialog(TProjectPermissionsLogic &Logic) override;

  void buildActions();
  void buildMenus();
  QModelIndex toSource(const QModelIndex &ProxyIndex) const;
  QModelIndex toView(const QModelIndex &SourceIndex) const;
  void applyExpansion();
  void updateActions();
  void showDetails(const QModelIndex &SourceIndex);
  void currentChanged(const QModelIndex &ProxyIndex);
  void contextMenu(const QPoint &Pos);
  void refillLater();
  void run(TTreeCommand Command, const QModelIndex &SourceIndex);
  bool selectSource(const QModelIndex &SourceIndex);

  TdmTreeImages &FImages;
  IPrompter &FPrompter;
  IProjectTreeDialogs *FDialogs = nullptr;
  // The window that waits while stored files move.
  std::unique_ptr<IProgress> FProgress;
  TSettings *FSettings = nullptr;
  std::unique_ptr<TProjectTreeVM> FVM;
  std::unique_ptr<TProjectTreeCommands> FCommands;
  TProjectTreeFilter *FFilter = nullptr;
  std::function<void(qint32, qint32)> FOnDataQuality;
  bool FUpdating = false;
  bool FRefillPosted = false;
  QPersistentModelIndex FSelectedNode;  // view model index to select after a refill
  // Popup entries whose caption or visibility follow the node.
  QAction *FmiArchive = nullptr, *FmiShare = nullptr, *FmiAddFavorite = nullptr, *FmiFolderAddFavorite = nullptr,
          *FmiProjectAudit = nullptr, *FmiFolderAudit = nullptr, *FmiRemoveFavorite = nullptr;
  QAction *FmiProjectNewFolder = nullptr, *FmiProjectEdit = nullptr, *FmiProjectDelete = nullptr, *FmiFolderNewFolder = nullptr,
          *FmiFolderEdit = nullptr, *FmiFolderMoveUp = nullptr, *FmiFolderDelete = nullptr;
};
