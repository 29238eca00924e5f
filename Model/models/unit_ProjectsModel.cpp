/*
 * Serves the projects a user reaches, folder creation and moves, updates, ordering, deletion and
 * dashboard counts. Access comes from TProjectAccessReader: List caches a level per listed project
 * in FAccess, GetProjectAccess consults that cache first, and AssignUser and DeleteProject clear
 * it or drop an entry. A folder move goes in steps. folderMoveSubtree checks the move and gathers
 * the subtree, and stored files are relocated first. Inside one unit of work the folders' places
 * are then taken, the subtree is checked against the committed rows, and stageFolderMove changes
 * the entities before the flush and the audit row. Each write goes together with its audit row in
 * a unit of work.
 */
#include "models/unit_ProjectsModel.h"

#include <set>
#include <tuple>
#include <unordered_map>

#include "models/unit_FavoritesModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectPermissionModel.h"
#include "unit_AuditWriter.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "unit_KeyBatches.h"
#include "unit_ServerConflict.h"
#include "unit_DataLog.h"
#include "orm/Projection.h"

using namespace qor;
using namespace qor::orm;

namespace {
const TProp OwnerKey("Owner");
// The join column of TProject.Folders, a member of TFolder queries.
const TProp FolderProject("ProjectID");
}  // namespace

TProjectsModel::TProjectsModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TProject>()) {}

void TProjectsModel::AssignUser(qint32 Id, TDBRole Role) {
  FUserId = Id;
  FRole = Role;
  // Cached levels belong to the previous user, so a new user starts with an empty map.
  FAccess.clear();
}

void TProjectsModel::OpenDataSet() {
  // Read when the data set is read, for the user assigned now.
  FDataSet->OpenOnDemand([&m = FManager, role = FRole, user = FUserId] {
    auto q = m.Query<TProject>();
    if (role < dbSuper) q.Where(Eq(OwnerKey, user));
    std::vector<TEntityPtr> rows;
    for (auto &p : q.List()) rows.push_back(p);
    return rows;
  });
}

std::vector<std::shared_ptr<TProject>> TProjectsModel::List() {
  TProjectAccessReader reader(FManager);
  const auto reach = reader.Reach(reader.User(FUserId, FRole));
  std::vector<std::shared_ptr<TProject>> out;
  FAccess.clear();
  // FAccess is rebuilt only from projects that are listed. A shared project skipped here gets no
  // entry, so GetProjectAccess reads its level instead.
  for (const auto &r : reach.Projects) {
    // Shared projects are listed only with a permission model, and never to
    // roles that reach every project anyway.
    if (!r.Owned && (!FPermissions || reach.Every)) continue;
    out.push_back(r.Project);
    FAccess[r.Project->Id] = r.Access;
  }
  return out;
}

TProjectAccess TProjectsModel::GetProjectAccess(qint32 ProjectID) {
  TProjectAccessReader reader(FManager);
  // The user row is read on every call, before the cache is consulted. A user archived after List
  // was built therefore gets paNone.
  const TAccessUser user = reader.User(FUserId, FRole);
  if (!UserActs(user)) return paNone;
  auto it = FAccess.find(ProjectID);
  if (it != FAccess.end()) return it->second;
  return reader.Access(user, ProjectID);
}

std::shared_ptr<TProject> TProjectsModel::GetProject(qint32 ID) { return FManager.Find<TProject>(ID); }

std::shared_ptr<TProject> TProjectsModel::AddProject(const QString &Title, const QString &Description,
                                                     const std::shared_ptr<TUser> &Owner, std::optional<qint32> UserId,
                                                     const TAuditText &Audit) {
  auto p = std::make_shared<TProject>();
  p->Title = Title;
  p->Owner = Owner;
  p->Description = Description;
  p->CreatedDate = TDateTime::Now();
  // Owner may be null: CreatedBy is then empty, and the audit row falls back to user 0 unless
  // UserId is given.
  p->CreatedBy = Owner ? std::optional<qint32>(Owner->Id) : std::nullopt;
  p->Expanded = true;
  p->IsArchived = false;
  // The folder name needs the key, so the row is inserted first; both
  // writes and the audit entry go together or not at all (a long title can
  // make the name too long for its column).
  TUnitOfWork work(FManager);
  FManager.Save(p);
  p->FileFolder = ProjectFolderName(p->Id, Title);
  FManager.Flush(p);
  // The audit names UserId when given, else the owner's key, else 0.
  WriteAuditLog(FManager, aetProject, p->Id, aoCreate, UserId.value_or(Owner ? Owner->Id : 0),
                AuditTextOf(Audit, "Created project " + Quoted(Title)));
  work.Commit();
  return p;
}

