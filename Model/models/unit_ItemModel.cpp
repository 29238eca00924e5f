#include "models/unit_ItemModel.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "log/QorLog.h"
#include "db/Connection.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_SignatureModel.h"
#include "orm/Mapping.h"
#include "orm/Projection.h"
#include "models/unit_ViewerStateModel.h"
#include "unit_AuditWriter.h"
#include "unit_DataLog.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "unit_KeyBatches.h"
#include "unit_NewFileBytes.h"
#include "unit_ServerConflict.h"

using namespace qor;
using namespace qor::orm;

namespace {
// The owning item of an entry or value: their join column has no member.
db::Value ownerColumn(const TEntity &e) {
  const FieldDef *f = classOf(e).field(QStringLiteral("ItemID"));
  return f ? f->get(e) : db::Value();
}
}  // namespace

namespace {
// Depth first from Root: children (in the order given) before the next
// sibling; a cycle in the parent links ends the walk.
std::vector<qint64> depthFirst(qint64 Root, const std::multimap<qint64, qint64> &Children) {
  std::vector<qint64> tree;
  std::set<qint64> seen;
  std::vector<qint64> stack{Root};
  while (!stack.empty()) {
    const qint64 id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    tree.push_back(id);
    auto [from, to] = Children.equal_range(id);
    std::vector<qint64> kids;
    for (auto it = from; it != to; ++it) kids.push_back(it->second);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return tree;
}
}  // namespace

TItemModel::TItemModel(TObjectManager &Manager) : TQORModel(Manager, Manager.Schema().of<TItem>()) {}

void TItemModel::AssignProject(qint32 ProjectId, qint32 FolderID) {
  FProjectId = ProjectId;
  FFolderId = FolderID;
}

void TItemModel::OpenDataSet() {
  // Every item of the notebook: read only when the data set is read.
  FDataSet->OpenOnDemand([&m = FManager] {
    std::vector<TEntityPtr> rows;
    for (auto &i : m.Query<TItem>().List()) rows.push_back(i);
    return rows;
  });
}

std::vector<std::shared_ptr<TItem>> TItemModel::List() {
  return FManager.Query<TItem>()
      .Where(Eq(Dic.ProjectID(), FProjectId) && Eq(Dic.FolderID(), FFolderId) && Eq(Dic.IsDeleted(), false))
      .OrderBy(Dic.SortOrder())
      .OrderBy(Dic.ID())
      .List();
}

namespace {
qint32 intAt(const db::Statement &r, int c) { return qint32(db::toInt(r.value(c, db::ValueType::Integer))); }
std::optional<qint32> optIntAt(const db::Statement &r, int c) {
  return r.isNull(c) ? std::nullopt : std::optional<qint32>(intAt(r, c));
}
QString textAt(const db::Statement &r, int c) {
  db::Value v = r.value(c, db::ValueType::Text);
  if (auto *s = std::get_if<QString>(&v)) return std::move(*s);
  return db::toText(v);
}
TDateTime dateAt(const db::Statement &r, int c) {
  const db::Value v = r.value(c, db::ValueType::DateTime);
  if (auto *d = std::get_if<TDateTime>(&v)) return *d;
  return TDateTime();
}
}  // namespace

TItemRows TItemModel::ListRows(qint32 FromId) {
  TCondition where = Eq(Dic.ProjectID(), FProjectId) && Eq(Dic.FolderID(), FFolderId) && Eq(Dic.IsDeleted(), false);
  if (FromId > 0) where = where && Ge(Dic.ID(), FromId);
  return listRows(where, TRowsBy::Location, FromId);
}

TItemRows TItemModel::ListRows(const std::vector<qint32> &ItemIds) {
  if (ItemIds.empty()) return {};
  // By key alone: given the folder too, SQLite walks the folder's index
  // over every item of it (a large folder's block took tens of ms).
  return listRows(In(Dic.ID(), KeyValues(ItemIds)), TRowsBy::Keys);
}

TItemRows TItemModel::ListKeys() {
  struct TKey {
    qint32 Id, Level, Parent, SortOrder, Version;
    bool Sorted;  // false: no sort order (first, as the database orders them)
  };
  std::vector<TKey> keys;
  keys.reserve(1024);
  // Ordered here, not by the database: a large folder's sort is most of the
  // statement's time.
  SelectRows(FManager.Query<TItem>().Where(Eq(Dic.ProjectID(), FProjectId) && Eq(Dic.FolderID(), FFolderId) &&
                                           Eq(Dic.IsDeleted(), false)),
             FManager, {Dic.ID(), Dic.Level(), Dic.ParentID(), Dic.SortOrder(), Dic.Version()}, [&](const db::Statement &r) {
               keys.push_back({intAt(r, 0), intAt(r, 1), intAt(r, 2), intAt(r, 3), intAt(r, 4), !r.isNull(3)});
               return true;
             });
  std::sort(keys.begin(), keys.end(), [](const TKey &a, const TKey &b) {
    if (a.Sorted != b.Sorted) return !a.Sorted;
    return a.SortOrder != b.SortOrder ? a.SortOrder < b.SortOrder : a.Id < b.Id;
  });
  TItemRows out;
  out.Keys.reserve(keys.size());
  for (const TKey &k : keys) {
    TItemRows::TItemKey &i = out.Keys.emplace_back();
    i.Id = k.Id;
    i.Level = TItemLevel(k.Level);
    i.Parent = k.Parent;
    i.SortOrder = k.SortOrder;
    i.Version = k.Version;
  }
  return out;
}

TItemRows TItemModel::listRows(const TCondition &where, TRowsBy By, qint32 FromId) {
  const bool Location = By == TRowsBy::Keys;
  TItemRows out;
  SelectRows(FManager.Query<TItem>().Where(where).OrderBy(Dic.SortOrder()).OrderBy(Dic.ID()), FManager,
             {Dic.ID(), Dic.Level(), Dic.Type_(), Dic.Title(), Dic.Description(), Dic.Properties(), Dic.ParentID(),
              QStringLiteral("ActionType"), Dic.CreatedDate(), Dic.SortOrder(), Dic.Version(), Dic.ProjectID(), Dic.FolderID(),
              Dic.IsDeleted()},
             [&](const db::Statement &r) {
               if (Location && (intAt(r, 11) != FProjectId || r.isNull(12) || intAt(r, 12) != FFolderId || intAt(r, 13) != 0))
                 return true;
               TItemRows::TItemRow &i = out.Items.emplace_back();
               i.Id = intAt(r, 0);
               i.Level = TItemLevel(intAt(r, 1));
               i.Type_ = TItemType(intAt(r, 2));
               i.Title = textAt(r, 3);
               i.Description = textAt(r, 4);
               i.Properties = textAt(r, 5);
               i.Parent = intAt(r, 6);
               i.ActionTypeId = optIntAt(r, 7);
               i.CreatedDate = dateAt(r, 8);
               i.SortOrder = intAt(r, 9);
               i.Version = intAt(r, 10);
               return true;
             });
  if (out.Items.empty()) return out;
  std::unordered_map<qint32, size_t> at;
  at.reserve(out.Items.size());
  std::vector<qint32> ids;
  ids.reserve(out.Items.size());
  for (size_t i = 0; i < out.Items.size(); ++i) {
    at.emplace(out.Items[i].Id, i);
    ids.push_back(out.Items[i].Id);
  }
  // Each item's rows come together (ordered by item key): where the first
  // starts and how many follow, made into parts once the lists stop growing.
  struct TRange {
    size_t First = 0, Count = 0;
  };
  std::vector<TRange> files(out.Items.size()), entries(out.Items.size());
  const auto place = [&](std::vector<TRange> &Ranges, qint32 ItemId, size_t Index) {
    const auto it = at.find(ItemId);
    if (it == at.end()) return;
    TRange &r = Ranges[it->second];
    if (r.Count == 0) r.First = Index;
    ++r.Count;
  };
  // A file's or protocol's members from column o on.
  const auto fileRow = [&](const db::Statement &r, int o) {
    TItemRows::TFileRow &f = out.Files.emplace_back();
    f.Id = intAt(r, o);
    f.ItemId = intAt(r, o + 1);
    f.Title = textAt(r, o + 2);
    f.Description = textAt(r, o + 3);
    f.TypeId = optIntAt(r, o + 4);
    f.CreatedDate = dateAt(r, o + 5);
    place(files, f.ItemId, out.Files.size() - 1);
    return true;
  };
  const auto entryRow = [&](const db::Statement &r, int o) {
    TItemRows::TEntryRow &e = out.Entries.emplace_back();
    e.Id = intAt(r, o);
    e.ItemId = intAt(r, o + 1);
    e.Title = textAt(r, o + 2);
    if (!r.isNull(o + 3)) e.ProtocolType = TProtocolType(intAt(r, o + 3));
    e.ValidationStatus = TValidationStatus(intAt(r, o + 4));
    e.CreatedDate = dateAt(r, o + 5);
    place(entries, e.ItemId, out.Entries.size() - 1);
    return true;
  };
  const TFileDictionary F;
  const QString item = QStringLiteral("Item");
  const TProtocolDictionary P;
  const QString owner = QStringLiteral("ItemID");  // the join column, a member of its own name
  if (By == TRowsBy::Location) {
    // The folder's own rows, chosen by the folder: a key list of a large
    // folder costs the server more than the rows (and MariaDB a placeholder each).
    // Files and protocols in one statement.
    readLocationRows({{&FManager.Schema().of<TFile>(),
                       {F.Id(), item, F.Title(), F.Description(), QStringLiteral("FileType"), F.CreatedDate()},
                       item,
                       fileRow},
                      {&FManager.Schema().of<TProtocol>(),
                       {P.Id(), owner, P.Title(), P.ProtocolType(), P.ValidationStatus(), P.CreatedDate()},
                       owner,
                       entryRow}},
                     FromId);
  } else {
    ForEachKeyBatch(KeyValues(ids), [&](std::vector<db::Value> keys) {
      SelectRows(FManager.Query<TFile>().Where(In(item, std::move(keys))).OrderBy(item).OrderBy(F.Id()), FManager,
                 {F.Id(), item, F.Title(), F.Description(), QStringLiteral("FileType"), F.CreatedDate()},
                 [&](const db::Statement &r) { return fileRow(r, 0); });
    });
    ForEachKeyBatch(KeyValues(ids), [&](std::vector<db::Value> keys) {
      SelectRows(FManager.Query<TProtocol>().Where(In(owner, std::move(keys))).OrderBy(owner).OrderBy(P.Id()), FManager,
                 {P.Id(), owner, P.Title(), P.ProtocolType(), P.ValidationStatus(), P.CreatedDate()},
                 [&](const db::Statement &r) { return entryRow(r, 0); });
    });
  }
  for (size_t i = 0; i < out.Items.size(); ++i) {
    out.Items[i].FileRows = std::span<const TItemRows::TFileRow>(out.Files).subspan(files[i].First, files[i].Count);
    out.Items[i].EntryRows = std::span<const TItemRows::TEntryRow>(out.Entries).subspan(entries[i].First, entries[i].Count);
  }
  return out;
}

void TItemModel::readLocationRows(const std::vector<TLocationPart> &Parts, qint32 FromId) {
  auto &c = FManager.Connection();
  const ClassDef &items = FManager.Schema().of<TItem>();
  const auto column = [&](const ClassDef &Of, const QString &Alias, const QString &Member) {
    return Alias + "." + c.quote(Member == Of.key().member ? Of.key().column : Of.field(Member)->column);
  };
  // Each part's rows: its number, owner and key (for the order), then every
  // part's members, NULL but its own.
  const QString itemKey = "i." + c.quote(items.key().column);
  QStringList selects;
  db::Params params;
  std::vector<int> first;
  int at = 3;
  for (const TLocationPart &part : Parts) {
    first.push_back(at);
    at += int(part.Members.size());
  }
  for (size_t k = 0; k < Parts.size(); ++k) {
    const ClassDef &cls = *Parts[k].Cls;
    QStringList columns{QString::number(k), column(cls, QStringLiteral("r"), Parts[k].Owner),
                        column(cls, QStringLiteral("r"), cls.key().member)};
    for (size_t j = 0; j < Parts.size(); ++j)
      for (const QString &m : Parts[j].Members)
        columns << (j == k ? column(cls, QStringLiteral("r"), m) : QStringLiteral("NULL"));
    QString sql = "SELECT " + columns.join(", ") + " FROM " + c.quote(cls.table->name) + " r JOIN " + c.quote(items.table->name) +
                  " i ON " + itemKey + " = " + column(cls, QStringLiteral("r"), Parts[k].Owner) + " WHERE " +
                  column(items, "i", Dic.ProjectID()) + " = ? AND " + column(items, "i", Dic.FolderID()) + " = ? AND " +
                  column(items, "i", Dic.IsDeleted()) + " = ?";
    params.insert(params.end(), {qint64(FProjectId), qint64(FFolderId), qint64(0)});
    if (FromId > 0) {
      sql += " AND " + itemKey + " >= ?";
      params.push_back(qint64(FromId));
    }
    // Only this class's rows where the table holds more than one.
    if (!cls.discriminator.isEmpty() && !cls.table->discriminatorColumn.isEmpty()) {
      sql += " AND r." + c.quote(cls.table->discriminatorColumn) + " = ?";
      params.push_back(cls.discriminator);
    }
    selects << sql;
  }
  auto st = c.prepare(selects.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY 1, 2, 3"));
  st->bindAll(params);
  st->execute();
  while (st->next()) {
    const size_t k = size_t(intAt(*st, 0));
    if (k >= Parts.size() || !Parts[k].Row(*st, first[k])) break;
  }
}

void TItemModel::LoadContents(const std::vector<std::shared_ptr<TItem>> &Items, bool Values) {
  FManager.LoadLists(Items, QStringLiteral("Files"));
  FManager.LoadLists(Items, QStringLiteral("Entries"));
  if (Values) FManager.LoadLists(Items, QStringLiteral("Values"));
  // The few types the lists name, in one query each.
  std::set<qint32> fileTypes, valueTypes;
  // By place, not through Items(): no copy of each list.
  for (const auto &i : Items) {
    for (size_t k = 0, n = i->Files.Count(); k < n; ++k)
      if (const auto &f = i->Files[k]; !f->FileType.IsLoaded())
        if (auto id = f->FileType.Id()) fileTypes.insert(*id);
    if (Values)
      for (size_t k = 0, n = i->Values.Count(); k < n; ++k)
        if (const auto &v = i->Values[k]; !v->ValueType.IsLoaded())
          if (auto id = v->ValueType.Id()) valueTypes.insert(*id);
  }
  const std::vector<qint32> ft(fileTypes.begin(), fileTypes.end()), vt(valueTypes.begin(), valueTypes.end());
  const TFileTypeDictionary F;
  const TValueTypeDictionary V;
  ForEachKeyBatch(KeyValues(ft),
                  [&](std::vector<db::Value> keys) { FManager.Query<TFileType>().Where(In(F.Id(), std::move(keys))).List(); });
  ForEachKeyBatch(KeyValues(vt),
                  [&](std::vector<db::Value> keys) { FManager.Query<TValueType>().Where(In(V.Id(), std::move(keys))).List(); });
}

namespace {
// A row's share of a stamp's mix: its key and its version each spread over 32
// bits, so that rows which come and go while others go and come almost never
// leave the sum as it was. The statement sums the same expression (every
// product stays within 64 bits for 32-bit keys and versions).
constexpr qint64 kMixKey = 2654435761, kMixVersion = 2246822519, kMixRange = 4294967296;
qint64 mixOf(qint64 Key, qint64 Version) { return Key * kMixKey % kMixRange + Version * kMixVersion % kMixRange; }
QString mixSql(const QString &Key, const QString &Version) {
  return "(" + Key + " * " + QString::number(kMixKey) + ") % " + QString::number(kMixRange) + " + (COALESCE(" + Version +
         ", 0) * " + QString::number(kMixVersion) + ") % " + QString::number(kMixRange);
}
}  // namespace

TFolderValues TItemModel::FolderValues(qint32 ProjectId, qint32 FolderId) {
  TFolderValues out;
  SelectRows(FManager.Query<TItem>()
                 .Where(Eq(Dic.ProjectID(), ProjectId) && Eq(Dic.FolderID(), FolderId) && Eq(Dic.IsDeleted(), false))
                 .OrderBy(Dic.SortOrder())
                 .OrderBy(Dic.ID()),
             FManager, {Dic.ID(), Dic.Title(), Dic.Level(), Dic.ParentID(), Dic.Version()}, [&](const db::Statement &r) {
               TFolderValues::TItemRow i;
               i.Id = qint32(db::toInt(r.value(0, db::ValueType::Integer)));
               i.Title = db::toText(r.value(1, db::ValueType::Text));
               i.Level = TItemLevel(db::toInt(r.value(2, db::ValueType::Integer)));
               i.Parent = qint32(db::toInt(r.value(3, db::ValueType::Integer)));
               const qint64 version = r.isNull(4) ? 0 : db::toInt(r.value(4, db::ValueType::Integer));
               ++out.Stamp.Items;
               out.Stamp.ItemVersions += version;
               out.Stamp.ItemMix += mixOf(i.Id, version);
               out.Items.push_back(std::move(i));
               return true;
             });
  TItemValues values = readValues(ProjectId, FolderId, out.Stamp);
  for (auto &i : out.Items)
    if (auto v = values.ByItem.find(i.Id); v != values.ByItem.end()) i.Values = std::move(v->second);
  out.Types = std::move(values.Types);
  return out;
}

TFolderStamp TItemModel::FolderStamp(qint32 ProjectId, qint32 FolderId) {
  auto &c = FManager.Connection();
  const ClassDef &items = FManager.Schema().of<TItem>();
  const ClassDef &values = FManager.Schema().of<TValue>();
  const auto column = [&](const ClassDef &Cls, const QString &Alias, const char *Member) {
    return Alias + "." + c.quote(Cls.field(QString::fromLatin1(Member))->column);
  };
  const QString i = QStringLiteral("i"), v = QStringLiteral("v");
  const QString itemKey = i + "." + c.quote(items.key().column), valueKey = v + "." + c.quote(values.key().column);
  const QString itemVersion = i + "." + c.quote(items.version()->column), valueVersion = v + "." + c.quote(values.version()->column);
  const QString scope = " WHERE " + column(items, i, "ProjectID") + " = ? AND " + column(items, i, "FolderID") + " = ? AND " +
                        column(items, i, "IsDeleted") + " = ?";
  // MariaDB sums integers as decimals, which its driver reads as text.
  const QString integer = c.dialect() == db::Dialect::SQLite ? QStringLiteral("INTEGER") : QStringLiteral("SIGNED");
  const auto sums = [&](const QString &Version, const QString &Mix) {
    return ", COUNT(*), CAST(COALESCE(SUM(COALESCE(" + Version + ", 0)), 0) AS " + integer + "), CAST(COALESCE(SUM(" + Mix +
           "), 0) AS " + integer + ")";
  };
  // Items and values in one statement, a row each, told apart by the first column.
  auto st = c.prepare("SELECT 0" + sums(itemVersion, mixSql(itemKey, itemVersion)) + " FROM " + c.quote(items.table->name) + " " +
                      i + scope + " UNION ALL SELECT 1" + sums(valueVersion, mixSql(valueKey, valueVersion)) + " FROM " +
                      c.quote(items.table->name) + " " + i + " JOIN " + c.quote(values.table->name) + " " + v + " ON " +
                      column(values, v, "ItemID") + " = " + itemKey + scope);
  const qint64 project = ProjectId, folder = FolderId, kept = 0;
  st->bindAll({project, folder, kept, project, folder, kept});
  st->execute();
  TFolderStamp out;
  while (st->next()) {
    const auto at = [&](int Column) { return db::toInt(st->value(Column, db::ValueType::Integer)); };
    if (at(0) == 0) {
      out.Items = at(1);
      out.ItemVersions = at(2);
      out.ItemMix = at(3);
    } else {
      out.Values = at(1);
      out.ValueVersions = at(2);
      out.ValueMix = at(3);
    }
  }
  return out;
}

namespace {
// A value row of the columns item key, value key, type, record type, value, description.
TFolderValues::TValueRow valueRow(const db::Statement &r, std::set<qint32> &Types) {
  TFolderValues::TValueRow v;
  v.Id = qint32(db::toInt(r.value(1, db::ValueType::Integer)));
  if (!r.isNull(2)) Types.insert(*(v.TypeId = qint32(db::toInt(r.value(2, db::ValueType::Integer)))));
  v.RecType = TRecType(db::toInt(r.value(3, db::ValueType::Integer)));
  v.Value = db::toReal(r.value(4, db::ValueType::Real));
  v.Description = db::toText(r.value(5, db::ValueType::Text));
  return v;
}
}  // namespace

TItemValues TItemModel::ItemValues(const std::vector<qint32> &ItemIds, const TValueTypes &Known) {
  TItemValues out;
  std::set<qint32> types;
  const TValueDictionary V;
  const QString item = QStringLiteral("ItemID");  // the join column, a member of its own name
  ForEachKeyBatch(KeyValues(ItemIds), [&](std::vector<db::Value> keys) {
    SelectRows(FManager.Query<TValue>().Where(In(item, std::move(keys))), FManager,
               {item, V.Id(), QStringLiteral("ValueType"), V.RecType(), V.Value(), V.Description()}, [&](const db::Statement &r) {
                 out.ByItem[qint32(db::toInt(r.value(0, db::ValueType::Integer)))].push_back(valueRow(r, types));
                 return true;
               });
  });
  completeValues(out, types, Known);
  return out;
}

TItemValues TItemModel::readValues(qint32 ProjectId, qint32 FolderId, TFolderStamp &Stamp) {
  TItemValues out;
  // Through the items' list.
  const TValueDictionary V;
  std::set<qint32> types;
  SelectRows(
      FManager.Query<TItem>().Where(Eq(Dic.ProjectID(), ProjectId) && Eq(Dic.FolderID(), FolderId) && Eq(Dic.IsDeleted(), false)),
      FManager,
      {Dic.ID(), QStringLiteral("Values.") + V.Id().Path, QStringLiteral("Values.ValueType"),
       QStringLiteral("Values.") + V.RecType().Path, QStringLiteral("Values.") + V.Value().Path,
       QStringLiteral("Values.") + V.Version().Path},
      [&](const db::Statement &r) {
        if (r.isNull(1)) return true;
        TFolderValues::TValueRow v;
        v.Id = qint32(db::toInt(r.value(1, db::ValueType::Integer)));
        if (!r.isNull(2)) types.insert(*(v.TypeId = qint32(db::toInt(r.value(2, db::ValueType::Integer)))));
        v.RecType = TRecType(db::toInt(r.value(3, db::ValueType::Integer)));
        v.Value = db::toReal(r.value(4, db::ValueType::Real));
        const qint64 version = r.isNull(5) ? 0 : db::toInt(r.value(5, db::ValueType::Integer));
        ++Stamp.Values;
        Stamp.ValueVersions += version;
        Stamp.ValueMix += mixOf(v.Id, version);
        out.ByItem[qint32(db::toInt(r.value(0, db::ValueType::Integer)))].push_back(std::move(v));
        return true;
      });
  completeValues(out, types);
  return out;
}

void TItemModel::completeValues(TItemValues &Values, const std::set<qint32> &Types, const TValueTypes &Known) {
  for (auto &[item, rows] : Values.ByItem)
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.Id < b.Id; });
  std::vector<qint32> unknown;
  for (qint32 t : Types) {
    if (const auto k = Known.find(t); k != Known.end())
      Values.Types.emplace(t, k->second);
    else
      unknown.push_back(t);
  }
  const TValueDictionary V;
  ForEachKeyBatch(KeyValues(unknown), [&](std::vector<db::Value> keys) {
    for (auto &t : FManager.Query<TValueType>().Where(In(V.Id(), std::move(keys))).List()) Values.Types.emplace(t->Id, t);
  });
}

