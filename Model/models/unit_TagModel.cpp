#include "models/unit_TagModel.h"

#include <set>

#include "unit_KeyBatches.h"

using namespace qor::orm;

std::shared_ptr<TTag> TTagModel::AddTag(const QString &Name, const QString &Color, qint32 CreatedBy) {
  auto t = std::make_shared<TTag>();
  t->Name = Name;
  t->Color = Color;
  t->CreatedBy = CreatedBy;
  t->CreatedDate = TDateTime::Now();
  FManager.Save(t);
  FManager.Flush();
  return t;
}

void TTagModel::UpdateTag(const std::shared_ptr<TTag> &) { FManager.Flush(); }

void TTagModel::DeleteTag(qint32 TagId) {
  for (auto &it : FManager.Query<TItemTag>().Where(Eq(ItemTagDic.TagId(), TagId)).List()) FManager.Remove(it);
  if (auto t = GetTag(TagId)) FManager.Remove(t);
  FManager.Flush();
}

std::vector<std::shared_ptr<TTag>> TTagModel::GetAllTags() {
  return FManager.Query<TTag>().OrderBy(Dic.Name()).OrderBy(Dic.Id()).List();
}

std::shared_ptr<TTag> TTagModel::GetTag(qint32 TagId) { return FManager.Find<TTag>(TagId); }

void TTagModel::AssignTag(qint32 ItemId, qint32 TagId) {
  if (IsTagAssigned(ItemId, TagId)) return;
  auto it = std::make_shared<TItemTag>();
  it->ItemId = ItemId;
  it->TagId = TagId;
  it->CreatedDate = TDateTime::Now();
  FManager.Save(it);
  FManager.Flush();
}

void TTagModel::UnassignTag(qint32 ItemId, qint32 TagId) {
  for (auto &it : FManager.Query<TItemTag>().Where(Eq(ItemTagDic.ItemId(), ItemId) && Eq(ItemTagDic.TagId(), TagId)).List())
    FManager.Remove(it);
  FManager.Flush();
}

std::vector<std::shared_ptr<TTag>> TTagModel::GetTagsForItem(qint32 ItemId) {
  std::vector<std::shared_ptr<TTag>> out;
  for (auto &it : FManager.Query<TItemTag>().Where(Eq(ItemTagDic.ItemId(), ItemId)).OrderBy(ItemTagDic.Id()).List())
    if (auto t = GetTag(it->TagId)) out.push_back(t);
  return out;
}

std::vector<qint32> TTagModel::GetItemIdsForTag(qint32 TagId) {
  std::vector<qint32> out;
  for (auto &it : FManager.Query<TItemTag>().Where(Eq(ItemTagDic.TagId(), TagId)).OrderBy(ItemTagDic.Id()).List())
    out.push_back(it->ItemId);
  return out;
}

bool TTagModel::IsTagAssigned(qint32 ItemId, qint32 TagId) {
  return !FManager.Query<TItemTag>()
              .Where(Eq(ItemTagDic.ItemId(), ItemId) && Eq(ItemTagDic.TagId(), TagId))
              .Take(1)
              .List()
              .empty();
}

std::map<qint32, std::vector<std::shared_ptr<TTag>>> TTagModel::GetTagsForItems(const std::vector<qint32> &ItemIds) {
  std::map<qint32, std::vector<std::shared_ptr<TTag>>> out;
  std::vector<std::shared_ptr<TItemTag>> rows;
  ForEachKeyBatch(KeyValues(ItemIds), [&](std::vector<qor::db::Value> keys) {
    auto part = FManager.Query<TItemTag>().Where(In(ItemTagDic.ItemId(), std::move(keys))).OrderBy(ItemTagDic.Id()).List();
    rows.insert(rows.end(), part.begin(), part.end());
  });
  std::set<qint32> tagIds;
  for (const auto &r : rows) tagIds.insert(r->TagId);
  // Loads the named tags into the manager so that Find below reads nothing.
  const std::vector<qint32> ids(tagIds.begin(), tagIds.end());
  ForEachKeyBatch(KeyValues(ids),
                  [&](std::vector<qor::db::Value> keys) { FManager.Query<TTag>().Where(In(Dic.Id(), std::move(keys))).List(); });
  // Assignment order within an item, as GetTagsForItem gives it.
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a->Id < b->Id; });
  for (const auto &r : rows)
    if (auto t = FManager.Find<TTag>(r->TagId)) out[r->ItemId].push_back(t);
  return out;
}