std::shared_ptr<TFolder> TProjectsModel::AddFolder(const QString &Title, const QString &Description, qint32 ProjectID,
                                                   qint32 ParentFolderID, std::optional<qint32> UserId, const TAuditText &Audit) {
  const auto project = GetProject(ProjectID);
  // A missing project returns before anything is written or locked.
  if (!project) return nullptr;
  const qint32 user = UserId.value_or(FUserId);
  auto f = std::make_shared<TFolder>();
  f->Title = Title;
  f->Description = Description;
  f->ParentFolderID = ParentFolderID;
  f->CreatedDate = TDateTime::Now();
  f->CreatedBy = user;
  f->Expanded = true;
  TUnitOfWork work(FManager);
  // It hangs from its parent folder: one moved to another project or deleted
  // meanwhile conflicts.
  if (ParentFolderID > 0)
    FManager.HoldPlace<TFolder>(ParentFolderID, {{QStringLiteral("ProjectID"), qint64(ProjectID)}},
                                TObjectManager::TPlace::Place);
  // The folder joins the project through the project's Folders list. The flush inserts it, which
  // gives f->Id for the audit row.
  project->Folders.Add(f);
  FManager.Flush();
  WriteAuditLog(FManager, aetFolder, f->Id, aoCreate, user,
                AuditTextOf(Audit, "Created folder " + Quoted(Title) + " in project " + Quoted(project->Title)));
  work.Commit();
  return f;
}

namespace {
// Root, then every folder below it (breadth first) of the parent -> child pairs.
std::vector<qint32> subtreeOf(qint32 Root, const std::multimap<qint32, qint32> &Children) {
  // Breadth first from Root, with Root always first, even when it has no children. The seen set
  // stops a folder from being added twice when a loop leads back to it. Example: pairs 1→2, 1→3,
  // 2→4 with Root 1 give [1, 2, 3, 4].
  std::vector<qint32> out{Root};
  std::set<qint32> seen{Root};
  for (size_t i = 0; i < out.size(); ++i) {
    auto [from, to] = Children.equal_range(out[i]);
    for (auto it = from; it != to; ++it)
      if (seen.insert(it->second).second) out.push_back(it->second);
  }
  return out;
}
}  // namespace

std::vector<qint32> TProjectsModel::FolderSubtree(qint32 FolderID) {
  const auto folder = FManager.Find<TFolder>(FolderID);
  if (!folder) return {};
  // ProjectID is read through the schema field because the folder row's project column is not used
  // as a plain member here. Only folders of that same project are gathered into the parent→child
  // map.
  const db::Value project = FManager.Schema().of<TFolder>().field("ProjectID")->get(*folder);
  std::multimap<qint32, qint32> children;
  for (const auto &f : FManager.Query<TFolder>().Where(Eq(FolderProject, project)).List())
    children.emplace(f->ParentFolderID, f->Id);
  return subtreeOf(FolderID, children);
}

bool TProjectsModel::sameSubtree(qint32 FolderID, qint32 ProjectID, const std::vector<qint32> &Subtree) {
  // The same check as sameSubtreeNow, run through FManager.Statements.
  return FManager.Statements([&] { return sameSubtreeNow(FolderID, ProjectID, Subtree); });
}

