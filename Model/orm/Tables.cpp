// Expands the entity field lists into the class and table definitions.
#include <deque>
#include <mutex>
#include <unordered_map>

#include "entities/Entities.h"
#include "orm/FieldTraits.h"
#include "orm/Mapping.h"
#include "orm/Tracked.h"

namespace qor::orm {
namespace {

// Fills one ClassDef's field list. Each method starts from base(), then attaches closures that
// static_cast the TEntity to the concrete E and reach the member through the pointer to member.
// add() records where the key and version fields sit.
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassDef &d) : def(d) {}

  // Values are read and set without marking the entity written: the
  // manager reads rows and keeps its snapshot with them.
  template <class E, class TM>
  void field(FieldKind kind, const char *member, const char *column, int length, int fl, TM E::*ptr) {
    using U = Untracked<TM>;
    using M = typename U::type;
    // get and set convert between the member's plain type M and db::Value through FieldTraits<M>.
    // Untracked<TM>::raw reaches the plain value whether the member is tracked or not.
    FieldDef f = base(kind, member, column, length, fl);
    f.get = [ptr](const TEntity &e) { return FieldTraits<M>::to(U::raw(static_cast<const E &>(e).*ptr)); };
    f.set = [ptr](TEntity &e, const db::Value &v) { U::raw(static_cast<E &>(e).*ptr) = FieldTraits<M>::from(v); };
    f.same = [ptr](const TEntity &e, const db::Value &v) { return sameValue(U::raw(static_cast<const E &>(e).*ptr), v); };
    // take stores the database value in the member. When the member cannot hold it exactly
    // (sameValue is false after the conversion), it rewrites v with what the member now holds, so
    // the caller's value and the entity agree.
    f.take = [ptr](TEntity &e, db::Value &v) {
      M &m = U::raw(static_cast<E &>(e).*ptr);
      m = FieldTraits<M>::from(v);
      if (!sameValue(m, v)) v = FieldTraits<M>::to(m);
    };
    // For tracked members this sets their in-entity flag, so later writes through them reach the
    // manager. For plain members it does nothing.
    f.adopt = [ptr](TEntity &e) { U::adopt(static_cast<E &>(e).*ptr); };
    add(std::move(f));
  }

  // The reference is reached and set without marking, as values are.
  template <class E, class TM>
  void ref(const char *member, const char *column, int fl, TM E::*ptr) {
    using U = Untracked<TM>;
    using T = typename TM::Target_t;
    // Reference columns carry no length. The target type is kept so buildTables can resolve it to
    // its ClassDef and columnOf can point the foreign key at that table.
    FieldDef f = base(FieldKind::Ref, member, column, 0, fl);
    f.target = typeid(T);
    f.ref = [ptr](TEntity &e) -> TRefBase & { return U::raw(static_cast<E &>(e).*ptr); };
    f.adopt = [ptr](TEntity &e) { U::adopt(static_cast<E &>(e).*ptr); };
    // The key is handed out as a 64-bit integer, or as a null value when the reference has no key.
    f.get = [ptr](const TEntity &e) -> db::Value {
      const auto id = (static_cast<const E &>(e).*ptr).Id();
      return id ? db::Value(qint64(*id)) : db::Value();
    };
    f.set = [ptr](TEntity &e, const db::Value &v) {
      TRefBase &r = U::raw(static_cast<E &>(e).*ptr);
      // A null value clears the key. Any other value goes through db::toInt and is narrowed to
      // qint32. SetId is called only when the key actually differs.
      const std::optional<qint32> id = db::isNull(v) ? std::nullopt : std::optional<qint32>(qint32(db::toInt(v)));
      if (r.Id() != id) r.SetId(id);
    };
    add(std::move(f));
  }

  template <class E, class T>
  void list(const char *member, const char *column, int fl, TList<T> E::*ptr) {
    // A list gets only its accessor and target. No get, set or take is attached.
    FieldDef f = base(FieldKind::List, member, column, 0, fl);
    f.target = typeid(T);
    f.list = [ptr](TEntity &e) -> TListBase & { return static_cast<E &>(e).*ptr; };
    add(std::move(f));
  }

