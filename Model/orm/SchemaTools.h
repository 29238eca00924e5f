#pragma once
// DDL, schema introspection, validation and update, all derived from the
// mapping (orm/Mapping.h) for the connection's dialect.
#include <QStringList>
#include <map>

#include "db/Connection.h"
#include "orm/Mapping.h"

namespace qor::orm {

// Findings of a validation: errors the update cannot repair, warnings, and
// the actions the update would take. Empty for a database that matches.
struct SchemaMessages {
  QStringList Errors, Warnings, Actions;
  bool IsEmpty() const { return Errors.isEmpty() && Warnings.isEmpty() && Actions.isEmpty(); }
  // The schema log text: the header line, then warnings, errors, actions.
  QString LogText(const QDateTime &when) const;
};

// What the database holds, as read from its catalogue.
struct DbColumn {
  QString name, type;
  bool notNull = false, primaryKey = false;
};
struct DbTable {
  QString name;
  std::vector<DbColumn> columns;
  QStringList foreignKeyColumns;  // columns with a foreign key
  QStringList indexedColumns;     // first columns of indexes
  QStringList indexNames;
  const DbColumn *column(const QString &n) const;
};

class SchemaTools {
 public:
  SchemaTools(db::Connection &conn, const Schema &schema) : FConn(conn), FSchema(schema) {}

  // Tables of the database by lower-case name.
  std::map<QString, DbTable> Introspect() const;
  bool TableExists(const QString &name) const;
  SchemaMessages Validate() const;
  // Creates every table, column, foreign key and join-column index the
  // database lacks; existing tables, columns and data stay as they are.
  void Update();

  // A structure change on MariaDB that failed because another program made
  // the same one first (tables, columns, indexes and foreign keys have fixed
  // names): on a cluster two nodes may make them at the same moment.
  static bool MadeByAnother(const db::EDatabaseError &e);

  // The statements that create one table (and, for MariaDB, its foreign keys
  // separately); exposed for tests.
  QString CreateTableSql(const TableDef &t) const;
  QString ColumnTypeSql(const ColumnDef &c) const;

 private:
  QString q(const QString &id) const { return FConn.quote(id); }
  QString columnSql(const ColumnDef &c, bool forAdd) const;
  QString addForeignKeySql(const TableDef &t, const ColumnDef &c) const;
  QString createIndexSql(const TableDef &t, const ColumnDef &c) const;
  QString createIndexSql(const TableDef &t, const IndexDef &i) const;
  // Runs one MariaDB structure change; one another program made first is done.
  void change(const QString &sql, bool direct = false);
  db::Connection &FConn;
  const Schema &FSchema;
};

}  // namespace qor::orm
