#pragma once
// Key lists for IN (...) conditions, cut into slices that both backends
// accept whatever the number of keys.
#include <algorithm>
#include <vector>

#include "db/Connection.h"
#include "orm/ObjectManager.h"

// The keys as query values.
template <class K>
std::vector<qor::db::Value> KeyValues(const std::vector<K> &Keys) {
  return {Keys.begin(), Keys.end()};
}

// Calls Visit with consecutive slices of at most TObjectManager::BatchKeys
// keys, in order; not at all for no keys.
template <class F>
void ForEachKeyBatch(const std::vector<qor::db::Value> &Keys, F &&Visit) {
  for (size_t from = 0; from < Keys.size(); from += TObjectManager::BatchKeys)
    Visit(std::vector<qor::db::Value>(Keys.begin() + long(from),
                                      Keys.begin() + long(std::min(Keys.size(), from + TObjectManager::BatchKeys))));
}
