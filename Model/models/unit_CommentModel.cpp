#include "models/unit_CommentModel.h"

#include <unordered_set>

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
  // Counts per item only: the comment texts are not needed for markers. Only
  // these items' rows are read, not every comment of the notebook.
  auto &c = FManager.Connection();
  auto st = c.prepare("SELECT " + c.quote("ItemId") + ", COUNT(*) FROM " + c.quote("Comments") + " WHERE " + c.quote("ItemId") +
                      " IN (" + FManager.KeyListSql() + ") GROUP BY " + c.quote("ItemId"));
  st->bind(1, TObjectManager::KeyListParam(std::vector<qint64>(ItemIds.begin(), ItemIds.end())));
  st->execute();
  while (st->next())
    out[qint32(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)))] = qint32(qor::db::toInt(st->value(1, qor::db::ValueType::Integer)));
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
