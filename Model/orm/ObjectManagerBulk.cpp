// Set operations: one UPDATE for many rows, the key list bound as one JSON
// parameter (no statement with thousands of placeholders), versions checked
// only for the rows the manager holds.
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>

#include <charconv>
#include <string>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"
#include "entities/unit_PlaceStamp.h"

using namespace qor;
using namespace qor::orm;

// JSON_TABLE: MariaDB 10.6 and later.
QString TObjectManager::KeyListSql() const {
  if (FConn->dialect() == db::Dialect::SQLite) return QStringLiteral("SELECT value AS k FROM json_each(?)");
  return QStringLiteral("SELECT k FROM JSON_TABLE(?, '$[*]' COLUMNS (k BIGINT PATH '$')) AS keylist");
}

db::Value TObjectManager::KeyListParam(const std::vector<qint64> &keys) {
  // Written as bytes: a string per key was a tenth of a tree-wide update.
  std::string text;
  text.reserve(keys.size() * 8 + 2);
  text += '[';
  char buf[24];
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) text += ',';
    const auto r = std::to_chars(buf, buf + sizeof buf, keys[i]);
    text.append(buf, size_t(r.ptr - buf));
  }
  text += ']';
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void TObjectManager::BulkUpdate(const ClassDef &cls, const std::vector<qint64> &keys,
                                const std::vector<std::pair<QString, db::Value>> &members,
                                const std::vector<std::pair<QString, db::Value>> &onlyWhere) {
  forgetShared();
  if (keys.empty() || members.empty()) return;
  const ClassSql &s = sqlFor(cls);
  const TableDef &t = *cls.table;
  const auto plainField = [&](const QString &member) {
    const FieldDef *f = cls.field(member);
    const bool plain = f && f->isColumn() && f->kind != FieldKind::Key && f->kind != FieldKind::TextKey &&
                       f->kind != FieldKind::Version;
    if (!plain) throw EQueryError(QStringLiteral("%1 has no plain column member %2").arg(cls.name, member));
    return size_t(f - cls.fields.data());
  };
  std::vector<size_t> fields, filters;
  for (const auto &[member, value] : members) {
    const size_t i = plainField(member);
    if (const int c = s.fieldColumn[i]; c >= 0) checkLength(cls, t.columns[size_t(c)], value);
    fields.push_back(i);
  }
  for (const auto &w : onlyWhere) filters.push_back(plainField(w.first));
  // Earlier changes go first, with their own checks: the held entities then
  // match the database unless someone else changed the row.
  Flush();

  const FieldDef *ver = cls.version();
  std::vector<std::pair<TEntityPtr, qint64>> held;  // entity, version read
  std::vector<TEntityPtr> changes;                  // held and matching onlyWhere
  for (qint64 k : keys) {
    const Entry *found = findEntry(identity(s, k));
    if (!found) continue;
    const Entry &en = *found;
    held.emplace_back(en.obj, ver ? db::toInt(en.snapshot[size_t(cls.versionIndex)]) : 0);
    // Flushed: the entity holds what its row holds, unless the version check fails.
    bool matches = true;
    for (size_t k2 = 0; matches && k2 < filters.size(); ++k2) matches = cls.fields[filters[k2]].holds(*en.obj, onlyWhere[k2].second);
    if (matches) changes.push_back(en.obj);
  }

  const QString table = FConn->quote(t.name), key = FConn->quote(t.keyColumn);
  const QString version = ver ? FConn->quote(ver->column) : QString();
  QStringList sets;
  db::Params params;
  // SQLite takes no table name in SET; MariaDB's join needs it.
  const QString own = FConn->dialect() == db::Dialect::SQLite ? QString() : table + ".";
  for (size_t k = 0; k < fields.size(); ++k) sets << own + FConn->quote(cls.fields[fields[k]].column) + " = ?";
  if (ver) sets << own + version + " = COALESCE(" + own + version + ", 0) + 1";
  QString sql;
  if (FConn->dialect() == db::Dialect::SQLite) {
    sql = "UPDATE " + table + " SET " + sets.join(", ") + " WHERE " + key + " IN (" + KeyListSql() + ")";
    for (const auto &m : members) params.push_back(m.second);
    params.push_back(KeyListParam(keys));
    for (size_t k = 0; k < filters.size(); ++k) {
      sql += " AND " + FConn->quote(cls.fields[filters[k]].column) + " = ?";
      params.push_back(onlyWhere[k].second);
    }
  } else {
    // A join, not IN (subquery): MariaDB would read the key list once per row.
    sql = "UPDATE " + table + " JOIN (" + KeyListSql() + ") AS keyrows ON " + table + "." + key + " = keyrows.k SET " +
          sets.join(", ");
    params.push_back(KeyListParam(keys));
    for (const auto &m : members) params.push_back(m.second);
    for (size_t k = 0; k < filters.size(); ++k) {
      sql += (k == 0 ? " WHERE " : " AND ") + table + "." + FConn->quote(cls.fields[filters[k]].column) + " = ?";
      params.push_back(onlyWhere[k].second);
    }
  }

  try {
  inTransaction([&] {
    if (ver && !held.empty()) {
      // Held rows as read, locked until the commit where the backend can.
      std::vector<qint64> heldKeys;
      for (const auto &[e, read] : held) heldKeys.push_back(keyOf(*e));
      auto now = FConn->prepare("SELECT " + key + ", " + version + " FROM " + table + " WHERE " + key + " IN (" +
                                KeyListSql() + ")" + (FConn->dialect() == db::Dialect::MariaDB ? " FOR UPDATE" : ""));
      now->bind(1, KeyListParam(heldKeys));
      now->execute();
      std::unordered_map<qint64, qint64> stored;
      while (now->next())
        stored[db::toInt(now->value(0, db::ValueType::Integer))] = db::toInt(now->value(1, db::ValueType::Integer));
      for (const auto &[e, read] : held) {
        auto it = stored.find(keyOf(*e));
        if (it != stored.end() && it->second == read) continue;
        const qint64 id = keyOf(*e);
        Evict(e);
        throw EOptimisticLock(cls.name, t.name, id, read);
      }
    }
    auto st = FConn->prepare(sql);
    st->bindAll(params);
    st->execute();
  });
  } catch (const EOptimisticLock &) {
    writeFailed();
    throw;
  } catch (const std::exception &e) {
    writeFailed();
    raiseServerConflict(e, cls.name, 0);
    throw;
  }

  // Committed: the held entities written follow the database.
  for (const TEntityPtr &e : changes) {
    Entry *en = entryOf(*e);
    if (!en) continue;
    for (size_t k = 0; k < fields.size(); ++k) cls.fields[fields[k]].set(*e, members[k].second);
    if (ver) ver->set(*e, db::toInt(ver->get(*e)) + 1);
    takeSnapshot(*en);
  }
}

