#include "orm/ObjectManager.h"

#include <QStringList>
#include <map>

using namespace qor;
using namespace qor::orm;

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

namespace {
// The entity's name for people: the class name without its leading "T".
QString entityName(const QString &className) {
  return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
}
}  // namespace

ETextTooLong::ETextTooLong(const QString &className, const QString &column, qsizetype length, int limit)
    : std::runtime_error(QStringLiteral("%1 %2 is too long: %3 characters, at most %4 allowed.")
                             .arg(entityName(className), column)
                             .arg(length)
                             .arg(limit)
                             .toStdString()) {}

// ---------------------------------------------------------------- conditions

namespace qor::orm {

TCondition Compare(TCondition::Op op, const TProp &p, db::Value v) {
  return TCondition(std::make_shared<TCondition::Node>(TCondition::Node{op, p.Path, std::move(v), {}, {}}));
}
TCondition IsNull(const TProp &p) { return Compare(TCondition::Op::IsNull, p, {}); }
TCondition In(const TProp &p, std::vector<db::Value> values) {
  auto n = std::make_shared<TCondition::Node>(TCondition::Node{TCondition::Op::In, p.Path, {}, {}, std::move(values)});
  return TCondition(std::move(n));
}
TCondition IsNotNull(const TProp &p) { return Compare(TCondition::Op::IsNotNull, p, {}); }
static TCondition combine(TCondition::Op op, const TCondition &a, const TCondition &b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return TCondition(std::make_shared<TCondition::Node>(TCondition::Node{op, {}, {}, {a.node(), b.node()}, {}}));
}
TCondition And(const TCondition &a, const TCondition &b) { return combine(TCondition::Op::And, a, b); }
TCondition Or(const TCondition &a, const TCondition &b) { return combine(TCondition::Op::Or, a, b); }
TCondition Not(const TCondition &a) {
  return TCondition(std::make_shared<TCondition::Node>(TCondition::Node{TCondition::Op::Not, {}, {}, {a.node()}, {}}));
}

}  // namespace qor::orm

// ---------------------------------------------------------------- lazy members

std::optional<qint32> TRefBase::Id() const {
  if (FObj) return keyOf(*FObj);
  return FId;
}

TEntityPtr TRefBase::resolve(std::type_index type) const {
  if (FObj || !FId || !FManager) return FObj;
  const ClassDef *cls = FManager->Schema().classOf(type);
  if (!cls) return nullptr;
  auto *self = const_cast<TRefBase *>(this);
  self->FObj = FManager->FindEntity(*cls, qint64(*FId));
  if (self->FObj) self->FId.reset();
  return FObj;
}

void TListBase::ensureLoaded() const {
  if (FLoaded) return;
  if (!FManager || !FOwner || !FField) {
    FLoaded = true;
    return;
  }
  FManager->LoadList(*FOwner, *FField);
}

// ---------------------------------------------------------------- SQL per class

struct TObjectManager::ClassSql {
  const ClassDef *cls = nullptr;
  const TableDef *table = nullptr;
  QStringList columns;            // select / insert order: the table's columns
  std::vector<int> fieldColumn;   // per field: index in columns, -1 when none
  int keyColumn = -1, discriminatorColumn = -1;
  std::vector<db::ValueType> columnTypes;
  QStringList discriminators;     // of this class and its subclasses
};

namespace {

void collectDiscriminators(const ClassDef &c, QStringList &out) {
  if (!c.discriminator.isEmpty()) out << c.discriminator;
  for (const ClassDef *s : c.subclasses) collectDiscriminators(*s, out);
}

const ClassDef *classForDiscriminator(const ClassDef &root, const QString &value) {
  if (root.discriminator == value) return &root;
  for (const ClassDef *s : root.subclasses)
    if (const ClassDef *c = classForDiscriminator(*s, value)) return c;
  return nullptr;
}

// A member of the class or of one of its subclasses (single-table queries).
const FieldDef *findMember(const ClassDef &c, const QString &member) {
  if (const FieldDef *f = c.field(member)) return f;
  for (const ClassDef *s : c.subclasses)
    if (const FieldDef *f = findMember(*s, member)) return f;
  return nullptr;
}

const FieldDef *childJoinField(const FieldDef &list) {
  const ClassDef &child = *list.targetClass;
  for (const FieldDef &f : child.fields)
    if ((f.kind == FieldKind::Ref || f.kind == FieldKind::Join) && f.column.compare(list.column, Qt::CaseInsensitive) == 0)
      return &f;
  return nullptr;
}

// Builds the FROM/JOIN/WHERE/ORDER text of a criteria query.
class QueryBuilder {
 public:
  QueryBuilder(db::Connection &c, const ClassDef &root, const QuerySpec &spec) : FConn(c), FRoot(root), FSpec(spec) {
    for (const auto &[path, alias] : spec.Aliases) FAliases[alias] = path;
  }

