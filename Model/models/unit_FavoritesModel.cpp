#include "models/unit_FavoritesModel.h"

using namespace qor::orm;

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
  FManager.Flush();
}

void TFavoritesModel::RemoveFavoriteByTarget(qint32 UserId, TFavoriteType FavType, qint32 ProjectId, qint32 FolderId,
                                             qint32 ItemId) {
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
  if (IsFavorite(UserId, FavType, ProjectId, FolderId, ItemId))
    RemoveFavoriteByTarget(UserId, FavType, ProjectId, FolderId, ItemId);
  else
    AddFavorite(UserId, FavType, ProjectId, FolderId, ItemId, Title);
}
