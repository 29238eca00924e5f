#include "unit_ManagerToolData.h"

#include <limits>
#include <map>
#include <set>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_SearchModel.h"
#include "orm/ObjectManager.h"
#include "unit_MCPTools.h"
#include "unit_KeyBatches.h"
#include "unit_QORDB_Dictionary.h"

namespace qormcp {

using namespace qor::orm;

namespace {

std::string Text(const QString &s) { return s.toStdString(); }
std::int64_t Ms(const TDateTime &d) { return d.Ms; }
std::int64_t Ms(const std::optional<TDateTime> &d) { return d ? d->Ms : 0; }

std::optional<qint32> Key(std::int64_t id) { return TableKey(id); }

TProjectRow ProjectRow(const TProject &p) {
  TProjectRow r;
  r.Id = p.Id;
  r.Title = Text(p.Title);
  r.Description = Text(p.Description);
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
  r.CreatedDate = Ms(i.CreatedDate);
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
    r.CreatedDate = Ms(v->CreatedDate);
    if (auto t = v->ValueType.Get()) r.Type = ValueTypeRow(*t);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<TProjectRow> TManagerToolData::Projects(bool includeArchived) {
  const TProjectDictionary P;
  auto q = FManager.Query<TProject>();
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
  return FManager.Query<TItem>().Where(Eq(I.ProjectID(), projectId) && Eq(I.IsDeleted(), false)).Count();
}

std::vector<std::int64_t> TManagerToolData::CountItemsOf(const std::vector<std::int64_t> &projectIds) {
  // Names from the mapping; one statement however many projects there are.
  const ClassDef &items = FManager.Schema().of<TItem>();
  auto column = [&items](const char *member) { return items.field(QString::fromLatin1(member))->column; };
  auto &c = FManager.Connection();
  const QString project = c.quote(column("ProjectID"));
  auto st = c.prepare("SELECT " + project + ", COUNT(*) FROM " + c.quote(items.table->name) + " WHERE " +
                      c.quote(column("IsDeleted")) + " = ? GROUP BY " + project);
  st->bind(1, qint64(0));
  st->execute();
  std::map<std::int64_t, std::int64_t> counts;
  while (st->next())
    counts[qor::db::toInt(st->value(0, qor::db::ValueType::Integer))] = qor::db::toInt(st->value(1, qor::db::ValueType::Integer));
  std::vector<std::int64_t> out;
  out.reserve(projectIds.size());
  for (const auto id : projectIds) {
    auto it = counts.find(id);
    out.push_back(it == counts.end() ? 0 : it->second);
  }
  return out;
}

std::optional<std::vector<TFolderRow>> TManagerToolData::Folders(std::int64_t projectId) {
  auto key = Key(projectId);
  auto p = key ? FManager.Find<TProject>(*key) : nullptr;
  if (!p) return std::nullopt;
  std::vector<TFolderRow> out;
  for (const auto &f : p->Folders.Items()) out.push_back(TFolderRow{f->Id, Text(f->Title), f->ParentFolderID, f->SortOrder});
  return out;
}

namespace {

const TItemDictionary I;

TCriteria<TItem> ItemQuery(TObjectManager &m, const TItemFilter &f) {
  auto q = m.Query<TItem>();
  q.Where(Eq(I.IsDeleted(), false));
  if (f.ProjectId) q.Where(Eq(I.ProjectID(), *f.ProjectId));
  if (f.FolderId) q.Where(Eq(I.FolderID(), *f.FolderId));
  if (f.ParentId) q.Where(Eq(I.ParentID(), *f.ParentId));
  if (f.Type) q.Where(Eq(I.Type_(), *f.Type));
  if (f.Level) q.Where(Eq(I.Level(), *f.Level));
  if (f.CreatedFrom) q.Where(Ge(I.CreatedDate(), TDateTime(*f.CreatedFrom)));
  if (f.CreatedTo) q.Where(Le(I.CreatedDate(), TDateTime(*f.CreatedTo)));
  return q;
}

constexpr int kItemPage = 500;

}  // namespace

std::vector<TItemRow> TManagerToolData::Items(const TItemFilter &f) {
  std::vector<TItemRow> out;
  for (const auto &i : ItemQuery(FManager, f).List()) out.push_back(ItemRow(*i));
  return out;
}

void TManagerToolData::VisitItems(const TItemFilter &f, const std::function<bool(const TItemRow &)> &visit) {
  qint32 after = 0;
  for (;;) {
    auto page = ItemQuery(FManager, f).Where(Gt(I.ID(), after)).OrderBy(I.ID()).Take(kItemPage).List();
    for (const auto &i : page)
      if (!visit(ItemRow(*i))) return;
    if (static_cast<int>(page.size()) < kItemPage) return;
    after = page.back()->Id;
    page.clear();
    FManager.Clear();
  }
}

void TManagerToolData::VisitItemValues(const TItemFilter &f,
                                       const std::function<bool(const TItemRow &, const std::vector<TValueRow> &)> &visit) {
  qint32 after = 0;
  for (;;) {
    auto page = ItemQuery(FManager, f).Where(Gt(I.ID(), after)).OrderBy(I.ID()).Take(kItemPage).List();
    // The page's values in one query, then the few types they name.
    FManager.LoadLists(page, QStringLiteral("Values"));
    std::set<qint32> types;
    for (const auto &i : page)
      for (const auto &v : i->Values.Items())
        if (auto id = v->ValueType.Id(); id && !v->ValueType.IsLoaded()) types.insert(*id);
    const TValueTypeDictionary V;
    ForEachKeyBatch(KeyValues(std::vector<qint32>(types.begin(), types.end())), [&](std::vector<qor::db::Value> keys) {
      FManager.Query<TValueType>().Where(In(V.Id(), std::move(keys))).List();
    });
    for (const auto &i : page)
      if (!visit(ItemRow(*i), ValueRows(*i))) return;
    if (static_cast<int>(page.size()) < kItemPage) return;
    after = page.back()->Id;
    page.clear();
    FManager.Clear();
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
  if (auto i = key ? FManager.Find<TItem>(*key) : nullptr)
    for (const auto &f : i->Files.Items())
      out.push_back(TFileRow{f->Id, Text(f->Title), Text(f->FullName()), Text(f->Hash), Ms(f->CreatedDate)});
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
    for (const auto &e : i->Entries.Items()) out.push_back(TEntryRow{e->Id, Text(e->Title), Ms(e->CreatedDate)});
  return out;
}

std::vector<TValueTypeRow> TManagerToolData::ValueTypes(std::optional<std::int64_t> catId) {
  const TValueTypeDictionary V;
  auto q = FManager.Query<TValueType>();
  if (catId) q.Where(Eq(V.CatID(), *catId));
  std::vector<TValueTypeRow> out;
  for (const auto &t : q.List()) out.push_back(ValueTypeRow(*t));
  return out;
}

std::vector<TSearchRow> TManagerToolData::Search(const std::string &query) {
  TSearchModel model(FManager);
  std::vector<TSearchRow> out;
  for (const auto &r : model.Search(QString::fromStdString(query)))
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
  return TGateProject{p->Id, p->IsArchived, p->Owner.Id().value_or(0)};
}

std::optional<TAccessLevel> TManagerToolData::FindPermission(std::int64_t projectId, std::int64_t userId) {
  const auto project = Key(projectId), user = Key(userId);
  if (!project || !user) return std::nullopt;
  return TProjectAccessReader(FManager).LatestPermission(*project, *user);
}

std::optional<TManagerToolData::TActingUser> TManagerToolData::ResolveUser(const std::string &username) {
  if (username.empty()) return std::nullopt;
  const TUserDictionary U;
  auto rows = FManager.Query<TUser>().Where(Eq(U.Username(), QString::fromStdString(username))).Take(1).List();
  if (rows.empty() || rows.front()->IsArchived) return std::nullopt;
  const TUser &u = *rows.front();
  return TActingUser{u.Id, Text(u.Username), Text(u.RoleString())};
}

}  // namespace qormcp