bool TProjectsModel::sameSubtreeNow(qint32 FolderID, qint32 ProjectID, const std::vector<qint32> &Subtree) {
  auto &c = FManager.Connection();
  auto st = c.prepare("SELECT " + c.quote("Id") + ", " + c.quote("ParentFolderID") + " FROM " + c.quote("Folders") + " WHERE " +
                      c.quote("ProjectID") + " = ?" + FManager.LockingRead());
  st->bind(1, qint64(ProjectID));
  st->execute();
  std::multimap<qint32, qint32> children;
  while (st->next())
    children.emplace(qint32(db::toInt(st->value(1, db::ValueType::Integer))), qint32(db::toInt(st->value(0, db::ValueType::Integer))));
  const std::vector<qint32> now = subtreeOf(FolderID, children);
  // The two are compared as sets, so order does not matter. Example: a folder added under the
  // subtree since it was read makes the sets differ, and the result is false.
  return std::set<qint32>(now.begin(), now.end()) == std::set<qint32>(Subtree.begin(), Subtree.end());
}

std::vector<qint64> TProjectsModel::subtreeItemKeys(qint32 ProjectID, const std::vector<qint32> &Subtree) {
  return FManager.Statements([&] { return subtreeItemKeysNow(ProjectID, Subtree); });
}

std::vector<qint64> TProjectsModel::subtreeItemKeysNow(qint32 ProjectID, const std::vector<qint32> &Subtree) {
  auto &c = FManager.Connection();
  // IsDeleted is not filtered, so recycled items are included. The second placeholder takes the
  // whole list of folder keys as one bound value.
  auto st = c.prepare("SELECT " + c.quote("ID") + " FROM " + c.quote("Items") + " WHERE " + c.quote("ProjectID") + " = ? AND " +
                      c.quote("FolderID") + " IN (" + FManager.KeyListSql() + ") ORDER BY " + c.quote("ID") +
                      FManager.LockingRead());
  st->bind(1, qint64(ProjectID));
  st->bind(2, TObjectManager::KeyListParam(std::vector<qint64>(Subtree.begin(), Subtree.end())));
  st->execute();
  std::vector<qint64> out;
  while (st->next()) out.push_back(db::toInt(st->value(0, db::ValueType::Integer)));
  return out;
}

std::shared_ptr<TProject> TProjectsModel::GetProjectOfFolder(qint32 FolderID) {
  const auto folder = FManager.Find<TFolder>(FolderID);
  if (!folder) return nullptr;
  return GetProject(qint32(db::toInt(FManager.Schema().of<TFolder>().field("ProjectID")->get(*folder))));
}

std::optional<std::vector<qint32>> TProjectsModel::folderMoveSubtree(const std::shared_ptr<TFolder> &Folder, qint32 OldProjectID,
                                                                     qint32 NewProjectID, qint32 NewParentFolderID) {
  if (!Folder) return std::nullopt;
  auto subtree = FolderSubtree(Folder->Id);
  // A parent of 0 means top level, and the parent checks below are skipped. Example: moving folder
  // 5, whose subtree is [5, 8], under folder 8 is refused.
  if (NewParentFolderID != 0) {
    // A folder under itself, or under a folder of another project, would
    // vanish from every tree.
    if (std::find(subtree.begin(), subtree.end(), NewParentFolderID) != subtree.end()) return std::nullopt;
    const auto parent = FManager.Find<TFolder>(NewParentFolderID);
    if (!parent) return std::nullopt;
    if (db::toInt(FManager.Schema().of<TFolder>().field("ProjectID")->get(*parent)) != NewProjectID) return std::nullopt;
  }
  // The target project is looked up only when the project changes. Within one project it is known
  // to exist because the folder is in it.
  if (OldProjectID != NewProjectID && !GetProject(NewProjectID)) return std::nullopt;
  return subtree;
}