namespace {
// " AND column = ?" for each (member, value), NULL as IS NULL.
void appendHolding(const ClassDef &cls, db::Connection &c, const std::vector<std::pair<QString, db::Value>> &holding, QString &sql,
                   db::Params &params) {
  for (const auto &[member, value] : holding) {
    const FieldDef *f = cls.field(member);
    if (!f || !f->isColumn()) throw EQueryError(QStringLiteral("%1 has no column member %2").arg(cls.name, member));
    const QString column = c.quote(f->column);
    if (db::isNull(value)) {
      sql += " AND " + column + " IS NULL";
    } else {
      sql += " AND " + column + " = ?";
      params.push_back(value);
    }
  }
}

// A place stamp's key: table, row key, kind and node ("Items/12/P3").
QString stampKey(const TableDef &t, qint64 key, char kind, qint64 node) {
  return t.name + QLatin1Char('/') + QString::number(key) + QLatin1Char('/') + QLatin1Char(kind) + QString::number(node);
}
}  // namespace

QString TObjectManager::LockingRead() const {
  return FConn->dialect() == db::Dialect::MariaDB ? QStringLiteral(" LOCK IN SHARE MODE") : QString();
}

void TObjectManager::Touch(const ClassDef &cls, qint64 key, const std::vector<std::pair<QString, db::Value>> &holding) {
  forgetShared();
  const FieldDef *ver = cls.version();
  if (!ver) throw EQueryError(QStringLiteral("%1 has no version").arg(cls.name));
  const ClassSql &s = sqlFor(cls);
  const TableDef &t = *cls.table;
  const QString table = FConn->quote(t.name), keyColumn = FConn->quote(t.keyColumn), version = FConn->quote(ver->column);
  QString sql = "UPDATE " + table + " SET " + version + " = COALESCE(" + version + ", 0) + 1 WHERE " + keyColumn + " = ?";
  db::Params params{key};
  appendHolding(cls, *FConn, holding, sql, params);
  Entry *held = findEntry(identity(s, key));
  const size_t vi = size_t(cls.versionIndex);
  // The version this session read, for the conflict's text and to keep its copy up.
  const qint64 read = [&] {
    if (!held || !held->obj) return qint64(0);
    const bool snapshot = held->hasSnapshot && held->snapshot.size() == cls.fields.size();
    return db::toInt(snapshot ? held->snapshot[vi] : ver->get(*held->obj));
  }();
  qint64 now = 0;
  try {
    inTransaction([&] {
      auto st = FConn->prepare(sql);
      st->bindAll(params);
      st->execute();
      if (st->rowsAffected() != 1) throw EOptimisticLock(cls.name, t.name, key, read);
      auto again = FConn->prepare("SELECT " + version + " FROM " + table + " WHERE " + keyColumn + " = ?");
      again->bind(1, key);
      again->execute();
      if (again->next()) now = db::toInt(again->value(0, db::ValueType::Integer));
    });
  } catch (...) {
    failedOn(cls, key);
  }
  Entry *en = findEntry(identity(s, key));
  if (!en || !en->obj) return;
  // A copy older than the row stays as old: its own next write conflicts.
  if (en != held || read != now - 1) return;
  // Noted first: a rollback of the unit puts the version read back.
  noteWork(*en, false);
  ver->set(*en->obj, now);
  if (en->snapshot.size() == cls.fields.size()) en->snapshot[vi] = now;
}

