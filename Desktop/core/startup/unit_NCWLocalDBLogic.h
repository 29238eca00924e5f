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
  // judged by the file the fields name now (DatabaseFile).
  bool DemoVisible() const;
  // The file the program will open: the path as typed, or for an empty one
  // the default file under the storage folder.
  QString DatabaseFile() const;

  bool Activate(bool LoadData) override;
  // Stores without validating, in both directions.
  bool Deactivate(bool CheckData) override;

  // The trimmed folder with a trailing "/", or the default storage root.
  static QString StorageRootOf(const QString &Folder);
};

// The database file of local mode when the settings name none.
QString DefaultLocalDatabaseFile(const QString &StorageRoot);
