/*
 * Declares the remote-connection page: ten line edits mirroring the logic's server and WebDAV
 * fields, and a test button whose result goes to lblTestResult.
 */
#pragma once
// Wizard page: the MySQL server and the WebDAV file store.
#include "unit_InteriorPageBase.h"
#include "startup/unit_NCWRemoteDBLogic.h"

class QLineEdit;
class QPushButton;

class TframeNCWRemoteDB : public TInteriorPageBase {
  Q_OBJECT
 public:
  explicit TframeNCWRemoteDB(TNCWRemoteDBLogic &Logic, QWidget *Parent = nullptr);

 protected:
  void LoadControls() override;
  void StoreControls() override;

 private:
  // Stores the controls, then asks the logic to begin and run the test, showing the result after
  // each step.
  void TestConnection();
  void ShowTestResult();

  TNCWRemoteDBLogic &FLogic;
  QLineEdit *edServer;
  QLineEdit *edPort;
  QLineEdit *edDatabase;
  QLineEdit *edUser;
  QLineEdit *edPassword;
  QLineEdit *edRemoteCAFile;
  QPushButton *btnTestConnection;
  QLabel *lblTestResult;
  QLineEdit *edWebDAVUrl;
  QLineEdit *edWebDAVUser;
  QLineEdit *edWebDAVPassword;
  QLineEdit *edWebDAVCAFile;
};
