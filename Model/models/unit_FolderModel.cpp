/*
 * Edits single folders through the object manager. Expanded flags and sort orders are flushed row
 * by row. Before an update, a new parent is checked by walking the parent chain. A folder is
 * deleted only when, inside one unit of work, it holds no sub-folder and no live item. Updates and
 * deletions write their audit row in the same commit, and a deletion first detaches the folder's
 * favourites.
 */
#include "models/unit_FolderModel.h"

#include <set>

#include "models/unit_FavoritesModel.h"
#include "unit_AuditWriter.h"
#include "unit_DataLog.h"

using namespace qor::orm;

TFolderModel::TFolderModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TFolder>()) {}

void TFolderModel::OpenDataSet() { FDataSet->Close(); }

void TFolderModel::SetExpanded(qint32 FolderID, bool State) {
  const auto f = FManager.Find<TFolder>(FolderID);
  if (!f) return;
  f->Expanded = State;
  try {
    FManager.Flush(f);
  } catch (const EOptimisticLock &) {
    // Only the tree's look: another session's change of the row wins.
    qor::log::Caught(lcData, QStringLiteral("Keeping folder %1 expanded").arg(FolderID));
  }
}

bool TFolderModel::isBelow(qint32 FolderID, qint32 Ancestor) {
  std::set<qint32> seen;
  // Walks up by ParentFolderID until 0. The seen set stops a cycle in stored data, and a missing
  // folder ends the walk with false; with 5 under 3 under 1, isBelow(5, 1) is true.
  for (qint32 id = FolderID; id != 0 && seen.insert(id).second;) {
    if (id == Ancestor) return true;
    const auto f = FManager.Find<TFolder>(id);
    if (!f) return false;
    id = f->ParentFolderID;
  }
  return false;
}

bool TFolderModel::parentAllowed(const TFolder &Folder) {
  if (Folder.ParentFolderID == 0) return true;
  // isBelow counts the start id itself, so this also refuses a parent equal to the folder.
  if (isBelow(Folder.ParentFolderID, Folder.Id)) return false;
  // As for a move: a parent that is missing or lies in another project
  // would hide the folder from every tree.
  const auto parent = FManager.Find<TFolder>(Folder.ParentFolderID);
  if (!parent) return false;
  // Both project ids are read through the schema's ProjectID field definition and compared as
  // integers.
  const FieldDef &project = *FManager.Schema().of<TFolder>().field(QStringLiteral("ProjectID"));
  return qor::db::toInt(project.get(*parent)) == qor::db::toInt(project.get(Folder));
}

bool TFolderModel::Update(const std::shared_ptr<TFolder> &Folder, qint32 UserId) {
  if (!Folder) return false;
  if (!parentAllowed(*Folder)) {
    // The refused edit is discarded by reloading the folder from the database.
    FManager.Refresh(Folder);
    return false;
  }
  Folder->ModifiedDate = TDateTime::Now();
  Folder->ModifiedBy = UserId;
  TUnitOfWork work(FManager);
  FManager.Update(Folder);
  FManager.Flush();
  WriteAuditLog(FManager, aetFolder, Folder->Id, aoUpdate, UserId, QStringLiteral("Updated folder \"%1\"").arg(Folder->Title));
  work.Commit();
  return true;
}

bool TFolderModel::IsFolderEmpty(qint32 FolderID) {
  const TItemDictionary I;
  return FManager.Query<TFolder>().Where(Eq(Dic.ParentFolderID(), FolderID)).Count() == 0 &&
         FManager.Query<TItem>().Where(Eq(I.FolderID(), FolderID) && Eq(I.IsDeleted(), false)).Count() == 0;
}

bool TFolderModel::DeleteFolder(qint32 FolderID, qint32 ProjectID, qint32 UserId) {
  const auto folder = FManager.Find<TFolder>(FolderID);
  if (!folder) return false;
  const QString title = folder->Title;
  TUnitOfWork work(FManager);
  // Its place first: an item or folder another writer put in it meanwhile is
  // counted now, one put there at the same moment on another node conflicts.
  FManager.MovePlaces<TFolder>({FolderID}, TObjectManager::TPlace::Place);
  if (!IsFolderEmpty(FolderID)) {
    const auto &cls = FManager.Schema().of<TFolder>();
    // A folder that is not empty after its place is taken raises EOptimisticLock with its current
    // version, so the unit of work is never committed.
    throw EOptimisticLock(cls.name, cls.table->name, FolderID, folder->Version);
  }
  FavoritesLeaveFolder(FManager, FolderID);
  if (const auto project = FManager.Find<TProject>(ProjectID)) project->Folders.Remove(folder);
  FManager.Remove(folder);
  WriteAuditLog(FManager, aetFolder, FolderID, aoDelete, UserId, QStringLiteral("Deleted folder \"%1\"").arg(title));
  work.Commit();
  return true;
}

void TFolderModel::ReorderFolders(const std::vector<qint32> &OrderedIds) {
  for (size_t i = 0; i < OrderedIds.size(); ++i)
    if (auto f = FManager.Find<TFolder>(OrderedIds[i])) {
      // Sort orders start at 1 in the given order, and an unknown id still uses up its position:
      // {4, 99, 2} gives folder 4 order 1 and folder 2 order 3.
      f->SortOrder = qint32(i + 1);
      FManager.Flush(f);
    }
}
