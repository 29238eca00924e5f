#include "models/unit_RecycleBinModel.h"

#include <unordered_map>
#include <unordered_set>

#include "models/unit_ProjectAccess.h"
#include "models/unit_SignatureModel.h"
#include "unit_AuditWriter.h"

using namespace qor::orm;

struct TRecycleBinModel::Access {
  TItemSight sight;
  // The bin shows an item exactly where the user sees it while deleted.
  bool mayChange(const TItem &item) const { return sight.Sees(item.ProjectID, true); }
};

TRecycleBinModel::Access TRecycleBinModel::accessOf(qint32 UserId) {
  TProjectAccessReader reader(FManager);
  return Access{reader.Sight(reader.User(UserId))};
}

bool TRecycleBinModel::isSigned(qint32 ItemId) { return ItemHasSignature(FManager, ItemId); }

std::vector<std::shared_ptr<TItem>> TRecycleBinModel::deletedChildren(qint32 ItemId) {
  return FManager.Query<TItem>().Where(Eq(Dic.ParentID(), ItemId) && Eq(Dic.IsDeleted(), true)).OrderBy(Dic.ID()).List();
}

std::vector<std::shared_ptr<TItem>> TRecycleBinModel::GetDeletedItems() {
  return FManager.Query<TItem>().Where(Eq(Dic.IsDeleted(), true)).OrderBy(Dic.DeletedDate()).OrderBy(Dic.ID()).List();
}

qint64 TRecycleBinModel::GetDeletedCount() { return FManager.Query<TItem>().Where(Eq(Dic.IsDeleted(), true)).Count(); }

std::vector<std::shared_ptr<TItem>> TRecycleBinModel::GetDeletedItems(qint32 UserId) {
  const Access access = accessOf(UserId);
  std::vector<std::shared_ptr<TItem>> out;
  for (auto &item : GetDeletedItems())
    if (access.mayChange(*item)) out.push_back(item);
  return out;
}

qint64 TRecycleBinModel::GetDeletedCount(qint32 UserId) { return qint64(GetDeletedItems(UserId).size()); }

bool TRecycleBinModel::RestoreItem(const std::shared_ptr<TItem> &Item, qint32 UserId) {
  if (!Item) return false;
  const Access access = accessOf(UserId);
  if (!Item->IsDeleted || !access.mayChange(*Item)) return false;
  TUnitOfWork work(FManager);
  std::unordered_map<qint32, qint32> places;
  if (!restoreTree(Item, UserId, access, places)) return false;
  work.Commit();
  return true;
}

qint32 TRecycleBinModel::placeOf(qint32 FolderId, qint32 ProjectId, std::unordered_map<qint32, qint32> &places) {
  if (FolderId <= 0) return FolderId;
  if (const auto it = places.find(FolderId); it != places.end()) return it->second;
  // A folder deleted while the item lay in the bin: the item comes back at
  // its project's top level, not into a tree that no longer has the folder.
  TFolderDictionary folder;
  const bool stands = FManager.Query<TFolder>().Where(Eq(folder.Id(), FolderId) && Eq("ProjectID", ProjectId)).Count() > 0;
  // It hangs from the folder in the restore's transaction: a folder deleted or
  // moved at the same moment conflicts.
  if (stands)
    FManager.HoldPlace<TFolder>(FolderId, {{QStringLiteral("ProjectID"), qint64(ProjectId)}}, TObjectManager::TPlace::Place);
  return places[FolderId] = stands ? FolderId : -1;
}

bool TRecycleBinModel::restoreTree(const std::shared_ptr<TItem> &Item, qint32 UserId, const Access &access,
                                   std::unordered_map<qint32, qint32> &places) {
  if (!Item->IsDeleted || !access.mayChange(*Item)) return false;
  // Its place changes: what hangs from it meets this change.
  FManager.MovePlaces<TItem>({Item->Id}, TObjectManager::TPlace::Both);
  if (!FManager.IsAttached(*Item)) FManager.Update(Item);
  Item->IsDeleted = false;
  Item->DeletedDate.reset();
  Item->DeletedBy.reset();
  Item->FolderID = placeOf(Item->FolderID, Item->ProjectID, places);
  TUnitOfWork work(FManager);
  for (const auto &child : deletedChildren(Item->Id)) restoreTree(child, UserId, access, places);
  FManager.Flush();
  WriteAuditLog(FManager, aetItem, Item->Id, aoUpdate, UserId, "Restored item \"" + Item->Title + "\" from recycle bin");
  work.Commit();
  return true;
}

template <class F, class A>
void TRecycleBinModel::asOneChange(F &&removals, A &&audit) {
  // Removals are written at once; one unit of work makes them, the flush and
  // the audit entries succeed or fail together.
  TUnitOfWork work(FManager);
  removals();
  FManager.Flush();
  audit();
  work.Commit();
}

