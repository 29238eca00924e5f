// The identity map: one object per row, keyed by table and key, with the
// snapshot of each entity's stored values that dirty tracking compares with.
#include <algorithm>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

// Keys that read as the same text are the same row, whatever their type.
TObjectManager::Identity TObjectManager::identity(const ClassSql &s, const db::Value &key) const {
  // An integer key is used as is; any other key becomes numeric only when its text is the exact
  // decimal form of a number. So "42" is stored as 42 and finds the same entry as the integer 42,
  // while "042" fails the round trip (QString::number(42) is "42") and stays a text key of its
  // own.
  if (auto p = std::get_if<qint64>(&key)) return {s.tableId, false, *p, {}};
  QString text = db::toText(key);
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  if (ok && QString::number(n) == text) return {s.tableId, false, n, {}};
  return {s.tableId, true, 0, std::move(text)};
}

// A table index beyond the end of FByKey has had nothing placed yet, so the lookup returns nullptr
// without growing the vector.
TObjectManager::Entry *TObjectManager::findEntry(const Identity &id) const {
  if (id.isText) return FByText.value({id.table, id.text}, nullptr);
  return size_t(id.table) < FByKey.size() ? FByKey[size_t(id.table)].value(id.id, nullptr) : nullptr;
}

// Returns the entry at that identity with false when one exists, otherwise a new entry with true.
// A new entry already sits in the map with its key set but holds no object yet, so the caller must
// fill it or give it back through eraseEntry.
std::pair<TObjectManager::Entry *, bool> TObjectManager::placeEntry(Identity id) {
  Entry **slot = nullptr;
  if (id.isText) {
    slot = &FByText[{id.table, id.text}];
  } else {
    // Growing the vector makes the table id a valid index. The [] lookups below create an empty
    // slot for a new key, which is then filled with the entry.
    if (size_t(id.table) >= FByKey.size()) FByKey.resize(size_t(id.table) + 1);
    slot = &FByKey[size_t(id.table)][id.id];
  }
  if (*slot) return {*slot, false};
  // Entries live in blocks of 256 that stay allocated until Clear, so the pointers kept in the
  // maps, in FWritten and in each entity's FEntry stay valid while entries are reused.
  if (FFreeEntries.empty()) {
    constexpr size_t block = 256;
    auto entries = std::make_unique<Entry[]>(block);
    // Pushed in reverse so the first pop hands out entries[0], then entries[1], and so on.
    for (size_t i = block; i-- > 0;) FFreeEntries.push_back(&entries[i]);
    FEntryBlocks.push_back(std::move(entries));
  }
  Entry *en = FFreeEntries.back();
  FFreeEntries.pop_back();
  // The entry keeps its own identity so eraseEntry can find its map slot without the entity.
  en->key = std::move(id);
  *slot = en;
  // FHeld counts the entries in both maps; entryOf skips its key lookup when it is zero.
  ++FHeld;
  return {en, true};
}

// Removes the entry from the map by its stored key, resets it (dropping the object and its
// snapshot) and returns it to the free list. A numeric key relies on placeEntry having already
// grown FByKey to cover its table.
void TObjectManager::eraseEntry(Entry &entry) {
  if (entry.key.isText)
    FByText.remove({entry.key.table, entry.key.text});
  else
    FByKey[size_t(entry.key.table)].remove(entry.key.id);
  --FHeld;
  entry = Entry();
  FFreeEntries.push_back(&entry);
}

// Only the numeric-key map of the table is grown; text keys are not reserved.
void TObjectManager::reserveEntries(int table, size_t n) {
  if (size_t(table) >= FByKey.size()) FByKey.resize(size_t(table) + 1);
  auto &m = FByKey[size_t(table)];
  m.reserve(m.size() + qsizetype(n));
}

