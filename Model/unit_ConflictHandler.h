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

// The conflict being reported: which record, and whether the other session
// deleted it (rather than changed it).
struct TConflictInfo {
  QString ClassName;
  qint64 EntityId = 0;
  bool RowGone = false;
};

class TConflictHandler {
 public:
  // Process-wide; takes the conflict's message. While it runs, Current()
  // describes the conflict.
  static std::function<void(const QString &)> OnConflict;
  static const TConflictInfo &Current();
  // How many conflicts were reported through OnConflict so far (see TConflictWatch).
  static quint64 ReportedCount();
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

// Whether a conflict was reported (and so told to the user) while it lived:
// a caller whose save failed then adds no message of its own.
class TConflictWatch {
 public:
  TConflictWatch() : FStart(TConflictHandler::ReportedCount()) {}
  bool Reported() const { return TConflictHandler::ReportedCount() != FStart; }

 private:
  quint64 FStart;
};
