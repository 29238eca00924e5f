#pragma once
// Reading chosen members of the rows a criteria query matches, without making
// entities: for read-only listings of many rows, where building, holding and
// forgetting an entity per row would cost many times the query.
//
//   SelectRows(m.Query<TValue>().Where(In("ItemID", keys)).OrderBy("Id"),
//              {"Id", "Value", "ValueType.Symbol"}, [](const db::Statement &row) {
//                ... row.value(0, db::ValueType::Integer) ...
//                return true;  // false stops
//              });
//
// Paths are as in conditions ("Member", "Association.Member", "List.Member");
// a path through an association reads NULL where it names no row, and a path
// through a list gives a row per member (one row of NULLs for an owner
// without members), conditions and orders included. Rows come in the query's
// order; what the manager holds is neither read nor changed, so pending
// changes are not seen.
#include <QStringList>
#include <functional>

#include "db/Connection.h"
#include "orm/ObjectManager.h"

namespace qor::orm {

using TRowReader = std::function<bool(const db::Statement &row)>;

void SelectRows(TObjectManager &m, const ClassDef &cls, const QuerySpec &spec, const QStringList &paths, const TRowReader &row);

template <class T>
void SelectRows(const TCriteria<T> &query, TObjectManager &m, const QStringList &paths, const TRowReader &row) {
  SelectRows(m, m.Schema().template of<T>(), query.Spec(), paths, row);
}

// The query's rows counted by the values of the paths, in one statement: a
// row per group holds those values, then its count (column paths.size()).
void CountGroups(TObjectManager &m, const ClassDef &cls, const QuerySpec &spec, const QStringList &paths, const TRowReader &row);

template <class T>
void CountGroups(const TCriteria<T> &query, TObjectManager &m, const QStringList &paths, const TRowReader &row) {
  CountGroups(m, m.Schema().template of<T>(), query.Spec(), paths, row);
}

}  // namespace qor::orm
