#pragma once
// Internal to the object manager: turns a criteria query into the FROM, JOIN,
// WHERE and ORDER BY text of one SELECT, every value bound.
#include <QString>
#include <map>
#include <utility>

#include "db/Connection.h"
#include "orm/Criteria.h"
#include "orm/Mapping.h"

namespace qor::orm::internal {

class QueryBuilder {
 public:
  // Flattened, a list path joins LEFT and rows stay as they are: one row per
  // member, or one with NULLs for an owner without members (projections).
  QueryBuilder(db::Connection &c, const ClassDef &root, const QuerySpec &spec, bool flattenLists = false);

  QString from() const { return " FROM " + q(FRoot.table->name) + " t0" + FJoins; }
  bool distinct() const { return FDistinct; }
  QString where(db::Params &params);
  QString order();
  // "tN.col" of a member path, adding the joins it walks.
  QString column(const QString &rawPath);

 private:
  QString q(const QString &s) const { return FConn.quote(s); }
  QString condition(const TCondition::Node &n, db::Params &params);

  db::Connection &FConn;
  const ClassDef &FRoot;
  const QuerySpec &FSpec;
  std::map<QString, QString> FAliases;
  std::map<QString, std::pair<QString, const ClassDef *>> FJoined;
  QString FJoins;
  int FAliasCount = 0;
  bool FDistinct = false;
  bool FFlatten = false;
};

}  // namespace qor::orm::internal