  QString from() const { return " FROM " + q(FRoot.table->name) + " t0" + FJoins; }
  bool distinct() const { return FDistinct; }

  QString where(db::Params &params) {
    QStringList parts;
    for (const TCondition &c : FSpec.Conditions)
      if (!c.IsEmpty()) parts << condition(*c.node(), params);
    if (FRoot.parent) {
      QStringList disc;
      collectDiscriminators(FRoot, disc);
      QStringList marks;
      for (const QString &d : disc) {
        marks << "?";
        params.push_back(d);
      }
      parts << "t0." + q(FRoot.table->discriminatorColumn) + " IN (" + marks.join(", ") + ")";
    }
    return parts.isEmpty() ? QString() : " WHERE " + parts.join(" AND ");
  }

  QString order() {
    QStringList parts;
    for (const TOrder &o : FSpec.Orders) parts << column(o.Path) + (o.Ascending ? " ASC" : " DESC");
    return parts.isEmpty() ? QString() : " ORDER BY " + parts.join(", ");
  }

  // "tN.col" of a member path, adding the joins it walks.
  QString column(const QString &rawPath) {
    QStringList segs = rawPath.split('.');
    if (segs.size() > 1 && FAliases.count(segs[0])) {
      QStringList head = FAliases[segs[0]].split('.');
      segs.removeFirst();
      segs = head + segs;
    }
    const ClassDef *cls = &FRoot;
    QString alias = "t0", walked;
    for (int i = 0; i + 1 < segs.size(); ++i) {
      const FieldDef *f = findMember(*cls, segs[i]);
      if (!f || (f->kind != FieldKind::Ref && f->kind != FieldKind::List))
        throw EQueryError("\"" + segs[i] + "\" in \"" + rawPath + "\" is no association of " + cls->name);
      walked += (walked.isEmpty() ? "" : ".") + segs[i];
      auto it = FJoined.find(walked);
      if (it == FJoined.end()) {
        const QString next = "t" + QString::number(++FAliasCount);
        const TableDef &target = *f->targetClass->table;
        if (f->kind == FieldKind::Ref) {
          FJoins += " LEFT JOIN " + q(target.name) + " " + next + " ON " + next + "." + q(target.keyColumn) + " = " + alias +
                    "." + q(f->column);
        } else {
          FJoins += " INNER JOIN " + q(target.name) + " " + next + " ON " + next + "." + q(f->column) + " = " + alias + "." +
                    q(cls->table->keyColumn);
          FDistinct = true;
        }
        it = FJoined.emplace(walked, std::make_pair(next, f->targetClass)).first;
      }
      alias = it->second.first;
      cls = it->second.second;
    }
    const FieldDef *f = findMember(*cls, segs.last());
    if (!f || f->kind == FieldKind::List)
      throw EQueryError("\"" + segs.last() + "\" in \"" + rawPath + "\" is no member of " + cls->name);
    return alias + "." + q(f->column);
  }

 private:
  QString q(const QString &s) const { return FConn.quote(s); }

  QString condition(const TCondition::Node &n, db::Params &params) {
    using Op = TCondition::Op;
    switch (n.op) {
      case Op::And: case Op::Or: {
        QStringList parts;
        for (const auto &c : n.children) parts << condition(*c, params);
        return "(" + parts.join(n.op == Op::And ? " AND " : " OR ") + ")";
      }
      case Op::Not: return "NOT (" + condition(*n.children.front(), params) + ")";
      case Op::IsNull: return column(n.path) + " IS NULL";
      case Op::IsNotNull: return column(n.path) + " IS NOT NULL";
      case Op::In: {
        const QString col = column(n.path);
        if (n.values.empty()) return QStringLiteral("1 = 0");
        QStringList marks;
        for (const db::Value &v : n.values) {
          marks << "?";
          params.push_back(v);
        }
        return col + " IN (" + marks.join(", ") + ")";
      }
      default: break;
    }
    const QString col = column(n.path);
    if (db::isNull(n.value)) {
      if (n.op == Op::Eq) return col + " IS NULL";
      if (n.op == Op::Ne) return col + " IS NOT NULL";
    }
    params.push_back(n.value);
    switch (n.op) {
      case Op::Eq: return col + " = ?";
      case Op::Ne: return col + " <> ?";
      case Op::Gt: return col + " > ?";
      case Op::Ge: return col + " >= ?";
      case Op::Lt: return col + " < ?";
      case Op::Le: return col + " <= ?";
      case Op::Like: return col + " " + FConn.likeOperator();
      default: return {};
    }
  }

