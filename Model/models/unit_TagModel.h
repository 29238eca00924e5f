#pragma once
// Coloured tags and their assignment to items.
#include <map>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TTagModel : public TManagerModel {
 public:
  explicit TTagModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  // Duplicate names are allowed.
  std::shared_ptr<TTag> AddTag(const QString &Name, const QString &Color, qint32 CreatedBy);
  // Writes the caller's changes of the tag.
  void UpdateTag(const std::shared_ptr<TTag> &Tag);
  // Removes the tag's assignments and the tag, in one flush.
  void DeleteTag(qint32 TagId);
  std::vector<std::shared_ptr<TTag>> GetAllTags();
  std::shared_ptr<TTag> GetTag(qint32 TagId);
  // Nothing when the pair exists already.
  void AssignTag(qint32 ItemId, qint32 TagId);
  void UnassignTag(qint32 ItemId, qint32 TagId);
  // In the order of the item's assignment rows; assignments of missing tags skipped.
  std::vector<std::shared_ptr<TTag>> GetTagsForItem(qint32 ItemId);
  // The same for many items in a fixed number of statements; items without
  // tags are absent.
  std::map<qint32, std::vector<std::shared_ptr<TTag>>> GetTagsForItems(const std::vector<qint32> &ItemIds);
  std::vector<qint32> GetItemIdsForTag(qint32 TagId);
  bool IsTagAssigned(qint32 ItemId, qint32 TagId);

 private:
  TTagDictionary Dic;
  TItemTagDictionary ItemTagDic;
};
