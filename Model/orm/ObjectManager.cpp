// The object manager's shared pieces: its exceptions, construction, the SQL
// layout of each mapped class and the mapping lookups the other parts use.
// Reading, the identity map, lazy loading, writing and flushing live in the
// ObjectManager*.cpp files beside this one.
#include "orm/ObjectManager.h"

#include "orm/ObjectManagerInternal.h"

using namespace qor;
using namespace qor::orm;
using namespace qor::orm::internal;

// The message names the class, row id, table and expected version, but only the class name and id
// are kept; ByServer stays false.
EOptimisticLock::EOptimisticLock(const QString &className, const QString &table, qint64 id, qint64 expectedVersion)
    : std::runtime_error(QStringLiteral("Concurrent change: the %1 row %2 (table %3) was changed or deleted by another "
                                        "user since it was read (expected version %4). Reload it and apply your change again.")
                             .arg(className)
                             .arg(id)
                             .arg(table)
                             .arg(expectedVersion)
                             .toStdString()),
      FClassName(className),
      FId(id) {}

// The message names no record; the server's error code and text go only to the lcData log at info
// level.
EOptimisticLock::EOptimisticLock(const QString &className, qint64 id, const db::EDatabaseError &serverConflict)
    : std::runtime_error(
          QStringLiteral("Concurrent change: another user changed the same records at the same time, so nothing of this "
                         "change was stored. Reload and apply your change again.")
              .toStdString()),
      FClassName(className),
      FId(id),
      FByServer(true) {
  qCInfo(lcData, "The server refused a write for another one (%d): %s", serverConflict.code(), serverConflict.what());
}

namespace {
// The entity's name for people: the class name without its leading "T".
QString entityName(const QString &className) { return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className; }
}  // namespace

// The class name loses its leading "T", so this reads for example "Item Title is too long: 300
// characters, at most 255 allowed."
ETextTooLong::ETextTooLong(const QString &className, const QString &column, qsizetype length, int limit)
    : EValidation(QStringLiteral("%1 %2 is too long: %3 characters, at most %4 allowed.")
                             .arg(entityName(className), column)
                             .arg(length)
                             .arg(limit)
                             .toStdString()) {}

namespace qor::orm::internal {

// Depth-first, a class before its subclasses; classes with an empty discriminator add nothing, so
// the list holds the values a row of this class or below may carry.
void collectDiscriminators(const ClassDef &c, QStringList &out) {
  if (!c.discriminator.isEmpty()) out << c.discriminator;
  for (const ClassDef *s : c.subclasses) collectDiscriminators(*s, out);
}

// Depth-first from the given class, the first match wins; nullptr when no class in that hierarchy
// carries the value.
const ClassDef *classForDiscriminator(const ClassDef &root, const QString &value) {
  if (root.discriminator == value) return &root;
  for (const ClassDef *s : root.subclasses)
    if (const ClassDef *c = classForDiscriminator(*s, value)) return c;
  return nullptr;
}

// A member of the class or of one of its subclasses (single-table queries).
const FieldDef *findMember(const ClassDef &c, const QString &member) {
  // The class's own fields, inherited ones included, are tried before the subclasses, which are
  // searched depth-first in their listed order.
  if (const FieldDef *f = c.field(member)) return f;
  for (const ClassDef *s : c.subclasses)
    if (const FieldDef *f = findMember(*s, member)) return f;
  return nullptr;
}

// targetClass must already be resolved, since it is dereferenced without a check; the column match
// ignores case.
const FieldDef *childJoinField(const FieldDef &list) {
  const ClassDef &child = *list.targetClass;
  for (const FieldDef &f : child.fields)
    if ((f.kind == FieldKind::Ref || f.kind == FieldKind::Join) && f.column.compare(list.column, Qt::CaseInsensitive) == 0)
      return &f;
  return nullptr;
}

}  // namespace qor::orm::internal

// The schema is held by reference, so it must outlive the manager.
TObjectManager::TObjectManager(std::shared_ptr<db::Connection> connection, const qor::orm::Schema &schema)
    : FConn(std::move(connection)), FSchema(schema) {}

// Clear runs here so held entities are let go before the maps and entry blocks they point into are
// destroyed.
TObjectManager::~TObjectManager() { Clear(); }

// Built once per class and cached in FSql by ClassDef address; later calls return the cached
// layout.
const TObjectManager::ClassSql &TObjectManager::sqlFor(const ClassDef &cls) {
  // operator[] makes an empty slot on first use; it is filled only at the end.
  auto &slot = FSql[&cls];
  if (slot) return *slot;
  auto s = std::make_unique<ClassSql>();
  s->cls = &cls;
  s->table = cls.table;
  auto id = FTableIds.constFind(cls.table->name);
  // Tables are numbered by name in the order first seen (0, then 1, …), so classes sharing one
  // table get the same id.
  if (id == FTableIds.constEnd()) id = FTableIds.insert(cls.table->name, int(FTableIds.size()));
  s->tableId = *id;
  for (const ColumnDef &c : cls.table->columns) {
    s->columns << c.name;
    // Boolean columns read as integers; Text, LargeText and any other type fall to Text through
    // default.
    switch (c.type) {
      case ColumnType::Integer:
      case ColumnType::Boolean:
        s->columnTypes.push_back(db::ValueType::Integer);
        break;
      case ColumnType::Real:
        s->columnTypes.push_back(db::ValueType::Real);
        break;
      case ColumnType::DateTime:
        s->columnTypes.push_back(db::ValueType::DateTime);
        break;
      case ColumnType::Blob:
        s->columnTypes.push_back(db::ValueType::Blob);
        break;
      default:
        s->columnTypes.push_back(db::ValueType::Text);
        break;
    }
  }
  // Positions index into columns; a name not found gives -1.
  s->keyColumn = int(s->columns.indexOf(cls.table->keyColumn));
  s->discriminatorColumn =
      cls.table->discriminatorColumn.isEmpty() ? -1 : int(s->columns.indexOf(cls.table->discriminatorColumn));
  // One entry per field in field order; List fields have no column in this table and get -1.
  for (const FieldDef &f : cls.fields) s->fieldColumn.push_back(f.isColumn() ? int(s->columns.indexOf(f.column)) : -1);
  collectDiscriminators(cls, s->discriminators);
  // The layout lives behind a unique_ptr, so the returned reference stays valid as FSql grows.
  slot = std::move(s);
  return *slot;
}