  db::Connection &FConn;
  const ClassDef &FRoot;
  const QuerySpec &FSpec;
  std::map<QString, QString> FAliases;
  std::map<QString, std::pair<QString, const ClassDef *>> FJoined;
  QString FJoins;
  int FAliasCount = 0;
  bool FDistinct = false;
};

}  // namespace

// ---------------------------------------------------------------- manager

TObjectManager::TObjectManager(std::shared_ptr<db::Connection> connection, const qor::orm::Schema &schema)
    : FConn(std::move(connection)), FSchema(schema) {}

TObjectManager::~TObjectManager() { Clear(); }

const TObjectManager::ClassSql &TObjectManager::sqlFor(const ClassDef &cls) {
  auto &slot = FSql[&cls];
  if (slot) return *slot;
  auto s = std::make_unique<ClassSql>();
  s->cls = &cls;
  s->table = cls.table;
  for (const ColumnDef &c : cls.table->columns) {
    s->columns << c.name;
    switch (c.type) {
      case ColumnType::Integer: case ColumnType::Boolean: s->columnTypes.push_back(db::ValueType::Integer); break;
      case ColumnType::Real: s->columnTypes.push_back(db::ValueType::Real); break;
      case ColumnType::DateTime: s->columnTypes.push_back(db::ValueType::DateTime); break;
      case ColumnType::Blob: s->columnTypes.push_back(db::ValueType::Blob); break;
      default: s->columnTypes.push_back(db::ValueType::Text); break;
    }
  }
  s->keyColumn = int(s->columns.indexOf(cls.table->keyColumn));
  s->discriminatorColumn = cls.table->discriminatorColumn.isEmpty() ? -1 : int(s->columns.indexOf(cls.table->discriminatorColumn));
  for (const FieldDef &f : cls.fields) s->fieldColumn.push_back(f.isColumn() ? int(s->columns.indexOf(f.column)) : -1);
  collectDiscriminators(cls, s->discriminators);
  slot = std::move(s);
  return *slot;
}

QString TObjectManager::identity(const TableDef &t, const db::Value &key) const {
  return t.name + QChar(0x1f) + db::toText(key);
}

TObjectManager::Entry *TObjectManager::entryOf(const TEntity &e) {
  auto k = FKeys.find(&e);
  if (k == FKeys.end()) return nullptr;
  auto it = FEntries.find(k->second);
  return it == FEntries.end() ? nullptr : &it->second;
}

const TObjectManager::Entry *TObjectManager::entryOf(const TEntity &e) const {
  return const_cast<TObjectManager *>(this)->entryOf(e);
}

bool TObjectManager::IsAttached(const TEntity &e) const { return FKeys.count(&e) != 0; }

void TObjectManager::readRow(TEntity &e, const ClassDef &cls, db::Statement &st, int offset) {
  const ClassSql &s = sqlFor(cls);
  for (size_t i = 0; i < cls.fields.size(); ++i) {
    const int c = s.fieldColumn[i];
    if (c < 0) continue;
    cls.fields[i].set(e, st.value(offset + c, s.columnTypes[size_t(c)]));
  }
}

void TObjectManager::attach(const TEntityPtr &e, const ClassDef &cls, bool loaded) {
  const db::Value key = cls.key().get(*e);
  const QString id = identity(*cls.table, key);
  Entry &entry = FEntries[id];
  entry.obj = e;
  entry.cls = &cls;
  FKeys[e.get()] = id;
  e->FManager = this;
  for (const FieldDef &f : cls.fields) {
    if (f.kind == FieldKind::Ref) {
      f.ref(*e).FManager = this;
    } else if (f.kind == FieldKind::List) {
      TListBase &l = f.list(*e);
      l.FOwner = e.get();
      l.FField = &f;
      l.FManager = this;
      if (loaded) {
        l.FItems.clear();
        l.FLoaded = false;
      }
    }
  }
}

void TObjectManager::takeSnapshot(Entry &entry) {
  const ClassDef &cls = *entry.cls;
  entry.snapshot.resize(cls.fields.size());
  entry.listSnapshot.resize(cls.fields.size());
  for (size_t i = 0; i < cls.fields.size(); ++i) {
    const FieldDef &f = cls.fields[i];
    if (f.kind == FieldKind::List) {
      const TListBase &l = f.list(*entry.obj);
      entry.listSnapshot[i].clear();
      if (l.FLoaded)
        for (const auto &m : l.FItems) entry.listSnapshot[i].push_back(m.get());
    } else {
      entry.snapshot[i] = f.get(*entry.obj);
    }
  }
  entry.hasSnapshot = true;
}

