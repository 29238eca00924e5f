/*
 * Answers the reading tools and the write gates from the object manager, turning entities and raw
 * result rows into plain rows with std::string text and millisecond times. Single lookups find the
 * entity through a table key from Key and map it; a rejected key or a missing entity gives nullopt
 * or an empty list. Item listings share one filter builder, ItemQuery, which always drops deleted
 * items. VisitItems and VisitItemValues page through that filter by ascending id in steps of
 * kItemPage and read columns straight into rows without building entities. The column lists and
 * the index-based readers must stay in the same order.
 */
#include "unit_ManagerToolData.h"

#include <limits>
#include <map>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_SearchModel.h"
#include "orm/ObjectManager.h"
#include "orm/Projection.h"
#include "unit_MCPTools.h"
#include "unit_QORDB_Dictionary.h"

namespace qormcp {

using namespace qor::orm;

namespace {

std::string Text(const QString &s) { return s.toStdString(); }
std::int64_t Ms(const TDateTime &d) { return d.Ms; }
// An absent date gives 0, the same value MsAt uses for a NULL or non-date column.
std::int64_t Ms(const std::optional<TDateTime> &d) { return d ? d->Ms : 0; }

// Every lookup by id goes through this; when it gives nullopt the caller answers as for a row that
// does not exist.
std::optional<qint32> Key(std::int64_t id) { return TableKey(id); }

TProjectRow ProjectRow(const TProject &p) {
  TProjectRow r;
  r.Id = p.Id;
  r.Title = Text(p.Title);
  r.Description = Text(p.Description);
  // OwnerUsername keeps its default unless the owner reference resolves; ItemRow treats the action
  // type and equipment fields the same way.
  if (auto owner = p.Owner.Get()) r.OwnerUsername = Text(owner->Username);
  r.StartDate = Ms(p.StartDate);
  r.EndDate = Ms(p.EndDate);
  r.IsArchived = p.IsArchived;
  return r;
}

TItemRow ItemRow(const TItem &i) {
  TItemRow r;
  r.Id = i.Id;
  r.Title = Text(i.Title);
  r.Level = static_cast<int>(i.Level);
  r.Type = static_cast<int>(i.Type_);
  r.Description = Text(i.Description);
  r.Properties = Text(i.Properties);
  r.ParentId = i.Parent;
  r.ProjectId = i.ProjectID;
  r.FolderId = i.FolderID;
  r.SortOrder = i.SortOrder;
  r.IsDeleted = i.IsDeleted;
  r.CreatedDate = Ms(i.CreatedDate.get());
  r.ModifiedDate = Ms(i.ModifiedDate);
  if (auto at = i.ActionType.Get()) r.ActionTypeTitle = Text(at->Title);
  if (auto eq = i.Equipment.Get()) r.EquipmentModel = Text(eq->Model);
  return r;
}

TValueTypeRow ValueTypeRow(const TValueType &t) {
  return TValueTypeRow{t.Id, Text(t.Symbol), Text(t.Title), Text(t.Units), t.CatID, Text(t.Description)};
}

std::vector<TValueRow> ValueRows(const TItem &i) {
  std::vector<TValueRow> out;
  for (const auto &v : i.Values.Items()) {
    TValueRow r;
    r.Id = v->Id;
    r.Value = v->Value;
    r.Tolerance = v->Tol;
    r.Description = Text(v->Description);
    r.RecType = static_cast<int>(v->RecType);
    r.CreatedDate = Ms(v->CreatedDate.get());
    // Type stays at its default when the value's type reference does not resolve.
    if (auto t = v->ValueType.Get()) r.Type = ValueTypeRow(*t);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<TProjectRow> TManagerToolData::Projects(bool includeArchived) {
  const TProjectDictionary P;
  auto q = FManager.Query<TProject>();
  // Without includeArchived, only projects whose IsArchived is false are listed.
  if (!includeArchived) q.Where(Eq(P.IsArchived(), false));
  std::vector<TProjectRow> out;
  for (const auto &p : q.List()) out.push_back(ProjectRow(*p));
  return out;
}

std::optional<TProjectRow> TManagerToolData::Project(std::int64_t id) {
  auto key = Key(id);
  auto p = key ? FManager.Find<TProject>(*key) : nullptr;
  if (!p) return std::nullopt;
  return ProjectRow(*p);
}

std::int64_t TManagerToolData::CountItems(std::int64_t projectId) {
  const TItemDictionary I;
  // Counts only items not in the recycle bin, the same rule ItemQuery applies.
  return FManager.Query<TItem>().Where(Eq(I.ProjectID(), projectId) && Eq(I.IsDeleted(), false)).Count();
}

std::vector<std::int64_t> TManagerToolData::CountItemsOf(const std::vector<std::int64_t> &projectIds) {
  // Names from the mapping; one statement however many projects there are.
  const ClassDef &items = FManager.Schema().of<TItem>();
  // Table and column names come from the ORM mapping rather than literals, so a renamed column
  // follows the mapping; quote() escapes each name for the connection.
  auto column = [&items](const char *member) { return items.field(QString::fromLatin1(member))->column; };
  auto &c = FManager.Connection();
  const QString project = c.quote(column("ProjectID"));
  auto st = c.prepare("SELECT " + project + ", COUNT(*) FROM " + c.quote(items.table->name) + " WHERE " +
                      c.quote(column("IsDeleted")) + " = ? GROUP BY " + project);
  // IsDeleted is compared with 0, so only live items are counted.
  st->bind(1, qint64(0));
  st->execute();
  std::map<std::int64_t, std::int64_t> counts;
  // Counts for every project are read and then picked out below; a project with no live items
  // never appears in the result set.
  while (st->next())
    counts[qor::db::toInt(st->value(0, qor::db::ValueType::Integer))] = qor::db::toInt(st->value(1, qor::db::ValueType::Integer));
  std::vector<std::int64_t> out;
  out.reserve(projectIds.size());
  // The output keeps the caller's order and length: for ids {7, 9, 7} with counts {7: 3}, the
  // answer is {3, 0, 3}.
  for (const auto id : projectIds) {
    auto it = counts.find(id);
    out.push_back(it == counts.end() ? 0 : it->second);
  }
  return out;
}

std::optional<std::vector<TFolderRow>> TManagerToolData::Folders(std::int64_t projectId) {
  auto key = Key(projectId);
  auto p = key ? FManager.Find<TProject>(*key) : nullptr;
  // nullopt tells a missing project apart from one with no folders, which gives an empty list.
  if (!p) return std::nullopt;
  std::vector<TFolderRow> out;
  for (const auto &f : p->Folders.Items()) out.push_back(TFolderRow{f->Id, Text(f->Title), f->ParentFolderID, f->SortOrder});
  return out;
}

namespace {

// ItemQuery, the column lists, the paging and VisitItemValues all use this one dictionary, so they
// all name the same item members.
const TItemDictionary I;

TCriteria<TItem> ItemQuery(TObjectManager &m, const TItemFilter &f) {
  auto q = m.Query<TItem>();
  // Each criterion below is added with Where, so the filters combine; deleted items are always
  // left out.
  q.Where(Eq(I.IsDeleted(), false));
  if (f.ProjectId) q.Where(Eq(I.ProjectID(), *f.ProjectId));
  if (f.FolderId) q.Where(Eq(I.FolderID(), *f.FolderId));
  if (f.ParentId) q.Where(Eq(I.ParentID(), *f.ParentId));
  if (f.Type) q.Where(Eq(I.Type_(), *f.Type));
  if (f.Level) q.Where(Eq(I.Level(), *f.Level));
  // Both date bounds are inclusive: CreatedFrom 1000 and CreatedTo 2000 keep items created from
  // 1000 through 2000 ms.
  if (f.CreatedFrom) q.Where(Ge(I.CreatedDate(), TDateTime(*f.CreatedFrom)));
  if (f.CreatedTo) q.Where(Le(I.CreatedDate(), TDateTime(*f.CreatedTo)));
  if (f.ProjectIn) {
    std::vector<qor::db::Value> keys;
    // Each project id is bound as a 64-bit integer for the In criterion.
    for (const auto id : *f.ProjectIn) keys.push_back(qint64(id));
    q.Where(In(I.ProjectID(), std::move(keys)));
  }
  return q;
}

// The number of items per page for the paged visitors; a page shorter than this is taken as the
// last.
constexpr int kItemPage = 500;

// Listings read their rows as values (no entities): the columns of an item
// row, and those of a value row with its type's.
QStringList ItemColumns() {
  // This order fixes the indices ItemRowAt reads, 0 to 14, so adding or moving a column means
  // changing both.
  return {I.ID(),        I.Title(),       I.Level(),        I.Type_(),   I.Description(), I.Properties(),
          I.ParentID(),  I.ProjectID(),   I.FolderID(),     I.SortOrder(), I.IsDeleted(),  I.CreatedDate(),
          I.ModifiedDate(), I.ActionType().Title(), I.Equipment().Model()};
}
// Through the items' value list: one row per value, NULLs for an item without.
QStringList ValueColumns() {
  const TValueDictionary V;
  QStringList out;
  // This order fixes the offsets ValueRowAt reads from its start column, c through c + 11; the
  // Values. prefix reaches each member through the item's value list.
  for (const QString &member :
       QStringList{V.Id(), V.Value(), V.Tol(), V.Description(), V.RecType(), V.CreatedDate(), V.Typeid().Id(),
                   V.Typeid().Symbol(), V.Typeid().Title(), V.Typeid().Units(), V.Typeid().CatID(), V.Typeid().Description()})
    out << QStringLiteral("Values.") + member;
  return out;
}

using qor::db::ValueType;

std::int64_t IntAt(const qor::db::Statement &r, int c) { return qor::db::toInt(r.value(c, ValueType::Integer)); }
std::string TextAt(const qor::db::Statement &r, int c) { return qor::db::toText(r.value(c, ValueType::Text)).toStdString(); }
std::int64_t MsAt(const qor::db::Statement &r, int c) {
  // A NULL or non-date value is not a TDateTime, so it reads as 0.
  const qor::db::Value v = r.value(c, ValueType::DateTime);
  const auto *d = std::get_if<TDateTime>(&v);
  return d ? d->Ms : 0;
}
std::optional<std::string> OptionalTextAt(const qor::db::Statement &r, int c) {
  // Unlike with TextAt, a NULL here stays distinct from empty text.
  if (r.isNull(c)) return std::nullopt;
  return TextAt(r, c);
}

TItemRow ItemRowAt(const qor::db::Statement &r) {
  TItemRow i;
  i.Id = IntAt(r, 0);
  i.Title = TextAt(r, 1);
  i.Level = static_cast<int>(IntAt(r, 2));
  i.Type = static_cast<int>(IntAt(r, 3));
  i.Description = TextAt(r, 4);
  i.Properties = TextAt(r, 5);
  i.ParentId = IntAt(r, 6);
  i.ProjectId = IntAt(r, 7);
  i.FolderId = IntAt(r, 8);
  i.SortOrder = IntAt(r, 9);
  i.IsDeleted = IntAt(r, 10) != 0;
  i.CreatedDate = MsAt(r, 11);
  i.ModifiedDate = MsAt(r, 12);
  i.ActionTypeTitle = OptionalTextAt(r, 13);
  i.EquipmentModel = OptionalTextAt(r, 14);
  return i;
}

// The value whose columns start at c.
TValueRow ValueRowAt(const qor::db::Statement &r, int c) {
  TValueRow v;
  v.Id = IntAt(r, c);
  v.Value = qor::db::toReal(r.value(c + 1, ValueType::Real));
  v.Tolerance = qor::db::toReal(r.value(c + 2, ValueType::Real));
  v.Description = TextAt(r, c + 3);
  v.RecType = static_cast<int>(IntAt(r, c + 4));
  v.CreatedDate = MsAt(r, c + 5);
  // The value type's id column is NULL when the value has no type, and Type is then left unset.
  if (!r.isNull(c + 6))
    v.Type = TValueTypeRow{IntAt(r, c + 6), TextAt(r, c + 7), TextAt(r, c + 8), TextAt(r, c + 9), IntAt(r, c + 10), TextAt(r, c + 11)};
  return v;
}

// Pages of items by key, read as rows; visit returns false to stop.
void EachItemPage(TObjectManager &m, const TItemFilter &f, const std::function<bool(std::vector<TItemRow> &)> &visit) {
  const QStringList columns = ItemColumns();
  // This is keyset paging: each page asks for ids above the last one seen, so items with id 0 or
  // below are never reached.
  std::int64_t after = 0;
  for (;;) {
    std::vector<TItemRow> page;
    page.reserve(kItemPage);
    SelectRows(ItemQuery(m, f).Where(Gt(I.ID(), after)).OrderBy(I.ID()).Take(kItemPage), m, columns,
               [&](const qor::db::Statement &r) {
                 page.push_back(ItemRowAt(r));
                 return true;
               });
    // Paging stops on an empty page, when visit declines, or on a short page. With 1200 matching
    // items the pages are 500, 500 and 200, and no fourth query runs; with exactly 1000, a third,
    // empty query ends it.
    if (page.empty() || !visit(page) || static_cast<int>(page.size()) < kItemPage) return;
    after = page.back().Id;
  }
}

}  // namespace

std::vector<TItemRow> TManagerToolData::Items(const TItemFilter &f) {
  std::vector<TItemRow> out;
  // Loads the whole result as entities in one list, unlike the paged visitors.
  for (const auto &i : ItemQuery(FManager, f).List()) out.push_back(ItemRow(*i));
  return out;
}

void TManagerToolData::VisitItems(const TItemFilter &f, const std::function<bool(const TItemRow &)> &visit) {
  EachItemPage(FManager, f, [&](std::vector<TItemRow> &page) {
    // A false from visit ends both this page and the paging.
    for (const auto &i : page)
      if (!visit(i)) return false;
    return true;
  });
}

void TManagerToolData::VisitItemValues(const TItemFilter &f,
                                       const std::function<bool(const TItemRow &, const std::vector<TValueRow> &)> &visit) {
  const QStringList itemColumns = ItemColumns();
  const QStringList columns = itemColumns + ValueColumns();
  // The index of the first value column in each joined row, just past the 15 item columns.
  const int firstValueColumn = int(itemColumns.size());
  const TValueDictionary V;
  std::int64_t after = 0;
  for (;;) {
    // The page's last key, then the page's items with their values and
    // types in one query, in key order.
    std::int64_t last = 0;
    int count = 0;
    // The page bounds come from items alone, so a page holds up to kItemPage items rather than
    // that many joined rows, and no item's values are split across pages.
    SelectRows(ItemQuery(FManager, f).Where(Gt(I.ID(), after)).OrderBy(I.ID()).Take(kItemPage), FManager, {I.ID()},
               [&](const qor::db::Statement &r) {
                 last = IntAt(r, 0);
                 ++count;
                 return true;
               });
    if (count == 0) return;
    std::optional<TItemRow> item;
    std::vector<TValueRow> values;
    bool more = true;
    // The join gives one row per value; ordering by item id and then value id keeps each item's
    // rows together and its values in id order.
    SelectRows(ItemQuery(FManager, f)
                   .Where(Gt(I.ID(), after) && Le(I.ID(), last))
                   .OrderBy(I.ID())
                   .OrderBy(QStringLiteral("Values.") + V.Id().Path),
               FManager, columns, [&](const qor::db::Statement &r) {
                 // A new item id means the previous item's rows are complete, so that item is
                 // visited before the new row starts a fresh item.
                 if (!item || item->Id != IntAt(r, 0)) {
                   // The assignment both stops SelectRows and records that visit declined, so the
                   // held item is not visited again after the query.
                   if (item && !visit(*item, values)) return more = false;
                   item = ItemRowAt(r);
                   values.clear();
                 }
                 if (!r.isNull(firstValueColumn)) values.push_back(ValueRowAt(r, firstValueColumn));
                 return true;
               });
    // The page's last item has no following row to trigger its visit, so it is visited here unless
    // visit already stopped.
    if (!more || (item && !visit(*item, values)) || count < kItemPage) return;
    after = last;
  }
}

std::optional<TItemRow> TManagerToolData::Item(std::int64_t id) {
  auto key = Key(id);
  auto i = key ? FManager.Find<TItem>(*key) : nullptr;
  if (!i) return std::nullopt;
  return ItemRow(*i);
}

std::vector<TFileRow> TManagerToolData::Files(std::int64_t itemId) {
  std::vector<TFileRow> out;
  auto key = Key(itemId);
  // A rejected key or a missing item gives an empty list rather than nullopt, here and in Values
  // and Entries.
  if (auto i = key ? FManager.Find<TItem>(*key) : nullptr)
    for (const auto &f : i->Files.Items())
      out.push_back(TFileRow{f->Id, Text(f->Title), Text(f->FullName()), Text(f->Hash), Ms(f->CreatedDate.get())});
  return out;
}

std::vector<TValueRow> TManagerToolData::Values(std::int64_t itemId) {
  auto key = Key(itemId);
  if (auto i = key ? FManager.Find<TItem>(*key) : nullptr) return ValueRows(*i);
  return {};
}

std::vector<TEntryRow> TManagerToolData::Entries(std::int64_t itemId) {
  std::vector<TEntryRow> out;
  auto key = Key(itemId);
  if (auto i = key ? FManager.Find<TItem>(*key) : nullptr)
    for (const auto &e : i->Entries.Items()) out.push_back(TEntryRow{e->Id, Text(e->Title), Ms(e->CreatedDate.get())});
  return out;
}

std::vector<TValueTypeRow> TManagerToolData::ValueTypes(std::optional<std::int64_t> catId) {
  const TValueTypeDictionary V;
  auto q = FManager.Query<TValueType>();
  // Without catId, every value type is listed.
  if (catId) q.Where(Eq(V.CatID(), *catId));
  std::vector<TValueTypeRow> out;
  for (const auto &t : q.List()) out.push_back(ValueTypeRow(*t));
  return out;
}

std::vector<TSearchRow> TManagerToolData::Search(const std::string &query, std::int64_t userId, TDBRole role) {
  TSearchModel model(FManager);
  std::vector<TSearchRow> out;
  const auto user = Key(userId);
  // An id that Key rejects gives no results, without searching.
  if (!user) return out;
  for (const auto &r : model.Search(QString::fromStdString(query), *user, role))
    out.push_back(TSearchRow{r.ItemId, r.ProjectId, r.FolderId, static_cast<int>(r.Kind), Text(r.EntityName),
                             Text(r.MatchedField), Text(r.ProjectPath)});
  return out;
}

std::optional<TGateUser> TManagerToolData::FindUser(std::int64_t userId) {
  auto key = Key(userId);
  auto u = key ? FManager.Find<TUser>(*key) : nullptr;
  if (!u) return std::nullopt;
  return TGateUser{u->Id, u->Role, u->IsArchived};
}

std::optional<TGateProject> TManagerToolData::FindProject(std::int64_t projectId) {
  auto key = Key(projectId);
  auto p = key ? FManager.Find<TProject>(*key) : nullptr;
  if (!p) return std::nullopt;
  // A project without an owner reports owner id 0.
  return TGateProject{p->Id, p->IsArchived, p->Owner.Id().value_or(0)};
}

std::optional<TAccessLevel> TManagerToolData::FindPermission(std::int64_t projectId, std::int64_t userId) {
  const auto project = Key(projectId), user = Key(userId);
  // If Key rejects either id, the answer is nullopt and no access query runs.
  if (!project || !user) return std::nullopt;
  return TProjectAccessReader(FManager).LatestPermission(*project, *user);
}

std::vector<TReachedProject> TManagerToolData::ReachedProjects(std::int64_t userId) {
  std::vector<TReachedProject> out;
  const auto user = Key(userId);
  if (!user) return out;
  TProjectAccessReader reader(FManager);
  // Only the project id and the access level of each reached project are kept.
  for (const auto &p : reader.Reach(reader.User(*user)).Projects) out.push_back(TReachedProject{p.Project->Id, p.Access});
  return out;
}

std::optional<TManagerToolData::TActingUser> TManagerToolData::ResolveUser(const std::string &username) {
  if (username.empty()) return std::nullopt;
  const TUserDictionary U;
  // With Take(1), if several users share the name, whichever the query returns first is used.
  auto rows = FManager.Query<TUser>().Where(Eq(U.Username(), QString::fromStdString(username))).Take(1).List();
  // An archived account is refused as if it did not exist.
  if (rows.empty() || rows.front()->IsArchived) return std::nullopt;
  const TUser &u = *rows.front();
  return TActingUser{u.Id, Text(u.Username), Text(u.RoleString())};
}

}  // namespace qormcp
