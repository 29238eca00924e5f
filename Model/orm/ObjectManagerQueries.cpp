// Reading rows into entities: criteria lists and counts, finding by key,
// refreshing a held entity; a row already held comes back as the same object.
#include <QStringList>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"
#include "orm/QueryBuilder.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

// Without a snapshot, only the fields that have a column are set.
void TObjectManager::readRow(TEntity &e, const ClassDef &cls, const ClassSql &s, db::Statement &st, int offset,
                             std::vector<db::Value> *snapshot) {
  if (!snapshot) {
    for (size_t i = 0; i < cls.fields.size(); ++i) {
      const int c = s.fieldColumn[i];
      if (c < 0) continue;
      cls.fields[i].set(e, st.value(offset + c, s.columnTypes[size_t(c)]));
    }
    return;
  }
  // Each value is made once, in its place in the snapshot, and read from there.
  snapshot->clear();
  snapshot->reserve(cls.fields.size());
  for (size_t i = 0; i < cls.fields.size(); ++i) {
    const FieldDef &f = cls.fields[i];
    const int c = s.fieldColumn[i];
    if (c >= 0)
      f.read(e, snapshot->emplace_back(st.value(offset + c, s.columnTypes[size_t(c)])));
    else
      snapshot->emplace_back(f.isColumn() ? f.get(e) : db::Value());
  }
}

TEntityPtr TObjectManager::materialize(const ClassDef &queried, db::Statement &st, int offset) {
  const ClassSql &s = sqlFor(queried);
  const db::Value key = st.value(offset + s.keyColumn, s.columnTypes[size_t(s.keyColumn)]);
  // One lookup: a row not held gets its entry now (taken back if reading fails).
  // The row's class shares the queried class's table, so its identity too.
  auto [entry, fresh] = placeEntry(identity(s, key));
  // A row that is already held returns the held object unchanged, so the values just read do not
  // overwrite edits made in memory.
  if (!fresh) return entry->obj;
  const ClassDef *cls = &queried.root();
  TEntityPtr e;
  try {
    if (s.discriminatorColumn >= 0) {
      const QString d = db::toText(st.value(offset + s.discriminatorColumn, db::ValueType::Text));
      // An unknown discriminator value leaves the root class.
      if (const ClassDef *c = classForDiscriminator(queried.root(), d)) cls = c;
    }
    e = cls->create();
    // A subclass has its own column layout, so its own ClassSql is used.
    readRow(*e, *cls, cls == &queried ? s : sqlFor(*cls), st, offset, &entry->snapshot);
  } catch (...) {
    eraseEntry(*entry);
    throw;
  }
  // Lists start unloaded: the values read are the whole snapshot.
  attachAt(*entry, e, *cls, true);
  entry->hasSnapshot = true;
  return e;
}

TEntityPtr TObjectManager::FindHeld(const ClassDef &cls, const db::Value &key) {
  const Entry *held = findEntry(identity(sqlFor(cls), key));
  return held && held->cls->isA(cls) ? held->obj : nullptr;
}

TEntityPtr TObjectManager::FindEntity(const ClassDef &cls, const db::Value &key) {
  // A held entry of a class that does not match yields nullptr without querying the database.
  if (const Entry *held = findEntry(identity(sqlFor(cls), key))) return held->cls->isA(cls) ? held->obj : nullptr;
  QuerySpec spec;
  spec.Conditions.push_back(Eq(cls.key().member, key));
  auto rows = List(cls, spec);
  return rows.empty() ? nullptr : rows.front();
}

std::vector<TEntityPtr> TObjectManager::List(const ClassDef &cls, const QuerySpec &spec) {
  const ClassSql &s = sqlFor(cls);
  QueryBuilder qb(*FConn, cls, spec);
  db::Params params;
  const QString where = qb.where(params);
  const QString order = qb.order();
  QStringList cols;
  for (const QString &c : s.columns) cols << "t0." + FConn->quote(c);
  QString sql = "SELECT " + QString(qb.distinct() ? "DISTINCT " : "") + cols.join(", ") + qb.from() + where + order;
  if (spec.Limit >= 0) sql += " LIMIT " + QString::number(spec.Limit);
  // While FSharedDepth > 0, a read with the same class, SQL text and parameters returns the rows
  // kept from the first such read, which are the same object pointers.
  if (FSharedDepth > 0)
    for (const SharedRead &r : FShared)
      if (r.cls == &cls && r.sql == sql && r.params == params) {
        ++FSharedAnswers;
        return r.rows;
      }
  auto rows = Statements([&] {
    auto st = FConn->prepare(sql);
    st->bindAll(params);
    st->execute();
    std::vector<TEntityPtr> out;
    while (st->next()) out.push_back(materialize(cls, *st, 0));
    return out;
  });
  if (FSharedDepth > 0) FShared.push_back({&cls, sql, params, rows});
  return rows;
}

qint64 TObjectManager::Count(const ClassDef &cls, const QuerySpec &spec) {
  QueryBuilder qb(*FConn, cls, spec);
  db::Params params;
  const QString where = qb.where(params);
  const QString from = qb.from();
  // With DISTINCT, each key is counted once even if the FROM part repeats rows.
  const QString what = qb.distinct() ? "COUNT(DISTINCT t0." + FConn->quote(cls.table->keyColumn) + ")" : QString("COUNT(*)");
  return Statements([&] { return db::toInt(FConn->scalar("SELECT " + what + from + where, params, db::ValueType::Integer)); });
}

bool TObjectManager::Refresh(const TEntityPtr &entity) {
  forgetShared();
  Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en) return false;
  const ClassDef &cls = *en->cls;
  const ClassSql &s = sqlFor(cls);
  QStringList cols;
  for (const QString &c : s.columns) cols << FConn->quote(c);
  auto st = FConn->prepare("SELECT " + cols.join(", ") + " FROM " + FConn->quote(s.table->name) + " WHERE " +
                           FConn->quote(s.table->keyColumn) + " = ?");
  st->bind(1, cls.key().get(*entity));
  st->execute();
  // A row that is gone from the database is evicted and false is returned.
  if (!st->next()) {
    Evict(entity);
    return false;
  }
  readRow(*entity, cls, s, *st, 0);
  for (const FieldDef &f : cls.fields)
    if (f.kind == FieldKind::List) {
      TListBase &l = f.list(*entity);
      l.FItems.clear();
      l.FLoaded = false;
    }
  // The new snapshot makes the refreshed values count as stored and unchanged.
  takeSnapshot(*en);
  forgetWritten(*en);
  return true;
}
