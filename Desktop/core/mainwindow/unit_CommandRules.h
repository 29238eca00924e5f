#pragma once
// Whether a command of the main window may run now, and if not, why (the
// reason is what the user is told).
#include <QString>

#include "entities/unit_Types.h"

class TObjectManager;

struct TCommandRule {
  bool Allowed = true;
  QString Reason;
  static TCommandRule Yes() { return {}; }
  static TCommandRule No(const QString &Why) { return {false, Why}; }
};

// Commands that work on the selected project (the user's last project).
TCommandRule NeedsProject(qint32 LastProjectId);

// The target of a package import: a selected, unarchived project the user
// may write, and a folder of that project (a folder id of 0 or less is the
// project's top level).
TCommandRule ImportPackageRule(TObjectManager &Manager, qint32 UserId, TDBRole Role, qint32 ProjectId, qint32 FolderId);
