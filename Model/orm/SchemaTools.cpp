#include "orm/SchemaTools.h"

#include <QDateTime>

#include "db/MariaDbConnection.h"

namespace qor::orm {
namespace {

enum class TypeClass { Any, Integer, Text, DateTime, Real, Blob };

// Substring tests run in order, so the first match wins. Example: "tinyint(1)" is Integer,
// "timestamp" is DateTime, and "decimal(10,2)" is Real. An empty declared type, which SQLite
// allows, is Any.
TypeClass classify(const QString &dbType) {
  const QString t = dbType.toLower();
  if (t.isEmpty()) return TypeClass::Any;
  if (t.contains("int") || t.contains("bool") || t.startsWith("bit")) return TypeClass::Integer;
  if (t.contains("date") || t.contains("time")) return TypeClass::DateTime;
  if (t.contains("char") || t.contains("text") || t.contains("clob")) return TypeClass::Text;
  if (t.contains("real") || t.contains("floa") || t.contains("doub") || t.contains("dec") || t.contains("num"))
    return TypeClass::Real;
  if (t.contains("blob") || t.contains("binary")) return TypeClass::Blob;
  return TypeClass::Any;
}

// Any is compatible with every mapping, and DateTime columns also accept a text type.
bool compatible(ColumnType expected, TypeClass actual) {
  if (actual == TypeClass::Any) return true;
  switch (expected) {
    case ColumnType::Integer:
    case ColumnType::Boolean:
      return actual == TypeClass::Integer;
    case ColumnType::Text:
    case ColumnType::LargeText:
      return actual == TypeClass::Text;
    case ColumnType::DateTime:
      return actual == TypeClass::DateTime || actual == TypeClass::Text;
    case ColumnType::Real:
      return actual == TypeClass::Real;
    case ColumnType::Blob:
      return actual == TypeClass::Blob;
  }
  return true;
}

QString kindName(ColumnType t) {
  switch (t) {
    case ColumnType::Integer:
      return "integer";
    case ColumnType::Boolean:
      return "boolean";
    case ColumnType::Text:
      return "text";
    case ColumnType::LargeText:
      return "large text";
    case ColumnType::DateTime:
      return "date-time";
    case ColumnType::Real:
      return "real";
    case ColumnType::Blob:
      return "binary";
  }
  return {};
}

// Quotes names for messages only; the SQL text uses the dialect's own quoting through q.
QString dq(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }
QString colName(const TableDef &t, const ColumnDef &c) { return dq(t.name) + "." + dq(c.name); }

}  // namespace

// One header line with the time and the three counts, then a line per warning, error and action,
// in that order.
QString SchemaMessages::LogText(const QDateTime &when) const {
  QString out = QStringLiteral("[%1] Invalid database structure. %2 Errors, %3 Warnings, %4 Actions\n")
                    .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                    .arg(Errors.size())
                    .arg(Warnings.size())
                    .arg(Actions.size());
  for (const auto &w : Warnings) out += "Warning: " + w + "\n";
  for (const auto &e : Errors) out += "Error: " + e + "\n";
  for (const auto &a : Actions) out += "Action: " + a + "\n";
  return out;
}

// Column names are matched ignoring case.
const DbColumn *DbTable::column(const QString &n) const {
  for (const auto &c : columns)
    if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

std::map<QString, DbTable> SchemaTools::Introspect() const {
  std::map<QString, DbTable> out;
  if (FConn.dialect() == db::Dialect::SQLite) {
    QStringList names;
    // Tables prefixed "sqlite_" are SQLite's own and are left out.
    auto st = FConn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_'");
    st->execute();
    while (st->next()) names << db::toText(st->value(0, db::ValueType::Text));
    auto cols = FConn.prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
    auto fks = FConn.prepare("SELECT \"from\" FROM pragma_foreign_key_list(?)");
    // Only the first column of each index (seqno 0) counts as indexed, as with SEQ_IN_INDEX = 1
    // for MariaDB.
    auto idx = FConn.prepare("SELECT ii.name FROM pragma_index_list(?1) il, pragma_index_info(il.name) ii WHERE ii.seqno = 0");
    auto idxNames = FConn.prepare("SELECT name FROM pragma_index_list(?1)");
    for (const QString &n : names) {
      DbTable t;
      t.name = n;
      cols->bind(1, n);
      cols->execute();
      while (cols->next())
        t.columns.push_back({db::toText(cols->value(0, db::ValueType::Text)), db::toText(cols->value(1, db::ValueType::Text)),
                             db::toInt(cols->value(2, db::ValueType::Integer)) != 0,
                             db::toInt(cols->value(3, db::ValueType::Integer)) != 0});
      fks->bind(1, n);
      fks->execute();
      while (fks->next()) t.foreignKeyColumns << db::toText(fks->value(0, db::ValueType::Text));
      idx->bind(1, n);
      idx->execute();
      while (idx->next()) t.indexedColumns << db::toText(idx->value(0, db::ValueType::Text));
      idxNames->bind(1, n);
      idxNames->execute();
      while (idxNames->next()) t.indexNames << db::toText(idxNames->value(0, db::ValueType::Text));
      // The lower-cased key lets Validate and Update look tables up ignoring case, while t.name
      // keeps the name as reported.
      out[n.toLower()] = std::move(t);
    }
    return out;
  }
  // One query reads the columns of every table in the current database, grouped into tables by
  // name. IS_NULLABLE "NO" sets notNull, and COLUMN_KEY "PRI" sets primaryKey.
  auto st = FConn.prepare(
      "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, ORDINAL_POSITION");
  st->execute();
  while (st->next()) {
    const QString tn = db::toText(st->value(0, db::ValueType::Text));
    DbTable &t = out[tn.toLower()];
    t.name = tn;
    t.columns.push_back({db::toText(st->value(1, db::ValueType::Text)), db::toText(st->value(2, db::ValueType::Text)),
                         db::toText(st->value(3, db::ValueType::Text)) == "NO",
                         db::toText(st->value(4, db::ValueType::Text)) == "PRI"});
  }
  auto fk = FConn.prepare(
      "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE "
      "WHERE TABLE_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME IS NOT NULL");
  fk->execute();
  while (fk->next()) {
    auto it = out.find(db::toText(fk->value(0, db::ValueType::Text)).toLower());
    // Foreign key rows for tables that the column query did not return are skipped.
    if (it != out.end()) it->second.foreignKeyColumns << db::toText(fk->value(1, db::ValueType::Text));
  }
  auto ix = FConn.prepare(
      "SELECT TABLE_NAME, COLUMN_NAME, INDEX_NAME FROM information_schema.STATISTICS "
      "WHERE TABLE_SCHEMA = DATABASE() AND SEQ_IN_INDEX = 1");
  ix->execute();
  while (ix->next()) {
    auto it = out.find(db::toText(ix->value(0, db::ValueType::Text)).toLower());
    if (it == out.end()) continue;
    it->second.indexedColumns << db::toText(ix->value(1, db::ValueType::Text));
    it->second.indexNames << db::toText(ix->value(2, db::ValueType::Text));
  }
  return out;
}

bool SchemaTools::TableExists(const QString &name) const {
  // SQLite compares the name with NOCASE; MariaDB compares it as the server's collation does.
  if (FConn.dialect() == db::Dialect::SQLite)
    return !db::isNull(FConn.scalar("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {name}));
  return !db::isNull(FConn.scalar(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?", {name}));
}

// A missing table yields actions for the table, its foreign keys and its indexes. For an existing
// table, a missing key column is an error and any other missing column is an action. A type
// mismatch is an error. Nullability differences and unmapped database columns are warnings.
// Missing foreign keys and indexes are actions.
SchemaMessages SchemaTools::Validate() const {
  SchemaMessages m;
  const auto db = Introspect();
  const bool sqlite = FConn.dialect() == db::Dialect::SQLite;
  for (const TableDef *t : FSchema.tables()) {
    auto it = db.find(t->name.toLower());
    if (it == db.end()) {
      m.Actions << "Create table " + dq(t->name);
      for (const ColumnDef *c : t->foreignKeys())
        m.Actions << "Create foreign key " + dq(TableDef::foreignKeyName(t->name, c->name)) + " on " + colName(*t, *c) +
                         " referencing " + dq(c->refTable) + "." + dq(c->refColumn);
      for (const ColumnDef *c : t->indexedColumns())
        m.Actions << "Create index " + dq(TableDef::indexName(t->name, c->name)) + " on " + colName(*t, *c);
      for (const IndexDef &i : t->indexes) m.Actions << "Create index " + dq(i.name) + " on " + dq(t->name);
      continue;
    }
    const DbTable &dt = it->second;
    for (const ColumnDef &c : t->columns) {
      const DbColumn *dc = dt.column(c.name);
      if (!dc) {
        // Update never adds a key column either, so this stays until it is fixed by hand.
        if (c.primaryKey)
          m.Errors << "Table " + dq(t->name) + " has no key column " + dq(c.name) + "; it cannot be added";
        else
          m.Actions << "Create column " + colName(*t, c);
        continue;
      }
      if (!compatible(c.type, classify(dc->type)))
        m.Errors << "Column " + colName(*t, c) + " has type " + dc->type + "; the mapping expects " + kindName(c.type);
      // Key columns are checked only for the primary key flag, not for nullability.
      if (c.primaryKey) {
        if (!dc->primaryKey) m.Errors << "Column " + colName(*t, c) + " is not the table's primary key";
      } else if (c.notNull && !dc->notNull) {
        m.Warnings << "Column " + colName(*t, c) + " accepts NULL; the mapping requires a value";
      } else if (!c.notNull && dc->notNull) {
        m.Warnings << "Column " + colName(*t, c) + " requires a value; the mapping allows NULL";
      }
    }
    for (const DbColumn &dc : dt.columns)
      if (!t->column(dc.name)) m.Warnings << "Column " + dq(t->name) + "." + dq(dc.name) + " is not mapped";
    for (const ColumnDef *c : t->foreignKeys()) {
      const bool hasColumn = dt.column(c->name) != nullptr;
      if (!dt.foreignKeyColumns.contains(c->name, Qt::CaseInsensitive)) {
        // SQLite cannot add a constraint to an existing column.
        if (sqlite && hasColumn)
          m.Warnings << "Column " + colName(*t, *c) + " has no foreign key to " + dq(c->refTable);
        else
          m.Actions << "Create foreign key " + dq(TableDef::foreignKeyName(t->name, c->name)) + " on " + colName(*t, *c) +
                           " referencing " + dq(c->refTable) + "." + dq(c->refColumn);
      }
    }
    for (const ColumnDef *c : t->indexedColumns())
      if (!dt.indexedColumns.contains(c->name, Qt::CaseInsensitive))
        m.Actions << "Create index " + dq(TableDef::indexName(t->name, c->name)) + " on " + colName(*t, *c);
    for (const IndexDef &i : t->indexes)
      if (!dt.indexNames.contains(i.name, Qt::CaseInsensitive)) m.Actions << "Create index " + dq(i.name) + " on " + dq(t->name);
  }
  return m;
}

// Example: Text of length 255 is VARCHAR(255) on both; length 5000 is TEXT on MariaDB and
// VARCHAR(5000) on SQLite.
QString SchemaTools::ColumnTypeSql(const ColumnDef &c) const {
  const bool sqlite = FConn.dialect() == db::Dialect::SQLite;
  switch (c.type) {
    case ColumnType::Integer:
      return sqlite ? "INTEGER" : "INT";
    case ColumnType::Boolean:
      return sqlite ? "BOOLEAN" : "TINYINT(1)";
    case ColumnType::Text:
      // Long texts go off-row on MariaDB so that no table passes the row size limit.
      return (!sqlite && c.length > 4000) ? QStringLiteral("TEXT") : QStringLiteral("VARCHAR(%1)").arg(c.length);
    case ColumnType::LargeText:
      return sqlite ? "TEXT" : "MEDIUMTEXT";
    case ColumnType::DateTime:
      return sqlite ? "DATETIME" : "DATETIME(3)";
    case ColumnType::Real:
      return "DOUBLE";
    case ColumnType::Blob:
      return sqlite ? "BLOB" : "LONGBLOB";
  }
  return {};
}

// forAdd builds the text for ADD COLUMN. Auto-increment and key columns return early with NOT
// NULL. Example: a required Integer added to MariaDB gives the quoted name, INT NOT NULL DEFAULT
// 0.
QString SchemaTools::columnSql(const ColumnDef &c, bool forAdd) const {
  const bool sqlite = FConn.dialect() == db::Dialect::SQLite;
  QString s = q(c.name) + " " + ColumnTypeSql(c);
  if (c.autoIncrement) return s + (sqlite ? " NOT NULL PRIMARY KEY AUTOINCREMENT" : " NOT NULL AUTO_INCREMENT");
  if (c.primaryKey) return s + (sqlite ? " NOT NULL PRIMARY KEY" : " NOT NULL");
  // SQLite adds a referencing column only with a NULL default; it stays nullable.
  const bool sqliteRefAdd = sqlite && forAdd && !c.refTable.isEmpty();
  if (c.notNull && !sqliteRefAdd) {
    s += " NOT NULL";
    if (forAdd) {
      // Existing rows need a value for a column that requires one.
      switch (c.type) {
        case ColumnType::Text:
        case ColumnType::LargeText:
          s += " DEFAULT ''";
          break;
        case ColumnType::DateTime:
          s += sqlite ? " DEFAULT ''" : " DEFAULT '1899-12-30 00:00:00'";
          break;
        // A required Blob gets NOT NULL without a default.
        case ColumnType::Blob:
          break;
        default:
          s += " DEFAULT 0";
          break;
      }
    }
  }
  // On SQLite the constraint of a new referencing column goes inline, since it cannot be added to
  // the column afterwards.
  if (sqliteRefAdd) s += " REFERENCES " + q(c.refTable) + " (" + q(c.refColumn) + ")";
  return s;
}

QString SchemaTools::CreateTableSql(const TableDef &t) const {
  const bool sqlite = FConn.dialect() == db::Dialect::SQLite;
  QStringList parts;
  for (const ColumnDef &c : t.columns) parts << columnSql(c, false);
  // On SQLite the key is declared in its column by columnSql and foreign keys in the table.
  // MariaDB gets a table-level PRIMARY KEY, and Update adds its foreign keys afterwards.
  if (sqlite) {
    for (const ColumnDef *c : t.foreignKeys())
      parts << "CONSTRAINT " + q(TableDef::foreignKeyName(t.name, c->name)) + " FOREIGN KEY (" + q(c->name) + ") REFERENCES " +
                   q(c->refTable) + " (" + q(c->refColumn) + ")";
    return "CREATE TABLE " + q(t.name) + " (" + parts.join(", ") + ")";
  }
  parts << "PRIMARY KEY (" + q(t.keyColumn) + ")";
  return "CREATE TABLE " + q(t.name) + " (" + parts.join(", ") + ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
}

QString SchemaTools::addForeignKeySql(const TableDef &t, const ColumnDef &c) const {
  return "ALTER TABLE " + q(t.name) + " ADD CONSTRAINT " + q(TableDef::foreignKeyName(t.name, c.name)) + " FOREIGN KEY (" +
         q(c.name) + ") REFERENCES " + q(c.refTable) + " (" + q(c.refColumn) + ")";
}

QString SchemaTools::createIndexSql(const TableDef &t, const ColumnDef &c) const {
  // IF NOT EXISTS lets the statement pass when an index of that name is already there.
  return "CREATE INDEX IF NOT EXISTS " + q(TableDef::indexName(t.name, c.name)) + " ON " + q(t.name) + " (" + q(c.name) + ")";
}

QString SchemaTools::createIndexSql(const TableDef &t, const IndexDef &i) const {
  QStringList columns;
  for (const QString &c : i.columns) columns << q(c);
  return "CREATE INDEX IF NOT EXISTS " + q(i.name) + " ON " + q(t.name) + " (" + columns.join(", ") + ")";
}

// These are MariaDB codes for an object that already exists; change counts them as done.
bool SchemaTools::MadeByAnother(const db::EDatabaseError &e) {
  switch (e.code()) {
    case 1050:  // table exists
    case 1060:  // duplicate column
    case 1061:  // duplicate key name
    case 1826:  // duplicate foreign key name
      return true;
    default:
      return false;
  }
}

// direct runs through MariaDbConnection::execDirect and is passed only on the MariaDB path. On
// SQLite every error is rethrown.
void SchemaTools::change(const QString &sql, bool direct) {
  try {
    if (direct)
      static_cast<db::MariaDbConnection &>(FConn).execDirect(sql);
    else
      FConn.exec(sql);
  } catch (const db::EDatabaseError &e) {
    if (FConn.dialect() != db::Dialect::MariaDB || !MadeByAnother(e)) throw;
  }
}

// Works from one introspection taken before any change, so tables created here count as missing in
// the index passes and get all their indexes. Foreign keys of new tables, of new referencing
// columns and of existing columns without one are collected and added at the end on MariaDB.
void SchemaTools::Update() {
  const bool sqlite = FConn.dialect() == db::Dialect::SQLite;
  const auto existing = Introspect();
  // SQLite changes its schema atomically; MariaDB commits each DDL statement.
  std::optional<db::Transaction> tx;
  if (sqlite) tx.emplace(FConn);
  std::vector<std::pair<const TableDef *, const ColumnDef *>> newForeignKeys;
  for (const TableDef *t : FSchema.tables()) {
    auto it = existing.find(t->name.toLower());
    if (it == existing.end()) {
      change(CreateTableSql(*t));
      for (const ColumnDef *c : t->foreignKeys()) newForeignKeys.emplace_back(t, c);
      continue;
    }
    for (const ColumnDef &c : t->columns) {
      // Key columns are never added; Validate reports them as errors.
      if (it->second.column(c.name) || c.primaryKey) continue;
      change("ALTER TABLE " + q(t->name) + " ADD COLUMN " + columnSql(c, true));
      // On SQLite the REFERENCES in columnSql already carries the constraint.
      if (!c.refTable.isEmpty() && !sqlite) newForeignKeys.emplace_back(t, &c);
    }
    if (!sqlite)
      for (const ColumnDef *c : t->foreignKeys())
        if (it->second.column(c->name) && !it->second.foreignKeyColumns.contains(c->name, Qt::CaseInsensitive))
          newForeignKeys.emplace_back(t, c);
  }
  // Indexes first, so that MariaDB's foreign keys use them instead of making their own.
  for (const TableDef *t : FSchema.tables())
    for (const ColumnDef *c : t->indexedColumns()) {
      auto it = existing.find(t->name.toLower());
      if (it == existing.end() || !it->second.indexedColumns.contains(c->name, Qt::CaseInsensitive))
        change(createIndexSql(*t, *c));
    }
  for (const TableDef *t : FSchema.tables())
    for (const IndexDef &i : t->indexes) {
      auto it = existing.find(t->name.toLower());
      if (it == existing.end() || !it->second.indexNames.contains(i.name, Qt::CaseInsensitive)) change(createIndexSql(*t, i));
    }
  if (!sqlite && !newForeignKeys.empty()) {
    // Tables are created in registration order, which is not reference order;
    // existing rows are not checked against the new constraints.
    auto &maria = static_cast<db::MariaDbConnection &>(FConn);
    maria.execDirect("SET SESSION FOREIGN_KEY_CHECKS = 0");
    try {
      for (const auto &[t, c] : newForeignKeys) change(addForeignKeySql(*t, *c), true);
    } catch (...) {
      maria.execDirect("SET SESSION FOREIGN_KEY_CHECKS = 1");
      throw;
    }
    maria.execDirect("SET SESSION FOREIGN_KEY_CHECKS = 1");
  }
  // The SQLite transaction is committed only after every statement ran; an exception skips the
  // commit.
  if (tx) tx->commit();
}

}  // namespace qor::orm
