// The SQL text of a criteria query: member paths become columns of joined
// tables (associations LEFT JOIN, lists INNER JOIN with DISTINCT rows) and
// conditions a WHERE clause with every value bound.
#include "orm/QueryBuilder.h"

#include <QStringList>
#include <algorithm>

#include "orm/ObjectManager.h"
#include "orm/ObjectManagerInternal.h"

namespace qor::orm::internal {

// Aliases are reversed to map alias to path, so that column can expand a path that starts with an
// alias.
QueryBuilder::QueryBuilder(db::Connection &c, const ClassDef &root, const QuerySpec &spec, bool flattenLists)
    : FConn(c), FRoot(root), FSpec(spec), FFlatten(flattenLists) {
  for (const auto &[path, alias] : spec.Aliases) FAliases[alias] = path;
}

QString QueryBuilder::where(db::Params &params) {
  QStringList parts;
  for (const TCondition &c : FSpec.Conditions)
    if (!c.IsEmpty()) parts << condition(*c.node(), params);
  // For a subclass, rows are restricted to the discriminators that collectDiscriminators gathers
  // for it, each one bound.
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

QString QueryBuilder::order() {
  QStringList parts;
  for (const TOrder &o : FSpec.Orders) parts << column(o.Path) + (o.Ascending ? " ASC" : " DESC");
  return parts.isEmpty() ? QString() : " ORDER BY " + parts.join(", ");
}

// Expands a leading alias when more segments follow. Example: with alias a for "Items", "a.Name"
// becomes "Items.Name". Every segment but the last must be a reference or a list. Joins are cached
// by the walked path, so "Owner.Name" and then "Owner.City" share one LEFT JOIN as t1 and give t1
// with each quoted column.
QString QueryBuilder::column(const QString &rawPath) {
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
        FJoins += " LEFT JOIN " + q(target.name) + " " + next + " ON " + next + "." + q(target.keyColumn) + " = " + alias + "." +
                  q(f->column);
      } else {
        // A list joins on the member table's join column equal to the owner's key. Unflattened,
        // the join is INNER and marks the query DISTINCT, because an owner row repeats once per
        // member.
        FJoins += (FFlatten ? " LEFT JOIN " : " INNER JOIN ") + q(target.name) + " " + next + " ON " + next + "." +
                  q(f->column) + " = " + alias + "." + q(cls->table->keyColumn);
        FDistinct = !FFlatten;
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

QString QueryBuilder::condition(const TCondition::Node &n, db::Params &params) {
  using Op = TCondition::Op;
  switch (n.op) {
    case Op::And:
    case Op::Or: {
      QStringList parts;
      for (const auto &c : n.children) parts << condition(*c, params);
      return "(" + parts.join(n.op == Op::And ? " AND " : " OR ") + ")";
    }
    case Op::Not:
      return "NOT (" + condition(*n.children.front(), params) + ")";
    case Op::IsNull:
      return column(n.path) + " IS NULL";
    case Op::IsNotNull:
      return column(n.path) + " IS NOT NULL";
    case Op::In: {
      const QString col = column(n.path);
      // An empty value list matches no row.
      if (n.values.empty()) return QStringLiteral("1 = 0");
      // A long key list on SQLite is one bound JSON array: parsing thousands
      // of placeholders cost more than reading the rows they select.
      if (FConn.dialect() == db::Dialect::SQLite && n.values.size() > 32 &&
          std::all_of(n.values.begin(), n.values.end(), [](const db::Value &v) { return std::holds_alternative<qint64>(v); })) {
        std::vector<qint64> keys;
        keys.reserve(n.values.size());
        for (const db::Value &v : n.values) keys.push_back(std::get<qint64>(v));
        params.push_back(TObjectManager::KeyListParam(keys));
        return col + " IN (SELECT value FROM json_each(?))";
      }
      QStringList marks;
      for (const db::Value &v : n.values) {
        marks << "?";
        params.push_back(v);
      }
      return col + " IN (" + marks.join(", ") + ")";
    }
    default:
      break;
  }
  const QString col = column(n.path);
  // NULL with Eq or Ne becomes IS NULL or IS NOT NULL, since "= NULL" matches no row. Other
  // operators bind the NULL as it is.
  if (db::isNull(n.value)) {
    if (n.op == Op::Eq) return col + " IS NULL";
    if (n.op == Op::Ne) return col + " IS NOT NULL";
  }
  params.push_back(n.value);
  switch (n.op) {
    case Op::Eq:
      return col + " = ?";
    case Op::Ne:
      return col + " <> ?";
    case Op::Gt:
      return col + " > ?";
    case Op::Ge:
      return col + " >= ?";
    case Op::Lt:
      return col + " < ?";
    case Op::Le:
      return col + " <= ?";
    case Op::Like:
      return col + " " + FConn.likeOperator();
    default:
      return {};
  }
}

}  // namespace qor::orm::internal
