#pragma once
// Criteria queries over entity member paths ("Title", "Project.Owner.Id",
// "Files.Title"). A path walks associations (joined) and lists (joined, rows
// made distinct); the last segment names a member of the class reached.
#include <QString>
#include <memory>
#include <type_traits>
#include <vector>

#include "db/Connection.h"
#include "orm/Tracked.h"

namespace qor::orm {

// A member path, as the query dictionaries hand it out.
struct TProp {
  QString Path;
  TProp(QString p) : Path(std::move(p)) {}              // NOLINT
  TProp(const char *p) : Path(QString::fromUtf8(p)) {}  // NOLINT
  operator QString() const { return Path; }             // NOLINT
};

// Turns member values into bound values (enumerations by ordinal).
inline db::Value toValue(const db::Value &v) { return v; }
inline db::Value toValue(const QString &v) { return v; }
inline db::Value toValue(const char *v) { return QString::fromUtf8(v); }
inline db::Value toValue(TDateTime v) { return v; }
inline db::Value toValue(double v) { return v; }
inline db::Value toValue(bool v) { return qint64(v ? 1 : 0); }
template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
db::Value toValue(T v) {
  return qint64(v);
}
// An entity's member, by its value.
template <class T, class Tag>
db::Value toValue(const TTrackedValue<T, Tag> &v) {
  return toValue(T(v));
}
template <class T, class Tag>
db::Value toValue(const TTracked<T, Tag> &v) {
  return toValue(v.get());
}

class TCondition {
 public:
  enum class Op { Eq, Ne, Gt, Ge, Lt, Le, Like, IsNull, IsNotNull, And, Or, Not, In };
  struct Node {
    Op op;
    QString path;
    db::Value value;
    std::vector<std::shared_ptr<const Node>> children;
    std::vector<db::Value> values;  // In
  };
  TCondition() = default;
  explicit TCondition(std::shared_ptr<const Node> n) : FNode(std::move(n)) {}
  bool IsEmpty() const { return !FNode; }
  const std::shared_ptr<const Node> &node() const { return FNode; }

 private:
  std::shared_ptr<const Node> FNode;
};

TCondition Compare(TCondition::Op op, const TProp &p, db::Value v);
TCondition IsNull(const TProp &p);
TCondition IsNotNull(const TProp &p);
TCondition And(const TCondition &a, const TCondition &b);
TCondition Or(const TCondition &a, const TCondition &b);
TCondition Not(const TCondition &a);
inline TCondition operator&&(const TCondition &a, const TCondition &b) { return And(a, b); }
inline TCondition operator||(const TCondition &a, const TCondition &b) { return Or(a, b); }

template <class V>
TCondition Eq(const TProp &p, const V &v) {
  return Compare(TCondition::Op::Eq, p, toValue(v));
}
template <class V>
TCondition Ne(const TProp &p, const V &v) {
  return Compare(TCondition::Op::Ne, p, toValue(v));
}
template <class V>
TCondition Gt(const TProp &p, const V &v) {
  return Compare(TCondition::Op::Gt, p, toValue(v));
}
template <class V>
TCondition Ge(const TProp &p, const V &v) {
  return Compare(TCondition::Op::Ge, p, toValue(v));
}
template <class V>
TCondition Lt(const TProp &p, const V &v) {
  return Compare(TCondition::Op::Lt, p, toValue(v));
}
template <class V>
TCondition Le(const TProp &p, const V &v) {
  return Compare(TCondition::Op::Le, p, toValue(v));
}
// The member holds one of the values; an empty list matches nothing.
TCondition In(const TProp &p, std::vector<db::Value> values);
// Case-insensitive on both backends ("%" any run, "_" one character).
inline TCondition Like(const TProp &p, const QString &pattern) { return Compare(TCondition::Op::Like, p, pattern); }

struct TOrder {
  QString Path;
  bool Ascending = true;
};

// An untyped query; TCriteria<T> wraps it with typed results.
struct QuerySpec {
  std::vector<TCondition> Conditions;                // joined with AND
  std::vector<std::pair<QString, QString>> Aliases;  // (association path, alias)
  std::vector<TOrder> Orders;
  int Limit = -1;
};

}  // namespace qor::orm
