// Units of work: one transaction per command, and the manager put back as it
// was before the command when the command fails.
#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

// Groups writes into units of work: BeginWork opens a transaction on the connection unless one is
// already open and counts how deeply units nest. noteWork records, for each entity touched in a
// unit, whether it was inserted, has no usable snapshot, or what its snapshot was before the unit.
// On the outermost level CommitWork flushes and commits. When that fails, or AbandonWork leaves
// the outermost level, restoreWork rolls back the owned transaction, detaches inserted entities,
// evicts those without a prior snapshot and puts the saved snapshots back so that revertAll resets
// what differs. raiseServerConflict turns a database error that reports a conflict into
// EOptimisticLock; otherwise it returns and the caller rethrows.
void TObjectManager::raiseServerConflict(const std::exception &failure, const QString &className, qint64 id) {
  const auto *e = dynamic_cast<const db::EDatabaseError *>(&failure);
  if (!e || !e->isConflict()) return;
  throw EOptimisticLock(className, id, *e);
}

// Loaded lists whose members differ from the list snapshot are emptied, marked unloaded and lose
// their snapshot entry. Column fields other than keys are set back to their snapshot value where
// they differ. forgetWritten then drops the entry from the pending writes.
void TObjectManager::revert(Entry &en) {
  const ClassDef &cls = *en.cls;
  for (size_t i = 0; i < cls.fields.size(); ++i) {
    const FieldDef &f = cls.fields[i];
    if (f.kind == FieldKind::List) {
      TListBase &l = f.list(*en.obj);
      if (!l.FLoaded) continue;
      const Entry::Members *was = en.listWas(i);
      bool same = (was ? was->size() : 0) == l.FItems.size();
      // A missing list snapshot counts as zero members. Members are compared by the entity they
      // point at, so a snapshot member that has expired never matches.
      for (size_t k = 0; same && k < l.FItems.size(); ++k) same = (*was)[k].lock() == l.FItems[k];
      if (same) continue;
      // Read again when next used: what is stored.
      l.FItems.clear();
      l.FLoaded = false;
      std::erase_if(en.listSnapshot, [i](const auto &s) { return s.first == i; });
    } else if (f.isColumn() && f.kind != FieldKind::Key && f.kind != FieldKind::TextKey &&
               !f.holds(*en.obj, en.snapshot[i])) {
      f.set(*en.obj, en.snapshot[i]);
    }
  }
  forgetWritten(en);
}

void TObjectManager::revertAll(const std::vector<Entry *> &entries) {
  std::vector<TEntityPtr> unknown;
  for (Entry *en : entries) {
    if (!en->obj || entryOf(*en->obj) != en) continue;  // let go meanwhile
    // A snapshot whose size differs from the class's field count is treated like no snapshot, and
    // the object is evicted instead of reverted.
    if (!en->hasSnapshot || en->snapshot.size() != en->cls->fields.size())
      unknown.push_back(en->obj);
    else
      revert(*en);
  }
  // Held without ever being read: nothing to go back to, so read again.
  for (const TEntityPtr &e : unknown) Evict(e);
}

void TObjectManager::noteWork(Entry &entry, bool inserted) {
  if (FWorkDepth == 0 || !entry.obj) return;
  WorkNote note;
  note.obj = entry.obj;
  note.inserted = inserted;
  if (!inserted) {
    // fresh means there is no usable snapshot, so restoreWork can only evict the object.
    note.fresh = !entry.hasSnapshot || entry.snapshot.size() != entry.cls->fields.size();
    if (!note.fresh) {
      note.snapshot = entry.snapshot;
      note.lists = entry.listSnapshot;
    }
  }
  // Only the first note per object in a unit is kept, because it holds the state from before the
  // unit. Notes are found by address.
  const auto [it, added] = FWorkIndex.try_emplace(entry.obj.get(), FWorkNotes.size());
  if (added) {
    FWorkNotes.push_back(std::move(note));
    return;
  }
  // An object at the same address noted before is another one when the first is gone.
  WorkNote &was = FWorkNotes[it->second];
  if (was.obj.lock() != entry.obj) was = std::move(note);
}