std::shared_ptr<TItem> TItemModel::GetItem(qint32 ID) { return FManager.Find<TItem>(ID); }

std::shared_ptr<TItem> TItemModel::GetItemForEntry(qint32 EntryId) {
  const TLabEntryDictionary E(QStringLiteral("e"));
  auto rows = FManager.Query<TItem>().CreateAlias("Entries", E.Alias()).Where(Eq(E.Id(), EntryId)).Take(1).List();
  return rows.empty() ? nullptr : rows.front();
}

bool TItemModel::isSigned(qint32 ItemId) { return ItemId > 0 && ItemHasSignature(FManager, ItemId); }

bool TItemModel::isSigned(const db::Value &ItemId) { return !db::isNull(ItemId) && isSigned(qint32(db::toInt(ItemId))); }

bool TItemModel::refuse(const TEntityPtr &Entity) {
  if (Entity && FManager.IsAttached(*Entity) && FManager.HasChanges(Entity)) FManager.Refresh(Entity);
  return false;
}

// A row in the recycle bin changes only by a restore: a command that reads it
// after another seat deleted it meets a conflict, as an edit begun before does.
bool TItemModel::deletedElsewhere(const std::shared_ptr<TItem> &Item) {
  if (!Item || !Item->IsDeleted) return false;
  refuse(Item);
  const auto &cls = FManager.Schema().of<TItem>();
  throw EOptimisticLock(cls.name, cls.table->name, Item->Id, Item->Version);
}

