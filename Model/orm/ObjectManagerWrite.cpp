// Immediate writes: Save inserts an entity with what cascades from it, Update
// holds an entity read elsewhere, Remove deletes with the list members that go
// with it; text lengths are checked before a row is written.
#include <QStringList>
#include <unordered_set>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

// Builds the INSERT text once per class and caches it. It has one placeholder per column except a
// generated key. insertFields maps each placeholder to a field index, -1 for the discriminator, or
// -2 for a column that no field maps, which is bound as NULL.
void TObjectManager::insertRow(TEntity &e, const ClassDef &cls) {
  // sqlFor hands out the manager's own per-class entry; only its insert
  // members are filled in here.
  auto &s = const_cast<ClassSql &>(sqlFor(cls));
  // A new row starts at version 0, and the version is bound with the other columns.
  if (const FieldDef *v = cls.version()) v->set(e, qint64(0));
  const bool generatedKey = cls.key().kind == FieldKind::Key;
  if (s.insertSql.isEmpty()) {
    QStringList cols, marks;
    for (int c = 0; c < s.columns.size(); ++c) {
      if (c == s.keyColumn && generatedKey) continue;
      cols << FConn->quote(s.columns[c]);
      marks << "?";
      int field = -1;
      for (size_t i = 0; i < cls.fields.size(); ++i)
        if (s.fieldColumn[i] == c) {
          field = int(i);
          break;
        }
      s.insertColumns.push_back(c);
      // Example: with columns [Id, Kind, Name], Id generated and Kind the discriminator,
      // insertColumns is [1, 2] and insertFields is [-1, the index of the field whose column is
      // Name].
      s.insertFields.push_back(c == s.discriminatorColumn ? -1 : (field < 0 ? -2 : field));
    }
    s.insertSql = "INSERT INTO " + FConn->quote(s.table->name) + " (" + cols.join(", ") + ") VALUES (" +
                  marks.join(", ") + ")";
  }
  db::Params params;
  params.reserve(s.insertColumns.size());
  for (size_t k = 0; k < s.insertColumns.size(); ++k) {
    const int field = s.insertFields[k];
    if (field == -1) {
      params.push_back(cls.discriminator);
      continue;
    }
    db::Value v = field >= 0 ? cls.fields[size_t(field)].get(e) : db::Value();
    // An overlong text throws ETextTooLong before any statement runs.
    checkLength(cls, s.table->columns[size_t(s.insertColumns[k])], v);
    params.push_back(std::move(v));
  }
  // Only a key the application supplies is checked here; an empty one is refused before the row is
  // sent.
  if (!generatedKey && db::toText(cls.key().get(e)).isEmpty())
    throw EQueryError("A " + cls.name + " needs its key " + cls.key().member + " before it is saved");
  // The cached statement is prepared again when the connection reports a generation other than the
  // one it was prepared under.
  if (!s.insert || s.insertGeneration != FConn->generation()) {
    s.insert.reset();
    s.insert = FConn->prepare(s.insertSql);
    s.insertGeneration = FConn->generation();
  }
  s.insert->bindAll(params);
  s.insert->execute();
  // A generated key is read back, so later joins and references can use it.
  if (generatedKey) cls.key().set(e, s.insert->lastInsertId());
}

// Inserts depth-first. Entities that are already attached or already visited are skipped, so
// cycles end. Unsaved referenced targets go first, and a non-cascading reference to one throws.
// After its row, the entity is attached, noted as inserted and appended to inserted, so a failure
// can undo it. List members are then joined to it, and unsaved members of cascading lists are
// inserted.
void TObjectManager::insertTree(const TEntityPtr &e, std::vector<TEntityPtr> &inserted, std::unordered_set<TEntity *> &visiting) {
  if (IsAttached(*e) || !visiting.insert(e.get()).second) return;
  const ClassDef &cls = classOf(*e);
  // Referenced new entities first: the row needs their keys.
  for (const FieldDef &f : cls.fields) {
    if (f.kind != FieldKind::Ref) continue;
    const TEntityPtr t = f.ref(*e).Target();
    // A target counts as unsaved only when it is unattached and its key is 0.
    if (!t || IsAttached(*t) || keyOf(*t) != 0) continue;
    if (!f.cascades())
      throw EQueryError(cls.name + "." + f.member + " refers to a " + f.targetClass->name + " that is not saved yet");
    insertTree(t, inserted, visiting);
  }
  insertRow(*e, cls);
  noteWork(attach(e, cls, false), true);
  inserted.push_back(e);
  // List members follow, joined to this row.
  for (const FieldDef &f : cls.fields) {
    if (f.kind != FieldKind::List) continue;
    TListBase &l = f.list(*e);
    const FieldDef *join = childJoinField(f);
    for (const TEntityPtr &m : l.FItems) {
      if (join && join->kind == FieldKind::Ref) {
        TRefBase &r = join->ref(*m);
        // A member joined by reference is repointed to this owner; otherwise its join column gets
        // the new key.
        if (r.Target() != e) r.Hold(e);
      } else if (join) {
        join->set(*m, qint64(keyOf(*e)));
      }
      // A held member now names this row: written at the next flush.
      if (Entry *held = entryOf(*m)) noteWritten(*held);
      if (!IsAttached(*m) && keyOf(*m) == 0 && f.cascades()) insertTree(m, inserted, visiting);
    }
  }
  // The snapshot is taken only after the members are joined and inserted.
  takeSnapshot(*entryOf(*e));
}

