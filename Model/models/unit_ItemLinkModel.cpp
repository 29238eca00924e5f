#include "models/unit_ItemLinkModel.h"

#include <unordered_set>

using namespace qor::orm;

std::shared_ptr<TItemLink> TItemLinkModel::AddLink(qint32 SourceId, qint32 TargetId, const QString &ALabel, const QString &ANotes,
                                                   qint32 CreatedBy) {
  if (IsLinked(SourceId, TargetId)) return nullptr;
  auto l = std::make_shared<TItemLink>();
  l->SourceItemId = SourceId;
  l->TargetItemId = TargetId;
  l->Label_ = ALabel;
  l->Notes = ANotes;
  l->CreatedBy = CreatedBy;
  l->CreatedDate = TDateTime::Now();
  FManager.Save(l);
  FManager.Flush();
  return l;
}

void TItemLinkModel::RemoveLink(qint32 LinkId) {
  if (auto l = FManager.Find<TItemLink>(LinkId)) FManager.Remove(l);
  FManager.Flush();
}

std::vector<TItemLinkInfo> TItemLinkModel::GetLinksForItem(qint32 ItemId) {
  std::vector<TItemLinkInfo> out;
  auto add = [&](const TProp &side, bool isSource) {
    for (const auto &l : FManager.Query<TItemLink>().Where(Eq(side, ItemId)).OrderBy(Dic.Id()).List()) {
      TItemLinkInfo info;
      info.LinkId = l->Id;
      info.LinkedItemId = isSource ? l->TargetItemId : l->SourceItemId;
      info.Label_ = l->Label_;
      info.Notes = l->Notes;
      info.CreatedDate = l->CreatedDate;
      info.IsSource = isSource;
      if (auto item = FManager.Find<TItem>(info.LinkedItemId)) {
        info.LinkedItemTitle = item->Title;
        info.LinkedItemProjectId = item->ProjectID;
        if (auto p = FManager.Find<TProject>(item->ProjectID)) info.LinkedProjectName = p->Title;
      }
      out.push_back(std::move(info));
    }
  };
  add(Dic.SourceItemId(), true);
  add(Dic.TargetItemId(), false);
  return out;
}

qint64 TItemLinkModel::GetLinkCount(qint32 ItemId) {
  return FManager.Query<TItemLink>().Where(Eq(Dic.SourceItemId(), ItemId)).Count() +
         FManager.Query<TItemLink>().Where(Eq(Dic.TargetItemId(), ItemId)).Count();
}

QString TItemLinkModel::GetLinkSummary(qint32 ItemId) {
  const auto links = GetLinksForItem(ItemId);
  QStringList parts;
  for (size_t i = 0; i < links.size() && i < 2; ++i) parts << links[i].Label_ + QStringLiteral(": ") + links[i].LinkedItemTitle;
  QString s = parts.join(QStringLiteral(", "));
  if (links.size() > 2) s += QStringLiteral(" +%1 more").arg(links.size() - 2);
  return s;
}

bool TItemLinkModel::IsLinked(qint32 ItemId1, qint32 ItemId2) {
  const auto pair = (Eq(Dic.SourceItemId(), ItemId1) && Eq(Dic.TargetItemId(), ItemId2)) ||
                    (Eq(Dic.SourceItemId(), ItemId2) && Eq(Dic.TargetItemId(), ItemId1));
  return !FManager.Query<TItemLink>().Where(pair).Take(1).List().empty();
}

void TItemLinkModel::RemoveAllLinks(qint32 ItemId) {
  for (auto &l : FManager.Query<TItemLink>().Where(Eq(Dic.SourceItemId(), ItemId) || Eq(Dic.TargetItemId(), ItemId)).List())
    FManager.Remove(l);
  FManager.Flush();
}

std::map<qint32, qint64> TItemLinkModel::GetLinkCounts(const std::vector<qint32> &ItemIds) {
  std::map<qint32, qint64> out;
  if (ItemIds.empty()) return out;
  const std::unordered_set<qint32> wanted(ItemIds.begin(), ItemIds.end());
  // Counts only, grouped by each end of the link: two statements whatever the number of items.
  auto &c = FManager.Connection();
  for (const char *end : {"SourceItemId", "TargetItemId"}) {
    auto st = c.prepare("SELECT " + c.quote(end) + ", COUNT(*) FROM " + c.quote("ItemLinks") + " GROUP BY " + c.quote(end));
    st->execute();
    while (st->next()) {
      const auto id = qint32(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)));
      if (wanted.count(id)) out[id] += qor::db::toInt(st->value(1, qor::db::ValueType::Integer));
    }
  }
  return out;
}