std::shared_ptr<TItem> TItemModel::managed(const std::shared_ptr<TItem> &Item) {
  if (!Item) return nullptr;
  if (FManager.IsAttached(*Item)) return Item;
  return Item->Id > 0 ? FManager.Find<TItem>(Item->Id) : nullptr;
}

void TItemModel::mirror(const std::shared_ptr<TItem> &Own, const std::shared_ptr<TItem> &Copy,
                        std::initializer_list<const char *> Members) {
  if (!Copy || Copy == Own || Copy->Manager()) return;
  const ClassDef &cls = classOf(*Own);
  for (const char *m : Members)
    if (const FieldDef *f = cls.field(QString::fromLatin1(m))) f->set(*Copy, f->get(*Own));
  // The copy stays usable for a later update.
  if (const FieldDef *v = cls.version()) v->set(*Copy, v->get(*Own));
}

bool TItemModel::IsSelfOrAncestor(qint32 Ancestor, qint32 ItemID) {
  std::set<qint32> seen;
  for (qint32 id = ItemID; id != 0 && seen.insert(id).second;) {
    if (id == Ancestor) return true;
    const auto i = FManager.Find<TItem>(id);
    if (!i) return false;
    id = i->Parent;
  }
  return false;
}

std::shared_ptr<TItem> TItemModel::AddItem(TItemType IType, const QString &Title, TItemLevel Level, qint32 Parent,
                                           const QString &Description, const std::shared_ptr<TActionType> &AType,
                                           const std::shared_ptr<TEquipment> &AEquipment, qint32 UserId,
                                           const QString &Properties, const TAuditText &Audit) {
  auto item = std::make_shared<TItem>();
  item->Title = Title;
  item->Description = Description;
  item->Type_ = IType;
  item->Level = Level;
  item->CreatedDate = TDateTime::Now();
  item->CreatedBy = UserId;
  item->ProjectID = FProjectId;
  item->FolderID = FFolderId;
  item->Parent = Parent;
  item->Expanded = true;
  item->Properties = Properties;
  item->IsDeleted = false;
  if (AType) item->ActionType = FManager.Find<TActionType>(AType->Id);
  if (AEquipment) item->Equipment = FManager.Find<TEquipment>(AEquipment->Id);
  TUnitOfWork work(FManager);
  // It hangs from the place it goes to, where that still is: a move or
  // delete of it by another writer meanwhile conflicts.
  if (Parent > 0)
    FManager.HoldPlace<TItem>(Parent,
                              {{QStringLiteral("ProjectID"), qint64(FProjectId)},
                               {QStringLiteral("FolderID"), qint64(FFolderId)},
                               {QStringLiteral("IsDeleted"), qint64(0)}},
                              TObjectManager::TPlace::Place);
  else if (FFolderId > 0)
    FManager.HoldPlace<TFolder>(FFolderId, {{QStringLiteral("ProjectID"), qint64(FProjectId)}}, TObjectManager::TPlace::Place);
  FManager.Save(item);
  FManager.Flush();
  WriteAuditLog(FManager, aetItem, item->Id, aoCreate, UserId, AuditTextOf(Audit, "Created item " + Quoted(Title)));
  work.Commit();
  FManager.Evict(item);
  return item;
}

