#pragma once
// Comments on items.
#include <map>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TCommentModel : public TManagerModel {
 public:
  explicit TCommentModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  std::shared_ptr<TComment> AddComment(qint32 ItemId, qint32 UserId, const QString &UserName, const QString &CommentText);
  // Stamps ModifiedDate and writes the caller's changes.
  void UpdateComment(const std::shared_ptr<TComment> &Comment);
  void DeleteComment(qint32 CommentId);
  // Oldest first.
  std::vector<std::shared_ptr<TComment>> GetComments(qint32 ItemId);
  qint64 GetCommentCount(qint32 ItemId);
  // Item id to comment count for the given items that have comments, in one query.
  std::map<qint32, qint32> GetCommentedItemIds(const std::vector<qint32> &ItemIds);
  // The newest comment, or nullptr.
  std::shared_ptr<TComment> GetLatestComment(qint32 ItemId);

 private:
  TCommentDictionary Dic;
};