// The fast path trusts the entity's back-pointer only while the entry still holds this very
// object, since an entry may have been erased and reused. A copy of a held entity carries the same
// FEntry but fails that test, and its key lookup fails the same object test, so it counts as not
// held.
TObjectManager::Entry *TObjectManager::entryOf(const TEntity &e) {
  if (e.FManager == this) {
    auto *en = static_cast<Entry *>(e.FEntry);
    if (en && en->obj.get() == &e) return en;
  }
  // Held here but since taken up by another manager (or a copy of a held
  // entity): only the identity map knows.
  if (!e.FManager || FHeld == 0) return nullptr;
  const ClassDef &cls = classOf(e);
  Entry *en = findEntry(identity(sqlFor(cls), cls.key().get(e)));
  return en && en->obj.get() == &e ? en : nullptr;
}

const TObjectManager::Entry *TObjectManager::entryOf(const TEntity &e) const {
  return const_cast<TObjectManager *>(this)->entryOf(e);
}

bool TObjectManager::IsAttached(const TEntity &e) const { return entryOf(e) != nullptr; }

TObjectManager::Entry &TObjectManager::attach(const TEntityPtr &e, const ClassDef &cls, bool loaded) {
  return attach(e, cls, loaded, identity(sqlFor(cls), cls.key().get(*e)));
}

// When an entry already exists at that identity it is reused, and attachAt replaces the object it
// holds.
TObjectManager::Entry &TObjectManager::attach(const TEntityPtr &e, const ClassDef &cls, bool loaded, Identity id) {
  return attachAt(*placeEntry(std::move(id)).first, e, cls, loaded);
}

// The entry is in the map, its key set.
TObjectManager::Entry &TObjectManager::attachAt(Entry &entry, const TEntityPtr &e, const ClassDef &cls, bool loaded) {
  entry.obj = e;
  entry.cls = &cls;
  e->FManager = this;
  e->FEntry = &entry;
  // A freshly attached entity is not yet among the written ones.
  e->FNoted = false;
  // The members of a copy tell their entity of writes from now on.
  if (e->FCopied) {
    for (const FieldDef &f : cls.fields)
      if (f.adopt) f.adopt(*e);
    e->FCopied = false;
  }
  // Refs and lists are pointed at this manager so they can resolve and load lazily through it; a
  // list learns its owner and field so ensureLoaded can call LoadList. With loaded set, any items
  // a list already has are dropped so its members are read from the database on first use.
  for (const FieldDef &f : cls.fields) {
    if (f.kind == FieldKind::Ref) {
      f.ref(*e).FManager = this;
    } else if (f.kind == FieldKind::List) {
      TListBase &l = f.list(*e);
      l.FOwner = e.get();
      l.FField = &f;
      l.FManager = this;
      if (loaded) {
        l.FItems.clear();
        l.FLoaded = false;
      }
    }
  }
  return entry;
}

// Column values go into snapshot by field index, and loaded list members go into listMembers(i).
// HasChanges, ChangedMembers, StoredValue and Revert compare against these values.
void TObjectManager::takeSnapshot(Entry &entry) {
  noteWork(entry, false);
  const ClassDef &cls = *entry.cls;
  entry.snapshot.resize(cls.fields.size());
  for (size_t i = 0; i < cls.fields.size(); ++i) {
    const FieldDef &f = cls.fields[i];
    if (f.kind == FieldKind::List) {
      // Unloaded lists have no members to remember: no room is kept for them.
      const TListBase &l = f.list(*entry.obj);
      if (l.FLoaded && !l.FItems.empty()) {
        auto &members = entry.listMembers(i);
        members.clear();
        for (const auto &m : l.FItems) members.push_back(m);
      } else {
        std::erase_if(entry.listSnapshot, [i](const auto &l) { return l.first == i; });
      }
    } else {
      entry.snapshot[i] = f.get(*entry.obj);
    }
  }
  entry.hasSnapshot = true;
}

