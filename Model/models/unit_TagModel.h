#pragma once
// Coloured tags and their assignment to items.
#include <functional>
#include <map>
#include <optional>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TTagModel : public TManagerModel {
 public:
  explicit TTagModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  // Duplicate names are allowed.
  std::shared_ptr<TTag> AddTag(const QString &Name, const QString &Color, qint32 CreatedBy);
  std::vector<std::shared_ptr<TTag>> GetAllTags();

  // Tags are shared by every project, so changing one changes what items of
  // other projects carry. Why User may not rename (recolour) or delete the
  // tag, empty when they may: a guest never; others only when every item
  // carrying it, in the notebook or the recycle bin, lies in a project they
  // may change (a supervisor or an administrator always may).
  QString ChangeRefusal(qint32 TagId, const TAccessUser &User);
  // As User, when ChangeRefusal allows it, else the refusal and nothing
  // changed. In one commit with the change, each item carrying the tag gets
  // an audit row (a tag on no item one row of entity id 0). An edit that
  // changes nothing writes nothing. Empty when done.
  QString EditTag(qint32 TagId, const QString &Name, const QString &Color, const TAccessUser &User);
  QString DeleteTag(qint32 TagId, const TAccessUser &User);
  std::shared_ptr<TTag> GetTag(qint32 TagId);
  // Nothing when the pair exists already. Unaudited: for a package that
  // brings its own audit trail.
  void AssignTag(qint32 ItemId, qint32 TagId);
  // The same as a user's change: the assignment and its audit row (the
  // item's, in UserId's name) in one commit; nothing when nothing changes.
  // CheckedProject is the project whose right the caller checked: the item is
  // written too where it is still there and live, so that its move or delete
  // by another writer meanwhile is a conflict.
  void AssignTag(qint32 ItemId, qint32 TagId, qint32 UserId, std::optional<qint32> CheckedProject = std::nullopt);
  void UnassignTag(qint32 ItemId, qint32 TagId, qint32 UserId, std::optional<qint32> CheckedProject = std::nullopt);
  // In the order of the item's assignment rows; assignments of missing tags skipped.
  std::vector<std::shared_ptr<TTag>> GetTagsForItem(qint32 ItemId);
  // The same for many items in a fixed number of statements; items without
  // tags are absent.
  std::map<qint32, std::vector<std::shared_ptr<TTag>>> GetTagsForItems(const std::vector<qint32> &ItemIds);
  std::vector<qint32> GetItemIdsForTag(qint32 TagId);
  bool IsTagAssigned(qint32 ItemId, qint32 TagId);

 private:
  // Writes Change and one audit row per item in Items (or one of entity id 0)
  // as one commit; a conflict raises.
  void auditedChange(const std::vector<qint32> &Items, qint32 UserId, TAuditOperation Operation, const QString &Text,
                     const std::function<void()> &Change, std::optional<qint32> CheckedProject = std::nullopt);

  TTagDictionary Dic;
  TItemTagDictionary ItemTagDic;
};
