// Lazy associations: a TRef resolves its key through the manager holding its
// owner, a TList loads its members on first use, and LoadLists fills the
// lists of many owners with a few IN queries.
#include <algorithm>
#include <unordered_map>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

std::optional<qint32> TRefBase::Id() const {
  if (FBack) {
    if (const TEntityPtr t = FBackObj.lock()) FId = keyOf(*t);
    return FId;
  }
  if (FObj) return keyOf(*FObj);
  return FId;
}

void TRefBase::Hold(TEntityPtr p) {
  if (FBack) {
    FId = p ? std::optional<qint32>(keyOf(*p)) : std::nullopt;
    FBackObj = std::move(p);
    return;
  }
  FObj = std::move(p);
  FId.reset();
}

void TRefBase::KeepKeyOnly() {
  if (const TEntityPtr t = Target()) FId = keyOf(*t);
  FObj.reset();
  FBackObj.reset();
}

TEntityPtr TRefBase::resolve(std::type_index type) const {
  if (TEntityPtr t = Target()) return t;
  if (!FId || !FManager) return nullptr;
  const ClassDef *cls = FManager->Schema().classOf(type);
  if (!cls) return nullptr;
  auto *self = const_cast<TRefBase *>(this);
  TEntityPtr found = FManager->FindEntity(*cls, qint64(*FId));
  if (found && !FBack) {
    self->FObj = found;
    self->FId.reset();
  } else if (found) {
    self->FBackObj = found;
  }
  return found;
}

void TListBase::ensureLoaded() const {
  if (FLoaded) return;
  if (!FManager || !FOwner || !FField) {
    FLoaded = true;
    return;
  }
  FManager->LoadList(*FOwner, *FField);
}

void TObjectManager::LoadList(TEntity &owner, const FieldDef &list) {
  TListBase &l = list.list(owner);
  l.FLoaded = true;
  l.FItems.clear();
  const ClassDef &child = *list.targetClass;
  const FieldDef *join = childJoinField(list);
  const qint32 key = keyOf(owner);
  if (!join || key == 0) return;
  QuerySpec spec;
  spec.Conditions.push_back(Eq(join->member, qint64(key)));
  spec.Orders.push_back({child.key().member, true});
  // The join field of a Join kind has its column name as member name.
  try {
    l.FItems = List(child, spec);
  } catch (...) {
    // Read again when next asked: left loaded, the list would show no
    // members for good.
    l.FItems.clear();
    l.FLoaded = false;
    throw;
  }
  if (Entry *e = entryOf(owner)) {
    // Read inside a unit of work, the list may show what the unit wrote.
    noteWork(*e, false);
    const size_t i = size_t(&list - e->cls->fields.data());
    auto &members = e->listMembers(i);
    members.clear();
    for (const auto &m : l.FItems) members.push_back(m);
  }
}

void TObjectManager::LoadLists(const std::vector<TEntityPtr> &owners, const QString &listMember) {
  std::vector<std::pair<qint64, Entry *>> pending;  // by owner key
  pending.reserve(owners.size());
  const FieldDef *list = nullptr;
  const ClassDef *listClass = nullptr;
  for (const TEntityPtr &o : owners) {
    Entry *en = o ? entryOf(*o) : nullptr;
    if (!en) continue;
    // The entry's class is the owner's own (the row's class when it was read).
    const ClassDef &cls = *en->cls;
    const FieldDef *f = &cls == listClass ? list : cls.field(listMember);
    if (!f || f->kind != FieldKind::List) throw EQueryError("\"" + listMember + "\" is no list of " + cls.name);
    if (list && f != list) throw EQueryError("LoadLists needs owners of one class");
    list = f;
    listClass = &cls;
    if (f->list(*o).FLoaded) continue;
    if (const qint64 k = keyOf(*o); k != 0) pending.emplace_back(k, en);
  }
  if (!list || pending.empty()) return;
  const FieldDef *join = childJoinField(*list);
  if (!join) return;
  // The first owner of each key, keys ascending.
  std::stable_sort(pending.begin(), pending.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  pending.erase(std::unique(pending.begin(), pending.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
                pending.end());
  std::unordered_map<qint64, size_t> slotOf;  // owner key -> index in pending
  slotOf.reserve(pending.size());
  for (size_t i = 0; i < pending.size(); ++i) slotOf.emplace(pending[i].first, i);
  const ClassDef &child = *list->targetClass;
  // Most owners have members: room for one each saves growing the map row by row.
  reserveEntries(sqlFor(child).tableId, pending.size());
  // Members go straight into their owner's list (unloaded lists hold none).
  std::vector<TListBase *> lists(pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    lists[i] = &list->list(*pending[i].second->obj);
    lists[i]->FItems.clear();
  }
  try {
    for (size_t from = 0; from < pending.size(); from += BatchKeys) {
      const size_t to = std::min(pending.size(), from + BatchKeys);
      std::vector<db::Value> chunk;
      chunk.reserve(to - from);
      for (size_t i = from; i < to; ++i) chunk.emplace_back(pending[i].first);
      QuerySpec spec;
      spec.Conditions.push_back(In(join->member, std::move(chunk)));
      spec.Orders.push_back({child.key().member, true});
      for (TEntityPtr &m : List(child, spec)) {
        auto at = slotOf.find(db::toInt(join->get(*m)));
        if (at != slotOf.end()) lists[at->second]->FItems.push_back(std::move(m));
      }
    }
  } catch (...) {
    // Still unloaded: nothing half read stays in them.
    for (TListBase *l : lists) l->FItems.clear();
    throw;
  }
  const size_t field = size_t(list - listClass->fields.data());
  for (size_t i = 0; i < pending.size(); ++i) {
    Entry &e = *pending[i].second;
    TListBase &l = *lists[i];
    noteWork(e, false);
    l.FLoaded = true;
    if (l.FItems.empty() && !e.listWas(field)) continue;
    auto &members = e.listMembers(field);
    members.clear();
    members.reserve(l.FItems.size());
    for (const auto &m : l.FItems) members.push_back(m);
  }
}
