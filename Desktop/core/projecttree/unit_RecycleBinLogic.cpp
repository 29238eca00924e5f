/*
 * Builds the rows of the recycle bin for one user and carries out restore, single purge and
 * emptying through the recycle-bin model, recording whether anything changed. Each row's location
 * is rebuilt from the folder chain and project title held by the model's object manager. A purge
 * first installs a removal callback on the model so that stored files go through a worker-side
 * store, then clears it again on every exit. finish() turns a model result into an outcome and
 * reads the store failures only after a purge that succeeded.
 */
#include "projecttree/unit_RecycleBinLogic.h"

#include "entities/Entities.h"
#include "models/unit_RecycleBinModel.h"
#include "orm/ObjectManager.h"
#include "shared/unit_StoreWork.h"
#include "unit_FileStore.h"

#include <QScopeGuard>

// Where the item lay, as the project tree names it: "Project > Folder > Sub".
QString TRecycleBinLogic::locationOf(qint32 ProjectId, qint32 FolderId) {
  // Walks from the item's folder up through parent folders, prepending each title, then puts the
  // project title in front. Example: folder 7 "Sub" with parent 3 "Folder" with parent 0, in
  // project "P", gives "P > Folder > Sub".
  TObjectManager &m = FModel.Manager();
  QStringList path;
  // A folder chain is short; a broken one must not loop.
  for (int depth = 0; FolderId > 0 && depth < 64; ++depth) {
    const auto folder = m.Find<TFolder>(FolderId);
    // A folder that can no longer be found ends the chain; the titles gathered so far are kept.
    if (!folder) break;
    path.prepend(folder->Title);
    FolderId = folder->ParentFolderID;
  }
  const auto project = m.Find<TProject>(ProjectId);
  // A project that is gone is shown by its key, e.g. "(project 12)", so the row still says where
  // the item lay.
  path.prepend(project ? project->Title : QStringLiteral("(project %1)").arg(ProjectId));
  return path.join(QStringLiteral(" > "));
}

std::vector<TRecycleRow> TRecycleBinLogic::Rows() {
  std::vector<TRecycleRow> rows;
  for (const auto &item : FModel.GetDeletedItems(FUserId)) {
    TRecycleRow r;
    r.ItemId = item->Id;
    r.Title = item->Title;
    r.Level = ItemLevelDisplayName(item->Level);
    // An unset or empty deleted date leaves the column empty rather than showing a formatted null
    // date.
    if (item->DeletedDate && !item->DeletedDate->IsEmpty())
      r.Deleted = item->DeletedDate->ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    r.Location = locationOf(item->ProjectID, item->FolderID);
    rows.push_back(r);
  }
  return rows;
}

TRecycleOutcome TRecycleBinLogic::finish(bool Done, bool Purged) {
  TRecycleOutcome out;
  out.Done = Done;
  // Only a successful change marks the dialog as changed; a refused or failed call leaves
  // Changed() as it was.
  if (Done) FChanged = true;
  // Store failures are asked for only after a purge that went through, because a restore removes
  // no files.
  if (Done && Purged) out.StoreFailures = FModel.StoreFailures();
  return out;
}

TRecycleOutcome TRecycleBinLogic::Restore(qint32 ItemId) {
  const auto item = FModel.Manager().Find<TItem>(ItemId);
  // A missing item short-circuits to Done false without calling the model.
  return finish(item && FModel.RestoreItem(item, FUserId), false);
}

TRecycleOutcome TRecycleBinLogic::purge(const std::function<bool()> &Step) {
  // The stored files go on a worker once the rows are gone.
  if (FStores)
    FModel.SetRemoval([this](const QStringList &Paths) {
      return TStoreWork(FStores(), FProgress).Remove(Paths, QStringLiteral("Removing stored files..."));
    });
  // The guard clears the callback on every exit, including an exception from Step, so no later
  // operation on the model calls back into this object. It runs after finish() has read the store
  // failures.
  const auto reset = qScopeGuard([this] { FModel.SetRemoval({}); });
  return finish(Step(), true);
}

TRecycleOutcome TRecycleBinLogic::Purge(qint32 ItemId) {
  const auto item = FModel.Manager().Find<TItem>(ItemId);
  return purge([&] { return item && FModel.PermanentlyDelete(item, FUserId); });
}

TRecycleOutcome TRecycleBinLogic::EmptyBin() {
  return purge([&] {
    // The model's result is not consulted; emptying the bin always counts as done.
    FModel.EmptyBin(FUserId);
    return true;
  });
}

QString TRecycleBinLogic::StoreFailureText(const QStringList &Paths) {
  // No failed paths gives an empty text, which callers treat as no warning.
  if (Paths.isEmpty()) return {};
  return QStringLiteral("The items were deleted, but these stored files could not be removed:\r\n") +
         Paths.join(QStringLiteral("\r\n"));
}
