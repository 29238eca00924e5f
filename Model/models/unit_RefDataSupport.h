#pragma once
// Small helpers shared by the reference-data models.
#include <QString>
#include <memory>
#include <vector>

#include "db/TDateTime.h"
#include "orm/Entity.h"

namespace refdata {

// Catalogue names compare without regard to case, for all of Unicode.
inline bool SameText(const QString &a, const QString &b) { return a.toCaseFolded() == b.toCaseFolded(); }

template <class T, class Pred>
std::shared_ptr<T> FirstWhere(const std::vector<std::shared_ptr<T>> &rows, Pred pred) {
  for (const auto &r : rows)
    if (pred(*r)) return r;
  return nullptr;
}

template <class T>
std::vector<TEntityPtr> AsEntities(const std::vector<std::shared_ptr<T>> &rows) {
  return std::vector<TEntityPtr>(rows.begin(), rows.end());
}

// New catalogue rows are stamped as made by user 1, whoever is logged in.
template <class T>
void StampNew(T &row) {
  row.CreatedDate = TDateTime::Now();
  row.CreatedBy = 1;
}

}  // namespace refdata
