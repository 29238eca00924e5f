#pragma once
// The project tree's view model: the favourites branch, one branch per user
// for supervisors and administrators, the projects and their folders, with
// the acting user's access to each project. It answers which commands and
// drops are allowed (and why not), and carries them out through the data
// model's models. Every change is checked against the project access rule
// (unit_ProjectAccess) for every project it touches, source and target.
//
// The text filter is a separate proxy (TProjectTreeFilter); this model holds
// every node of the last fill.
#include <QAbstractItemModel>
#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "db/TDateTime.h"
#include "entities/unit_Types.h"
#include "shared/unit_CommandRule.h"
#include "projecttree/unit_Location.h"

class TProjectsModel;
class TFolderModel;
class TFavoritesModel;
class TUserModel;
class TUserHistoryModel;
class TItemModel;
class TProjectPermissionModel;
class TUser;
class TProject;
class TFolder;
class TObjectManager;
class IFileStore;
class IProgress;
enum class TStoreLayout;
struct TImageList;
struct TFileMove;

enum class TTreeNodeKind : int { None = 0, User = 1, Project = 2, Folder = 3, FavoritesRoot = 4, Favorite = 5 };

// dcInRecycleBin: a project with nothing but items in the recycle bin.
enum TDeleteCheck { dcOK, dcNotEmpty, dcInRecycleBin };

enum class TTreeCommand {
  NewProject,
  NewFolder,
  Edit,
  Archive,
  Share,
  Delete,
  MoveUp,
  Refresh,
  ShowArchived,
  CopyMcpLink,
  ToggleFavorite,
  RemoveFavorite,
  DataQuality,
};

// Where a dragged node is let go relative to the node under the pointer.
enum class TDropPosition { OnNode, Above, Below };

// What is being dragged: a node of this tree, or a procedure of the item tree.
struct TDragSource {
  TTreeNodeKind Kind = TTreeNodeKind::None;  // User, Project or Folder for a node
  qint32 Id = 0;
  bool Procedure = false;  // then Id is the procedure's item key
};

// The models the tree works through; all borrowed.
struct TProjectTreeModels {
  TProjectsModel *Projects = nullptr;
  TItemModel *Items = nullptr;
  TUserHistoryModel *History = nullptr;
  TUserModel *Users = nullptr;
  TFavoritesModel *Favorites = nullptr;
  TFolderModel *Folders = nullptr;
  TProjectPermissionModel *Permissions = nullptr;  // the share dialog
};

// The bottom panel's texts for a node.
struct TNodeDetails {
  QString Title, Description, DataFolder, Created, Modified;
};

struct TTreeNode;

