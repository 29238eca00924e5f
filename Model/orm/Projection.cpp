// Projections: the criteria query's FROM, JOIN, WHERE and ORDER BY with the
// chosen columns in place of the class's, or grouped counts.
#include "orm/Projection.h"

#include "orm/QueryBuilder.h"

namespace qor::orm {

void SelectRows(TObjectManager &m, const ClassDef &cls, const QuerySpec &spec, const QStringList &paths, const TRowReader &row) {
  db::Connection &c = m.Connection();
  internal::QueryBuilder qb(c, cls, spec, true);
  QStringList columns;
  for (const QString &p : paths) columns << qb.column(p);
  db::Params params;
  const QString where = qb.where(params);
  const QString order = qb.order();
  QString sql = "SELECT " + QString(qb.distinct() ? "DISTINCT " : "") + columns.join(", ") + qb.from() + where + order;
  if (spec.Limit >= 0) sql += " LIMIT " + QString::number(spec.Limit);
  auto st = c.prepare(sql);
  st->bindAll(params);
  st->execute();
  while (st->next())
    if (!row(*st)) return;
}

void CountGroups(TObjectManager &m, const ClassDef &cls, const QuerySpec &spec, const QStringList &paths, const TRowReader &row) {
  db::Connection &c = m.Connection();
  internal::QueryBuilder qb(c, cls, spec);
  QStringList columns;
  for (const QString &p : paths) columns << qb.column(p);
  db::Params params;
  const QString where = qb.where(params);
  // Joined lists would count a row per member: rows of the class, once each.
  const QString what = qb.distinct() ? "COUNT(DISTINCT t0." + c.quote(cls.table->keyColumn) + ")" : QString("COUNT(*)");
  auto st = c.prepare("SELECT " + columns.join(", ") + ", " + what + qb.from() + where + " GROUP BY " + columns.join(", "));
  st->bindAll(params);
  st->execute();
  while (st->next())
    if (!row(*st)) return;
}

}  // namespace qor::orm