void TProjectsModel::stageFolderMove(const std::shared_ptr<TFolder> &Folder, const std::vector<qint32> &Subtree,
                                     qint32 OldProjectID, qint32 NewProjectID, qint32 NewParentFolderID) {
  // This only changes entities, without a flush, and it relies on folderMoveSubtree having found
  // the target project. Only Folder gets a new parent; its sub-folders keep their parent links and
  // move with it.
  if (OldProjectID != NewProjectID) {
    const auto target = GetProject(NewProjectID);
    const auto source = GetProject(OldProjectID);
    for (qint32 id : Subtree) {
      const auto f = FManager.Find<TFolder>(id);
      if (!f) continue;
      if (source) source->Folders.Remove(f);
      target->Folders.Add(f);
    }
    // Every item of the moved folders follows, recycled ones too, so that a
    // restore puts them back where their folder is; so do their favourites.
    std::map<qint32, std::vector<qint64>> byFolder;
    for (const auto &item : FolderSubtreeItems(OldProjectID, Subtree)) {
      item->ProjectID = NewProjectID;
      // Item keys are grouped by their folder so that each call moves one folder's favourites.
      byFolder[item->FolderID].push_back(item->Id);
    }
    for (const auto &[folder, keys] : byFolder) FavoritesFollowItems(FManager, keys, NewProjectID, folder);
    FavoritesFollowFolders(FManager, Subtree, NewProjectID);
  }
  Folder->ParentFolderID = NewParentFolderID;
}

std::vector<std::shared_ptr<TItem>> TProjectsModel::FolderSubtreeItems(qint32 ProjectID, const std::vector<qint32> &Subtree) {
  const TItemDictionary I;
  return FManager.Query<TItem>()
      .Where(Eq(I.ProjectID(), ProjectID) && In(I.FolderID(), KeyValues(Subtree)))
      .OrderBy(I.ID())
      .List();
}

std::vector<TFileMove> TProjectsModel::FolderMoveFiles(const std::shared_ptr<TFolder> &Folder, qint32 OldProjectID,
                                                       qint32 NewProjectID, qint32 NewParentFolderID, TStoreLayout Layout) {
  // Within one project, on a refused move, or when either project is missing, the result is empty.
  if (OldProjectID == NewProjectID) return {};
  const auto subtree = folderMoveSubtree(Folder, OldProjectID, NewProjectID, NewParentFolderID);
  const auto source = GetProject(OldProjectID), target = GetProject(NewProjectID);
  if (!subtree || !source || !target) return {};
  const auto items = FolderSubtreeItems(OldProjectID, *subtree);
  // The Files lists of all items are loaded in one call before the moves are computed.
  FManager.LoadLists(items, QStringLiteral("Files"));
  return ItemFileMoves(items, Layout, source->FileFolder, target->FileFolder);
}

bool TProjectsModel::MoveFolder(const std::shared_ptr<TFolder> &Folder, qint32 OldProjectID, qint32 NewProjectID,
                                qint32 NewParentFolderID, qint32 UserId, const TAuditText &Audit, IFileStore *Store) {
  const auto subtree = folderMoveSubtree(Folder, OldProjectID, NewProjectID, NewParentFolderID);
  if (!subtree) return false;
  // Stored files sit below their project's folder: into another project they move first.
  TFileRelocation relocation(Store, &FManager.Connection());
  // Files are relocated before the database unit starts. When the source project is missing, no
  // files move. The target project exists here because folderMoveSubtree checked it.
  if (Store && OldProjectID != NewProjectID)
    if (const auto source = GetProject(OldProjectID)) {
      const auto items = FolderSubtreeItems(OldProjectID, *subtree);
      FManager.LoadLists(items, QStringLiteral("Files"));
      relocation.MoveItemFiles(items, source->FileFolder, GetProject(NewProjectID)->FileFolder);
    }
  // The moved files go back unless the rows and the audit entry are stored.
  relocation.Commit([&] {
    TUnitOfWork work(FManager);
    // The folders' places first: an item or folder another writer put in
    // them meanwhile is read now, one put there at the same moment on another
    // node conflicts.
    FManager.MovePlaces<TFolder>(std::vector<qint64>(subtree->begin(), subtree->end()), TObjectManager::TPlace::Place);
    if (!sameSubtree(Folder->Id, OldProjectID, *subtree)) {
      const auto &cls = FManager.Schema().of<TFolder>();
      // The subtree changed between the first read and the locked read. The folder's version is
      // reported, and the raise abandons the unit before stageFolderMove changes any entity.
      throw EOptimisticLock(cls.name, cls.table->name, Folder->Id, Folder->Version);
    }
    if (OldProjectID != NewProjectID) {
      // Their items change project, and with it where their files are stored.
      const std::vector<qint64> items = subtreeItemKeys(OldProjectID, *subtree);
      FManager.MovePlaces<TItem>(items, TObjectManager::TPlace::Both);
      TItemModel(FManager).StillTheFiles(items);
    }
    // It hangs from the folder it goes into, where that still is.
    if (NewParentFolderID > 0)
      FManager.HoldPlace<TFolder>(NewParentFolderID, {{QStringLiteral("ProjectID"), qint64(NewProjectID)}},
                                  TObjectManager::TPlace::Place);
    // The entities are changed only after all places are held and the subtree is confirmed.
    stageFolderMove(Folder, *subtree, OldProjectID, NewProjectID, NewParentFolderID);
    FManager.Flush();
    WriteAuditLog(FManager, aetFolder, Folder->Id, aoUpdate, UserId, AuditTextOf(Audit, "Moved folder " + Quoted(Folder->Title)));
    work.Commit();
  });
  return true;
}