// References cut here stop resolving through this manager. A target this manager still holds is
// kept only by key, so the detached entity does not hold on to a held object.
void TObjectManager::detach(TEntity &e) {
  Entry *en = entryOf(e);
  if (!en) return;
  const ClassDef &cls = *en->cls;
  for (const FieldDef &f : cls.fields) {
    if (f.kind == FieldKind::Ref) {
      TRefBase &r = f.ref(e);
      r.FManager = nullptr;
      // What this manager held is reached by key from now on.
      if (const TEntityPtr t = r.Target(); t && IsAttached(*t)) r.KeepKeyOnly();
    } else if (f.kind == FieldKind::List) {
      TListBase &l = f.list(e);
      l.FManager = nullptr;
      // Marked loaded so the items the list has now count as its members from here on; without a
      // manager it could not load them anyway.
      l.FLoaded = true;
    }
  }
  // Must come before eraseEntry, which resets writtenAt; otherwise FWritten would keep a pointer
  // to an entry that is about to be reused.
  forgetWritten(*en);
  e.FManager = nullptr;
  e.FEntry = nullptr;
  eraseEntry(*en);
}

bool TObjectManager::HasChanges(const TEntityPtr &entity) const {
  const Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en) return false;
  // An entity with no snapshot has no stored values to match, so it always counts as changed.
  if (!en->hasSnapshot) return true;
  for (size_t i = 0; i < en->cls->fields.size(); ++i) {
    const FieldDef &f = en->cls->fields[i];
    if (f.isColumn() && !f.holds(*en->obj, en->snapshot[i])) return true;
  }
  return false;
}

std::vector<QString> TObjectManager::ChangedMembers(const TEntityPtr &entity) const {
  std::vector<QString> out;
  const Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en) return out;
  for (size_t i = 0; i < en->cls->fields.size(); ++i) {
    const FieldDef &f = en->cls->fields[i];
    // Only columns are listed, and lists are not. With no snapshot, every column member is listed.
    if (f.isColumn() && (!en->hasSnapshot || !(f.get(*en->obj) == en->snapshot[i]))) out.push_back(f.member);
  }
  return out;
}

db::Value TObjectManager::StoredValue(const TEntityPtr &entity, const QString &member) const {
  const Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en) return {};
  const FieldDef *f = en->cls->field(member);
  if (!f || !f->isColumn()) return {};
  // The field's index is its offset in fields. Without a snapshot, the current value stands in for
  // the stored one.
  return en->hasSnapshot ? en->snapshot[size_t(f - en->cls->fields.data())] : f->get(*en->obj);
}

// Only entities of versioned classes that have a snapshot and differ from it are evicted. They are
// collected first because Evict erases entries from the maps being walked here; the count of
// evicted entities is returned.
size_t TObjectManager::EvictUnsavedEdits() {
  forgetShared();
  std::vector<TEntityPtr> changed;
  const auto look = [&](const Entry *en) {
    if (en->cls->version() && en->hasSnapshot && HasChanges(en->obj)) changed.push_back(en->obj);
  };
  for (const auto &byKey : FByKey)
    for (const Entry *en : byKey) look(en);
  for (const Entry *en : FByText) look(en);
  for (const TEntityPtr &e : changed) Evict(e);
  return changed.size();
}

void TObjectManager::Revert(const TEntityPtr &entity) {
  forgetShared();
  Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en || !en->hasSnapshot) return;
  for (size_t i = 0; i < en->cls->fields.size(); ++i) {
    const FieldDef &f = en->cls->fields[i];
    // Only columns that differ are written back; list contents are not reverted.
    if (f.isColumn() && !f.holds(*en->obj, en->snapshot[i])) f.set(*en->obj, en->snapshot[i]);
  }
  forgetWritten(*en);
}

