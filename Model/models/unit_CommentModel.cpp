#include "models/unit_CommentModel.h"

#include <unordered_set>

#include "unit_KeyBatches.h"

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
  FManager.Flush();
  return c;
}

void TCommentModel::UpdateComment(const std::shared_ptr<TComment> &Comment) {
  if (Comment) Comment->ModifiedDate = TDateTime::Now();
  FManager.Flush();
}

void TCommentModel::DeleteComment(qint32 CommentId) {
  if (auto c = FManager.Find<TComment>(CommentId)) FManager.Remove(c);
  FManager.Flush();
}

std::vector<std::shared_ptr<TComment>> TCommentModel::GetComments(qint32 ItemId) {
  return FManager.Query<TComment>().Where(Eq(Dic.ItemId(), ItemId)).OrderBy(Dic.CreatedDate()).OrderBy(Dic.Id()).List();
}

qint64 TCommentModel::GetCommentCount(qint32 ItemId) {
  return FManager.Query<TComment>().Where(Eq(Dic.ItemId(), ItemId)).Count();
}

std::map<qint32, qint32> TCommentModel::GetCommentedItemIds(const std::vector<qint32> &ItemIds) {
  std::map<qint32, qint32> out;
  if (ItemIds.empty()) return out;
  const std::unordered_set<qint32> wanted(ItemIds.begin(), ItemIds.end());
  // Counts per item only: the comment texts are not needed for markers.
  auto &c = FManager.Connection();
  // A few items: their comments only, not every item's.
  const bool few = ItemIds.size() <= FewKeys;
  auto st = c.prepare("SELECT " + c.quote("ItemId") + ", COUNT(*) FROM " + c.quote("Comments") +
                      (few ? " WHERE " + c.quote("ItemId") + " IN (" + KeyPlaceholders(ItemIds.size()) + ")" : QString()) +
                      " GROUP BY " + c.quote("ItemId"));
  if (few)
    for (size_t i = 0; i < ItemIds.size(); ++i) st->bind(int(i) + 1, qint64(ItemIds[i]));
  st->execute();
  while (st->next()) {
    const auto id = qint32(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)));
    if (wanted.count(id)) out[id] = qint32(qor::db::toInt(st->value(1, qor::db::ValueType::Integer)));
  }
  return out;
}

std::shared_ptr<TComment> TCommentModel::GetLatestComment(qint32 ItemId) {
  auto rows = FManager.Query<TComment>()
                  .Where(Eq(Dic.ItemId(), ItemId))
                  .OrderBy(Dic.CreatedDate(), false)
                  .OrderBy(Dic.Id(), false)
                  .Take(1)
                  .List();
  return rows.empty() ? nullptr : rows.front();
}