void TObjectManager::HoldPlace(const ClassDef &cls, qint64 key, const std::vector<std::pair<QString, db::Value>> &holding,
                               TPlace kind) {
  forgetShared();
  const ClassSql &s = sqlFor(cls);
  const TableDef &t = *cls.table;
  const TableDef &stamps = *FSchema.of<TPlaceStamp>().table;
  const char letter = kind == TPlace::Path ? 'N' : 'P';
  QString check = "SELECT COUNT(*) FROM " + FConn->quote(t.name) + " WHERE " + FConn->quote(t.keyColumn) + " = ?";
  db::Params params{key};
  appendHolding(cls, *FConn, holding, check, params);
  check += LockingRead();
  try {
    inTransaction([&] {
      // One writer at a time on SQLite: only the check is needed there.
      if (FConn->dialect() == db::Dialect::MariaDB) {
        // This node's stamp: on a cluster each node hands out its own
        // auto-increment offset, so writes on two nodes write two rows.
        const QString prefix = stampKey(t, key, letter, 0).chopped(1);
        FConn->exec("INSERT INTO " + FConn->quote(stamps.name) + " (" + FConn->quote(QStringLiteral("PlaceKey")) + ", " +
                        FConn->quote(QStringLiteral("Stamp")) +
                        ") SELECT CONCAT(?, MOD(@@global.auto_increment_offset - 1, GREATEST(@@global.auto_increment_increment, "
                        "1)) + 1), 1 ON DUPLICATE KEY UPDATE " +
                        FConn->quote(QStringLiteral("Stamp")) + " = " + FConn->quote(QStringLiteral("Stamp")) + " + 1",
                    {prefix});
      }
      if (db::toInt(FConn->scalar(check, params, db::ValueType::Integer)) == 1) return;
      const FieldDef *ver = cls.version();
      const Entry *held = findEntry(identity(s, key));
      const qint64 read = ver && held && held->obj ? db::toInt(ver->get(*held->obj)) : 0;
      throw EOptimisticLock(cls.name, t.name, key, read);
    });
  } catch (...) {
    failedOn(cls, key);
  }
}

void TObjectManager::failedOn(const ClassDef &cls, qint64 key) {
  writeFailed();
  try {
    throw;
  } catch (const EOptimisticLock &) {
    // The next read gets the row as it stands.
    if (Entry *en = findEntry(identity(sqlFor(cls), key)); en && en->obj) Evict(en->obj);
    throw;
  } catch (const std::exception &e) {
    raiseServerConflict(e, cls.name, key);
    throw;
  }
}

void TObjectManager::MovePlaces(const ClassDef &cls, const std::vector<qint64> &keys, TPlace kinds) {
  forgetShared();
  if (keys.empty() || FConn->dialect() != db::Dialect::MariaDB) return;
  const TableDef &t = *cls.table;
  const TableDef &stamps = *FSchema.of<TPlaceStamp>().table;
  try {
    inTransaction([&] {
      // Every node's stamp; the nodes of a cluster are numbered from 1 up to
      // the auto-increment step.
      const qint64 nodes = std::max<qint64>(
          1, db::toInt(FConn->scalar(QStringLiteral("SELECT @@global.auto_increment_increment"), {}, db::ValueType::Integer)));
      std::vector<QString> all;
      all.reserve(keys.size() * size_t(nodes) * 2);
      for (qint64 k : keys)
        for (qint64 n = 1; n <= nodes; ++n) {
          if (int(kinds) & int(TPlace::Place)) all.push_back(stampKey(t, k, 'P', n));
          if (int(kinds) & int(TPlace::Path)) all.push_back(stampKey(t, k, 'N', n));
        }
      // One order for every writer: two changes of overlapping rows wait, not deadlock.
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
      const QString sql = "INSERT INTO " + FConn->quote(stamps.name) + " (" + FConn->quote(QStringLiteral("PlaceKey")) + ", " +
                          FConn->quote(QStringLiteral("Stamp")) +
                          ") SELECT k, 1 FROM JSON_TABLE(?, '$[*]' COLUMNS (k VARCHAR(40) PATH '$')) AS keylist ON DUPLICATE KEY "
                          "UPDATE " +
                          FConn->quote(QStringLiteral("Stamp")) + " = " + FConn->quote(QStringLiteral("Stamp")) + " + 1";
      auto st = FConn->prepare(sql);
      for (size_t from = 0; from < all.size(); from += BatchKeys) {
        QJsonArray batch;
        for (size_t i = from; i < std::min(all.size(), from + BatchKeys); ++i) batch.append(all[i]);
        st->bind(1, QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact)));
        st->execute();
      }
    });
  } catch (const std::exception &e) {
    writeFailed();
    raiseServerConflict(e, cls.name, keys.size() == 1 ? keys.front() : 0);
    throw;
  }
}
