/*
 * Declares the managed-installation page; Browse and Load are its button handlers, and
 * ShowLogicStatus copies the logic's status into lblStatus.
 */
#pragma once
// Wizard page: load the remote settings from an encrypted ".qorconfig" file.
#include "unit_InteriorPageBase.h"
#include "startup/unit_NCWManagedDBLogic.h"

class QLineEdit;
class QPushButton;
class TQORStaticTip;

class TframeNCWManagedDB : public TInteriorPageBase {
  Q_OBJECT
 public:
  explicit TframeNCWManagedDB(TNCWManagedDBLogic &Logic, QWidget *Parent = nullptr);

 protected:
  void LoadControls() override;
  void StoreControls() override;

 private:
  void Browse();
  void Load();
  void ShowLogicStatus();

  TNCWManagedDBLogic &FLogic;
  TQORStaticTip *pageHint;
  QLineEdit *edFilePath;
  QPushButton *btnBrowse;
  QLineEdit *edPassword;
  QPushButton *btnLoad;
  // QLabel is known here through the base header, which includes it.
  QLabel *lblStatus;
};