  template <class T>
  void join(const char *column, int fl) {
    // A join field has no member, so the column name serves as both. Its value lives in the
    // entity's JoinColumns pairs, and get returns a null value when the column was never set.
    FieldDef f = base(FieldKind::Join, column, column, 0, fl);
    f.target = typeid(T);
    const QString col = QString::fromLatin1(column);
    f.get = [col](const TEntity &e) -> db::Value {
      for (const auto &[k, v] : JoinColumns::of(e))
        if (k == col) return v;
      return {};
    };
    // Overwrites the first pair with this column, or appends one. Setting only through here keeps
    // each column at most once in the list.
    f.set = [col](TEntity &e, const db::Value &v) {
      for (auto &[k, old] : JoinColumns::of(e))
        if (k == col) {
          old = v;
          return;
        }
      JoinColumns::of(e).emplace_back(col, v);
    };
    // get() returns what was set.
    f.take = [set = f.set](TEntity &e, db::Value &v) { set(e, v); };
    add(std::move(f));
  }

 private:
  // owner points at the class being built. Fields copied from a parent still point at the parent
  // until buildTables resets them.
  FieldDef base(FieldKind kind, const char *member, const char *column, int length, int fl) {
    FieldDef f;
    f.kind = kind;
    f.member = QString::fromLatin1(member);
    f.column = QString::fromLatin1(column);
    f.length = length;
    f.flags = fl;
    f.owner = &def;
    return f;
  }
  void add(FieldDef f) {
    // The index is taken before push_back, so it is the new field's position. If several key or
    // version fields are added, the last one wins.
    if (f.kind == FieldKind::Key || f.kind == FieldKind::TextKey) def.keyIndex = int(def.fields.size());
    if (f.kind == FieldKind::Version) def.versionIndex = int(def.fields.size());
    def.fields.push_back(std::move(f));
  }
  ClassDef &def;
};

// Deques keep references to their elements valid across emplace_back. The raw pointers in byType,
// parent, subclasses, table and the two schemas therefore stay good while more classes and tables
// are added.
struct Registry {
  std::deque<ClassDef> classes;
  std::deque<TableDef> tables;
  std::unordered_map<std::type_index, const ClassDef *> byType;
  Schema desktop, mcp;
};

