#pragma once
// Labelled links between two items. A link is directed, but two items are
// linked at most once, in either direction.
#include <map>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// One link seen from one item.
struct TItemLinkInfo {
  qint32 LinkId = 0;
  qint32 LinkedItemId = 0;
  QString LinkedItemTitle;  // empty when the item no longer exists
  qint32 LinkedItemProjectId = 0;
  QString LinkedProjectName;  // empty when not found
  QString Label_;
  QString Notes;
  TDateTime CreatedDate;
  bool IsSource = false;  // the item asked about is the link's source
  qint32 CreatedBy = 0;
};

class TItemLinkModel : public TManagerModel {
 public:
  explicit TItemLinkModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  // nullptr when the two items are linked already (either direction).
  std::shared_ptr<TItemLink> AddLink(qint32 SourceId, qint32 TargetId, const QString &ALabel, const QString &ANotes,
                                     qint32 CreatedBy);
  void RemoveLink(qint32 LinkId);
  // Outgoing links first, then incoming ones.
  std::vector<TItemLinkInfo> GetLinksForItem(qint32 ItemId);
  qint64 GetLinkCount(qint32 ItemId);
  // Link counts of many items in two statements; items without links absent.
  std::map<qint32, qint64> GetLinkCounts(const std::vector<qint32> &ItemIds);
  // "label: title, label: title +N more"; empty without links.
  QString GetLinkSummary(qint32 ItemId);
  bool IsLinked(qint32 ItemId1, qint32 ItemId2);

  // What Viewer is shown of an item's links: only links to items they may
  // see (TItemSight: projects they may read; the recycle bin only where they
  // see it). A link to an item that is gone shows only to who sees every item.
  std::vector<TItemLinkInfo> GetLinksForItem(qint32 ItemId, const TAccessUser &Viewer);
  std::map<qint32, qint64> GetLinkCounts(const std::vector<qint32> &ItemIds, const TAccessUser &Viewer);
  QString GetLinkSummary(qint32 ItemId, const TAccessUser &Viewer);
  void RemoveAllLinks(qint32 ItemId);

 private:
  // Sight null: every link.
  std::vector<TItemLinkInfo> listLinks(qint32 ItemId, const TItemSight *Sight);

  TItemLinkDictionary Dic;
};