void TObjectManager::detach(TEntity &e) {
  auto k = FKeys.find(&e);
  if (k == FKeys.end()) return;
  const QString id = k->second;
  FKeys.erase(k);
  auto it = FEntries.find(id);
  if (it != FEntries.end()) {
    const ClassDef &cls = *it->second.cls;
    for (const FieldDef &f : cls.fields) {
      if (f.kind == FieldKind::Ref) {
        TRefBase &r = f.ref(e);
        r.FManager = nullptr;
        // Break owner/member cycles (a file's item holding the file's list).
        if (r.FObj && IsAttached(*r.FObj)) {
          r.FId = keyOf(*r.FObj);
          r.FObj.reset();
        }
      } else if (f.kind == FieldKind::List) {
        TListBase &l = f.list(e);
        l.FManager = nullptr;
        l.FLoaded = true;
      }
    }
    e.FManager = nullptr;
    FEntries.erase(it);
  }
}

TEntityPtr TObjectManager::materialize(const ClassDef &queried, db::Statement &st, int offset) {
  const ClassSql &s = sqlFor(queried);
  const db::Value key = st.value(offset + s.keyColumn, s.columnTypes[size_t(s.keyColumn)]);
  auto held = FEntries.find(identity(*s.table, key));
  if (held != FEntries.end()) return held->second.obj;
  const ClassDef *cls = &queried.root();
  if (s.discriminatorColumn >= 0) {
    const QString d = db::toText(st.value(offset + s.discriminatorColumn, db::ValueType::Text));
    if (const ClassDef *c = classForDiscriminator(queried.root(), d)) cls = c;
  }
  TEntityPtr e = cls->create();
  readRow(*e, *cls, st, offset);
  attach(e, *cls, true);
  takeSnapshot(*entryOf(*e));
  return e;
}

TEntityPtr TObjectManager::FindEntity(const ClassDef &cls, const db::Value &key) {
  auto held = FEntries.find(identity(*cls.table, key));
  if (held != FEntries.end()) return held->second.cls->isA(cls) ? held->second.obj : nullptr;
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
  auto st = FConn->prepare(sql);
  st->bindAll(params);
  st->execute();
  std::vector<TEntityPtr> out;
  while (st->next()) out.push_back(materialize(cls, *st, 0));
  return out;
}

qint64 TObjectManager::Count(const ClassDef &cls, const QuerySpec &spec) {
  QueryBuilder qb(*FConn, cls, spec);
  db::Params params;
  const QString where = qb.where(params);
  const QString from = qb.from();
  const QString what = qb.distinct() ? "COUNT(DISTINCT t0." + FConn->quote(cls.table->keyColumn) + ")" : QString("COUNT(*)");
  return db::toInt(FConn->scalar("SELECT " + what + from + where, params, db::ValueType::Integer));
}

void TObjectManager::LoadList(TEntity &owner, const FieldDef &list) {
  TListBase &l = list.list(owner);
  l.FLoaded = true;
  l.FItems.clear();
  const ClassDef &child = *list.targetClass;
  const FieldDef *join = childJoinField(list);
  const qint32 key = keyOf(owner);
  if (!join || key == 0) return;
  QuerySpec spec;
  spec.Conditions.push_back(Eq(join->member, qint64(key)));
  spec.Orders.push_back({child.key().member, true});
  // The join field of a Join kind has its column name as member name.
  l.FItems = List(child, spec);
  if (Entry *e = entryOf(owner)) {
    const size_t i = size_t(&list - e->cls->fields.data());
    if (i < e->listSnapshot.size()) {
      e->listSnapshot[i].clear();
      for (const auto &m : l.FItems) e->listSnapshot[i].push_back(m.get());
    }
  }
}

void TObjectManager::LoadLists(const std::vector<TEntityPtr> &owners, const QString &listMember) {
  std::map<qint64, TEntity *> pending;  // by owner key
  const FieldDef *list = nullptr;
  for (const TEntityPtr &o : owners) {
    if (!o || !IsAttached(*o)) continue;
    const FieldDef *f = classOf(*o).field(listMember);
    if (!f || f->kind != FieldKind::List) throw EQueryError("\"" + listMember + "\" is no list of " + classOf(*o).name);
    if (list && f != list) throw EQueryError("LoadLists needs owners of one class");
    list = f;
    if (!f->list(*o).FLoaded && keyOf(*o) != 0) pending.emplace(keyOf(*o), o.get());
  }
  if (!list || pending.empty()) return;
  const FieldDef *join = childJoinField(*list);
  if (!join) return;
  const ClassDef &child = *list->targetClass;
  std::vector<qint64> keys;
  for (const auto &[k, o] : pending) keys.push_back(k);
  std::map<qint64, std::vector<TEntityPtr>> found;
  for (size_t from = 0; from < keys.size(); from += BatchKeys) {
    std::vector<db::Value> chunk(keys.begin() + long(from), keys.begin() + long(std::min(keys.size(), from + BatchKeys)));
    QuerySpec spec;
    spec.Conditions.push_back(In(join->member, std::move(chunk)));
    spec.Orders.push_back({child.key().member, true});
    for (TEntityPtr &m : List(child, spec)) found[db::toInt(join->get(*m))].push_back(std::move(m));
  }
  for (const auto &[k, owner] : pending) {
    TListBase &l = list->list(*owner);
    l.FItems = std::move(found[k]);
    l.FLoaded = true;
    if (Entry *e = entryOf(*owner)) {
      const size_t i = size_t(list - e->cls->fields.data());
      if (i < e->listSnapshot.size()) {
        e->listSnapshot[i].clear();
        for (const auto &m : l.FItems) e->listSnapshot[i].push_back(m.get());
      }
    }
  }
}

