#pragma once
// Local page of the connection wizard: the SQLite file, the storage folder
// and whether a new database gets demo data.
#include "startup/unit_WizardPageLogic.h"

class TNCWLocalDBLogic : public TWizardPageLogic {
 public:
  // The page's fields as the user typed them.
  QString DBFilePath;
  QString StoragePath;
  bool DemoChecked = false;

  // Demo data is offered only for a database file that does not exist yet,
  // judged by the path as it stands now.
  bool DemoVisible() const;

  bool Activate(bool LoadData) override;
  // Stores without validating, in both directions.
  bool Deactivate(bool CheckData) override;

  // The trimmed folder with a trailing "/", or the default storage root.
  static QString StorageRootOf(const QString &Folder);
};
