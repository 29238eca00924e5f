#pragma once
// Flush that turns a concurrent-edit conflict into a callback (desktop: a
// dialog) or, when none is set (MCP server), re-raises it.
#include <QString>
#include <functional>

class TObjectManager;

class TConflictHandler {
 public:
  // Process-wide; takes the conflict's message.
  static std::function<void(const QString &)> OnConflict;
  // True when the flush succeeded; False after a conflict reported through
  // OnConflict. Other failures are raised unchanged.
  static bool SafeFlush(TObjectManager &Manager);
};
