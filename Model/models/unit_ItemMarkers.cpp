/*
 * Reads the comment counts, tag lists and visible link counts of a set of items in one UNION ALL
 * statement. Each part returns six integer columns, with the first holding the part's kind bit.
 * Both entry points supply a key subquery and its parameters: ReadItemMarkers uses a key-list
 * placeholder, and ReadLocationMarkers uses a subselect of a folder's items that are not deleted.
 * Tag entities are then loaded in key batches and taken from the manager in assignment-key order.
 * Each link group is kept or dropped by the viewer's sight of its far end.
 */
#include "models/unit_ItemMarkers.h"

#include <QStringList>

#include <algorithm>
#include <set>
#include <tuple>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "orm/ObjectManager.h"
#include "unit_KeyBatches.h"
#include "unit_QORDB_Dictionary.h"

using namespace qor;

namespace {

// One statement for the kinds asked: Keys is the subquery choosing the items
// (its parameters KeyParams), used once per part. Rows: (kind, item, a, b, c, d).
TItemMarkers readMarkers(TObjectManager &m, const QString &Keys, const db::Params &KeyParams, const TItemSight &Sight,
                         unsigned Kinds) {
  auto &c = m.Connection();
  const auto q = [&](const char *Name) { return c.quote(QString::fromLatin1(Name)); };
  const orm::ClassDef &items = m.Schema().of<TItem>();
  // The o alias is the far-end item joined in the link parts.
  const auto itemColumn = [&](const char *Member) { return "o." + c.quote(items.field(QString::fromLatin1(Member))->column); };
  const QString itemsTable = c.quote(items.table->name), itemKey = "o." + c.quote(items.key().column);
  // The key subquery is repeated inside every part, so its parameters must be bound once per part.
  const QString in = " IN (" + Keys + ")";
  QStringList parts;
  if (Kinds & mkComments)
    parts << "SELECT " + QString::number(mkComments) + ", " + q("ItemId") + ", COUNT(*), 0, 0, 0 FROM " + q("Comments") +
                 " WHERE " + q("ItemId") + in + " GROUP BY " + q("ItemId");
  // One row per tag assignment: column 2 holds the tag and column 3 the assignment key, which is
  // used later for ordering.
  if (Kinds & mkTags)
    parts << "SELECT " + QString::number(mkTags) + ", " + q("ItemId") + ", " + q("TagId") + ", " + q("Id") + ", 0, 0 FROM " +
                 q("ItemTags") + " WHERE " + q("ItemId") + in;
  // Grouped by the far end's project and bin state, which is all the access
  // rule asks; a far end that is gone has neither (COUNT of its key is 0).
  if (Kinds & mkLinks)
    for (const auto &[nearEnd, farEnd] : {std::pair{"SourceItemId", "TargetItemId"}, std::pair{"TargetItemId", "SourceItemId"}}) {
      // Two passes: links where the item is the source, then links where it is the target. A
      // self-link is counted from both sides.
      const QString near = "l." + q(nearEnd);
      parts << "SELECT " + QString::number(mkLinks) + ", " + near + ", " + itemColumn("ProjectID") + ", " +
                   itemColumn("IsDeleted") + ", COUNT(*), COUNT(" + itemKey + ") FROM " + q("ItemLinks") + " l LEFT JOIN " +
                   itemsTable + " o ON " + itemKey + " = l." + q(farEnd) + " WHERE " + near + in + " GROUP BY " + near + ", " +
                   itemColumn("ProjectID") + ", " + itemColumn("IsDeleted");
    }
  TItemMarkers out;
  // Kinds with none of the three bits set return empty markers without preparing a statement.
  if (parts.isEmpty()) return out;
  auto st = c.prepare(parts.join(QStringLiteral(" UNION ALL ")));
  db::Params params;
  // For example, a location read with all kinds has four parts (comments, tags, two link parts),
  // so its three parameters are bound four times, 12 in all.
  for (qsizetype p = 0; p < parts.size(); ++p) params.insert(params.end(), KeyParams.begin(), KeyParams.end());
  st->bindAll(params);
  st->execute();

  // Tag assignments (assignment key, item, tag), put in assignment order below.
  std::vector<std::tuple<qint64, qint32, qint32>> assigned;
  const auto at = [&](int Column) { return db::toInt(st->value(Column, db::ValueType::Integer)); };
  while (st->next()) {
    const auto item = qint32(at(1));
    switch (at(0)) {
      case mkComments:
        out.Commented[item] = qint32(at(2));
        break;
      case mkTags:
        assigned.emplace_back(at(3), item, qint32(at(2)));
        break;
      case mkLinks: {
        // Column 5 counts the joined far-end keys; it is 0 only when the far end is gone, and then
        // its project and state are NULL.
        const bool exists = at(5) > 0;
        // Groups are summed per item: two links into a readable project plus one into an unseen
        // one give 2.
        if (exists ? Sight.Sees(qint32(at(2)), at(3) != 0) : Sight.Every) out.Links[item] += at(4);
        break;
      }
      default:
        break;
    }
  }
  // The tags named, in one read (held ones come back as they are held).
  std::set<qint32> named;
  for (const auto &[key, item, tag] : assigned) named.insert(tag);
  const TTagDictionary T;
  ForEachKeyBatch(KeyValues(std::vector<qint32>(named.begin(), named.end())),
                  [&](std::vector<db::Value> keys) { m.Query<TTag>().Where(In(T.Id(), std::move(keys))).List(); });
  // Tuples sort by assignment key first, which puts each item's tags in the order they were given.
  std::sort(assigned.begin(), assigned.end());
  for (const auto &[key, item, tag] : assigned)
    if (auto t = m.Find<TTag>(tag)) out.Tags[item].push_back(std::move(t));
  return out;
}

}  // namespace

TItemMarkers ReadItemMarkers(TObjectManager &Manager, const std::vector<qint32> &ItemIds, const TItemSight &Sight,
                             unsigned Kinds) {
  // An empty key list returns empty markers without touching the server.
  if (ItemIds.empty()) return {};
  // The whole key list is one parameter, widened to qint64.
  return readMarkers(Manager, Manager.KeyListSql(),
                     {TObjectManager::KeyListParam(std::vector<qint64>(ItemIds.begin(), ItemIds.end()))}, Sight, Kinds);
}

TItemMarkers ReadLocationMarkers(TObjectManager &Manager, qint32 ProjectId, qint32 FolderId, const TItemSight &Sight) {
  auto &c = Manager.Connection();
  const orm::ClassDef &items = Manager.Schema().of<TItem>();
  const auto column = [&](const char *Member) { return "i." + c.quote(items.field(QString::fromLatin1(Member))->column); };
  // Three placeholders: project, folder and the deleted flag.
  const QString keys = "SELECT i." + c.quote(items.key().column) + " FROM " + c.quote(items.table->name) + " i WHERE " +
                       column("ProjectID") + " = ? AND " + column("FolderID") + " = ? AND " + column("IsDeleted") + " = ?";
  // The deleted flag is bound as 0, so only items not in the recycle bin are chosen, and every
  // marker kind is read.
  return readMarkers(Manager, keys, {qint64(ProjectId), qint64(FolderId), qint64(0)}, Sight, mkAllMarkers);
}