void TRecycleBinModel::removeItem(const std::shared_ptr<TItem> &Item, Purged &purged) {
  if (FStore) purged.Paths << StoredPathsOfItem(FManager, *Item, FStore->Layout());
  const qint32 id = Item->Id;
  // Rows that name the item go with it: its entries and values (which the
  // database would otherwise refuse to orphan), their history, viewer
  // states of its files, tags, comments, links and favourites.
  TProtocolStatusChangeDictionary history;
  for (const auto &e : Item->Entries.Items()) {
    for (auto &h : FManager.Query<TProtocolStatusChange>().Where(Eq(history.ProtocolId(), e->Id)).List()) FManager.Remove(h);
    FManager.Remove(e);
  }
  for (const auto &v : Item->Values.Items()) FManager.Remove(v);
  for (const auto &f : Item->Files.Items())
    for (auto &s : FManager.Query<TViewerState>().Where(Eq("FileId", f->Id)).List()) FManager.Remove(s);
  for (auto &t : FManager.Query<TItemTag>().Where(Eq("ItemId", id)).List()) FManager.Remove(t);
  for (auto &c : FManager.Query<TComment>().Where(Eq("ItemId", id)).List()) FManager.Remove(c);
  for (auto &l : FManager.Query<TItemLink>().Where(Eq("SourceItemId", id) || Eq("TargetItemId", id)).List()) FManager.Remove(l);
  for (auto &f : FManager.Query<TFavorite>().Where(Eq("ItemId", id) && Eq("FavoriteType", ftItem)).List()) FManager.Remove(f);
  // An item restored on its own stays, at the top level: no live item names a parent that is gone.
  for (auto &child : FManager.Query<TItem>().Where(Eq(Dic.ParentID(), id) && Eq(Dic.IsDeleted(), false)).List()) {
    child->Parent = 0;
    FManager.Update(child);
    purged.Lifted.emplace_back(child->Id, child->Title);
  }
  purged.Removed.emplace_back(id, Item->Title);
  FManager.Remove(Item);
}

void TRecycleBinModel::auditLifted(const Purged &purged, qint32 UserId) {
  for (const auto &[id, title] : purged.Lifted)
    WriteAuditLog(FManager, aetItem, id, aoUpdate, UserId,
                  "Moved item \"" + title + "\" to the top level: the item above it was permanently deleted");
}

bool TRecycleBinModel::purgeTree(const std::shared_ptr<TItem> &Item, const Access &access, Purged &purged) {
  bool keep = !Item->IsDeleted || !access.mayChange(*Item) || isSigned(Item->Id);
  for (const auto &child : deletedChildren(Item->Id))
    if (!purgeTree(child, access, purged)) keep = true;
  if (keep) return false;
  removeItem(Item, purged);
  return true;
}

bool TRecycleBinModel::PermanentlyDelete(const std::shared_ptr<TItem> &Item, qint32 UserId) {
  FStoreFailures.clear();
  if (!Item) return false;
  const Access access = accessOf(UserId);
  Purged purged;
  bool itemGone = false;
  asOneChange([&] { itemGone = purgeTree(Item, access, purged); },
              [&] {
                for (const auto &[id, title] : purged.Removed)
                  WriteAuditLog(FManager, aetItem, id, aoDelete, UserId, "Permanently deleted item \"" + title + "\"");
                auditLifted(purged, UserId);
              });
  removeStored(purged.Paths);
  return itemGone;
}

void TRecycleBinModel::EmptyBin(qint32 UserId) {
  FStoreFailures.clear();
  const Access access = accessOf(UserId);
  const auto deleted = GetDeletedItems();
  std::unordered_map<qint32, std::shared_ptr<TItem>> byId;
  for (const auto &i : deleted) byId[i->Id] = i;
  // Signed items of the bin, in one query.
  std::unordered_set<qint32> kept;
  {
    auto &c = FManager.Connection();
    auto st = c.prepare("SELECT s." + c.quote("ItemId") + " FROM " + c.quote("Signatures") + " s INNER JOIN " + c.quote("Items") +
                        " i ON i." + c.quote("ID") + " = s." + c.quote("ItemId") + " WHERE i." + c.quote("IsDeleted") + " = 1");
    st->execute();
    while (st->next()) kept.insert(qint32(qor::db::toInt(st->value(0, qor::db::ValueType::Integer))));
  }
  for (const auto &i : deleted)
    if (!access.mayChange(*i)) kept.insert(i->Id);
  // A kept item keeps its deleted ancestors.
  for (qint32 id : std::vector<qint32>(kept.begin(), kept.end())) {
    auto it = byId.find(id);
    std::unordered_set<qint32> walked{id};
    while (it != byId.end()) {
      const qint32 parent = it->second->Parent;
      if (!walked.insert(parent).second) break;
      it = byId.find(parent);
      if (it != byId.end()) kept.insert(parent);
    }
  }
  Purged purged;
  asOneChange(
      [&] {
        for (const auto &i : deleted)
          if (!kept.count(i->Id)) removeItem(i, purged);
      },
      [&] {
        WriteAuditLog(FManager, aetItem, 0, aoDelete, UserId, QStringLiteral("Emptied recycle bin"));
        auditLifted(purged, UserId);
      });
  removeStored(purged.Paths);
}

void TRecycleBinModel::removeStored(const QStringList &paths) {
  if (!FStore || paths.isEmpty()) return;
  if (FRemove) {
    FStoreFailures = FRemove(paths);
    return;
  }
  for (const QString &p : paths)
    if (!FStore->RemoveFile(p)) FStoreFailures << p;
}
