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

// Where the conflicts of one object manager are told: the data model that
// owns the manager owns its sink, so two data models in one process (the
// session's and an import's own) never report into each other.
class TConflictSink {
 public:
  // Takes the conflict's message; while it runs, Current() describes the
  // conflict. Empty: conflicts are raised to the caller (EOptimisticLock).
  std::function<void(const QString &)> OnConflict;
  const TConflictInfo &Current() const { return FCurrent; }
  // How many conflicts were reported through OnConflict so far (see TConflictWatch).
  quint64 ReportedCount() const { return FReported; }

 private:
  friend class TConflictHandler;
  TConflictInfo FCurrent;
  quint64 FReported = 0;
};

class TConflictHandler {
 public:
  // True when the flush succeeded; False after a conflict reported through
  // the manager's sink. Other failures, and a conflict when the manager has
  // no sink that is told, are raised unchanged.
  static bool SafeFlush(TObjectManager &Manager);
  // The same for a removal, which deletes the row at once.
  static bool SafeRemove(TObjectManager &Manager, const std::shared_ptr<TEntity> &Entity);
  // The same for a set update of many rows (TObjectManager::BulkUpdate).
  static bool SafeBulkUpdate(TObjectManager &Manager, const qor::orm::ClassDef &Class, const std::vector<qint64> &Keys,
                             const std::vector<std::pair<QString, qor::db::Value>> &Members,
                             const std::vector<std::pair<QString, qor::db::Value>> &OnlyWhere = {});
  // Runs Work; a conflict it raises is told to Manager's sink (False) or raised.
  static bool SafeRun(TObjectManager &Manager, const std::function<void()> &Work);
};

// Whether a conflict was reported to Sink (and so told to the user) while it
// lived: a caller whose save failed then adds no message of its own.
class TConflictWatch {
 public:
  explicit TConflictWatch(const TConflictSink *Sink) : FSink(Sink), FStart(Sink ? Sink->ReportedCount() : 0) {}
  bool Reported() const { return FSink && FSink->ReportedCount() != FStart; }

 private:
  const TConflictSink *FSink;
  quint64 FStart;
};
