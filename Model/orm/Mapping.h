#pragma once
// The declarative description of the mapped classes and their tables. The
// entity field lists (entities/EntityFields.h) are expanded into these
// definitions once; DDL, schema validation and update, the object manager's
// SQL and the query dictionaries all read them.
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "orm/Entity.h"

namespace qor::orm {

enum class FieldKind {
  Key,      // generated 32-bit integer key
  TextKey,  // key written by the program (DBSettings)
  Int,
  NullableInt,
  Text,
  LargeText,
  DateTime,
  NullableDateTime,
  Bool,
  Real,
  Blob,
  Enum,
  NullableEnum,
  Version,  // optimistic-lock version
  Ref,      // single-valued association (join column in this table)
  List,     // one-to-many list (join column in the child table)
  Join      // join column of a parent's list with no member in this class
};

namespace flags {
constexpr int NotNull = 1;
constexpr int Lazy = 2;
constexpr int NoCascade = 4;
constexpr int Orphans = 8;    // list members delete with the parent
constexpr int MappedBy = 16;  // list joined through the child's association member
constexpr int Indexed = 32;   // plain id column that lookups filter on: indexed like a join column
}  // namespace flags

// Column types of the schema, independent of the dialect.
enum class ColumnType { Integer, Text, LargeText, DateTime, Boolean, Real, Blob };

struct ClassDef;
struct TableDef;

struct FieldDef {
  FieldKind kind{};
  QString member;  // entity member name (criteria path)
  QString column;  // column name (for List: the child's join column)
  int length = 0;  // text length
  int flags = 0;
  std::type_index target = typeid(void);  // Ref/List/Join: the class at the other end
  const ClassDef *targetClass = nullptr;  // resolved after registration
  const ClassDef *owner = nullptr;

  std::function<db::Value(const TEntity &)> get;  // scalar, Key, Version, Join, Ref (key)
  std::function<void(TEntity &, const db::Value &)> set;
  // set() from a value read, which is left as get() would now return it (the
  // stored value dirty tracking compares with), in one call.
  std::function<void(TEntity &, db::Value &)> take;
  // Whether the member still holds this value (get() == value without the copy); scalar members.
  std::function<bool(const TEntity &, const db::Value &)> same;
  std::function<TRefBase &(TEntity &)> ref;    // Ref
  std::function<TListBase &(TEntity &)> list;  // List
  // Takes a member of an entity made by copying up again (scalar, Key, Version, Ref).
  std::function<void(TEntity &)> adopt;

  bool holds(const TEntity &e, const db::Value &v) const { return same ? same(e, v) : get(e) == v; }
  void read(TEntity &e, db::Value &v) const {
    if (take) return take(e, v);
    set(e, v);
    v = get(e);
  }
  bool notNull() const { return flags & flags::NotNull; }
  bool isColumn() const { return kind != FieldKind::List; }
  bool cascades() const { return !(flags & flags::NoCascade); }
  db::ValueType valueType() const;
  ColumnType columnType() const;
};

struct ColumnDef {
  QString name;
  ColumnType type = ColumnType::Integer;
  int length = 0;
  bool notNull = false;
  bool primaryKey = false;
  bool autoIncrement = false;
  bool indexed = false;  // lookup column without a foreign key
  QString refTable;      // foreign key target table, empty for none
  QString refColumn;
};

// An index over several columns, for a read that would otherwise visit
// every row of the table (the index holds all the columns it reads).
struct IndexDef {
  QString name;
  QStringList columns;
};

struct TableDef {
  QString name;
  std::vector<ColumnDef> columns;
  std::vector<IndexDef> indexes;
  QString keyColumn;
  bool versioned = false;
  QString discriminatorColumn;  // single-table class hierarchies
  const ClassDef *rootClass = nullptr;

  const ColumnDef *column(const QString &name) const;
  // Join (foreign-key) columns, indexed for the lookups of lists and joins.
  std::vector<const ColumnDef *> foreignKeys() const;
  // Columns that get an index: the join columns and the plain id columns lookups filter on.
  std::vector<const ColumnDef *> indexedColumns() const;
  static QString indexName(const QString &table, const QString &column) { return "IX_" + table + "_" + column; }
  static QString foreignKeyName(const QString &table, const QString &column) { return "FK_" + table + "_" + column; }
};

struct ClassDef {
  QString name;  // "TItem"
  std::type_index type = typeid(void);
  const ClassDef *parent = nullptr;
  std::vector<const ClassDef *> subclasses;
  TableDef *table = nullptr;
  QString discriminator;  // value of the discriminator column
  std::function<std::shared_ptr<TEntity>()> create;
  std::vector<FieldDef> fields;  // inherited fields first
  int keyIndex = -1, versionIndex = -1;

  const FieldDef &key() const { return fields[size_t(keyIndex)]; }
  const FieldDef *version() const { return versionIndex < 0 ? nullptr : &fields[size_t(versionIndex)]; }
  const FieldDef *field(const QString &member) const;
  bool isA(const ClassDef &other) const;  // same class or a subclass of it
  const ClassDef &root() const { return parent ? parent->root() : *this; }
};

// Which classes a program registers; the MCP server leaves TUserRole out.
enum class ClassSet { Desktop, McpServer };

// The registered classes and their tables, in registration order.
class Schema {
 public:
  static const Schema &get(ClassSet set = ClassSet::Desktop);

  const std::vector<const ClassDef *> &classes() const { return FClasses; }
  const std::vector<const TableDef *> &tables() const { return FTables; }
  const ClassDef *classOf(std::type_index type) const;
  const ClassDef *className(const QString &name) const;
  const TableDef *table(const QString &name) const;
  template <class T>
  const ClassDef &of() const {
    const ClassDef *c = classOf(typeid(T));
    if (!c) throw std::logic_error("class not registered");
    return *c;
  }

  // Internal: built by the registration in Tables.cpp.
  std::vector<const ClassDef *> FClasses;
  std::vector<const TableDef *> FTables;
};

// The class description of an entity object (by its dynamic type).
const ClassDef &classOf(const TEntity &e);
qint32 keyOf(const TEntity &e);

}  // namespace qor::orm