namespace {

// Characters beyond the column's length, as the server counts them (code
// points, not UTF-16 units); 0 when the value fits.
qsizetype overLength(const ColumnDef &column, const db::Value &v) {
  // Non-text columns and lengths of 0 or less are never over. QString size counts UTF-16 units,
  // which is never below the code point count, so a size within the limit needs no counting.
  if (column.type != ColumnType::Text || column.length <= 0) return 0;
  const QString *text = std::get_if<QString>(&v);
  if (!text || text->size() <= column.length) return 0;
  qsizetype n = 0;
  // A surrogate pair counts once, by its high half. Example: with length 3, a text of two emoji is
  // 4 units but 2 code points, which gives 0.
  for (const QChar c : *text) n += c.isLowSurrogate() ? 0 : 1;
  return n > column.length ? n : 0;
}

}  // namespace

void TObjectManager::checkLength(const ClassDef &cls, const ColumnDef &column, const db::Value &v) const {
  if (const qsizetype n = overLength(column, v)) throw ETextTooLong(cls.name, column.name, n, column.length);
}

// Returns the ETextTooLong message for the first mapped column that is over its length, or an
// empty string, without throwing. Fields whose column the table does not define are skipped.
QString TextTooLong(const TEntity &Entity) {
  const ClassDef &cls = classOf(Entity);
  for (const FieldDef &f : cls.fields) {
    if (!f.isColumn() || f.kind == FieldKind::List) continue;
    const ColumnDef *column = cls.table ? cls.table->column(f.column) : nullptr;
    if (!column) continue;
    if (const qsizetype n = overLength(*column, f.get(Entity)))
      return QString::fromUtf8(ETextTooLong(cls.name, column->name, n, column->length).what());
  }
  return {};
}

// Removes the given unsaved entities, if they are no longer attached, from the loaded lists of the
// owners. Unloaded lists are left alone, since they are read again when used.
void TObjectManager::dropFromLists(const std::vector<Entry *> &owners, const std::vector<TEntityPtr> &unsaved) {
  if (unsaved.empty()) return;
  const std::unordered_set<const TEntity *> drop = [&] {
    std::unordered_set<const TEntity *> d;
    for (const TEntityPtr &e : unsaved) d.insert(e.get());
    return d;
  }();
  for (Entry *en : owners)
    for (const FieldDef &f : en->cls->fields) {
      if (f.kind != FieldKind::List) continue;
      TListBase &l = f.list(*en->obj);
      if (!l.FLoaded) continue;
      std::erase_if(l.FItems, [&](const TEntityPtr &m) { return drop.count(m.get()) && !IsAttached(*m); });
    }
}

void TObjectManager::rollbackInserted(const std::vector<TEntityPtr> &inserted) {
  for (const TEntityPtr &e : inserted) {
    const ClassDef &cls = classOf(*e);
    detach(*e);
    // Setting a generated key back to 0 makes the entity count as unsaved again, so SaveOrUpdate
    // would insert it.
    if (cls.key().kind == FieldKind::Key) cls.key().set(*e, qint64(0));
  }
}

