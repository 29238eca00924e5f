// Building criteria conditions: member comparisons combined with And, Or and
// Not into an immutable tree that the query builder turns into SQL.
#include "orm/Criteria.h"

namespace qor::orm {

// Nodes are const and shared, so combined trees share subtrees instead of copying them.
TCondition Compare(TCondition::Op op, const TProp &p, db::Value v) {
  return TCondition(std::make_shared<TCondition::Node>(TCondition::Node{op, p.Path, std::move(v), {}, {}}));
}
TCondition IsNull(const TProp &p) { return Compare(TCondition::Op::IsNull, p, {}); }
TCondition In(const TProp &p, std::vector<db::Value> values) {
  // The values go into the node's list, not its single value; an empty list is kept as it is.
  auto n = std::make_shared<TCondition::Node>(TCondition::Node{TCondition::Op::In, p.Path, {}, {}, std::move(values)});
  return TCondition(std::move(n));
}
TCondition IsNotNull(const TProp &p) { return Compare(TCondition::Op::IsNotNull, p, {}); }
static TCondition combine(TCondition::Op op, const TCondition &a, const TCondition &b) {
  // An empty side drops out, so And of an empty condition and c is just c. Conditions can be
  // folded onto a default TCondition without producing empty nodes.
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
