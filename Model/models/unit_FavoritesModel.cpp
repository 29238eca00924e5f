/*
 * Stores each user's favourites and keeps them in step with moves and deletions of what they name.
 * Lookups go through byTarget, which matches all five key fields. IsFavorite uses it with limit 1
 * to test for a favourite, and RemoveFavoriteByTarget uses it with -1 to remove every copy. The
 * model's add and remove methods flush at once. The free functions at the end only change entities
 * in the caller's manager and never flush.
 */
#include "models/unit_FavoritesModel.h"

#include "orm/Projection.h"
#include "unit_KeyBatches.h"

using namespace qor::orm;

// Ordered by key, so a limited read always returns the oldest stored rows first.
std::vector<std::shared_ptr<TFavorite>> TFavoritesModel::byTarget(qint32 UserId, TFavoriteType FavType, qint32 ProjectId,
                                                                  qint32 FolderId, qint32 ItemId, int limit) {
  return FManager.Query<TFavorite>()
      .Where(Eq(Dic.UserId(), UserId) && Eq(Dic.FavoriteType(), FavType) && Eq(Dic.ProjectId(), ProjectId) &&
             Eq(Dic.FolderId(), FolderId) && Eq(Dic.ItemId(), ItemId))
      .OrderBy(Dic.Id())
      .Take(limit)
      .List();
}

void TFavoritesModel::AddFavorite(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId, qint32 ItemId,
                                  const QString &Title) {
  // Checked against the database before inserting, so a second call with the same five values adds
  // nothing.
  if (IsFavorite(UserId, FavType, ProjectId, FolderId, ItemId)) return;
  auto f = std::make_shared<TFavorite>();
  f->UserId = UserId;
  f->FavoriteType = FavType;
  f->ProjectId = ProjectId;
  f->FolderId = FolderId;
  f->ItemId = ItemId;
  f->Title = Title;
  f->CreatedDate = TDateTime::Now();
  FManager.Save(f);
  FManager.Flush();
}

void TFavoritesModel::RemoveFavorite(qint32 Id) {
  if (auto f = FManager.Find<TFavorite>(Id)) FManager.Remove(f);
  // Flushed even when no favourite has this id.
  FManager.Flush();
}

void TFavoritesModel::RemoveFavoriteByTarget(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId,
                                             qint32 ItemId) {
  // Each removal is flushed on its own, and every stored duplicate of the target is deleted.
  for (auto &f : byTarget(UserId, FavType, ProjectId, FolderId, ItemId, -1)) {
    FManager.Remove(f);
    FManager.Flush();
  }
}

std::vector<std::shared_ptr<TFavorite>> TFavoritesModel::GetFavorites(qint32 UserId) {
  return FManager.Query<TFavorite>().Where(Eq(Dic.UserId(), UserId)).OrderBy(Dic.CreatedDate()).OrderBy(Dic.Id()).List();
}

bool TFavoritesModel::IsFavorite(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId, qint32 ItemId) {
  return !byTarget(UserId, FavType, ProjectId, FolderId, ItemId, 1).empty();
}

void TFavoritesModel::ToggleFavorite(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId, qint32 ItemId,
                                     const QString &Title) {
  // Calling this twice with the same values ends with no favourite for that target.
  if (IsFavorite(UserId, FavType, ProjectId, FolderId, ItemId))
    RemoveFavoriteByTarget(UserId, FavType, ProjectId, FolderId, ItemId);
  else
    AddFavorite(UserId, FavType, ProjectId, FolderId, ItemId, Title);
}