template <class F>
void TObjectManager::inTransaction(F &&work) {
  if (FConn->inTransaction()) {
    work();
    return;
  }
  FConn->begin();
  try {
    work();
  } catch (...) {
    try {
      FConn->rollback();
    } catch (...) {
    }
    throw;
  }
  FConn->commit();
}

// ---------------------------------------------------------------- writing

void TObjectManager::insertRow(TEntity &e, const ClassDef &cls) {
  const ClassSql &s = sqlFor(cls);
  if (const FieldDef *v = cls.version()) v->set(e, qint64(0));
  QStringList cols, marks;
  db::Params params;
  const bool generatedKey = cls.key().kind == FieldKind::Key;
  for (int c = 0; c < s.columns.size(); ++c) {
    if (c == s.keyColumn && generatedKey) continue;
    cols << FConn->quote(s.columns[c]);
    marks << "?";
    if (c == s.discriminatorColumn) {
      params.push_back(cls.discriminator);
      continue;
    }
    db::Value v;
    for (size_t i = 0; i < cls.fields.size(); ++i)
      if (s.fieldColumn[i] == c) {
        v = cls.fields[i].get(e);
        break;
      }
    checkLength(cls, s.table->columns[size_t(c)], v);
    params.push_back(v);
  }
  if (!generatedKey && db::toText(cls.key().get(e)).isEmpty())
    throw EQueryError("A " + cls.name + " needs its key " + cls.key().member + " before it is saved");
  auto st = FConn->prepare("INSERT INTO " + FConn->quote(s.table->name) + " (" + cols.join(", ") + ") VALUES (" +
                           marks.join(", ") + ")");
  st->bindAll(params);
  st->execute();
  if (generatedKey) cls.key().set(e, st->lastInsertId());
}

void TObjectManager::insertTree(const TEntityPtr &e, std::vector<TEntityPtr> &inserted, std::unordered_set<TEntity *> &visiting) {
  if (IsAttached(*e) || !visiting.insert(e.get()).second) return;
  const ClassDef &cls = classOf(*e);
  // Referenced new entities first: the row needs their keys.
  for (const FieldDef &f : cls.fields) {
    if (f.kind != FieldKind::Ref) continue;
    TRefBase &r = f.ref(*e);
    if (!r.FObj || IsAttached(*r.FObj) || keyOf(*r.FObj) != 0) continue;
    if (!f.cascades())
      throw EQueryError(cls.name + "." + f.member + " refers to a " + f.targetClass->name + " that is not saved yet");
    insertTree(r.FObj, inserted, visiting);
  }
  insertRow(*e, cls);
  attach(e, cls, false);
  inserted.push_back(e);
  // List members follow, joined to this row.
  for (const FieldDef &f : cls.fields) {
    if (f.kind != FieldKind::List) continue;
    TListBase &l = f.list(*e);
    const FieldDef *join = childJoinField(f);
    for (const TEntityPtr &m : l.FItems) {
      if (join && join->kind == FieldKind::Ref) {
        TRefBase &r = join->ref(*m);
        if (r.FObj.get() != e.get()) {
          r.FObj = e;
          r.FId.reset();
        }
      } else if (join) {
        join->set(*m, qint64(keyOf(*e)));
      }
      if (!IsAttached(*m) && keyOf(*m) == 0 && f.cascades()) insertTree(m, inserted, visiting);
    }
  }
  takeSnapshot(*entryOf(*e));
}