bool TItemModel::hangFrom(const std::shared_ptr<TItem> &Item, bool StorePath) {
  if (!Item || Item->Id <= 0) return true;
  // As read: a caller's pending edit of the item is not what the change was checked against.
  const auto read = [&](const char *Member) {
    const QString m = QString::fromLatin1(Member);
    const db::Value stored = FManager.IsAttached(*Item) ? FManager.StoredValue(Item, m) : db::Value();
    return std::pair{m, db::isNull(stored) ? classOf(*Item).field(m)->get(*Item) : stored};
  };
  std::vector<std::pair<QString, db::Value>> holding{read("ProjectID"), read("FolderID"), {QStringLiteral("IsDeleted"), qint64(0)}};
  if (StorePath) holding.push_back(read("Title"));
  FManager.HoldPlace<TItem>(Item->Id, holding, StorePath ? TObjectManager::TPlace::Path : TObjectManager::TPlace::Place);
  // A signature stored before the place was held: the item is frozen.
  return !ItemSignedNow(FManager, Item->Id);
}

bool TItemModel::hangFrom(const db::Value &ItemId, bool StorePath) {
  if (db::isNull(ItemId) || db::toInt(ItemId) <= 0) return true;
  // The copy held since the right was checked, else the row as it is now.
  const auto item = FManager.Find<TItem>(qint32(db::toInt(ItemId)));
  if (!item) {
    const auto &cls = FManager.Schema().of<TItem>();
    throw EOptimisticLock(cls.name, cls.table->name, db::toInt(ItemId), 0);
  }
  return hangFrom(item, StorePath);
}

std::vector<qint64> TItemModel::moveTree(qint64 Root, const QString &Scope, const db::Params &Params) {
  return FManager.Statements([&] { return moveTreeNow(Root, Scope, Params); });
}

std::vector<qint64> TItemModel::moveTreeNow(qint64 Root, const QString &Scope, const db::Params &Params) {
  auto &c = FManager.Connection();
  const QString sql = "SELECT " + c.quote("ID") + ", " + c.quote("ParentID") + " FROM " + c.quote("Items") + " WHERE " +
                      c.quote("ParentID") + " IN (" + FManager.KeyListSql() + ")" + (Scope.isEmpty() ? QString() : " AND " + Scope) +
                      " ORDER BY " + c.quote("ID") + FManager.LockingRead();
  std::multimap<qint64, qint64> children;
  std::set<qint64> seen{Root};
  std::vector<qint64> level{Root};
  while (!level.empty()) {
    // Held before what hangs from them is read: nothing joins them unseen.
    FManager.MovePlaces<TItem>(level, TObjectManager::TPlace::Both);
    std::vector<qint64> next;
    for (size_t from = 0; from < level.size(); from += TObjectManager::BatchKeys) {
      auto st = c.prepare(sql);
      st->bind(1, TObjectManager::KeyListParam(
                      std::vector<qint64>(level.begin() + qsizetype(from),
                                          level.begin() + qsizetype(std::min(level.size(), from + TObjectManager::BatchKeys)))));
      for (size_t i = 0; i < Params.size(); ++i) st->bind(int(i) + 2, Params[i]);
      st->execute();
      while (st->next()) {
        const qint64 id = db::toInt(st->value(0, db::ValueType::Integer));
        if (!seen.insert(id).second) continue;
        children.emplace(db::toInt(st->value(1, db::ValueType::Integer)), id);
        next.push_back(id);
      }
    }
    level = std::move(next);
  }
  return depthFirst(Root, children);
}