// A subclass needs its Parent described earlier; otherwise byType.at throws std::out_of_range. It
// shares the parent's table and copies its fields and key and version indexes, so its own fields
// follow the inherited ones. A root class gets a new TableDef.
template <class Cls, class Parent>
void describe(Registry &r, const char *name, const char *table, const char *discriminator) {
  using namespace qor::orm::flags;
  ClassDef &d = r.classes.emplace_back();
  d.name = QString::fromLatin1(name);
  d.type = typeid(Cls);
  d.discriminator = QString::fromLatin1(discriminator);
  d.create = [] { return std::make_shared<Cls>(); };
  if constexpr (!std::is_void_v<Parent>) {
    // byType stores const pointers, but the ClassDef itself sits non-const in the deque, so the
    // subclass can be linked into it.
    ClassDef *p = const_cast<ClassDef *>(r.byType.at(typeid(Parent)));
    d.parent = p;
    p->subclasses.push_back(&d);
    d.table = p->table;
    d.fields = p->fields;
    d.keyIndex = p->keyIndex;
    d.versionIndex = p->versionIndex;
  } else {
    TableDef &t = r.tables.emplace_back();
    t.name = QString::fromLatin1(table);
    t.rootClass = &d;
    d.table = &t;
  }
  ClassBuilder b(d);
// Each entry of an entity's field list becomes a registration call on b. The if constexpr chain
// compiles only the list whose class equals Cls.
#define QOR_EXPAND_FIELD(K, T, M, C, L, FL, D) QOR_REGISTER_FIELD(K, T, M, C, L, FL, D)
  if constexpr (std::is_same_v<Cls, TUsersHistory>) {
    QOR_FIELDS_TUsersHistory(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TUser>) {
    QOR_FIELDS_TUser(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TUserRole>) {
    QOR_FIELDS_TUserRole(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TProject>) {
    QOR_FIELDS_TProject(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TFolder>) {
    QOR_FIELDS_TFolder(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TProjectPermission>) {
    QOR_FIELDS_TProjectPermission(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TAuditLog>) {
    QOR_FIELDS_TAuditLog(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TEquipmentType>) {
    QOR_FIELDS_TEquipmentType(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TEquipment>) {
    QOR_FIELDS_TEquipment(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TLabEntry>) {
    QOR_FIELDS_TLabEntry(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TProtocol>) {
    QOR_FIELDS_TProtocol(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TFileType>) {
    QOR_FIELDS_TFileType(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TActionType>) {
    QOR_FIELDS_TActionType(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TValueType>) {
    QOR_FIELDS_TValueType(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TItem>) {
    QOR_FIELDS_TItem(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TFile>) {
    QOR_FIELDS_TFile(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TValue>) {
    QOR_FIELDS_TValue(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TSignature>) {
    QOR_FIELDS_TSignature(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TViewerState>) {
    QOR_FIELDS_TViewerState(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TFileTypeLink>) {
    QOR_FIELDS_TFileTypeLink(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TDBSetting>) {
    QOR_FIELDS_TDBSetting(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TTemplate>) {
    QOR_FIELDS_TTemplate(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TProtocolStatusChange>) {
    QOR_FIELDS_TProtocolStatusChange(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TFavorite>) {
    QOR_FIELDS_TFavorite(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TTag>) {
    QOR_FIELDS_TTag(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TItemTag>) {
    QOR_FIELDS_TItemTag(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TComment>) {
    QOR_FIELDS_TComment(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TExperimentTemplate>) {
    QOR_FIELDS_TExperimentTemplate(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TItemLink>) {
    QOR_FIELDS_TItemLink(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TAuditRule>) {
    QOR_FIELDS_TAuditRule(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TAuditRuleFile>) {
    QOR_FIELDS_TAuditRuleFile(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TAuditRuleValue>) {
    QOR_FIELDS_TAuditRuleValue(QOR_EXPAND_FIELD)
  }
  if constexpr (std::is_same_v<Cls, TPlaceStamp>) {
    QOR_FIELDS_TPlaceStamp(QOR_EXPAND_FIELD)
  }
#undef QOR_EXPAND_FIELD
  // Registered only after its fields are complete, so a subclass described later copies the whole
  // list.
  r.byType[d.type] = &d;
}

// Text columns take the field's length, or 255 when none is given (length 0 gives 255, 50 gives
// 50); other types get 0. Key becomes a primary key with auto-increment, TextKey a primary key
// without it.
ColumnDef columnOf(const FieldDef &f) {
  ColumnDef c;
  c.name = f.column;
  c.type = f.columnType();
  c.length = (c.type == ColumnType::Text) ? (f.length > 0 ? f.length : 255) : 0;
  c.notNull = f.notNull();
  c.primaryKey = f.kind == FieldKind::Key || f.kind == FieldKind::TextKey;
  c.autoIncrement = f.kind == FieldKind::Key;
  c.indexed = f.flags & flags::Indexed;
  // Ref and Join fields whose target was resolved point at the target's table and its key column.
  if ((f.kind == FieldKind::Ref || f.kind == FieldKind::Join) && f.targetClass) {
    c.refTable = f.targetClass->table->name;
    c.refColumn = f.targetClass->key().column;
  }
  return c;
}

// Runs after every class is described. The first pass resolves each field's target type through
// byType, throwing for an unregistered one, and makes each field's owner the class holding that
// copy.
void buildTables(Registry &r) {
  for (ClassDef &d : r.classes)
    for (FieldDef &f : d.fields) {
      if (f.target != typeid(void)) f.targetClass = r.byType.at(f.target);
      f.owner = &d;
    }
  for (ClassDef &d : r.classes) {
    TableDef &t = *d.table;
    // Inherited fields are skipped, since the parent, which comes earlier in the deque, already
    // added them to the shared table. A column name already present, compared case-insensitively,
    // is skipped too, so two subclasses declaring the same column produce one column.
    const size_t inherited = d.parent ? d.parent->fields.size() : 0;
    if (!d.parent && !d.subclasses.empty()) t.discriminatorColumn = QStringLiteral(QOR_DISCRIMINATOR_COLUMN);
    for (size_t i = inherited; i < d.fields.size(); ++i) {
      const FieldDef &f = d.fields[i];
      if (!f.isColumn() || t.column(f.column)) continue;
      t.columns.push_back(columnOf(f));
      if (f.kind == FieldKind::Key || f.kind == FieldKind::TextKey) {
        t.keyColumn = f.column;
        // The discriminator column is inserted right after the key column, as 255-character text.
        // Only a root class with subclasses gets one.
        if (!t.discriminatorColumn.isEmpty()) {
          ColumnDef disc;
          disc.name = t.discriminatorColumn;
          disc.type = ColumnType::Text;
          disc.length = 255;
          t.columns.push_back(disc);
        }
      }
      if (f.kind == FieldKind::Version) t.versioned = true;
    }
  }
}

// Built on first use, once, even when several threads call it together.
Registry &registry() {
  static Registry r;
  static std::once_flag once;
  std::call_once(once, [] {
#define QOR_DESCRIBE_CLASS(Cls, Table, Parent, Disc) describe<Cls, Parent>(r, #Cls, Table, Disc);
    QOR_CLASSES(QOR_DESCRIBE_CLASS)
#undef QOR_DESCRIBE_CLASS
    buildTables(r);
    // Composite indexes beyond those the field flags give, attached by table name after the
    // columns exist.
    for (TableDef &t : r.tables) {
      // The dashboard's item counts per project and level (not deleted; by
      // creator and last change when filtered) read this index alone.
      if (t.name == QLatin1String("Items")) {
        t.indexes.push_back({QStringLiteral("IX_Items_ProjectStats"),
                             {"ProjectID", "IsDeleted", "Level", "CreatedBy", "ModifiedDate", "CreatedDate"}});
        // A folder's items in their order, without the project's other
        // folders; with the version, whether any changed since a read.
        t.indexes.push_back({QStringLiteral("IX_Items_Folder"), {"ProjectID", "FolderID", "IsDeleted", "SortOrder", "ID", "Version"}});
        // The newest procedures (the dashboard's recent items), of everyone
        // and of their creator, read from the top without sorting.
        t.indexes.push_back({QStringLiteral("IX_Items_Recent"), {"Level", "IsDeleted", "ModifiedDate", "ID"}});
        t.indexes.push_back({QStringLiteral("IX_Items_RecentBy"), {"CreatedBy", "Level", "IsDeleted", "ModifiedDate", "ID"}});
      }
      // Whether anything among a folder's values changed since a read (key,
      // version and item of each) is answered from this index alone.
      if (t.name == QLatin1String("DataValues"))
        t.indexes.push_back({QStringLiteral("IX_DataValues_ItemVersion"), {"ItemID", "Version"}});
    }
    // The desktop set holds every class and table. The MCP set leaves out the TUserRole class and
    // the table whose root class is TUserRole.
    for (const ClassDef &d : r.classes) {
      r.desktop.FClasses.push_back(&d);
      if (d.type != typeid(TUserRole)) r.mcp.FClasses.push_back(&d);
    }
    for (const TableDef &t : r.tables) {
      r.desktop.FTables.push_back(&t);
      if (t.rootClass->type != typeid(TUserRole)) r.mcp.FTables.push_back(&t);
    }
  });
  return r;
}

}  // namespace

// Integer and Boolean columns both read as integers. The final return covers a value outside the
// enumeration.
db::ValueType FieldDef::valueType() const {
  switch (columnType()) {
    case ColumnType::Integer:
    case ColumnType::Boolean:
      return db::ValueType::Integer;
    case ColumnType::Text:
    case ColumnType::LargeText:
      return db::ValueType::Text;
    case ColumnType::DateTime:
      return db::ValueType::DateTime;
    case ColumnType::Real:
      return db::ValueType::Real;
    case ColumnType::Blob:
      return db::ValueType::Blob;
  }
  return db::ValueType::Text;
}

// Key, Ref, Join, Version and any other kind not listed map to Integer.
ColumnType FieldDef::columnType() const {
  switch (kind) {
    case FieldKind::TextKey:
    case FieldKind::Text:
      return ColumnType::Text;
    case FieldKind::LargeText:
      return ColumnType::LargeText;
    case FieldKind::DateTime:
    case FieldKind::NullableDateTime:
      return ColumnType::DateTime;
    case FieldKind::Bool:
      return ColumnType::Boolean;
    case FieldKind::Real:
      return ColumnType::Real;
    case FieldKind::Blob:
      return ColumnType::Blob;
    default:
      return ColumnType::Integer;
  }
}

// A case-insensitive linear scan that returns the first match, or nullptr when none matches.
const ColumnDef *TableDef::column(const QString &n) const {
  for (const auto &c : columns)
    if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

std::vector<const ColumnDef *> TableDef::foreignKeys() const {
  std::vector<const ColumnDef *> out;
  for (const auto &c : columns)
    if (!c.refTable.isEmpty()) out.push_back(&c);
  return out;
}

// Every foreign-key column is indexed, plus the columns flagged as indexed.
std::vector<const ColumnDef *> TableDef::indexedColumns() const {
  std::vector<const ColumnDef *> out;
  for (const auto &c : columns)
    if (!c.refTable.isEmpty() || c.indexed) out.push_back(&c);
  return out;
}

// The member name is matched case-sensitively. A subclass's list includes its inherited fields.
const FieldDef *ClassDef::field(const QString &m) const {
  for (const auto &f : fields)
    if (f.member == m) return &f;
  return nullptr;
}

// The walk starts at this class, so a class is also a kind of itself.
bool ClassDef::isA(const ClassDef &other) const {
  for (const ClassDef *c = this; c; c = c->parent)
    if (c == &other) return true;
  return false;
}

const Schema &Schema::get(ClassSet set) {
  Registry &r = registry();
  // Any set other than McpServer gives the desktop schema.
  return set == ClassSet::McpServer ? r.mcp : r.desktop;
}

// Searches only this set's classes, so TUserRole gives nullptr on the MCP schema.
const ClassDef *Schema::classOf(std::type_index type) const {
  for (const ClassDef *c : FClasses)
    if (c->type == type) return c;
  return nullptr;
}

const ClassDef *Schema::className(const QString &name) const {
  for (const ClassDef *c : FClasses)
    if (c->name == name) return c;
  return nullptr;
}

const TableDef *Schema::table(const QString &name) const {
  for (const TableDef *t : FTables)
    if (t->name.compare(name, Qt::CaseInsensitive) == 0) return t;
  return nullptr;
}

// Looks up the registry, which holds every class of both sets. A class never registered throws
// std::logic_error naming the type.
const ClassDef &classOf(const TEntity &e) {
  const Registry &r = registry();
  auto it = r.byType.find(typeid(e));
  if (it == r.byType.end()) throw std::logic_error(std::string("entity class not registered: ") + typeid(e).name());
  return *it->second;
}

// Reads the key field through its get closure, converts it with db::toInt and narrows the result
// to qint32.
qint32 keyOf(const TEntity &e) { return qint32(db::toInt(classOf(e).key().get(e))); }

}  // namespace qor::orm
