/*
 * Tags are created, edited, deleted, assigned and unassigned through the object manager. Every
 * audited change goes through auditedChange, which puts the change, a flush and one audit row per
 * carrying item into one unit of work that commits as a whole. EditTag and DeleteTag first ask
 * ChangeRefusal. It counts the tag's items per project in one grouped SQL statement and refuses
 * when any of them lies in a project the user may not write. Reads of assignments follow the
 * assignment row key. The unaudited AssignTag saves and flushes at once, outside any unit of work.
 */
#include "models/unit_TagModel.h"

#include <set>

#include "models/unit_ItemMarkers.h"
#include "unit_AuditText.h"
#include "unit_AuditWriter.h"

using namespace qor::orm;

std::shared_ptr<TTag> TTagModel::AddTag(const QString &Name, const QString &Color, qint32 CreatedBy) {
  auto t = std::make_shared<TTag>();
  t->Name = Name;
  t->Color = Color;
  t->CreatedBy = CreatedBy;
  t->CreatedDate = TDateTime::Now();
  // A new tag is in the audit trail as its edits and deletion are: under no item.
  auditedChange({}, CreatedBy, aoCreate, QStringLiteral("Created tag %1").arg(Quoted(Name)), [&] { FManager.Save(t); });
  return t;
}

// The checks run in order: a logged-in user, the guest role, the tag's existence, then a sight of
// the whole notebook. A sight with Every set allows the change at once, without any query.
QString TTagModel::ChangeRefusal(qint32 TagId, const TAccessUser &User) {
  if (!UserActs(User)) return QStringLiteral("No user is logged in.");
  if (User.Role == dbGuest) return QStringLiteral("Guests cannot change tags.");
  const auto tag = GetTag(TagId);
  if (!tag) return QStringLiteral("The tag is no longer in the notebook.");
  const TItemSight sight = TProjectAccessReader(FManager).Sight(User);
  if (sight.Every) return {};
  // The carrying items counted by project, as rows: no item is loaded.
  auto &c = FManager.Connection();
  const ClassDef &items = FManager.Schema().of<TItem>(), &links = FManager.Schema().of<TItemTag>();
  const QString project = "i." + c.quote(items.field("ProjectID")->column);
  // Joins the tag's link rows to their items and groups them by the item's project, so each result
  // row is one project and how many of the tag's items lie there. IsDeleted is not filtered, so
  // items in the recycle bin count too.
  auto st = c.prepare("SELECT " + project + ", COUNT(*) FROM " + c.quote(links.table->name) + " t INNER JOIN " +
                      c.quote(items.table->name) + " i ON i." + c.quote(items.key().column) + " = t." +
                      c.quote(links.field("ItemId")->column) + " WHERE t." + c.quote(links.field("TagId")->column) +
                      " = ? GROUP BY " + project);
  st->bindAll({qint64(TagId)});
  st->execute();
  // Sums the counts of the projects that sight.MayWrite rejects. For example, rows (3, 2) and (5,
  // 1) with only project 3 writable give barred 1 and the text "1 item".
  qint64 barred = 0;
  while (st->next())
    if (!sight.MayWrite(qint32(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)))))
      barred += qor::db::toInt(st->value(1, qor::db::ValueType::Integer));
  if (barred == 0) return {};
  return QStringLiteral("The tag %1 is used on %2 in projects you may not change. It can be renamed or deleted by a "
                        "supervisor or an administrator, or by someone who may change every project it is used in.")
      .arg(Quoted(tag->Name), barred == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(barred));
}

void TTagModel::auditedChange(const std::vector<qint32> &Items, qint32 UserId, TAuditOperation Operation, const QString &Text,
                              const std::function<void()> &Change, std::optional<qint32> CheckedProject) {
  // The change and its audit rows are one unit of work; a conflict raises.
  TUnitOfWork work(FManager);
  // With CheckedProject set, each item's place is held on the condition that it is still in that
  // project and not deleted, before the change runs. A concurrent move or delete then conflicts.
  if (CheckedProject)
    for (qint32 item : Items)
      FManager.HoldPlace<TItem>(item, {{QStringLiteral("ProjectID"), qint64(*CheckedProject)}, {QStringLiteral("IsDeleted"), qint64(0)}},
                                TObjectManager::TPlace::Place);
  Change();
  // Flushes before the audit rows are written. If Change, Flush or an audit write throws, Commit
  // is never reached.
  FManager.Flush();
  // An empty item list still gets one audit row, under entity id 0.
  if (Items.empty()) WriteAuditLog(FManager, aetItem, 0, Operation, UserId, Text);
  for (qint32 item : Items) WriteAuditLog(FManager, aetItem, item, Operation, UserId, Text);
  work.Commit();
}

