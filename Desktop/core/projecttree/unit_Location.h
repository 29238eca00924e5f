#pragma once
// The place the item tree is to show: what the project tree publishes when a
// project, folder or favourite is chosen, and after a procedure left a place.
#include <QMetaType>
#include <QString>

#include "entities/unit_Types.h"

struct TLocation {
  qint32 ProjectID = 0;  // 0 or less: no project
  qint32 FolderID = -1;  // -1: the project's top level
  QString Path;          // display path
  TProjectAccess Access = paNone;

  friend bool operator==(const TLocation &a, const TLocation &b) {
    return a.ProjectID == b.ProjectID && a.FolderID == b.FolderID && a.Path == b.Path && a.Access == b.Access;
  }
};

Q_DECLARE_METATYPE(TLocation)
