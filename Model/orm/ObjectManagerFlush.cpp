// Flush: works out what changed since the last read or write (new cascaded
// entities, changed columns, orphaned list members), groups equal updates
// into one statement and writes everything in one transaction, checking the
// versions of versioned rows.
#include <QStringList>
#include <cstring>
#include <map>
#include <unordered_set>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"
#include "unit_DataLog.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

void TObjectManager::collectNew(const TEntityPtr &e, std::vector<TEntityPtr> &out, std::unordered_set<TEntity *> &seen) {
  if (!seen.insert(e.get()).second) return;
  const ClassDef &cls = classOf(*e);
  for (const FieldDef &f : cls.fields) {
    if (!f.cascades()) continue;
    if (f.kind == FieldKind::Ref) {
      TEntityPtr t = f.ref(*e).Target();
      if (t && !IsAttached(*t) && keyOf(*t) == 0) out.push_back(std::move(t));
    } else if (f.kind == FieldKind::List) {
      TListBase &l = f.list(*e);
      if (!l.FLoaded) continue;
      for (const TEntityPtr &m : l.FItems)
        if (!IsAttached(*m) && keyOf(*m) == 0) out.push_back(m);
    }
  }
}

namespace {
// Bound values that write the same: doubles by their bits (so -0 and 0 stay apart).
bool sameValue(const db::Value &a, const db::Value &b) {
  if (a.index() != b.index()) return false;
  if (auto p = std::get_if<double>(&a)) {
    const double q = std::get<double>(b);
    return std::memcmp(p, &q, sizeof q) == 0;
  }
  return a == b;
}

size_t valueHash(const db::Value &v) {
  if (auto p = std::get_if<qint64>(&v)) return std::hash<qint64>()(*p);
  if (auto p = std::get_if<double>(&v)) {
    quint64 bits;
    std::memcpy(&bits, p, sizeof bits);
    return std::hash<quint64>()(bits);
  }
  if (auto p = std::get_if<QString>(&v)) return size_t(qHash(*p));
  if (auto p = std::get_if<QByteArray>(&v)) return size_t(qHash(*p));
  if (auto p = std::get_if<TDateTime>(&v)) return std::hash<qint64>()(p->Ms);
  return 0;
}

void mix(size_t &h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
}  // namespace

// Updates of one class that set the same columns to the same values on rows
// read at the same version run as one statement (bulk moves and deletes).
std::vector<std::vector<TObjectManager::FlushPlan::Update *>> TObjectManager::groupUpdates(
    std::vector<FlushPlan::Update> &updates) {
  std::vector<std::vector<FlushPlan::Update *>> groups;
  std::vector<std::vector<db::Value>> groupValues;  // of each group's first update
  std::unordered_multimap<size_t, size_t> index;    // hash → group
  std::vector<db::Value> values;
  for (FlushPlan::Update &u : updates) {
    const ClassDef &cls = *u.entry->cls;
    values.clear();
    size_t h = size_t(qHash(cls.name));
    mix(h, std::hash<qint64>()(u.readVersion));
    for (size_t i : u.fields) {
      values.push_back(cls.fields[i].get(*u.entry->obj));
      mix(h, i);
      mix(h, valueHash(values.back()));
    }
    size_t found = groups.size();
    for (auto [it, to] = index.equal_range(h); it != to && found == groups.size(); ++it) {
      const FlushPlan::Update &first = *groups[it->second].front();
      if (first.readVersion != u.readVersion || first.fields != u.fields || first.entry->cls->name != cls.name) continue;
      const std::vector<db::Value> &other = groupValues[it->second];
      bool same = true;
      for (size_t k = 0; same && k < values.size(); ++k) same = sameValue(values[k], other[k]);
      if (same) found = it->second;
    }
    if (found == groups.size()) {
      index.emplace(h, found);
      groups.emplace_back();
      groupValues.push_back(values);
    }
    groups[found].push_back(&u);
  }
  return groups;
}

void TObjectManager::updateRows(const std::vector<FlushPlan::Update *> &rows, std::vector<FlushPlan::Update *> *conflict,
                                StatementCache &prepared) {
  const FlushPlan::Update &first = *rows.front();
  const ClassDef &cls = *first.entry->cls;
  const TableDef &t = *cls.table;
  const FieldDef *v = cls.version();
  db::Params params;
  params.reserve(first.fields.size() + rows.size() + 2);
  for (size_t i : first.fields) params.push_back(cls.fields[i].get(*first.entry->obj));
  if (v) params.push_back(first.readVersion + 1);
  for (const FlushPlan::Update *u : rows) params.push_back(cls.key().get(*u->entry->obj));
  if (v) params.push_back(first.readVersion);
  // Equal statements of one flush (reorders: one per row) are prepared once,
  // and their text is built only then.
  auto &st = prepared[UpdateShape{&cls, first.fields, rows.size(), first.readVersion == 0}];
  if (!st) {
    QStringList sets;
    for (size_t i : first.fields) sets << FConn->quote(cls.fields[i].column) + " = ?";
    if (v) sets << FConn->quote(v->column) + " = ?";
    QStringList marks;
    for (size_t k = 0; k < rows.size(); ++k) marks << "?";
    QString sql = "UPDATE " + FConn->quote(t.name) + " SET " + sets.join(", ") + " WHERE " +
                  FConn->quote(t.keyColumn) + (rows.size() == 1 ? " = ?" : " IN (" + marks.join(", ") + ")");
    if (v)
      sql += " AND (" + FConn->quote(v->column) + " = ?" +
             (first.readVersion == 0 ? " OR " + FConn->quote(v->column) + " IS NULL)" : ")");
    st = FConn->prepare(sql);
  }
  st->bindAll(params);
  st->execute();
  const qint64 n = st->rowsAffected();
  if (v && n != qint64(rows.size())) {
    if (conflict) *conflict = rows;
    throw EOptimisticLock(cls.name, t.name, keyOf(*first.entry->obj), first.readVersion);
  }
}

TObjectManager::Entry *TObjectManager::conflictingEntry(const std::vector<FlushPlan::Update *> &rows) {
  const ClassDef &cls = *rows.front()->entry->cls;
  const TableDef &t = *cls.table;
  const FieldDef &ver = *cls.version();
  std::map<qint64, db::Value> stored;
  try {
    QStringList marks;
    db::Params keys;
    for (const FlushPlan::Update *u : rows) {
      marks << "?";
      keys.push_back(cls.key().get(*u->entry->obj));
    }
    auto st = FConn->prepare("SELECT " + FConn->quote(t.keyColumn) + ", " + FConn->quote(ver.column) + " FROM " +
                             FConn->quote(t.name) + " WHERE " + FConn->quote(t.keyColumn) + " IN (" + marks.join(", ") + ")");
    st->bindAll(keys);
    st->execute();
    while (st->next()) stored[db::toInt(st->value(0, db::ValueType::Integer))] = st->value(1, db::ValueType::Integer);
  } catch (...) {
    qor::log::Caught(lcData, QStringLiteral("Finding the row of a conflict"));
    return rows.front()->entry;
  }
  for (const FlushPlan::Update *u : rows) {
    auto it = stored.find(keyOf(*u->entry->obj));
    if (it == stored.end()) return u->entry;
    const bool matches = db::isNull(it->second) ? u->readVersion == 0 : db::toInt(it->second) == u->readVersion;
    if (!matches) return u->entry;
  }
  return rows.front()->entry;
}

namespace {
// The same object is the same control block (no aliasing pointers).
bool sameObject(const std::weak_ptr<TEntity> &w, const TEntityPtr &p) { return !w.owner_before(p) && !p.owner_before(w); }
}  // namespace

void TObjectManager::flushEntries(Entry *only) {
  FlushPlan plan;
  plan.only = only;
  // The entities written since their last flush (or the one asked for): no
  // other held entity can differ from its snapshot.
  if (only) {
    plan.entries.push_back(only);
  } else {
    plan.entries.reserve(WrittenCount());
    for (Entry *en : FWritten)
      if (en) plan.entries.push_back(en);
  }
  claimListMembers(plan);
  releaseListMembers(plan);
  planUpdates(plan);
  bool orphanDeleted = false;
  for (const auto &o : plan.orphans) orphanDeleted = orphanDeleted || entryOf(*o);
  if (plan.toInsert.empty() && plan.updates.empty() && !orphanDeleted) {
    forgetFlushed(plan.entries);
    return;
  }
  std::vector<TEntity *> deleted;
  writePlan(plan, deleted);
  // Committed: versions and snapshots follow the database.
  // Unchanged entries already match theirs.
  for (FlushPlan::Update &u : plan.updates) {
    if (const FieldDef *v = u.entry->cls->version()) v->set(*u.entry->obj, u.readVersion + 1);
    plan.resnap.push_back(u.entry);
  }
  for (Entry *en : plan.resnap)
    if (IsAttached(*en->obj)) takeSnapshot(*en);
  forgetFlushed(plan.entries);
  for (TEntity *d : deleted) detach(*d);
}

// A list member whose join this flush sets is written too: in a whole flush
// it is looked at with the others, else it waits for the next one.
void TObjectManager::writeAlong(TEntity &member, FlushPlan &plan) {
  Entry *me = entryOf(member);
  if (!me) return;
  const bool listed = me->writtenAt != Entry::npos;
  noteWritten(*me);
  if (!plan.only && !listed) plan.entries.push_back(me);
}

void TObjectManager::claimListMembers(FlushPlan &plan) {
  std::unordered_set<TEntity *> seen;
  // Entries whose snapshot no longer matches (lists, keys, versions) are
  // taken again after the commit, with those of the updated rows; the rest stay.
  for (size_t at = 0; at < plan.entries.size(); ++at) {
    Entry *en = plan.entries[at];
    const ClassDef &cls = *en->cls;
    bool listChanged = false;
    for (size_t i = 0; i < cls.fields.size(); ++i) {
      const FieldDef &f = cls.fields[i];
      if (f.kind != FieldKind::List) continue;
      TListBase &l = f.list(*en->obj);
      if (!l.FLoaded) continue;
      // Join columns of list members follow their list.
      const FieldDef *join = childJoinField(f);
      for (const TEntityPtr &m : l.FItems) {
        if (!join) break;
        if (join->kind == FieldKind::Ref) {
          TRefBase &r = join->ref(*m);
          if (r.Target() != en->obj && r.Id() != keyOf(*en->obj)) {
            r.Hold(en->obj);
            writeAlong(*m, plan);
          }
        } else if (db::toInt(join->get(*m)) != keyOf(*en->obj) || db::isNull(join->get(*m))) {
          join->set(*m, qint64(keyOf(*en->obj)));
          writeAlong(*m, plan);
        }
      }
      if (!listChanged) {
        const Entry::Members *was = en->listWas(i);
        const size_t wasSize = was ? was->size() : 0;
        listChanged = wasSize != l.FItems.size();
        for (size_t k = 0; !listChanged && k < wasSize; ++k) listChanged = !sameObject((*was)[k], l.FItems[k]);
      }
    }
    if (listChanged) plan.resnap.push_back(en);
    collectNew(en->obj, plan.toInsert, seen);
  }
}

// Members taken out of a list, once every list has claimed its members: one
// that went into another list of this flush is not let go. One that is gone
// is held no more.
void TObjectManager::releaseListMembers(FlushPlan &plan) {
  for (size_t at = 0; at < plan.entries.size(); ++at) {
    Entry *en = plan.entries[at];
    const ClassDef &cls = *en->cls;
    for (size_t i = 0; i < cls.fields.size(); ++i) {
      const FieldDef &f = cls.fields[i];
      if (f.kind != FieldKind::List) continue;
      TListBase &l = f.list(*en->obj);
      const Entry::Members *was = en->listWas(i);
      if (!l.FLoaded || !was) continue;
      const FieldDef *join = childJoinField(f);
      for (const auto &w : *was) {
        const TEntityPtr keep = w.lock();
        if (!keep) continue;
        TEntity *old = keep.get();
        bool still = false;
        for (const TEntityPtr &m : l.FItems) still = still || m.get() == old;
        if (still) continue;
        Entry *oe = entryOf(*old);
        if (!oe) continue;
        // A member whose association or join column now names another owner moved there.
        if (join && join->kind == FieldKind::Ref) {
          const auto owner = join->ref(*old).Id();
          if (owner && *owner != keyOf(*en->obj)) continue;
        } else if (join && join->kind == FieldKind::Join) {
          const db::Value owner = join->get(*old);
          if (!db::isNull(owner) && db::toInt(owner) != keyOf(*en->obj)) continue;
        }
        if (f.flags & flags::Orphans)
          plan.orphans.push_back(oe->obj);
        else if (join && join->kind == FieldKind::Join && !join->notNull()) {
          join->set(*old, db::Value());
          writeAlong(*old, plan);
        }
      }
    }
  }
}

// The changed columns of each entry, against its snapshot.
void TObjectManager::planUpdates(FlushPlan &plan) {
  for (Entry *en : plan.entries) {
    const ClassDef &cls = *en->cls;
    FlushPlan::Update u{en, {}, 0};
    bool otherChanged = !en->hasSnapshot;
    for (size_t i = 0; i < cls.fields.size(); ++i) {
      const FieldDef &f = cls.fields[i];
      if (!f.isColumn()) continue;
      const bool changed = !en->hasSnapshot || !f.holds(*en->obj, en->snapshot[i]);
      if (!changed) continue;
      if (f.kind == FieldKind::Key || f.kind == FieldKind::TextKey || f.kind == FieldKind::Version)
        otherChanged = true;
      else
        u.fields.push_back(i);
    }
    if (const FieldDef *v = cls.version())
      u.readVersion = db::toInt(en->hasSnapshot ? en->snapshot[size_t(cls.versionIndex)] : v->get(*en->obj));
    if (!u.fields.empty())
      plan.updates.push_back(std::move(u));
    else if (otherChanged && (plan.resnap.empty() || plan.resnap.back() != en))
      plan.resnap.push_back(en);
  }
}

// Flushed: the entities looked at leave the written list (a failed flush
// leaves them in it, their changes pending).
void TObjectManager::forgetFlushed(const std::vector<Entry *> &entries) {
  for (Entry *en : entries)
    if (IsAttached(*en->obj)) forgetWritten(*en);
}

void TObjectManager::writePlan(FlushPlan &plan, std::vector<TEntity *> &deleted) {
  const std::vector<Entry *> &entries = plan.entries;
  const std::vector<TEntityPtr> &toInsert = plan.toInsert;
  std::vector<TEntityPtr> inserted;
  std::unordered_set<TEntity *> visiting;
  Entry *current = nullptr;
  std::vector<FlushPlan::Update *> conflictChunk;
  TEntityPtr tooLong;
  StatementCache prepared;
  try {
    // Changed texts are checked before anything is written.
    for (const FlushPlan::Update &u : plan.updates) {
      const ClassSql &s = sqlFor(*u.entry->cls);
      tooLong = u.entry->obj;
      for (size_t i : u.fields)
        if (const int c = s.fieldColumn[i]; c >= 0)
          checkLength(*u.entry->cls, s.table->columns[size_t(c)], u.entry->cls->fields[i].get(*u.entry->obj));
      tooLong.reset();
    }
    inTransaction([&] {
      for (const TEntityPtr &n : toInsert) insertTree(n, inserted, visiting);
      for (auto &group : groupUpdates(plan.updates)) {
        if (group.size() == 1) {
          current = group.front()->entry;
          updateRows(group, nullptr, prepared);
        } else {
          for (size_t from = 0; from < group.size(); from += BatchKeys) {
            std::vector<FlushPlan::Update *> chunk(group.begin() + long(from),
                                                   group.begin() + long(std::min(group.size(), from + BatchKeys)));
            updateRows(chunk, &conflictChunk, prepared);
          }
        }
      }
      current = nullptr;
      for (const TEntityPtr &o : plan.orphans)
        if (IsAttached(*o)) deleteTree(*o, deleted);
    });
  } catch (const EOptimisticLock &) {
    // Nothing the flush carried stays pending; the conflicting row is read again.
    writeFailed();
    rollbackInserted(inserted);
    dropFromLists(entries, toInsert);
    Entry *changed = !conflictChunk.empty() ? conflictingEntry(conflictChunk) : current;
    if (!changed) {
      revertAll(entries);
      throw;
    }
    const ClassDef &cls = *changed->cls;
    const qint64 version = db::toInt(changed->snapshot[size_t(cls.versionIndex)]);
    const qint32 key = keyOf(*changed->obj);
    const TEntityPtr evict = changed->obj;
    revertAll(entries);
    Evict(evict);
    // A batched update missed rows: name the one that changed.
    if (!conflictChunk.empty()) throw EOptimisticLock(cls.name, cls.table->name, key, version);
    throw;
  } catch (const std::exception &e) {
    // Retrying the same cannot help: the new rows of this flush leave their
    // lists, the written entities take their stored values again and a
    // change that breaks a column's limit is dropped; the manager stays usable.
    writeFailed();
    rollbackInserted(inserted);
    dropFromLists(entries, toInsert);
    const TEntityPtr at = current ? current->obj : TEntityPtr();
    revertAll(entries);
    if (tooLong) Evict(tooLong);
    if (at && IsAttached(*at)) {
      const QString name = classOf(*at).name;
      const qint64 id = keyOf(*at);
      if (const auto *dbe = dynamic_cast<const db::EDatabaseError *>(&e); dbe && dbe->isConflict()) Evict(at);
      raiseServerConflict(e, name, id);
    }
    raiseServerConflict(e, QString(), 0);
    throw;
  } catch (...) {
    writeFailed();
    rollbackInserted(inserted);
    dropFromLists(entries, toInsert);
    revertAll(entries);
    if (tooLong) Evict(tooLong);
    throw;
  }
}

void TObjectManager::Flush() {
  forgetShared();
  flushEntries(nullptr);
}

void TObjectManager::Flush(const TEntityPtr &entity) {
  forgetShared();
  if (!entity) return;
  if (!IsAttached(*entity)) {
    Save(entity);
    return;
  }
  flushEntries(entryOf(*entity));
}