std::vector<std::pair<qint64, qint64>> TItemModel::filesOf(const std::vector<qint64> &Items) {
  std::vector<std::pair<qint64, qint64>> out;
  if (Items.empty()) return out;
  auto &c = FManager.Connection();
  FManager.Statements([&] {
    auto st = c.prepare("SELECT " + c.quote("Id") + ", " + c.quote("Version") + " FROM " + c.quote("Files") + " WHERE " +
                        c.quote("ItemID") + " IN (" + FManager.KeyListSql() + ")" + FManager.LockingRead());
    st->bind(1, TObjectManager::KeyListParam(Items));
    st->execute();
    while (st->next())
      out.emplace_back(db::toInt(st->value(0, db::ValueType::Integer)), db::toInt(st->value(1, db::ValueType::Integer)));
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<qint64, qint64>> TItemModel::heldFiles(const TItem &Item) {
  std::vector<std::pair<qint64, qint64>> out;
  for (const auto &f : Item.Files.Items())
    if (f->Id > 0) {
      // As read: a pending edit of the file is not what its bytes are named by.
      const db::Value read = FManager.IsAttached(*f) ? FManager.StoredValue(f, QStringLiteral("Version")) : db::Value();
      out.emplace_back(f->Id, db::isNull(read) ? qint64(f->Version) : db::toInt(read));
    }
  std::sort(out.begin(), out.end());
  return out;
}

bool TItemModel::commitNewChild(const std::shared_ptr<TItem> &Item, const TEntity &Row, TAuditEntityType Type, qint32 UserId,
                                const QString &Description, const TAuditText &Audit, const std::function<void()> &Written,
                                bool StorePath) {
  TUnitOfWork work(FManager);
  if (!hangFrom(Item, StorePath)) return false;
  FManager.SaveOrUpdate(Item);
  FManager.Flush();
  if (Written) Written();
  WriteAuditLog(FManager, Type, qor::orm::keyOf(Row), aoCreate, UserId, AuditTextOf(Audit, Description));
  work.Commit();
  return true;
}

std::shared_ptr<TProtocol> TItemModel::AddNote(const QString &Title, const QString &Content, qint32 UserId,
                                               const std::shared_ptr<TItem> &Item) {
  if (!Item || isSigned(Item->Id)) return nullptr;
  auto p = std::make_shared<TProtocol>();
  p->Title = Title;
  p->FormData = Content;
  p->ProtocolType = ptNote;
  p->ValidationStatus = vsDraft;
  p->CreatedDate = TDateTime::Now();
  p->CreatedBy = UserId;
  Item->Entries.Add(p);
  if (!commitNewChild(Item, *p, aetNote, UserId, "Added note " + Quoted(Title) + " to item " + Quoted(Item->Title))) {
    Item->Entries.Remove(p);
    return nullptr;
  }
  return p;
}

std::shared_ptr<TProtocol> TItemModel::AddProtocol(const QString &Title, TProtocolType ProtocolType, qint32 TemplateId,
                                                   qint32 UserId, const std::shared_ptr<TItem> &Item, const QString &FormData) {
  if (!Item || isSigned(Item->Id)) return nullptr;
  auto p = std::make_shared<TProtocol>();
  p->Title = Title;
  p->ProtocolType = ProtocolType;
  p->TemplateId = TemplateId;
  p->FormData = FormData;
  p->ValidationStatus = vsDraft;
  p->CreatedDate = TDateTime::Now();
  p->CreatedBy = UserId;
  // The action type's default equipment, not the item's own.
  if (const auto type = Item->ActionType.Get())
    if (const auto eq = type->Equipment.Get()) {
      p->EquipModel = eq->Model;
      p->EquipManufacturer = eq->Manufacturer;
      p->EquipLocation = eq->Location;
    }
  Item->Entries.Add(p);
  if (!commitNewChild(Item, *p, aetProtocol, UserId, "Added protocol " + Quoted(Title) + " to item " + Quoted(Item->Title))) {
    Item->Entries.Remove(p);
    return nullptr;
  }
  return p;
}

std::shared_ptr<TFile> TItemModel::AddFile(const std::shared_ptr<TFileType> &FType, const QString &Title, qint32 UserId,
                                           const std::shared_ptr<TItem> &Item, const TAuditText &Audit, const QString &Hash) {
  if (!Item || isSigned(Item->Id)) return nullptr;
  auto f = newFile(FType, Title, UserId, Item, Hash);
  if (!commitNewChild(Item, *f, aetFile, UserId, "Added file " + Quoted(Title) + " to item " + Quoted(Item->Title), Audit,
                      {}, true)) {
    Item->Files.Remove(f);
    return nullptr;
  }
  return f;
}

std::shared_ptr<TFile> TItemModel::AddFile(const std::shared_ptr<TFileType> &FType, const QString &Title, qint32 UserId,
                                           const std::shared_ptr<TItem> &Item, TNewFileBytes &Bytes, const TAuditText &Audit) {
  if (!Item || isSigned(Item->Id)) {
    Bytes.Undo();
    return nullptr;
  }
  auto f = newFile(FType, Title, UserId, Item, Bytes.Md5());
  // The row gets its key (the stored name holds it), the bytes take that
  // name, and row, hash and audit entry commit together: whatever fails
  // before the commit, a conflict at the commit included, leaves neither a
  // row nor an audit entry, the item as stored, and the bytes removed.
  bool named = false;
  const auto forget = [&] {
    // A list the rollback left to be read again does not hold it.
    if (Item->Files.IsLoaded()) Item->Files.Remove(f);
    FManager.Evict(f);
  };
  try {
    if (!commitNewChild(
            Item, *f, aetFile, UserId, "Added file " + Quoted(Title) + " to item " + Quoted(Item->Title), Audit,
            [&] {
              const auto project = FManager.Find<TProject>(Item->ProjectID);
              if (!project) throw EStoreStepFailed("the item's project is gone");
              Bytes.Name(StoredFilePath(Bytes.Layout(), project->FileFolder, Item->FolderName(), f->FullName()), f->Id);
              named = true;
            },
            true)) {
      // Signed meanwhile: nothing was written, the bytes go.
      forget();
      Bytes.Undo();
      return nullptr;
    }
  } catch (const std::exception &e) {
    forget();
    Bytes.Undo(named && TNewFileBytes::CommitAnswerLost(e));
    throw;
  }
  Bytes.Committed();
  return f;
}

std::shared_ptr<TFile> TItemModel::newFile(const std::shared_ptr<TFileType> &FType, const QString &Title, qint32 UserId,
                                           const std::shared_ptr<TItem> &Item, const QString &Hash) {
  auto f = std::make_shared<TFile>();
  if (FType) f->FileType = FManager.Find<TFileType>(FType->Id);
  f->Title = Title;
  f->Hash = Hash;
  f->CreatedDate = TDateTime::Now();
  f->CreatedBy = UserId;
  f->Item = Item;
  Item->Files.Add(f);
  return f;
}

std::shared_ptr<TValue> TItemModel::AddValue(const std::shared_ptr<TValueType> &ValueType, TRecType RecType, double AValue,
                                             qint32 UserId, const std::shared_ptr<TItem> &Item, double Tol,
                                             const QString &Description, const TAuditText &Audit) {
  if (!Item || isSigned(Item->Id)) return nullptr;
  auto v = std::make_shared<TValue>();
  if (ValueType) v->ValueType = FManager.Find<TValueType>(ValueType->Id);
  v->RecType = RecType;
  v->Value = AValue;
  v->Tol = Tol;
  v->Description = Description;
  v->CreatedDate = TDateTime::Now();
  v->CreatedBy = UserId;
  Item->Values.Add(v);
  if (!commitNewChild(Item, *v, aetValue, UserId, "Added value to item " + Quoted(Item->Title), Audit)) {
    Item->Values.Remove(v);
    return nullptr;
  }
  return v;
}

bool TItemModel::RemoveValue(const std::shared_ptr<TValue> &Val, const std::shared_ptr<TItem> &Item, qint32 UserId) {
  if (!Val || !Item || isSigned(Item->Id) || isSigned(ownerColumn(*Val))) return false;
  const qint32 key = Val->Id;
  TUnitOfWork work(FManager);
  if (!hangFrom(Item, false)) return false;
  Item->Values.Remove(Val);
  FManager.Remove(Val);
  FManager.Flush();
  WriteAuditLog(FManager, aetValue, key, aoDelete, UserId, "Removed value from item " + Quoted(Item->Title));
  work.Commit();
  return true;
}

bool TItemModel::RemoveFile(const std::shared_ptr<TFile> &AFile, const std::shared_ptr<TItem> &Item, qint32 UserId) {
  if (!AFile || !Item || isSigned(Item->Id) || isSigned(AFile->Item.Id().value_or(0))) return false;
  const qint32 key = AFile->Id;
  const QString title = AFile->Title;
  TUnitOfWork work(FManager);
  if (!hangFrom(Item, true)) return false;
  Item->Files.Remove(AFile);
  FManager.Remove(AFile);
  FManager.Flush();
  WriteAuditLog(FManager, aetFile, key, aoDelete, UserId, "Removed file " + Quoted(title) + " from item " + Quoted(Item->Title));
  // No saved view of a file that is gone.
  TViewerStateModel(FManager).DeleteForFile(key);
  work.Commit();
  return true;
}

bool TItemModel::RemoveEntry(const std::shared_ptr<TLabEntry> &Entry, const std::shared_ptr<TItem> &Item, qint32 UserId) {
  if (!Entry || !Item || isSigned(Item->Id) || isSigned(ownerColumn(*Entry))) return false;
  const qint32 key = Entry->Id;
  const auto protocol = std::dynamic_pointer_cast<TProtocol>(Entry);
  const QString title = protocol ? protocol->Title : QString();
  const bool note = protocol && protocol->ProtocolType == ptNote;
  TUnitOfWork work(FManager);
  if (!hangFrom(Item, false)) return false;
  Item->Entries.Remove(Entry);
  FManager.Remove(Entry);
  FManager.Flush();
  WriteAuditLog(FManager, note ? aetNote : aetProtocol, key, aoDelete, UserId,
                "Removed entry " + Quoted(title) + " from item " + Quoted(Item->Title));
  work.Commit();
  return true;
}

bool TItemModel::UpdateItem(const std::shared_ptr<TItem> &Item, qint32 UserId, IFileStore *Store) {
  if (!Item || deletedElsewhere(Item)) return false;
  if (isSigned(Item->Id)) return refuse(Item);
  if (Item->Parent != 0 && IsSelfOrAncestor(Item->Id, Item->Parent)) return refuse(Item);
  // The item's folder in the store is named by its title: the files go with a new one.
  TFileRelocation relocation(Store);
  if (Store)
    for (const auto &[from, to] : RenameMoves(*Item, Store->Layout()))
      // A row without stored bytes has nothing to move.
      if (Store->Exists(from)) relocation.Move(from, to);
  Item->ModifiedDate = TDateTime::Now();
  Item->ModifiedBy = UserId;
  // The moved files go back unless the row and its audit entry are stored.
  relocation.Commit([&] {
    TUnitOfWork work(FManager);
    // Values changed or added with the item (its dialog edits them) are audited each on its own.
    std::vector<std::pair<std::shared_ptr<TValue>, bool>> values;  // the value, new
    for (const auto &v : Item->Values.Items())
      if (v->Id <= 0 || FManager.HasChanges(v)) values.emplace_back(v, v->Id <= 0);
    if (FManager.IsAttached(*Item)) {
      // A new title renames the folder its stored files are in: a file added
      // to it meanwhile, or at the same moment on any node, conflicts.
      const db::Value title = FManager.StoredValue(Item, QStringLiteral("Title"));
      if (!db::isNull(title) && db::toText(title) != Item->Title) {
        FManager.MovePlaces<TItem>({Item->Id}, TObjectManager::TPlace::Path);
        if (!stillNamed(filesOf({Item->Id}), heldFiles(*Item))) {
          const auto &cls = FManager.Schema().of<TItem>();
          throw EOptimisticLock(cls.name, cls.table->name, Item->Id, Item->Version);
        }
      }
      // Put under another item: it hangs from that one where it still stands
      // beside this one, so that a move of it meanwhile conflicts.
      const db::Value was = FManager.StoredValue(Item, QStringLiteral("Parent"));
      if (Item->Parent > 0 && !db::isNull(was) && db::toInt(was) != Item->Parent)
        FManager.HoldPlace<TItem>(Item->Parent,
                                  {{QStringLiteral("ProjectID"), qint64(Item->ProjectID)},
                                   {QStringLiteral("FolderID"), qint64(Item->FolderID)},
                                   {QStringLiteral("IsDeleted"), qint64(0)}},
                                  TObjectManager::TPlace::Place);
    }
    FManager.SaveOrUpdate(Item);
    FManager.Flush();
    WriteAuditLog(FManager, aetItem, Item->Id, aoUpdate, UserId, "Updated item " + Quoted(Item->Title));
    for (const auto &[v, added] : values)
      WriteAuditLog(FManager, aetValue, v->Id, added ? aoCreate : aoUpdate, UserId,
                    (added ? "Added value to item " : "Updated value of item ") + Quoted(Item->Title));
    work.Commit();
  });
  return true;
}

std::vector<std::pair<QString, QString>> TItemModel::RenameMoves(const TItem &Item, TStoreLayout Layout) {
  std::vector<std::pair<QString, QString>> moves;
  const auto own = Item.Id > 0 ? FManager.Find<TItem>(Item.Id) : nullptr;
  const db::Value stored = own ? FManager.StoredValue(own, QStringLiteral("Title")) : db::Value();
  if (db::isNull(stored) || db::toText(stored) == Item.Title) return moves;
  const auto project = FManager.Find<TProject>(Item.ProjectID);
  if (!project) return moves;
  const QString oldFolder = ItemFolderName(Item.Id, db::toText(stored)), newFolder = Item.FolderName();
  for (const auto &file : Item.Files.Items())
    moves.emplace_back(StoredFilePath(Layout, project->FileFolder, oldFolder, file->FullName()),
                       StoredFilePath(Layout, project->FileFolder, newFolder, file->FullName()));
  return moves;
}

bool TItemModel::workflowOnly(const std::shared_ptr<TLabEntry> &Entry) {
  // The review workflow still runs on signed items: nothing but the status may change.
  static const std::set<QString> workflow{QStringLiteral("ValidationStatus"), QStringLiteral("ModifiedDate"),
                                          QStringLiteral("ModifiedBy")};
  for (const QString &m : FManager.ChangedMembers(Entry))
    if (!workflow.count(m)) return false;
  return true;
}

bool TItemModel::UpdateEntry(const std::shared_ptr<TLabEntry> &Entry, qint32 UserId) {
  if (!Entry) return false;
  if ((isSigned(ownerColumn(*Entry)) || isSigned(FManager.StoredValue(Entry, QStringLiteral("ItemID")))) &&
      !workflowOnly(Entry))
    return refuse(Entry);
  // A change of a protocol or note goes on record; a save that changed nothing does not.
  bool changed = false;
  for (const QString &m : FManager.ChangedMembers(Entry))
    if (m != QLatin1String("ModifiedDate") && m != QLatin1String("ModifiedBy")) changed = true;
  Entry->ModifiedDate = TDateTime::Now();
  Entry->ModifiedBy = UserId;
  TUnitOfWork work(FManager);
  if (!hangFrom(ownerColumn(*Entry), false) && !workflowOnly(Entry)) return refuse(Entry);
  FManager.SaveOrUpdate(Entry);
  FManager.Flush();
  if (changed) {
    const auto protocol = std::dynamic_pointer_cast<TProtocol>(Entry);
    WriteAuditLog(FManager, protocol && protocol->ProtocolType == ptNote ? aetNote : aetProtocol, Entry->Id, aoUpdate, UserId,
                  "Updated entry " + Quoted(protocol ? protocol->Title : QString()));
  }
  work.Commit();
  return true;
}

bool TItemModel::UpdateFile(const std::shared_ptr<TFile> &AFile, qint32 UserId) {
  if (!AFile) return false;
  if (isSigned(AFile->Item.Id().value_or(0)) || isSigned(FManager.StoredValue(AFile, QStringLiteral("Item"))))
    return refuse(AFile);
  AFile->ModifiedDate = TDateTime::Now();
  AFile->ModifiedBy = UserId;
  TUnitOfWork work(FManager);
  // Its name names its bytes in the item's folder.
  if (const auto item = AFile->Item.Id(); item && !hangFrom(qint64(*item), true)) return refuse(AFile);
  FManager.SaveOrUpdate(AFile);
  work.Commit();
  return true;
}

bool TItemModel::RenameFile(const std::shared_ptr<TFile> &AFile, const QString &Title, const std::shared_ptr<TFileType> &Type,
                            qint32 UserId, const TAuditText &Audit, IFileStore *Store) {
  if (!AFile) return false;
  const auto item = AFile->Item.Get();
  const auto project = item ? FManager.Find<TProject>(item->ProjectID) : nullptr;
  const QString oldTitle = AFile->Title;
  const auto oldType = AFile->FileType.Get();
  const QString ext = Type ? Type->Ext : oldType ? oldType->Ext : QString();
  TFileRelocation relocation(Store, &FManager.Connection());
  if (project) {
    const TStoreLayout layout = Store ? Store->Layout() : TStoreLayout::WebDAV;
    const auto path = [&](const QString &Name) { return StoredFilePath(layout, project->FileFolder, item->FolderName(), Name); };
    const TFileMove move{path(AFile->FullName()), path(StoredFileName(AFile->Id, Title, ext)), AFile->Id, AFile->Version};
    try {
      relocation.Move(move);
    } catch (const EFileMoveFailed &) {
      // Not where the row named them when read: another writer renamed or
      // moved the file or its item, or deleted the file, meanwhile (its
      // bytes move before its row is stored: that is waited for).
      if (!Store) throw;
      switch (WaitForAnotherWriter(FManager.Connection(), *Store, move, SleepPause)) {
        case TMoveLost::Missing:
          throw;
        case TMoveLost::Back:
          relocation.Move(move);
          break;
        case TMoveLost::Lost:
          qor::log::Caught(lcData,
                           QStringLiteral("Renaming the stored file %1, moved or deleted by another writer").arg(move.From));
          throw EOptimisticLock(QStringLiteral("TFile"), QStringLiteral("Files"), AFile->Id, AFile->Version);
      }
    }
  }
  QString text = QStringLiteral("Updated file");
  if (Title != oldTitle) text += " title " + Quoted(oldTitle) + " -> " + Quoted(Title);
  if (Type) text += " type -> " + ext;
  // The row and its audit row are one unit; the renamed bytes go back unless
  // it is stored, to where the row names them then: another writer's rename
  // or move of the item stored meanwhile took the item's folder elsewhere.
  return relocation.Commit([&] {
    TUnitOfWork work(FManager);
    AFile->Title = Title;
    if (Type) AFile->FileType = FManager.Find<TFileType>(Type->Id);
    if (!UpdateFile(AFile, UserId)) return false;
    WriteAuditLog(FManager, aetFile, AFile->Id, aoUpdate, UserId, AuditTextOf(Audit, text));
    work.Commit();
    return true;
  });
}

bool TItemModel::MoveFile(const std::shared_ptr<TFile> &AFile, qint32 NewParentId, qint32 UserId) {
  if (!AFile) return false;
  const auto target = GetItem(NewParentId);
  if (!target) return false;
  const auto previous = AFile->Item.Get();
  if (deletedElsewhere(previous) || deletedElsewhere(target)) return false;
  if (isSigned(previous ? previous->Id : 0) || isSigned(NewParentId)) return false;
  TUnitOfWork work(FManager);
  // Its bytes went from the one item's folder to the other's: a move or
  // rename of either meanwhile conflicts.
  if (!hangFrom(previous, true) || !hangFrom(target, true)) return false;
  // Out of the old item's loaded list, so its flush neither pulls the file
  // back nor deletes it as an orphan.
  if (previous && previous->Files.IsLoaded()) previous->Files.Remove(AFile);
  AFile->Item = target;
  AFile->ModifiedDate = TDateTime::Now();
  AFile->ModifiedBy = UserId;
  FManager.SaveOrUpdate(AFile);
  FManager.Flush();
  WriteAuditLog(FManager, aetFile, AFile->Id, aoUpdate, UserId,
                "Moved file " + Quoted(AFile->Title) + " to " + Quoted(target->Title));
  work.Commit();
  FManager.Evict(AFile);
  if (previous) FManager.Evict(previous);
  FManager.Evict(target);
  return true;
}

void TItemModel::ReorderItems(const std::vector<std::shared_ptr<TItem>> &Items) {
  std::vector<std::shared_ptr<TItem>> own(Items.size());
  for (size_t i = 0; i < Items.size(); ++i)
    if ((own[i] = managed(Items[i]))) own[i]->SortOrder = qint32(i * 10);
  FManager.Flush();
  for (size_t i = 0; i < Items.size(); ++i)
    if (own[i]) mirror(own[i], Items[i], {"SortOrder"});
}


std::vector<std::shared_ptr<TItem>> TItemModel::ProcTree(const std::shared_ptr<TItem> &Item) {
  const auto Proc = managed(Item);
  if (!Proc) return {};
  const auto place =
      FManager.Query<TItem>()
          .Where(Eq(Dic.ProjectID(), Proc->ProjectID) && Eq(Dic.FolderID(), Proc->FolderID) && Eq(Dic.IsDeleted(), false))
          .OrderBy(Dic.ID())
          .List();
  std::multimap<qint64, qint64> children;
  std::map<qint64, std::shared_ptr<TItem>> byId{{Proc->Id, Proc}};
  for (const auto &i : place) {
    children.emplace(i->Parent, i->Id);
    byId.emplace(i->Id, i);
  }
  std::vector<std::shared_ptr<TItem>> tree;
  for (qint64 id : depthFirst(Proc->Id, children)) tree.push_back(byId.at(id));
  return tree;
}

std::vector<qint64> TItemModel::moveProcTree(const TItem &Proc) {
  auto &c = FManager.Connection();
  return moveTree(Proc.Id,
                  c.quote("ProjectID") + " = ? AND " + c.quote("FolderID") + " = ? AND " + c.quote("IsDeleted") + " = 0",
                  {qint64(Proc.ProjectID), qint64(Proc.FolderID)});
}

bool TItemModel::anySignedAmong(const std::vector<qint64> &Keys) {
  auto &c = FManager.Connection();
  return FManager.Statements([&] {
    auto st = c.prepare("SELECT COUNT(*) FROM " + c.quote("Signatures") + " WHERE " + c.quote("ItemId") + " IN (" +
                        FManager.KeyListSql() + ")" + FManager.LockingRead());
    st->bind(1, TObjectManager::KeyListParam(Keys));
    st->execute();
    return st->next() && db::toInt(st->value(0, db::ValueType::Integer)) > 0;
  });
}

std::vector<TFileMove> TItemModel::ProcMoveFiles(const std::shared_ptr<TItem> &Proc, qint32 NewProjectID, TStoreLayout Layout) {
  const auto own = managed(Proc);
  if (!own || own->ProjectID == NewProjectID) return {};
  const auto source = FManager.Find<TProject>(own->ProjectID), target = FManager.Find<TProject>(NewProjectID);
  if (!source || !target) return {};
  const auto tree = ProcTree(own);
  FManager.LoadLists(tree, QStringLiteral("Files"));
  return ItemFileMoves(tree, Layout, source->FileFolder, target->FileFolder);
}

namespace {

// The audit sentence of a move, naming the place by its titles as the trees show them.
QString movedText(TObjectManager &Manager, const TItem &Item, qint32 ProjectID, qint32 FolderID) {
  const auto project = Manager.Find<TProject>(ProjectID);
  const QString projectText = QStringLiteral("project ") + (project ? Quoted(project->Title) : QString::number(ProjectID));
  const auto folder = FolderID > 0 ? Manager.Find<TFolder>(FolderID) : nullptr;
  const QString place = FolderID <= 0 ? QStringLiteral("the top level of ") + projectText
                        : folder      ? QStringLiteral("folder ") + Quoted(folder->Title) + QStringLiteral(" of ") + projectText
                                      : QStringLiteral("a folder of ") + projectText;
  return QStringLiteral("Moved ") + ItemLevelDisplayName(Item.Level).toLower() + QLatin1Char(' ') + Quoted(Item.Title) +
         QStringLiteral(" to ") + place;
}

}  // namespace

bool TItemModel::MoveProc(const std::shared_ptr<TItem> &Proc, qint32 NewProjectID, qint32 NewFolderID, qint32 UserID,
                          const TAuditText &Audit, IFileStore *Store) {
  const auto own = managed(Proc);
  if (!own || deletedElsewhere(own) || isSigned(own->Id)) return false;
  // Only a whole tree moves: a procedure nested under an item would keep a
  // parent link into the place it left.
  if (own->Parent != 0) return false;
  // Stored files sit below their project's folder: into another project they
  // move first, so only then are the items themselves needed.
  std::shared_ptr<TProject> source, target;
  if (Store && NewProjectID != own->ProjectID) {
    source = FManager.Find<TProject>(own->ProjectID);
    target = FManager.Find<TProject>(NewProjectID);
  }
  std::vector<std::shared_ptr<TItem>> tree;
  if (source && target) {
    tree = ProcTree(own);
    std::vector<qint64> keys;
    for (const auto &i : tree) keys.push_back(i->Id);
    // A signed item anywhere in the tree stays where it was signed.
    if (anySignedAmong(keys)) return false;
  }
  TFileRelocation relocation(Store, &FManager.Connection());
  if (source && target) {
    FManager.LoadLists(tree, QStringLiteral("Files"));
    relocation.MoveItemFiles(tree, source->FileFolder, target->FileFolder);
  }
  const bool moved = relocation.Commit([&] {
    TUnitOfWork work(FManager);
    // The tree's places first: a child or file another writer added under it
    // meanwhile is read now; one added at the same moment on another node
    // conflicts.
    const std::vector<qint64> keys = moveProcTree(*own);
    if (NewProjectID != own->ProjectID) StillTheFiles(keys);
    if (anySignedAmong(keys)) return false;
    // It hangs from the folder it goes to, where that still is.
    if (NewFolderID > 0)
      FManager.HoldPlace<TFolder>(NewFolderID, {{QStringLiteral("ProjectID"), qint64(NewProjectID)}},
                                  TObjectManager::TPlace::Place);
    FManager.BulkUpdate(FManager.Schema().of<TItem>(), keys,
                        {{QStringLiteral("ProjectID"), qint64(NewProjectID)}, {QStringLiteral("FolderID"), qint64(NewFolderID)}});
    FavoritesFollowItems(FManager, keys, NewProjectID, NewFolderID);
    FManager.Flush();
    WriteAuditLog(FManager, aetItem, own->Id, aoUpdate, UserID, AuditTextOf(Audit, movedText(FManager, *own, NewProjectID, NewFolderID)));
    work.Commit();
    return true;
  });
  if (!moved) return false;
  mirror(own, Proc, {"ProjectID", "FolderID"});
  return true;
}

void TItemModel::StillTheFiles(const std::vector<qint64> &Items) {
  // The files whose stored bytes moved are those of the lists held: read
  // before the move (ProcMoveFiles, ProcTree). Nothing held, nothing moved.
  std::vector<std::pair<qint64, qint64>> known;
  const ClassDef &cls = FManager.Schema().of<TItem>();
  for (qint64 k : Items) {
    const auto item = std::static_pointer_cast<TItem>(FManager.FindHeld(cls, k));
    if (!item || !item->Files.IsLoaded()) return;
    for (const auto &f : heldFiles(*item)) known.push_back(f);
  }
  std::sort(known.begin(), known.end());
  if (stillNamed(filesOf(Items), known)) return;
  throw EOptimisticLock(cls.name, cls.table->name, Items.empty() ? 0 : Items.front(), 0);
}

bool TItemModel::stillNamed(const std::vector<std::pair<qint64, qint64>> &Now, const std::vector<std::pair<qint64, qint64>> &Known) {
  // A file added or renamed meanwhile has bytes the move did not carry; one
  // deleted meanwhile has nothing left to carry (its bytes go with its delete).
  return std::includes(Known.begin(), Known.end(), Now.begin(), Now.end());
}

bool TItemModel::SoftDeleteItemTree(const std::shared_ptr<TItem> &Item, qint32 UserId) {
  const auto own = managed(Item);
  if (!own || isSigned(own->Id)) return false;
  if (own->IsDeleted) {
    mirror(own, Item, {"IsDeleted", "DeletedDate", "DeletedBy"});
    return true;
  }
  TUnitOfWork work(FManager);
  // Every descendant, deleted ones walked through (the update leaves them as
  // they are), each held before its children are read: a child another
  // writer adds at the same moment goes with it or conflicts.
  const std::vector<qint64> tree = moveTree(own->Id, QString(), {});
  if (ItemSignedNow(FManager, own->Id)) return refuse(own);
  FManager.BulkUpdate(FManager.Schema().of<TItem>(), tree,
                      {{QStringLiteral("IsDeleted"), qint64(1)},
                       {QStringLiteral("DeletedDate"), TDateTime::Now()},
                       {QStringLiteral("DeletedBy"), qint64(UserId)}},
                      {{QStringLiteral("IsDeleted"), qint64(0)}});
  WriteAuditLog(FManager, aetItem, own->Id, aoDelete, UserId,
                "Moved item " + Quoted(own->Title) + " and descendants to recycle bin");
  work.Commit();
  mirror(own, Item, {"IsDeleted", "DeletedDate", "DeletedBy"});
  return true;
}

std::vector<std::shared_ptr<TItem>> TItemModel::recent(const TCondition &Where, TDateTime From, int Count) {
  TCondition base = Eq(Dic.Level(), TItemLevel::Proc) && Eq(Dic.IsDeleted(), false);
  if (!Where.IsEmpty()) base = base && Where;
  const auto newest = [&](const TCondition &Condition, int Take) {
    // Descending puts NULL (never modified) last on both backends.
    return FManager.Query<TItem>().Where(Condition).OrderBy(Dic.ModifiedDate(), false).OrderBy(Dic.ID(), false).Take(Take).List();
  };
  if (From.IsEmpty()) return newest(base, Count);
  // Changed since From, in two ranges of the recent-items index, each read
  // only as far as the list goes: modified since From, newest first; then
  // never modified and created since, by key (where NULL sorts, last).
  auto items = newest(base && Ge(Dic.ModifiedDate(), From), Count);
  if (int(items.size()) < Count)
    for (auto &i : newest(base && IsNull(Dic.ModifiedDate()) && Ge(Dic.CreatedDate(), From), Count - int(items.size())))
      items.push_back(std::move(i));
  return items;
}

std::vector<std::shared_ptr<TItem>> TItemModel::GetRecentItems(qint32 UserId, int Count) {
  return recent(Eq(Dic.CreatedBy(), UserId), TDateTime(), Count);
}

std::vector<std::shared_ptr<TItem>> TItemModel::GetRecentItems(qint32 UserId, TDateTime DateFrom, int Count) {
  return recent(UserId > 0 ? Eq(Dic.CreatedBy(), UserId) : TCondition(), DateFrom, Count);
}

TCondition TItemModel::ChangedSince(TDateTime From) {
  const TItemDictionary d;
  // A new item has no modification date yet; its creation is its latest change.
  return Ge(d.ModifiedDate(), From) || (IsNull(d.ModifiedDate()) && Ge(d.CreatedDate(), From));
}

void TItemModel::EvictCache() {
  const auto items = List();
  LoadContents(items);
  for (const auto &i : items) FManager.Evict(i);
}
