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

 private:
  std::vector<std::shared_ptr<TFavorite>> byTarget(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId,
                                                   qint32 ItemId, int limit);
  TFavoriteDictionary Dic;
};
