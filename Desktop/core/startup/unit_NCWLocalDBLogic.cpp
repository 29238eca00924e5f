#include "startup/unit_NCWLocalDBLogic.h"

#include <QFileInfo>

#include "unit_ConfigPaths.h"

bool TNCWLocalDBLogic::DemoVisible() const { return DBFilePath.isEmpty() || !QFileInfo::exists(DBFilePath); }

bool TNCWLocalDBLogic::Activate(bool LoadData) {
  if (LoadData) {
    DBFilePath = FPParams->DBFileName;
    StoragePath = FPParams->StorageRoot;
  }
  DemoChecked = DemoVisible() && FPParams->PopulateDemo;
  return true;
}

bool TNCWLocalDBLogic::Deactivate(bool) {
  FPParams->DBFileName = DBFilePath;
  FPParams->StorageRoot = StorageRootOf(StoragePath);
  FPParams->PopulateDemo = DemoVisible() && DemoChecked;
  return true;
}

QString TNCWLocalDBLogic::StorageRootOf(const QString &Folder) {
  const QString f = Folder.trimmed();
  if (f.isEmpty()) return DefaultStorageRoot();
  return f.endsWith('/') ? f : f + '/';
}