void TProjectsModel::SetExpanded(qint32 ProjectID, bool State) {
  const auto p = GetProject(ProjectID);
  // A missing project is ignored.
  if (!p) return;
  p->Expanded = State;
  try {
    FManager.Flush(p);
  } catch (const EOptimisticLock &) {
    // Only the tree's look: another session's change of the row wins.
    qor::log::Caught(lcData, QStringLiteral("Keeping project %1 expanded").arg(ProjectID));
  }
}

bool TProjectsModel::Update(const std::shared_ptr<TProject> &Project, std::optional<qint32> UserId, const TConflictPause &Pause) {
  if (!Project) return false;
  const qint32 user = UserId.value_or(FUserId);
  Project->ModifiedDate = TDateTime::Now();
  // Stamped once before the retry wrapper; RunEditAgainOnServerConflict runs the unit again, and
  // each run writes its own audit row. The result is false only for a null project.
  Project->ModifiedBy = user;
  RunEditAgainOnServerConflict(
      FManager, Project,
      [&] {
        TUnitOfWork work(FManager);
        FManager.Update(Project);
        FManager.Flush();
        WriteAuditLog(FManager, aetProject, Project->Id, aoUpdate, user,
                      QStringLiteral("Updated project \"%1\"").arg(Project->Title));
        work.Commit();
      },
      Pause);
  return true;
}

std::vector<TProjectStats> TProjectsModel::GetProjectStats(qint32 UserId, TDateTime DateFrom, bool Counted) {
  std::vector<TProjectStats> out;
  // Every project the user reaches: owned and shared ones, and for roles that
  // reach every project all of them (List gives those roles their own only).
  TProjectAccessReader reader(FManager);
  // Access is decided for the assigned user (FUserId), while the UserId argument only filters the
  // counts.
  const TAccessUser user = reader.User(FUserId, FRole);
  // A role that reaches every project lists them all: one read serves its own too.
  const bool all = ReachesEveryProject(user);
  std::vector<std::shared_ptr<TProject>> every;
  // For those roles every project is read once, ordered by SortOrder and key, and Reach takes the
  // owned ones from this list.
  if (all) every = FManager.Query<TProject>().OrderBy("SortOrder").OrderBy("Id").List();
  const auto reach = reader.Reach(user, all ? &every : nullptr);
  std::set<qint32> listed;
  std::vector<qint32> keys;
  const auto add = [&](const std::shared_ptr<TProject> &p) {
    // The listed set keeps each project once. Projects from Reach come first, then the rest of the
    // full list for roles that reach every project.
    if (!listed.insert(p->Id).second) return;
    TProjectStats s;
    s.Project = p;
    keys.push_back(p->Id);
    out.push_back(s);
  };
  for (const auto &r : reach.Projects) add(r.Project);
  for (const auto &p : every) add(p);
  // Without counting, every entry keeps ItemCount and FileCount at zero.
  if (!Counted) return out;
  const auto counts = CountItems(keys, UserId, DateFrom);
  for (TProjectStats &s : out)
    if (const auto c = counts.find(s.Project->Id); c != counts.end()) std::tie(s.ItemCount, s.FileCount) = c->second;
  return out;
}

