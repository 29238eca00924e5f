#pragma once
// Projects and their folder lists: the projects a user may see with the
// user's access to each, creation, folder creation and moves, updates,
// ordering, deletion and dashboard counts. The creating and moving
// operations word their own audit rows; a caller that words them otherwise
// passes an Audit builder (unit_AuditText).
#include <map>
#include <optional>

#include "entities/Entities.h"
#include "unit_AuditText.h"
#include "unit_FileRelocation.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_ServerConflict.h"
#include "unit_TQORModel.h"

class IFileStore;
class TProjectPermissionModel;

struct TProjectStats {
  std::shared_ptr<TProject> Project;
  int ItemCount = 0;  // procedures
  int FileCount = 0;  // items, actions and grouping folders
};

class TProjectsModel : public TQORModel {
 public:
  explicit TProjectsModel(TObjectManager &Manager);

  // The acting user of List, OpenDataSet, GetProjectAccess, AddFolder and Update.
  void AssignUser(qint32 Id, TDBRole Role);
  void SetPermissionModel(TProjectPermissionModel *AModel) { FPermissions = AModel; }
  qint32 UserId() const { return FUserId; }

  // Roles below dbSuper: the user's own projects; dbSuper and dbAdmin: all.
  void OpenDataSet() override;
  // Own projects (SortOrder, key), then projects shared with the user, each
  // once; rebuilds the access map. Nothing for an archived or unknown user.
  std::vector<std::shared_ptr<TProject>> List();
  // The access rule (unit_ProjectAccess) for the acting user: the access
  // map's entry, else read now; paNone for an archived or unknown user.
  TProjectAccess GetProjectAccess(qint32 ProjectID);
  std::shared_ptr<TProject> GetProject(qint32 ID);
  // The project holding the folder; nullptr when there is no such folder.
  std::shared_ptr<TProject> GetProjectOfFolder(qint32 FolderID);

  // FileFolder "[00003]Title", written with the row: all or nothing. Created
  // by Owner; the audit row names UserId (default: the owner). Errors are raised.
  std::shared_ptr<TProject> AddProject(const QString &Title, const QString &Description, const std::shared_ptr<TUser> &Owner,
                                       std::optional<qint32> UserId = std::nullopt, const TAuditText &Audit = {});
  // Stamped and audited for UserId (default: the acting user); nullptr when
  // the project does not exist (a conflict raises).
  std::shared_ptr<TFolder> AddFolder(const QString &Title, const QString &Description, qint32 ProjectID, qint32 ParentFolderID,
                                     std::optional<qint32> UserId = std::nullopt, const TAuditText &Audit = {});
  // Moves the folder under NewParentFolderID (0: top level) of NewProjectID;
  // into another project its sub-folders and all their items (recycled ones
  // too) go along, and with a Store their stored files move first. False when
  // the target project or parent folder does not exist, when the parent is
  // the folder itself or lies below it (a conflict raises); nothing is written
  // then and moved files go back. A file that cannot move raises
  // EFileMoveFailed, with the files moved back.
  bool MoveFolder(const std::shared_ptr<TFolder> &Folder, qint32 OldProjectID, qint32 NewProjectID, qint32 NewParentFolderID,
                  qint32 UserId, const TAuditText &Audit = {}, IFileStore *Store = nullptr);
  // The stored files MoveFolder with a Store would move (none within the
  // project, or where it refuses), for a caller that moves them itself
  // before it calls MoveFolder without a Store.
  std::vector<TFileMove> FolderMoveFiles(const std::shared_ptr<TFolder> &Folder, qint32 OldProjectID, qint32 NewProjectID,
                                         qint32 NewParentFolderID, TStoreLayout Layout);
  // The items (recycled ones too) of that project filed in any of the folders, by key.
  std::vector<std::shared_ptr<TItem>> FolderSubtreeItems(qint32 ProjectID, const std::vector<qint32> &Subtree);
  // A conflict is swallowed (the flag stays unstored).
  void SetExpanded(qint32 ProjectID, bool State);
  // Stamps and audits UserId (default: the acting user). Given up by the
  // server for another writer's change at the same moment (on a cluster a
  // folder made in the project on another node: its row names the
  // project's), it is tried again with the version the caller read, after Pause.
  bool Update(const std::shared_ptr<TProject> &Project, std::optional<qint32> UserId = std::nullopt,
              const TConflictPause &Pause = SleepPause);
  // Per project of List: procedures and other items, not deleted; only those
  // created by UserId when > 0, only those modified at or after DateFrom
  // when it is not empty.
  // Counted false: the projects only, their counts left at zero (read them
  // with CountItems for the ones shown).
  std::vector<TProjectStats> GetProjectStats(qint32 UserId, TDateTime DateFrom, bool Counted = true);
  // Procedures and other items of each project (not deleted; by creator and
  // changed since when given), by project key; projects without any are left out.
  std::map<qint32, std::pair<int, int>> CountItems(const std::vector<qint32> &ProjectIds, qint32 UserId, TDateTime DateFrom);
  void ReorderProjects(const std::vector<qint32> &OrderedIds);
  bool IsProjectEmpty(qint32 ProjectID);
  // Items of the project lie in the recycle bin: deleting the project would
  // leave them (and their stored files) with a project that is gone.
  bool HasItemsInRecycleBin(qint32 ProjectID);
  // Removes the project's permissions and the project (not its folders or items).
  bool DeleteProject(qint32 ProjectID, qint32 UserId);
  void EvictCache();

  // Folder keys of the folder and every folder below it in its project.
  std::vector<qint32> FolderSubtree(qint32 FolderID);

 private:
  // The folders that move (FolderSubtree), or nullopt where MoveFolder refuses.
  std::optional<std::vector<qint32>> folderMoveSubtree(const std::shared_ptr<TFolder> &Folder, qint32 OldProjectID,
                                                       qint32 NewProjectID, qint32 NewParentFolderID);
  void stageFolderMove(const std::shared_ptr<TFolder> &Folder, const std::vector<qint32> &Subtree, qint32 OldProjectID,
                       qint32 NewProjectID, qint32 NewParentFolderID);
  // Inside a move's unit, after the places were written, as committed now:
  // whether the folder's subtree is still Subtree; the keys of the items in it.
  bool sameSubtree(qint32 FolderID, qint32 ProjectID, const std::vector<qint32> &Subtree);
  std::vector<qint64> subtreeItemKeys(qint32 ProjectID, const std::vector<qint32> &Subtree);
  bool sameSubtreeNow(qint32 FolderID, qint32 ProjectID, const std::vector<qint32> &Subtree);
  std::vector<qint64> subtreeItemKeysNow(qint32 ProjectID, const std::vector<qint32> &Subtree);

  qint32 FUserId = 0;
  TDBRole FRole = dbGuest;
  TProjectPermissionModel *FPermissions = nullptr;
  std::map<qint32, TProjectAccess> FAccess;
  TProjectDictionary Dic;
  TFolderDictionary FolderDic;
};