QString TTagModel::EditTag(qint32 TagId, const QString &Name, const QString &Color, const TAccessUser &User) {
  // A refusal is returned as it is, and nothing is written.
  if (QString no = ChangeRefusal(TagId, User); !no.isEmpty()) return no;
  // This is never null here, because ChangeRefusal returns empty only after it found the tag.
  const auto tag = GetTag(TagId);
  const QString oldName = tag->Name, oldColor = tag->Color;
  if (Name == oldName && Color == oldColor) return {};
  // A rename that also changes the colour is logged as a rename alone.
  const QString text = Name != oldName ? QStringLiteral("Renamed tag %1 to %2").arg(Quoted(oldName), Quoted(Name))
                                       : QStringLiteral("Changed the colour of tag %1").arg(Quoted(oldName));
  try {
    // The carrying items are read before the change, and each one gets an audit row under the new
    // name.
    auditedChange(GetItemIdsForTag(TagId), User.Id, aoUpdate, text, [&] {
      tag->Name = Name;
      tag->Color = Color;
    });
  } catch (...) {
    // Not written: the tag is read again as the database holds it.
    FManager.Evict(tag);
    throw;
  }
  return {};
}

QString TTagModel::DeleteTag(qint32 TagId, const TAccessUser &User) {
  if (QString no = ChangeRefusal(TagId, User); !no.isEmpty()) return no;
  const auto tag = GetTag(TagId);
  const QString text = QStringLiteral("Deleted tag %1").arg(Quoted(tag->Name));
  // Logged as an update on each carrying item. The link rows are removed before the tag itself,
  // inside the same unit of work.
  auditedChange(GetItemIdsForTag(TagId), User.Id, aoUpdate, text, [&] {
    for (auto &it : FManager.Query<TItemTag>().Where(Eq(ItemTagDic.TagId(), TagId)).List()) FManager.Remove(it);
    FManager.Remove(tag);
  });
  return {};
}

std::vector<std::shared_ptr<TTag>> TTagModel::GetAllTags() {
  // Sorted by Name, then by Id, so tags with the same name keep a stable order.
  return FManager.Query<TTag>().OrderBy(Dic.Name()).OrderBy(Dic.Id()).List();
}

std::shared_ptr<TTag> TTagModel::GetTag(qint32 TagId) { return FManager.Find<TTag>(TagId); }

void TTagModel::AssignTag(qint32 ItemId, qint32 TagId) {
  // An existing pair makes this a no-op. Otherwise the row is saved and flushed at once.
  if (IsTagAssigned(ItemId, TagId)) return;
  auto it = std::make_shared<TItemTag>();
  it->ItemId = ItemId;
  it->TagId = TagId;
  it->CreatedDate = TDateTime::Now();
  FManager.Save(it);
  FManager.Flush();
}

void TTagModel::AssignTag(qint32 ItemId, qint32 TagId, qint32 UserId, std::optional<qint32> CheckedProject) {
  const auto tag = GetTag(TagId);
  // A missing tag or an existing pair writes neither an assignment nor an audit row.
  if (!tag || IsTagAssigned(ItemId, TagId)) return;
  auditedChange({ItemId}, UserId, aoUpdate, QStringLiteral("Assigned tag %1").arg(Quoted(tag->Name)), [&] {
    auto it = std::make_shared<TItemTag>();
    it->ItemId = ItemId;
    it->TagId = TagId;
    it->CreatedDate = TDateTime::Now();
    FManager.Save(it);
  }, CheckedProject);
}

void TTagModel::UnassignTag(qint32 ItemId, qint32 TagId, qint32 UserId, std::optional<qint32> CheckedProject) {
  // Reads every row of the pair, so duplicate rows are all removed. With none, nothing is written
  // and no audit row is made.
  const auto rows = FManager.Query<TItemTag>().Where(Eq(ItemTagDic.ItemId(), ItemId) && Eq(ItemTagDic.TagId(), TagId)).List();
  if (rows.empty()) return;
  const auto tag = GetTag(TagId);
  // When the tag row is gone, the audit text names the tag by its number.
  auditedChange({ItemId}, UserId, aoUpdate, QStringLiteral("Removed tag %1").arg(Quoted(tag ? tag->Name : QString::number(TagId))), [&] {
    for (const auto &it : rows) FManager.Remove(it);
  }, CheckedProject);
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
  // Take(1) reads at most one row.
  return !FManager.Query<TItemTag>()
              .Where(Eq(ItemTagDic.ItemId(), ItemId) && Eq(ItemTagDic.TagId(), TagId))
              .Take(1)
              .List()
              .empty();
}

std::map<qint32, std::vector<std::shared_ptr<TTag>>> TTagModel::GetTagsForItems(const std::vector<qint32> &ItemIds) {
  // mkTags asks the marker reader for tags only.
  return ReadItemMarkers(FManager, ItemIds, {}, mkTags).Tags;
}
