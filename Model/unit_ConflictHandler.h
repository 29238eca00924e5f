#pragma once
// Conflicts take one road: a model's write raises EOptimisticLock (a stale
// version, or a conflict the server found); the edges of a command (the
// desktop's command runner, the MCP request loop) tell the user. Nothing is
// shown from inside a write.
#include <QString>

class TObjectManager;
class EOptimisticLock;

// The conflict being told: which record, and whether the other session
// deleted it (rather than changed it).
struct TConflictInfo {
  QString ClassName;
  qint64 EntityId = 0;
  bool RowGone = false;
};

// Describes Conflict, reading its record again (the manager let its copy go,
// so the next views show the other session's row).
TConflictInfo DescribeConflict(TObjectManager &Manager, const EOptimisticLock &Conflict);

// The conflict in the words the user knows: the record by its kind and its
// title as stored now (item "Melt A"), changed or deleted by another user;
// never a class, table or version. Without a manager or a record known, the
// server's general text.
QString ConflictText(TObjectManager *Manager, const EOptimisticLock &Conflict);