void TObjectManager::checkLength(const ClassDef &cls, const ColumnDef &column, const db::Value &v) const {
  if (column.type != ColumnType::Text || column.length <= 0) return;
  const QString *text = std::get_if<QString>(&v);
  if (!text || text->size() <= column.length) return;
  // Characters as the server counts them: code points, not UTF-16 units.
  qsizetype n = 0;
  for (const QChar c : *text) n += c.isLowSurrogate() ? 0 : 1;
  if (n > column.length) throw ETextTooLong(cls.name, column.name, n, column.length);
}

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
    if (cls.key().kind == FieldKind::Key) cls.key().set(*e, qint64(0));
  }
}

void TObjectManager::Save(const TEntityPtr &entity) {
  if (!entity || IsAttached(*entity)) return;
  std::vector<TEntityPtr> inserted;
  std::unordered_set<TEntity *> visiting;
  try {
    inTransaction([&] { insertTree(entity, inserted, visiting); });
  } catch (...) {
    rollbackInserted(inserted);
    throw;
  }
}

void TObjectManager::SaveOrUpdate(const TEntityPtr &entity) {
  if (!entity || IsAttached(*entity)) return;
  const ClassDef &cls = classOf(*entity);
  if (cls.key().kind == FieldKind::Key && keyOf(*entity) == 0)
    Save(entity);
  else
    Update(entity);
}

void TObjectManager::Update(const TEntityPtr &entity) {
  if (!entity || IsAttached(*entity)) return;
  const ClassDef &cls = classOf(*entity);
  auto held = FEntries.find(identity(*cls.table, cls.key().get(*entity)));
  if (held != FEntries.end())
    throw EQueryError("Another " + cls.name + " object with the same key is already held by this manager");
  attach(entity, cls, false);
  Entry &e = *entryOf(*entity);
  takeSnapshot(e);
  e.hasSnapshot = false;  // every column is written at the next flush
}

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
    version = db::toInt(entry && entry->hasSnapshot ? entry->snapshot[vi] : v->get(e));
  }
  deleteRow(e, cls, version);
  deleted.push_back(&e);
}

void TObjectManager::Remove(const TEntityPtr &entity) {
  if (!entity) return;
  const ClassDef &cls = classOf(*entity);
  if (cls.key().kind == FieldKind::Key && keyOf(*entity) == 0) return;  // never saved
  std::vector<TEntity *> deleted;
  try {
    inTransaction([&] { deleteTree(*entity, deleted); });
  } catch (const EOptimisticLock &) {
    Evict(entity);
    throw;
  }
  for (TEntity *d : deleted) detach(*d);
}

void TObjectManager::collectNew(const TEntityPtr &e, std::vector<TEntityPtr> &out, std::unordered_set<TEntity *> &seen) {
  if (!seen.insert(e.get()).second) return;
  const ClassDef &cls = classOf(*e);
  for (const FieldDef &f : cls.fields) {
    if (!f.cascades()) continue;
    if (f.kind == FieldKind::Ref) {
      TRefBase &r = f.ref(*e);
      if (r.FObj && !IsAttached(*r.FObj) && keyOf(*r.FObj) == 0) out.push_back(r.FObj);
    } else if (f.kind == FieldKind::List) {
      TListBase &l = f.list(*e);
      if (!l.FLoaded) continue;
      for (const TEntityPtr &m : l.FItems)
        if (!IsAttached(*m) && keyOf(*m) == 0) out.push_back(m);
    }
  }
}

namespace {
// Exact text of a bound value, for grouping equal updates.
QString valueKey(const db::Value &v) {
  QString k = QString::number(v.index()) + QLatin1Char(':');
  if (auto p = std::get_if<double>(&v)) return k + QString::number(*p, 'g', 17);
  if (auto p = std::get_if<QByteArray>(&v)) return k + QString::fromLatin1(p->toHex());
  if (auto p = std::get_if<TDateTime>(&v)) return k + QString::number(p->Ms);
  const QString t = db::toText(v);
  return k + QString::number(t.size()) + QLatin1Char(':') + t;
}
}  // namespace

// Updates of one class that set the same columns to the same values on rows
// read at the same version run as one statement (bulk moves and deletes).
std::vector<std::vector<TObjectManager::FlushPlan::Update *>> TObjectManager::groupUpdates(std::vector<FlushPlan::Update> &updates) {
  std::vector<std::vector<FlushPlan::Update *>> groups;
  std::unordered_map<QString, size_t> index;
  for (FlushPlan::Update &u : updates) {
    const ClassDef &cls = *u.entry->cls;
    QString key = cls.name + QChar(0x1e) + QString::number(u.readVersion);
    for (size_t i : u.fields) key += QChar(0x1e) + QString::number(i) + QLatin1Char('=') + valueKey(cls.fields[i].get(*u.entry->obj));
    auto [it, added] = index.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(&u);
  }
  return groups;
}

