#pragma once
// Flush that turns a concurrent-edit conflict into a callback (desktop: a
// dialog) or, when none is set (MCP server), re-raises it.
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "db/Connection.h"

namespace qor::orm {
struct ClassDef;
}

class TObjectManager;
class TEntity;

class TConflictHandler {
 public:
  // Process-wide; takes the conflict's message.
  static std::function<void(const QString &)> OnConflict;
  // True when the flush succeeded; False after a conflict reported through
  // OnConflict. Other failures are raised unchanged.
  static bool SafeFlush(TObjectManager &Manager);
  // The same for a removal, which deletes the row at once.
  static bool SafeRemove(TObjectManager &Manager, const std::shared_ptr<TEntity> &Entity);
  // The same for a set update of many rows (TObjectManager::BulkUpdate).
  static bool SafeBulkUpdate(TObjectManager &Manager, const qor::orm::ClassDef &Class, const std::vector<qint64> &Keys,
                             const std::vector<std::pair<QString, qor::db::Value>> &Members,
                             const std::vector<std::pair<QString, qor::db::Value>> &OnlyWhere = {});
};
