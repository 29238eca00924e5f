#pragma once
#include "entities/EntityFields.h"
#include "entities/unit_Types.h"
#include "orm/FieldMacros.h"

class TUser;
class TFolder;

// A research project; versioned.
class TProject : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TProject)

  // The folder of this project with that key (list order), nullptr when none.
  std::shared_ptr<TFolder> GetFolder(qint32 ID) const;
};

// A folder of a project; folders nest by ParentFolderID. Versioned.
class TFolder : public TEntity {
 public:
  QOR_ENTITY_FIELDS(TFolder)

  // "[<project name>] \ <title>"
  QString Path(const QString &ProjectName) const;
};