void TObjectManager::updateRows(const std::vector<FlushPlan::Update *> &rows, std::vector<FlushPlan::Update *> *conflict) {
  const FlushPlan::Update &first = *rows.front();
  const ClassDef &cls = *first.entry->cls;
  const TableDef &t = *cls.table;
  QStringList sets;
  db::Params params;
  for (size_t i : first.fields) {
    sets << FConn->quote(cls.fields[i].column) + " = ?";
    params.push_back(cls.fields[i].get(*first.entry->obj));
  }
  const FieldDef *v = cls.version();
  if (v) {
    sets << FConn->quote(v->column) + " = ?";
    params.push_back(first.readVersion + 1);
  }
  QStringList marks;
  for (const FlushPlan::Update *u : rows) {
    marks << "?";
    params.push_back(cls.key().get(*u->entry->obj));
  }
  QString sql = "UPDATE " + FConn->quote(t.name) + " SET " + sets.join(", ") + " WHERE " + FConn->quote(t.keyColumn) +
                (rows.size() == 1 ? " = ?" : " IN (" + marks.join(", ") + ")");
  if (v) {
    sql += " AND (" + FConn->quote(v->column) + " = ?" +
           (first.readVersion == 0 ? " OR " + FConn->quote(v->column) + " IS NULL)" : ")");
    params.push_back(first.readVersion);
  }
  const qint64 n = FConn->exec(sql, params);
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

void TObjectManager::flushEntries(const std::vector<Entry *> &entries) {
  // 1. Join columns of list members follow their list.
  FlushPlan plan;
  std::vector<TEntityPtr> toInsert;
  std::unordered_set<TEntity *> seen;
  for (Entry *en : entries) {
    const ClassDef &cls = *en->cls;
    for (size_t i = 0; i < cls.fields.size(); ++i) {
      const FieldDef &f = cls.fields[i];
      if (f.kind != FieldKind::List) continue;
      TListBase &l = f.list(*en->obj);
      if (!l.FLoaded) continue;
      const FieldDef *join = childJoinField(f);
      for (const TEntityPtr &m : l.FItems) {
        if (!join) break;
        if (join->kind == FieldKind::Ref) {
          TRefBase &r = join->ref(*m);
          if (r.FObj.get() != en->obj.get() && r.Id() != keyOf(*en->obj)) {
            r.FObj = en->obj;
            r.FId.reset();
          }
        } else if (db::toInt(join->get(*m)) != keyOf(*en->obj) || db::isNull(join->get(*m))) {
          join->set(*m, qint64(keyOf(*en->obj)));
        }
      }
      // Members taken out of the list.
      for (TEntity *old : en->listSnapshot[i]) {
        bool still = false;
        for (const TEntityPtr &m : l.FItems) still = still || m.get() == old;
        if (still) continue;
        Entry *oe = entryOf(*old);
        if (!oe) continue;
        // A member whose association now names another owner moved there.
        if (join && join->kind == FieldKind::Ref) {
          const auto owner = join->ref(*old).Id();
          if (owner && *owner != keyOf(*en->obj)) continue;
        }
        if (f.flags & flags::Orphans)
          plan.orphans.push_back(oe->obj);
        else if (join && join->kind == FieldKind::Join && !join->notNull())
          join->set(*old, db::Value());
      }
    }
    collectNew(en->obj, toInsert, seen);
  }
  // 2. Changed columns.
  for (Entry *en : entries) {
    const ClassDef &cls = *en->cls;
    FlushPlan::Update u{en, {}, 0};
    for (size_t i = 0; i < cls.fields.size(); ++i) {
      const FieldDef &f = cls.fields[i];
      if (!f.isColumn() || f.kind == FieldKind::Key || f.kind == FieldKind::TextKey || f.kind == FieldKind::Version) continue;
      if (!en->hasSnapshot || !(f.get(*en->obj) == en->snapshot[i])) u.fields.push_back(i);
    }
    if (const FieldDef *v = cls.version())
      u.readVersion = db::toInt(en->hasSnapshot ? en->snapshot[size_t(cls.versionIndex)] : v->get(*en->obj));
    if (!u.fields.empty()) plan.updates.push_back(std::move(u));
  }
  bool orphanDeleted = false;
  for (const auto &o : plan.orphans) orphanDeleted = orphanDeleted || entryOf(*o);
  if (toInsert.empty() && plan.updates.empty() && !orphanDeleted) return;

  std::vector<TEntityPtr> inserted;
  std::vector<TEntity *> deleted;
  std::unordered_set<TEntity *> visiting;
  Entry *current = nullptr;
  std::vector<FlushPlan::Update *> conflictChunk;
  TEntityPtr tooLong;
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
          updateRows(group, nullptr);
        } else {
          for (size_t from = 0; from < group.size(); from += BatchKeys) {
            std::vector<FlushPlan::Update *> chunk(group.begin() + long(from),
                                                   group.begin() + long(std::min(group.size(), from + BatchKeys)));
            updateRows(chunk, &conflictChunk);
          }
        }
      }
      current = nullptr;
      for (const TEntityPtr &o : plan.orphans)
        if (IsAttached(*o)) deleteTree(*o, deleted);
    });
  } catch (const EOptimisticLock &) {
    rollbackInserted(inserted);
    if (!conflictChunk.empty()) {
      // A batched update missed rows: name (and evict) one that changed.
      Entry *changed = conflictingEntry(conflictChunk);
      const ClassDef &cls = *changed->cls;
      const qint64 version = db::toInt(changed->snapshot[size_t(cls.versionIndex)]);
      const qint32 key = keyOf(*changed->obj);
      Evict(changed->obj);
      throw EOptimisticLock(cls.name, cls.table->name, key, version);
    }
    if (current) Evict(current->obj);
    throw;
  } catch (...) {
    // Not a conflict: retrying cannot help, so the new rows of this flush
    // leave their lists and a change that breaks a column's limit is
    // dropped; the manager stays usable.
    rollbackInserted(inserted);
    dropFromLists(entries, toInsert);
    if (tooLong) Evict(tooLong);
    throw;
  }
  // Committed: versions and snapshots follow the database.
  for (FlushPlan::Update &u : plan.updates) {
    if (const FieldDef *v = u.entry->cls->version()) v->set(*u.entry->obj, u.readVersion + 1);
    takeSnapshot(*u.entry);
  }
  for (Entry *en : entries)
    if (FKeys.count(en->obj.get())) takeSnapshot(*en);
  for (TEntity *d : deleted) detach(*d);
}

