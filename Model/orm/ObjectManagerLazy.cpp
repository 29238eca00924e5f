// Lazy associations: a TRef resolves its key through the manager holding its
// owner, a TList loads its members on first use, and LoadLists fills the
// lists of many owners with a few IN queries.
#include <map>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

std::optional<qint32> TRefBase::Id() const {
  if (FObj) return keyOf(*FObj);
  return FId;
}

TEntityPtr TRefBase::resolve(std::type_index type) const {
  if (FObj || !FId || !FManager) return FObj;
  const ClassDef *cls = FManager->Schema().classOf(type);
  if (!cls) return nullptr;
  auto *self = const_cast<TRefBase *>(this);
  self->FObj = FManager->FindEntity(*cls, qint64(*FId));
  if (self->FObj) self->FId.reset();
  return FObj;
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
  l.FItems = List(child, spec);
  if (Entry *e = entryOf(owner)) {
    const size_t i = size_t(&list - e->cls->fields.data());
    auto &members = e->listMembers(i);
    members.clear();
    for (const auto &m : l.FItems) members.push_back(m.get());
  }
}

void TObjectManager::LoadLists(const std::vector<TEntityPtr> &owners, const QString &listMember) {
  std::map<qint64, TEntity *> pending;  // by owner key
  const FieldDef *list = nullptr;
  for (const TEntityPtr &o : owners) {
    if (!o || !IsAttached(*o)) continue;
    const FieldDef *f = classOf(*o).field(listMember);
    if (!f || f->kind != FieldKind::List) throw EQueryError("\"" + listMember + "\" is no list of " + classOf(*o).name);
    if (list && f != list) throw EQueryError("LoadLists needs owners of one class");
    list = f;
    if (!f->list(*o).FLoaded && keyOf(*o) != 0) pending.emplace(keyOf(*o), o.get());
  }
  if (!list || pending.empty()) return;
  const FieldDef *join = childJoinField(*list);
  if (!join) return;
  const ClassDef &child = *list->targetClass;
  std::vector<qint64> keys;
  for (const auto &[k, o] : pending) keys.push_back(k);
  std::map<qint64, std::vector<TEntityPtr>> found;
  for (size_t from = 0; from < keys.size(); from += BatchKeys) {
    std::vector<db::Value> chunk(keys.begin() + long(from), keys.begin() + long(std::min(keys.size(), from + BatchKeys)));
    QuerySpec spec;
    spec.Conditions.push_back(In(join->member, std::move(chunk)));
    spec.Orders.push_back({child.key().member, true});
    for (TEntityPtr &m : List(child, spec)) found[db::toInt(join->get(*m))].push_back(std::move(m));
  }
  for (const auto &[k, owner] : pending) {
    TListBase &l = list->list(*owner);
    l.FItems = std::move(found[k]);
    l.FLoaded = true;
    if (Entry *e = entryOf(*owner)) {
      const size_t i = size_t(list - e->cls->fields.data());
      auto &members = e->listMembers(i);
      members.clear();
      for (const auto &m : l.FItems) members.push_back(m.get());
    }
  }
}