std::map<qint32, std::pair<int, int>> TProjectsModel::CountItems(const std::vector<qint32> &ProjectIds, qint32 UserId,
                                                                 TDateTime DateFrom) {
  const TItemDictionary I;
  std::map<qint32, std::pair<int, int>> out;
  // Both counts of every project from one grouped statement (per slice of
  // projects), not two per project.
  ForEachKeyBatch(KeyValues(ProjectIds), [&](std::vector<db::Value> slice) {
    TCondition c = In(I.ProjectID(), std::move(slice)) && Eq(I.IsDeleted(), false);
    if (UserId > 0) c = c && Eq(I.CreatedBy(), UserId);
    if (!DateFrom.IsEmpty()) c = c && TItemModel::ChangedSince(DateFrom);
    CountGroups(FManager.Query<TItem>().Where(c), FManager, {I.ProjectID(), I.Level()}, [&](const db::Statement &r) {
      const qint32 project = qint32(db::toInt(r.value(0, db::ValueType::Integer)));
      const int n = int(db::toInt(r.value(2, db::ValueType::Integer)));
      auto &[procs, others] = out[project];
      (TItemLevel(db::toInt(r.value(1, db::ValueType::Integer))) == TItemLevel::Proc ? procs : others) += n;
      return true;
    });
  });
  return out;
}

void TProjectsModel::ReorderProjects(const std::vector<qint32> &OrderedIds) {
  for (size_t i = 0; i < OrderedIds.size(); ++i)
    if (auto p = GetProject(OrderedIds[i])) {
      // Positions are 1-based and follow the list. A missing key is skipped but still uses its
      // position: [4, 9, 2] with 9 missing gives 4→1 and 2→3. Each project is flushed on its own,
      // outside any unit of work.
      p->SortOrder = qint32(i + 1);
      FManager.Flush(p);
    }
}

bool TProjectsModel::IsProjectEmpty(qint32 ProjectID) {
  // A missing project counts as empty. Folders count whether or not they hold anything, while
  // items count only when not deleted, so a project holding only recycled items is empty here.
  if (!GetProject(ProjectID)) return true;
  const TItemDictionary I;
  return FManager.Query<TFolder>().Where(Eq(FolderProject, ProjectID)).Count() == 0 &&
         FManager.Query<TItem>().Where(Eq(I.ProjectID(), ProjectID) && Eq(I.IsDeleted(), false)).Count() == 0;
}

bool TProjectsModel::HasItemsInRecycleBin(qint32 ProjectID) {
  const TItemDictionary I;
  // Only recycled items are counted, which IsProjectEmpty leaves out.
  return FManager.Query<TItem>().Where(Eq(I.ProjectID(), ProjectID) && Eq(I.IsDeleted(), true)).Count() > 0;
}

bool TProjectsModel::DeleteProject(qint32 ProjectID, qint32 UserId) {
  const auto project = GetProject(ProjectID);
  if (!project) return false;
  const QString title = project->Title;
  {
    // Permissions, project and audit entry go together or not at all.
    TUnitOfWork work(FManager);
    for (const auto &perm : FManager.Query<TProjectPermission>().Where(Eq(TProp("Project"), ProjectID)).List())
      FManager.Remove(perm);
    FavoritesLeaveProject(FManager, ProjectID);
    FManager.Remove(project);
    WriteAuditLog(FManager, aetProject, ProjectID, aoDelete, UserId, QStringLiteral("Deleted project \"%1\"").arg(title));
    work.Commit();
  }
  // The cached level is dropped only after the commit, so a failed delete keeps it.
  FAccess.erase(ProjectID);
  return true;
}

void TProjectsModel::EvictCache() {
  // Every folder and project is loaded by these queries only to be evicted.
  for (const auto &f : FManager.Query<TFolder>().List()) FManager.Evict(f);
  for (const auto &p : FManager.Query<TProject>().List()) FManager.Evict(p);
}