class TProjectTreeVM : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Roles {
    KindRole = Qt::UserRole + 1,  // TTreeNodeKind as int
    IdRole,                       // the user, project, folder or favourite key
    ProjectIdRole,                // project, folder, favourite
    FolderIdRole,                 // folder; favourite: its folder (0 when none)
    ItemIdRole,                   // favourite
    FavoriteTypeRole,             // favourite: 0 project, 1 folder, more: items
    AccessRole,                   // TProjectAccess of the node's project
    ArchivedRole,                 // project
    SharedRole,                   // project listed for a user who does not own it
    ExpandedRole,                 // stored expanded flag (user, project, folder, favourites root)
    ImageIndexRole,               // index in the project tree image list; -1 none (2: favourites root)
    TitleRole,                    // plain title (filter)
    DescriptionRole,              // plain description (filter)
    OwnerIdRole,                  // project: owner key
    UserIdRole,                   // user node's key; other nodes: their user branch's key, 0 at the root
  };
  enum Columns { ColTitle, ColDescription, ColCreated, ColumnCount };

  // ActingUser: the logged-in user (role and key of every check and stamp).
  TProjectTreeVM(const TProjectTreeModels &Models, std::shared_ptr<TUser> ActingUser, QObject *Parent = nullptr);
  ~TProjectTreeVM() override;

  // The project tree's icons (image index 0 project, 1 folder); the
  // favourites root uses FavoriteIcon. Both may be null.
  void SetImages(const TImageList *ProjectTree, const TImageList *Menu);
  // The stored files of procedures and folders moved into another project
  // move on a worker, with a store of its own made by Stores at each move
  // (the session opens its store after the tree is made; null: none is
  // open, and such a move is refused), while Progress waits (null: in place).
  void SetFileStores(std::function<std::unique_ptr<IFileStore>()> Stores, IProgress *Progress) {
    FStores = std::move(Stores);
    FProgress = Progress;
  }
  const TProjectTreeModels &Models() const { return FModels; }

  bool IsSupervisorMode() const;
  bool IsReadOnly() const;
  qint32 UserId() const;
  std::shared_ptr<TUser> CurrentUser() const { return FUser; }
  bool ShowArchived() const { return FShowArchived; }
  void SetShowArchived(bool Value) { FShowArchived = Value; }

  // Reads everything again and rebuilds the nodes (a model reset). The
  // number of statements does not depend on the number of nodes.
  void FillTree();
  // The node the user's last selection names after the last fill; invalid when none.
  QModelIndex SelectionAfterFill() const;
  QModelIndex IndexOfProject(qint32 ProjectId) const;
  QModelIndex IndexOfFolder(qint32 FolderId) const;

  // Node facts.
  TTreeNodeKind KindOf(const QModelIndex &Index) const;
  qint32 IdOf(const QModelIndex &Index) const;
  qint32 ProjectIdOf(const QModelIndex &Index) const;
  // The key of the user branch the node lies in; 0 at the root.
  qint32 BranchUserIdOf(const QModelIndex &Index) const;
  TNodeDetails Details(const QModelIndex &Index) const;
  // "list_items(project_id: %d)" or "list_items(project_id: %d, folder_id: %d)"; empty for other nodes.
  QString McpLink(const QModelIndex &Index) const;
  // Caption of the archive command for the node ("Archive" or "Unarchive").
  QString ArchiveCaption(const QModelIndex &Index) const;
  bool IsFavoriteNode(const QModelIndex &Index) const;  // project or folder that is a favourite

  // Clicking a node: the place to publish (none for user and favourites-root
  // nodes, and for a favourite whose project the user can no longer read).
  // Remembers the selection in the user-history row.
  std::optional<TLocation> Click(const QModelIndex &Index);
  // Publishes a location (emits LocationPublished).
  void Publish(const TLocation &Location) { emit LocationPublished(Location); }

  // Command rules for a node (the node may be invalid: nothing selected).
  TRuleAnswer Check(TTreeCommand Command, const QModelIndex &Index) const;
  // Drop rules and drops; the target is a node of this model. A drop that is
  // refused, or that the models refuse, changes nothing.
  TRuleAnswer CheckDrop(const TDragSource &Source, const QModelIndex &Target, TDropPosition Position) const;
  struct TDropOutcome {
    bool Changed = false;
    QString Refusal;                        // why nothing changed, when refused
    std::optional<TLocation> PublishAfter;  // the place a moved procedure left
  };
  TDropOutcome Drop(const TDragSource &Source, const QModelIndex &Target, TDropPosition Position);
  TDragSource DragSourceOf(const QModelIndex &Index) const;

  // The access rule for the acting user, read now.
  TProjectAccess GetProjectAccess(qint32 ProjectId) const;
  TDeleteCheck CanDeleteProject(qint32 ProjectId) const;
  TDeleteCheck CanDeleteFolder(qint32 FolderId) const;
  bool CanEditProject(qint32 ProjectId) const;
  bool CanAddFolder(qint32 ProjectId) const;

  // Changing operations. Each checks the acting user's access to every
  // project it touches, does nothing when refused, and emits Changed after a
  // change. Conflicts are reported by the conflict handler.
  std::shared_ptr<TProject> AddProject(const QString &Title, const QString &Comment, qint32 OwnerId);
  std::shared_ptr<TFolder> AddFolder(const QString &Title, const QString &Comment, qint32 ParentFolderId, qint32 ProjectId);
  bool UpdateProject(qint32 ProjectId, const QString &Title, bool Archived, const QString &Comment);
  bool UpdateFolder(qint32 FolderId, const QString &Title, const QString &Comment);
  bool DeleteProject(qint32 ProjectId);
  bool DeleteFolder(qint32 FolderId);
  bool ToggleArchive(qint32 ProjectId);
  // Moves the folder (with its sub-folders and items) under DstParentFolderId
  // (0: top level) of DstProjectId; stored files follow into another project.
  bool MoveFolder(qint32 FolderId, qint32 DstParentFolderId, qint32 DstProjectId);
  // Moves the procedure and its descendants to the project's top level
  // (NewFolderId -1) or a folder; stored files follow into another project.
  bool MoveProc(qint32 ProcId, qint32 NewProjectId, qint32 NewFolderId);
  // One level up: the folder takes its parent folder's parent.
  bool ReparentFolderUp(qint32 FolderId);
  bool ReorderProjects(const std::vector<qint32> &OrderedIds);
  bool ReorderFolders(const std::vector<qint32> &OrderedIds);
  bool ReorderUsers(const std::vector<qint32> &OrderedIds);
  void ToggleFavorite(TFavoriteType FavType, qint32 ProjectId, const QString &Title, qint32 FolderId);
  void RemoveFavorite(qint32 FavId);
  bool IsFavorite(TFavoriteType FavType, qint32 ProjectId, qint32 FolderId) const;

  void SelectNode(qint32 ProjectId, qint32 FolderId);
  qint32 LastProjectId() const;
  qint32 LastFolderId() const;
  // The place chosen last is still in the notebook (its project, and its folder in that project when one was chosen).
  bool LastPlaceExists() const;
  // Stores the expanded flag of a project or folder node.
  void SetExpanded(const QModelIndex &Index, bool State);
  // Forgets the held projects and folders so the next fill reads them anew.
  void EvictCache();
  // Why the last refused operation was refused (empty after a success).
  const QString &LastRefusal() const { return FLastRefusal; }

  static QString FormatDateTime(TDateTime Value);

  // QAbstractItemModel
  QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
  QModelIndex parent(const QModelIndex &Child) const override;
  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  QHash<int, QByteArray> roleNames() const override;
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &Indexes) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  // Accepts the two drag formats; where a drop may land is decided by
  // CheckDrop with the view's drop position.
  bool canDropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int Column,
                       const QModelIndex &Parent) const override;
  bool dropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int Column, const QModelIndex &Parent) override;

 signals:
  void LocationPublished(const TLocation &Location);
  // After every change made through the operations.
  void Changed();

 private:
  TTreeNode *nodeOf(const QModelIndex &Index) const;
  QModelIndex indexOf(const TTreeNode *Node, int Column = 0) const;
  TTreeNode *findNode(TTreeNodeKind Kind, qint32 Id) const;
  qint32 folderProject(const TFolder &Folder) const;
  std::shared_ptr<TFolder> folderById(qint32 FolderId) const;
  TObjectManager &manager() const;
  bool refuse(const QString &Why);
  bool changed();
  bool writable(qint32 ProjectId) const;
  bool owned(qint32 ProjectId) const;
  TRuleAnswer needWrite(qint32 ProjectId) const;
  TRuleAnswer needOwner(qint32 ProjectId) const;
  // Whom a new project goes to (the user of the branch, 0: the acting user),
  // or why none can be made for that user.
  TRuleAnswer newProjectOwner(qint32 OwnerId, std::shared_ptr<TUser> *Owner = nullptr) const;
  TRuleAnswer checkProcedureDrop(qint32 ProcId, const TTreeNode *Target) const;
  TRuleAnswer checkNodeDrop(const TDragSource &Source, const TTreeNode *Target, TDropPosition Position) const;
  TRuleAnswer checkReorder(TTreeNodeKind Kind, const std::vector<qint32> &Ids) const;
  std::vector<qint32> reorderedIds(const TTreeNode *Dragged, const TTreeNode *Target, TDropPosition Position) const;
  void fillProjects(TTreeNode *Parent, qint32 ListingUserId, const std::vector<std::shared_ptr<TProject>> &Projects);
  QString shareLabel(const TTreeNode &Node) const;

  TProjectTreeModels FModels;
  std::shared_ptr<TUser> FUser;
  const TImageList *FProjectImages = nullptr;
  const TImageList *FMenuImages = nullptr;
  // Moves the stored files that Files lists for the store's layout on a
  // worker, then runs Step (the rows) here; the files go back when Step
  // gives false or throws. Nullopt when the files did not move (cancelled,
  // or refused with the reason); a file another writer deleted or moved
  // meanwhile raises EOptimisticLock.
  std::optional<bool> moveWithStoredFiles(const std::function<std::vector<TFileMove>(TStoreLayout)> &Files, const QString &Title,
                                          const std::function<bool()> &Step);
  std::function<std::unique_ptr<IFileStore>()> FStores;
  IProgress *FProgress = nullptr;
  bool FShowArchived = false;
  std::unique_ptr<TTreeNode> FRoot;
  TTreeNode *FSelectAfterFill = nullptr;
  QString FLastRefusal;
  QFont FBold, FItalic;
};
