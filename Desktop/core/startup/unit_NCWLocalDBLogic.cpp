/*
 * Maps the local page's typed fields to and from the record, deriving the file to open from an
 * empty path and the storage folder.
 */
#include "startup/unit_NCWLocalDBLogic.h"

#include <QFileInfo>

#include "settings/unit_ConfigPaths.h"

QString DefaultLocalDatabaseFile(const QString &StorageRoot) {
  // Example: root "C:/data" and root "C:/data/" both give "C:/data/QOR3.db".
  return StorageRoot.endsWith(QLatin1Char('/')) ? StorageRoot + QStringLiteral("QOR3.db") : StorageRoot + QStringLiteral("/QOR3.db");
}

QString TNCWLocalDBLogic::DatabaseFile() const {
  return DBFilePath.isEmpty() ? DefaultLocalDatabaseFile(StorageRootOf(StoragePath)) : DBFilePath;
}

bool TNCWLocalDBLogic::DemoVisible() const { return !QFileInfo::exists(DatabaseFile()); }

bool TNCWLocalDBLogic::Activate(bool LoadData) {
  if (LoadData) {
    DBFilePath = FPParams->DBFileName;
    StoragePath = FPParams->StorageRoot;
  }
  // Recomputed on every entry, so the demo choice is dropped once the named file exists.
  DemoChecked = DemoVisible() && FPParams->PopulateDemo;
  return true;
}

bool TNCWLocalDBLogic::Deactivate(bool) {
  FPParams->DBFileName = DBFilePath;
  FPParams->StorageRoot = StorageRootOf(StoragePath);
  // Judged again by the file the fields name at leaving, so changing the path can cancel the demo
  // choice.
  FPParams->PopulateDemo = DemoVisible() && DemoChecked;
  return true;
}

QString TNCWLocalDBLogic::StorageRootOf(const QString &Folder) {
  const QString f = Folder.trimmed();
  if (f.isEmpty()) return DefaultStorageRoot();
  return f.endsWith('/') ? f : f + '/';
}
