/*
 * Adds, edits, deletes and reads comments on items through the object manager, flushing after each
 * write. Reads order by CreatedDate, with Id as the tie-break.
 */
#include "models/unit_CommentModel.h"

#include <unordered_set>

#include "models/unit_ItemMarkers.h"

using namespace qor::orm;

std::shared_ptr<TComment> TCommentModel::AddComment(qint32 ItemId, qint32 UserId, const QString &UserName,
                                                    const QString &CommentText) {
  auto c = std::make_shared<TComment>();
  c->ItemId = ItemId;
  c->UserId = UserId;
  c->UserName = UserName;
  c->Text = CommentText;
  c->CreatedDate = TDateTime::Now();
  FManager.Save(c);
  // The flush writes the new comment right away, before it is returned.
  FManager.Flush();
  return c;
}

void TCommentModel::UpdateComment(const std::shared_ptr<TComment> &Comment) {
  // A null comment gets no stamp, but pending changes are still flushed.
  if (Comment) Comment->ModifiedDate = TDateTime::Now();
  FManager.Flush();
}

void TCommentModel::DeleteComment(qint32 CommentId) {
  // An unknown id removes nothing; the flush still runs.
  if (auto c = FManager.Find<TComment>(CommentId)) FManager.Remove(c);
  FManager.Flush();
}

std::vector<std::shared_ptr<TComment>> TCommentModel::GetComments(qint32 ItemId) {
  // Id orders comments created at the same instant.
  return FManager.Query<TComment>().Where(Eq(Dic.ItemId(), ItemId)).OrderBy(Dic.CreatedDate()).OrderBy(Dic.Id()).List();
}

qint64 TCommentModel::GetCommentCount(qint32 ItemId) {
  return FManager.Query<TComment>().Where(Eq(Dic.ItemId(), ItemId)).Count();
}

std::map<qint32, qint32> TCommentModel::GetCommentedItemIds(const std::vector<qint32> &ItemIds) {
  // Counts per item only: the comment texts are not needed for markers.
  return ReadItemMarkers(FManager, ItemIds, {}, mkComments).Commented;
}

std::shared_ptr<TComment> TCommentModel::GetLatestComment(qint32 ItemId) {
  auto rows = FManager.Query<TComment>()
                  .Where(Eq(Dic.ItemId(), ItemId))
                  .OrderBy(Dic.CreatedDate(), false)
                  .OrderBy(Dic.Id(), false)
                  .Take(1)
                  .List();
  // Take(1) with both keys descending gives the newest; an item without comments yields nullptr.
  return rows.empty() ? nullptr : rows.front();
}