void TObjectManager::Flush() {
  std::vector<Entry *> all;
  all.reserve(FEntries.size());
  for (auto &[k, e] : FEntries) all.push_back(&e);
  flushEntries(all);
}

void TObjectManager::Flush(const TEntityPtr &entity) {
  if (!entity) return;
  if (!IsAttached(*entity)) {
    Save(entity);
    return;
  }
  flushEntries({entryOf(*entity)});
}

bool TObjectManager::HasChanges(const TEntityPtr &entity) const {
  const Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en) return false;
  if (!en->hasSnapshot) return true;
  for (size_t i = 0; i < en->cls->fields.size(); ++i) {
    const FieldDef &f = en->cls->fields[i];
    if (f.isColumn() && !(f.get(*en->obj) == en->snapshot[i])) return true;
  }
  return false;
}

std::vector<QString> TObjectManager::ChangedMembers(const TEntityPtr &entity) const {
  std::vector<QString> out;
  const Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en) return out;
  for (size_t i = 0; i < en->cls->fields.size(); ++i) {
    const FieldDef &f = en->cls->fields[i];
    if (f.isColumn() && (!en->hasSnapshot || !(f.get(*en->obj) == en->snapshot[i]))) out.push_back(f.member);
  }
  return out;
}

db::Value TObjectManager::StoredValue(const TEntityPtr &entity, const QString &member) const {
  const Entry *en = entity ? entryOf(*entity) : nullptr;
  if (!en) return {};
  const FieldDef *f = en->cls->field(member);
  if (!f || !f->isColumn()) return {};
  return en->hasSnapshot ? en->snapshot[size_t(f - en->cls->fields.data())] : f->get(*en->obj);
}

void TObjectManager::Evict(const TEntityPtr &entity) {
  if (!entity || !IsAttached(*entity)) return;
  const ClassDef &cls = classOf(*entity);
  std::vector<TEntityPtr> members;
  for (const FieldDef &f : cls.fields)
    if (f.kind == FieldKind::List) {
      const TListBase &l = f.list(*entity);
      if (l.FLoaded) members.insert(members.end(), l.FItems.begin(), l.FItems.end());
    }
  detach(*entity);
  for (const TEntityPtr &m : members) Evict(m);
}

void TObjectManager::Clear() {
  std::vector<TEntityPtr> all;
  all.reserve(FEntries.size());
  for (auto &[k, e] : FEntries) all.push_back(e.obj);
  for (const TEntityPtr &e : all) detach(*e);
  FEntries.clear();
  FKeys.clear();
}

bool TObjectManager::Refresh(const TEntityPtr &entity) {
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
  if (!st->next()) {
    Evict(entity);
    return false;
  }
  readRow(*entity, cls, *st, 0);
  for (const FieldDef &f : cls.fields)
    if (f.kind == FieldKind::List) {
      TListBase &l = f.list(*entity);
      l.FItems.clear();
      l.FLoaded = false;
    }
  takeSnapshot(*en);
  return true;
}