void TObjectManager::Evict(const TEntityPtr &entity) {
  forgetShared();
  if (!entity || !IsAttached(*entity)) return;
  const ClassDef &cls = classOf(*entity);
  // Members of loaded lists are gathered before the owner is detached and are evicted after it, so
  // the eviction cascades down the lists. A member that is already detached returns early.
  std::vector<TEntityPtr> members;
  for (const FieldDef &f : cls.fields)
    if (f.kind == FieldKind::List) {
      const TListBase &l = f.list(*entity);
      if (l.FLoaded) members.insert(members.end(), l.FItems.begin(), l.FItems.end());
    }
  // A held owner whose loaded list holds it reads that list again when next
  // asked: the list would hand out the forgotten object, edits the manager
  // forgot included, and an update of it would meet the row read again.
  const Entry *me = entryOf(*entity);
  for (const ClassDef *ownerClass : FSchema.classes())
    for (size_t i = 0; i < ownerClass->fields.size(); ++i) {
      const FieldDef &list = ownerClass->fields[i];
      if (list.kind != FieldKind::List || !list.targetClass || !cls.isA(*list.targetClass)) continue;
      const FieldDef *join = childJoinField(list);
      const FieldDef *own = join ? cls.field(join->member) : nullptr;
      if (!own) continue;
      const size_t at = size_t(own - cls.fields.data());
      // The owner it names now, and the one it named when last stored.
      std::vector<db::Value> owners{own->get(*entity)};
      // Example: a child moved from owner 5 to owner 7 and not yet stored names 7 now and 5 in its
      // snapshot, so the loaded lists of both owners are checked.
      if (me->hasSnapshot && at < me->snapshot.size()) owners.push_back(me->snapshot[at]);
      for (const db::Value &key : owners) {
        // A null or zero join value names no owner.
        if (db::isNull(key) || db::toInt(key) == 0) continue;
        Entry *oe = findEntry(identity(sqlFor(*ownerClass), key));
        // Classes that share a table share identities, so a held object of another class may sit
        // at this key.
        if (!oe || !oe->obj || !oe->cls->isA(*ownerClass)) continue;
        TListBase &l = list.list(*oe->obj);
        if (!l.FLoaded || std::none_of(l.FItems.begin(), l.FItems.end(), [&](const TEntityPtr &m) { return m == entity; }))
          continue;
        l.FItems.clear();
        l.FLoaded = false;
        std::erase_if(oe->listSnapshot, [i](const auto &s) { return s.first == i; });
      }
    }
  detach(*entity);
  for (const TEntityPtr &m : members) Evict(m);
}

// Every held object is collected before any is detached, because detach erases entries from the
// maps being walked. Only then are the entry blocks freed, once no entity's FEntry still points
// into them.
void TObjectManager::Clear() {
  forgetShared();
  std::vector<TEntityPtr> all;
  all.reserve(FHeld);
  for (const auto &byKey : FByKey)
    for (Entry *e : byKey) all.push_back(e->obj);
  for (Entry *e : FByText) all.push_back(e->obj);
  for (const TEntityPtr &e : all) detach(*e);
  FByKey.clear();
  FByText.clear();
  FHeld = 0;
  FFreeEntries.clear();
  FEntryBlocks.clear();
  FWritten.clear();
  FWrittenHoles = 0;
}

// The written entities: what a flush looks at instead of everything held.
void qor::orm::NoteWrite(TEntity &e) {
  // An entity that no manager holds records nothing.
  if (e.FManager) e.FManager->NoteWritten(e);
}

void TObjectManager::NoteWritten(TEntity &entity) {
  if (Entry *en = entryOf(entity)) noteWritten(*en);
}

// writtenAt keeps an entity from entering FWritten twice and lets forgetWritten clear its slot
// directly.
void TObjectManager::noteWritten(Entry &entry) {
  entry.obj->FNoted = true;
  if (entry.writtenAt != Entry::npos) return;
  entry.writtenAt = FWritten.size();
  FWritten.push_back(&entry);
}

void TObjectManager::forgetWritten(Entry &entry) {
  if (entry.obj) entry.obj->FNoted = false;
  if (entry.writtenAt == Entry::npos) return;
  FWritten[entry.writtenAt] = nullptr;
  entry.writtenAt = Entry::npos;
  ++FWrittenHoles;
  // Many evictions of written entities leave many holes: closed up now and then.
  if (FWrittenHoles > 64 && FWrittenHoles * 2 > FWritten.size()) {
    std::erase(FWritten, nullptr);
    for (size_t i = 0; i < FWritten.size(); ++i) FWritten[i]->writtenAt = i;
    FWrittenHoles = 0;
  }
}

// Holes are cleared slots, so they are not counted.
size_t TObjectManager::WrittenCount() const { return FWritten.size() - FWrittenHoles; }
