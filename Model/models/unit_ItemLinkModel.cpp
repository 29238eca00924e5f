/*
 * Stores and reads labelled links between items through the object manager. AddLink first asks
 * IsLinked, which matches the pair in either direction, and saves only a new pair. GetLinksForItem
 * and GetLinkSummary share listLinks: one query for both ends, then a filter by the viewer's
 * TItemSight when a viewer is given. GetLinkCounts hands the counting to ReadItemMarkers with
 * links only. GetLinkCount applies no sight at all.
 */
#include "models/unit_ItemLinkModel.h"

#include <unordered_set>

#include "models/unit_ItemMarkers.h"

using namespace qor::orm;

std::shared_ptr<TItemLink> TItemLinkModel::AddLink(qint32 SourceId, qint32 TargetId, const QString &ALabel, const QString &ANotes,
                                                   qint32 CreatedBy) {
  // Either direction counts as linked, so adding B→A after A→B returns nullptr and saves nothing.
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
  // An unknown LinkId removes nothing, but the flush still runs.
  if (auto l = FManager.Find<TItemLink>(LinkId)) FManager.Remove(l);
  FManager.Flush();
}

namespace {

// Names only the first two links; five links give "a: X, b: Y +3 more", and no links give an empty
// string.
QString summaryOf(const std::vector<TItemLinkInfo> &links) {
  QStringList parts;
  for (size_t i = 0; i < links.size() && i < 2; ++i) parts << links[i].Label_ + QStringLiteral(": ") + links[i].LinkedItemTitle;
  QString s = parts.join(QStringLiteral(", "));
  if (links.size() > 2) s += QStringLiteral(" +%1 more").arg(links.size() - 2);
  return s;
}

}  // namespace

std::vector<TItemLinkInfo> TItemLinkModel::GetLinksForItem(qint32 ItemId) {
  return listLinks(ItemId, nullptr);
}

std::vector<TItemLinkInfo> TItemLinkModel::GetLinksForItem(qint32 ItemId, const TAccessUser &Viewer) {
  const TItemSight sight = TProjectAccessReader(FManager).Sight(Viewer);
  return listLinks(ItemId, &sight);
}

// A link whose source and target are both ItemId passes both passes, so it is listed twice: once
// as source, once as target.
std::vector<TItemLinkInfo> TItemLinkModel::listLinks(qint32 ItemId, const TItemSight *Sight) {
  std::vector<TItemLinkInfo> out;
  // Both ends in one read; listed as the item's source links, then its target links.
  const auto links = FManager.Query<TItemLink>()
                         .Where(Eq(Dic.SourceItemId(), ItemId) || Eq(Dic.TargetItemId(), ItemId))
                         .OrderBy(Dic.Id())
                         .List();
  auto add = [&](bool isSource) {
    for (const auto &l : links) {
      // The same Id-ordered list is walked once per side, which keeps each side in key order.
      if ((isSource ? l->SourceItemId : l->TargetItemId) != ItemId) continue;
      TItemLinkInfo info;
      info.LinkId = l->Id;
      info.LinkedItemId = isSource ? l->TargetItemId : l->SourceItemId;
      info.Label_ = l->Label_;
      info.Notes = l->Notes;
      info.CreatedDate = l->CreatedDate;
      info.IsSource = isSource;
      info.CreatedBy = l->CreatedBy;
      const auto item = FManager.Find<TItem>(info.LinkedItemId);
      // A far end that still exists is judged by its project and recycle-bin state; one that is
      // gone shows only when Sight->Every is set.
      if (Sight && !(item ? Sight->Sees(item->ProjectID, item->IsDeleted) : Sight->Every)) continue;
      if (item) {
        info.LinkedItemTitle = item->Title;
        info.LinkedItemProjectId = item->ProjectID;
        // If the far end's project is gone, the project name stays empty while its id is still
        // filled in.
        if (auto p = FManager.Find<TProject>(item->ProjectID)) info.LinkedProjectName = p->Title;
      }
      out.push_back(std::move(info));
    }
  };
  add(true);
  add(false);
  return out;
}

// Two counts are added without any sight, so a link from the item to itself counts as 2.
qint64 TItemLinkModel::GetLinkCount(qint32 ItemId) {
  return FManager.Query<TItemLink>().Where(Eq(Dic.SourceItemId(), ItemId)).Count() +
         FManager.Query<TItemLink>().Where(Eq(Dic.TargetItemId(), ItemId)).Count();
}

QString TItemLinkModel::GetLinkSummary(qint32 ItemId) { return summaryOf(GetLinksForItem(ItemId)); }

QString TItemLinkModel::GetLinkSummary(qint32 ItemId, const TAccessUser &Viewer) {
  return summaryOf(GetLinksForItem(ItemId, Viewer));
}

bool TItemLinkModel::IsLinked(qint32 ItemId1, qint32 ItemId2) {
  const auto pair = (Eq(Dic.SourceItemId(), ItemId1) && Eq(Dic.TargetItemId(), ItemId2)) ||
                    (Eq(Dic.SourceItemId(), ItemId2) && Eq(Dic.TargetItemId(), ItemId1));
  return !FManager.Query<TItemLink>().Where(pair).Take(1).List().empty();
}

void TItemLinkModel::RemoveAllLinks(qint32 ItemId) {
  // Removes the item's links in both directions, then flushes once.
  for (auto &l : FManager.Query<TItemLink>().Where(Eq(Dic.SourceItemId(), ItemId) || Eq(Dic.TargetItemId(), ItemId)).List())
    FManager.Remove(l);
  FManager.Flush();
}

std::map<qint32, qint64> TItemLinkModel::GetLinkCounts(const std::vector<qint32> &ItemIds) {
  // A sight with Every set keeps links whose far end is gone, matching the unfiltered
  // GetLinksForItem.
  TItemSight every;
  every.Every = true;
  return ReadItemMarkers(FManager, ItemIds, every, mkLinks).Links;
}

std::map<qint32, qint64> TItemLinkModel::GetLinkCounts(const std::vector<qint32> &ItemIds, const TAccessUser &Viewer) {
  // Returns before the viewer's access is read when there are no items to count.
  if (ItemIds.empty()) return {};
  return ReadItemMarkers(FManager, ItemIds, TProjectAccessReader(FManager).Sight(Viewer), mkLinks).Links;
}