// Inserts the whole tree in one transaction. On any failure, writeFailed is called and every
// entity inserted so far is detached with its generated key reset. A server conflict is rethrown
// as EOptimisticLock.
void TObjectManager::Save(const TEntityPtr &entity) {
  forgetShared();
  if (!entity || IsAttached(*entity)) return;
  std::vector<TEntityPtr> inserted;
  std::unordered_set<TEntity *> visiting;
  try {
    inTransaction([&] { insertTree(entity, inserted, visiting); });
  } catch (const std::exception &e) {
    writeFailed();
    rollbackInserted(inserted);
    raiseServerConflict(e, classOf(*entity).name, 0);
    throw;
  } catch (...) {
    writeFailed();
    rollbackInserted(inserted);
    throw;
  }
}

void TObjectManager::SaveOrUpdate(const TEntityPtr &entity) {
  forgetShared();
  if (!entity || IsAttached(*entity)) return;
  const ClassDef &cls = classOf(*entity);
  // Only a generated key of 0 means unsaved; any other entity is held through Update.
  if (cls.key().kind == FieldKind::Key && keyOf(*entity) == 0)
    Save(entity);
  else
    Update(entity);
}

void TObjectManager::Update(const TEntityPtr &entity) {
  forgetShared();
  if (!entity || IsAttached(*entity)) return;
  const ClassDef &cls = classOf(*entity);
  // A second object for a row the manager already holds is refused.
  if (findEntry(identity(sqlFor(cls), cls.key().get(*entity))))
    throw EQueryError("Another " + cls.name + " object with the same key is already held by this manager");
  Entry &e = attach(entity, cls, false);
  takeSnapshot(e);
  e.hasSnapshot = false;  // every column is written at the next flush
  noteWritten(e);
}

// With a version field, the delete matches only the expected version, and version 0 also matches
// NULL. Example: version 3 gives "key = ? AND (version = ?)" bound to the key and 3. Zero rows
// affected then throws EOptimisticLock.
void TObjectManager::deleteRow(TEntity &e, const ClassDef &cls, qint64 version) {
  const TableDef &t = *cls.table;
  db::Params params{cls.key().get(e)};
  QString sql = "DELETE FROM " + FConn->quote(t.name) + " WHERE " + FConn->quote(t.keyColumn) + " = ?";
  if (const FieldDef *v = cls.version()) {
    sql += " AND (" + FConn->quote(v->column) + " = ?" + (version == 0 ? " OR " + FConn->quote(v->column) + " IS NULL)" : ")");
    params.push_back(version);
  }
  const qint64 n = FConn->exec(sql, params);
  if (cls.version() && n == 0) throw EOptimisticLock(cls.name, t.name, keyOf(e), version);
}

// Members of lists flagged Orphans are loaded and deleted first, recursively, and their owner
// after them; members with key 0 have no row and are skipped.
void TObjectManager::deleteTree(TEntity &e, std::vector<TEntity *> &deleted) {
  const ClassDef &cls = classOf(e);
  for (const FieldDef &f : cls.fields) {
    if (f.kind != FieldKind::List || !(f.flags & flags::Orphans)) continue;
    TListBase &l = f.list(e);
    l.ensureLoaded();
    for (const TEntityPtr &m : l.FItems)
      if (keyOf(*m) != 0) deleteTree(*m, deleted);
  }
  qint64 version = 0;
  if (const FieldDef *v = cls.version()) {
    const Entry *entry = entryOf(e);
    const size_t vi = size_t(cls.versionIndex);
    // The version comes from the snapshot when there is one, which is the value as read, rather
    // than from an unflushed value in memory.
    version = db::toInt(entry && entry->hasSnapshot ? entry->snapshot[vi] : v->get(e));
  }
  deleteRow(e, cls, version);
  deleted.push_back(&e);
}

void TObjectManager::Remove(const TEntityPtr &entity) {
  forgetShared();
  if (!entity) return;
  const ClassDef &cls = classOf(*entity);
  if (cls.key().kind == FieldKind::Key && keyOf(*entity) == 0) return;  // never saved
  std::vector<TEntity *> deleted;
  try {
    inTransaction([&] { deleteTree(*entity, deleted); });
  } catch (const EOptimisticLock &) {
    writeFailed();
    Evict(entity);
    throw;
  } catch (const std::exception &e) {
    writeFailed();
    const qint64 id = keyOf(*entity);
    if (const auto *dbe = dynamic_cast<const db::EDatabaseError *>(&e); dbe && dbe->isConflict()) Evict(entity);
    raiseServerConflict(e, cls.name, id);
    throw;
  }
  // Entities are detached only after the whole tree was deleted; if anything throws, all of them
  // stay attached.
  for (TEntity *d : deleted) detach(*d);
}
