#pragma once
// A user's favourite projects, folders and items. A favourite is matched by
// all five of user, type, project, folder and item (0 where not used).
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TFavoritesModel : public TManagerModel {
 public:
  explicit TFavoritesModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  // Nothing when the favourite exists already.
  void AddFavorite(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId, qint32 ItemId, const QString &Title);
  void RemoveFavorite(qint32 Id);
  void RemoveFavoriteByTarget(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId, qint32 ItemId);
  // Oldest first.
  std::vector<std::shared_ptr<TFavorite>> GetFavorites(qint32 UserId);
  bool IsFavorite(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId, qint32 ItemId);
  void ToggleFavorite(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId, qint32 ItemId,
                      const QString &Title);
  // Where the folder or item a favourite would name is stored now (its
  // project, and an item's folder), read from the database, not from what a
  // view holds: another writer may have moved it meanwhile. Project and
  // folder as given for a project favourite; false when the row is gone.
  bool StoredPlace(TFavoriteType FavType, qint32 &ProjectId, qint32 &FolderId, qint32 ItemId);

 private:
  std::vector<std::shared_ptr<TFavorite>> byTarget(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId,
                                                   qint32 ItemId, int limit);
  TFavoriteDictionary Dic;
};

// Favourites follow what they name: a favourite never keeps a place that is
// gone or that its item has left. Each works in the caller's unit of work, so
// the change and its favourites are stored together, and (as adding and
// removing a favourite) writes no audit entry of its own. Every user's
// favourites are concerned.
// Item favourites of these items take the place they were moved to.
void FavoritesFollowItems(TObjectManager &Manager, const std::vector<qint64> &ItemKeys, qint32 ProjectId, qint32 FolderId);
// Folder favourites of these folders take the project they were moved to.
void FavoritesFollowFolders(TObjectManager &Manager, const std::vector<qint32> &FolderKeys, qint32 ProjectId);
// The folder is being deleted: its folder favourites go; item favourites
// placed there take their item's place (the project's top level for an
// item of the recycle bin that stays filed under the deleted folder).
void FavoritesLeaveFolder(TObjectManager &Manager, qint32 FolderId);
// The project is being deleted: every favourite placed in it goes.
void FavoritesLeaveProject(TObjectManager &Manager, qint32 ProjectId);