bool TFavoritesModel::StoredPlace(TFavoriteType FavType, qint32 &ProjectId, qint32 &FolderId, qint32 ItemId) {
  // Reads one integer column of the current row as qint32.
  const auto at = [](const qor::db::Statement &r, int c) {
    return qint32(qor::db::toInt(r.value(c, qor::db::ValueType::Integer)));
  };
  bool found = false;
  if (FavType == ftFolder) {
    const TFolderDictionary d;
    // Only the folder's ProjectID column is read, straight from the database. A key match gives at
    // most one row, and the callback returns false once found is set.
    SelectRows(FManager.Query<TFolder>().Where(Eq(d.Id(), FolderId)), FManager, {QStringLiteral("ProjectID")},
               [&](const qor::db::Statement &r) {
                 ProjectId = at(r, 0);
                 return !(found = true);
               });
    return found;
  }
  if (FavType == ftItem) {
    const TItemDictionary d;
    SelectRows(FManager.Query<TItem>().Where(Eq(d.ID(), ItemId)), FManager, {d.ProjectID(), d.FolderID()},
               [&](const qor::db::Statement &r) {
                 ProjectId = at(r, 0);
                 FolderId = at(r, 1);
                 return !(found = true);
               });
    return found;
  }
  // Any other type, such as a project favourite, keeps the given place and counts as found.
  return true;
}

namespace {
void place(TFavorite &F, qint32 ProjectId, qint32 FolderId) {
  // Each field is assigned only when it differs from the new value.
  if (F.ProjectId != ProjectId) F.ProjectId = ProjectId;
  if (F.FolderId != FolderId) F.FolderId = FolderId;
}
}  // namespace

void FavoritesFollowItems(TObjectManager &Manager, const std::vector<qint64> &ItemKeys, qint32 ProjectId, qint32 FolderId) {
  const TFavoriteDictionary d;
  // Keys are split into batches, with one query per batch, so each In() list stays within the
  // batch size.
  ForEachKeyBatch(KeyValues(ItemKeys), [&](std::vector<qor::db::Value> Keys) {
    for (const auto &f : Manager.Query<TFavorite>().Where(Eq(d.FavoriteType(), ftItem) && In(d.ItemId(), std::move(Keys))).List())
      place(*f, ProjectId, FolderId);
  });
}

void FavoritesFollowFolders(TObjectManager &Manager, const std::vector<qint32> &FolderKeys, qint32 ProjectId) {
  const TFavoriteDictionary d;
  ForEachKeyBatch(KeyValues(FolderKeys), [&](std::vector<qor::db::Value> Keys) {
    for (const auto &f :
         Manager.Query<TFavorite>().Where(Eq(d.FavoriteType(), ftFolder) && In(d.FolderId(), std::move(Keys))).List())
      if (f->ProjectId != ProjectId) f->ProjectId = ProjectId;
  });
}

void FavoritesLeaveFolder(TObjectManager &Manager, qint32 FolderId) {
  const TFavoriteDictionary d;
  for (const auto &f : Manager.Query<TFavorite>().Where(Eq(d.FolderId(), FolderId)).OrderBy(d.Id()).List()) {
    if (f->FavoriteType == ftFolder) {
      Manager.Remove(f);
      continue;
    }
    if (f->FavoriteType == ftProject) {
      // A project favourite stays and only loses its folder.
      f->FolderId = 0;
      continue;
    }
    // An item favourite whose item is gone is removed rather than moved.
    const auto item = f->ItemId > 0 ? Manager.Find<TItem>(f->ItemId) : nullptr;
    if (!item) {
      Manager.Remove(f);
      continue;
    }
    qint32 folder = item->FolderID;
    // An item still filed under the folder being deleted, or under a folder that no longer exists,
    // gets folder -1; for example, an item in folder 7 while 7 is deleted gives FolderId -1.
    if (folder > 0 && (folder == FolderId || !Manager.Find<TFolder>(folder))) folder = -1;
    place(*f, item->ProjectID, folder);
  }
}

void FavoritesLeaveProject(TObjectManager &Manager, qint32 ProjectId) {
  const TFavoriteDictionary d;
  // Removes every favourite whose ProjectId matches, of any type and any user.
  for (const auto &f : Manager.Query<TFavorite>().Where(Eq(d.ProjectId(), ProjectId)).OrderBy(d.Id()).List()) Manager.Remove(f);
}
