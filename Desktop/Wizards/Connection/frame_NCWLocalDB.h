/*
 * Declares the local-database page; its own reference to the logic lets its handlers write
 * DBFilePath, StoragePath and DemoChecked directly.
 */
#pragma once
// Wizard page: the local SQLite file and the storage folder.
#include "unit_InteriorPageBase.h"
#include "startup/unit_NCWLocalDBLogic.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class TQORStaticTip;

class TframeNCWLocalDB : public TInteriorPageBase {
  Q_OBJECT
 public:
  explicit TframeNCWLocalDB(TNCWLocalDBLogic &Logic, QWidget *Parent = nullptr);

 protected:
  void LoadControls() override;
  void StoreControls() override;

 private:
  // Both open a file dialog and put the chosen path into the matching field.
  void BrowseDBFile();
  void BrowseStorage();

  TNCWLocalDBLogic &FLogic;
  TQORStaticTip *pageHint;
  QLineEdit *edDBFilePath;
  QPushButton *btnBrowseDBFile;
  QLineEdit *edStoragePath;
  QPushButton *btnBrowseStorage;
  QCheckBox *chkDemoData;
};