void TObjectManager::BeginWork() {
  forgetShared();
  if (FWorkDepth > 0) {
    ++FWorkDepth;
    return;
  }
  FWorkFailed = false;
  FWorkNotes.clear();
  FWorkIndex.clear();
  // A unit inside a transaction the caller opened neither commits it nor rolls it back.
  FWorkOwnsTransaction = !FConn->inTransaction();
  if (FWorkOwnsTransaction) FConn->begin();
  FWorkDepth = 1;
}

void TObjectManager::CommitWork() {
  forgetShared();
  if (FWorkDepth == 0) return;
  if (FWorkDepth > 1) {
    --FWorkDepth;
    return;
  }
  try {
    // A nested unit abandoned earlier makes the outer commit fail before anything is flushed, so
    // the restore below runs.
    if (FWorkFailed) throw db::EDatabaseError(QStringLiteral("An earlier write of this change failed; nothing of it was stored"));
    Flush();
    if (FWorkOwnsTransaction) {
      if (!FConn->inTransaction())
        throw db::EDatabaseError(
            QStringLiteral("The transaction of this change ended early; nothing of it was stored"));
      FConn->commit();
    }
  } catch (const std::exception &e) {
    // Depth is cleared before restoring, so the manager is outside any unit when the exception
    // leaves.
    FWorkDepth = 0;
    restoreWork();
    // A server conflict is rethrown as EOptimisticLock without a class or key; any other exception
    // is rethrown as it is.
    raiseServerConflict(e, QString(), 0);
    throw;
  } catch (...) {
    FWorkDepth = 0;
    restoreWork();
    throw;
  }
  FWorkDepth = 0;
  FWorkOwnsTransaction = false;
  FWorkNotes.clear();
  FWorkIndex.clear();
}

void TObjectManager::AbandonWork() noexcept {
  forgetShared();
  if (FWorkDepth == 0) return;
  if (--FWorkDepth > 0) {
    // The outer unit cannot be stored whole any more.
    FWorkFailed = true;
    return;
  }
  restoreWork();
}

void TObjectManager::restoreWork() noexcept {
  if (FWorkOwnsTransaction) {
    try {
      FConn->rollback();
    } catch (...) {
      qor::log::Caught(lcData, QStringLiteral("Rolling back a change"));
    }
  }
  FWorkOwnsTransaction = false;
  try {
    std::vector<TEntityPtr> inserted, fresh;
    for (WorkNote &n : FWorkNotes) {
      const TEntityPtr e = n.obj.lock();
      Entry *en = e ? entryOf(*e) : nullptr;
      if (!en) continue;
      if (n.inserted) {
        inserted.push_back(e);
      } else if (n.fresh) {
        fresh.push_back(e);
      } else {
        // The values as they were before the unit; what differs is put back below.
        en->snapshot = std::move(n.snapshot);
        en->listSnapshot = std::move(n.lists);
        en->hasSnapshot = true;
        // Marking the entry written makes revertAll below compare it against the snapshot just
        // restored.
        noteWritten(*en);
      }
    }
    // Inserted entities are detached and their generated keys set to 0 before they are dropped
    // from the loaded lists of written owners.
    rollbackInserted(inserted);
    for (const TEntityPtr &e : fresh) Evict(e);
    std::vector<Entry *> written;
    for (Entry *en : FWritten)
      if (en) written.push_back(en);
    dropFromLists(written, inserted);
    revertAll(written);
  } catch (...) {
    qor::log::Caught(lcData, QStringLiteral("Putting back what a failed change left"));
  }
  FWorkNotes.clear();
  FWorkIndex.clear();
  FWorkFailed = false;
}
