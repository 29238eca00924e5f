#pragma once
// Remote page of the connection wizard: the MySQL server and the WebDAV store,
// with a connection test.
#include <functional>

#include "shared/unit_Prompter.h"
#include "startup/unit_WizardPageLogic.h"

class TNCWRemoteDBLogic : public TWizardPageLogic {
 public:
  // Opens and closes a throw-away connection; raises with the driver's message.
  using TConnectionTest = std::function<void(const TConnectionSettings &)>;

  explicit TNCWRemoteDBLogic(IPrompter &Prompter, TConnectionTest Test = {});

  // The page's fields as the user typed them.
  QString Server, Port, Database, User, Password;
  QString WebDAVUrl, WebDAVUser, WebDAVPassword;

  // The connection test's result label.
  QString TestResult;
  TStatusTone TestTone = TStatusTone::Normal;

  // First half of "Test Connection": refuses an empty server, else shows
  // "Testing..." (the caller repaints before the second half blocks).
  bool BeginTest();
  void RunTest();

  bool Activate(bool LoadData) override;
  // Going forward: server, database and user are required (warning, focus,
  // stay). Both directions then store the fields and fill the defaults.
  bool Deactivate(bool CheckData) override;

 private:
  IPrompter &FPrompter;
  TConnectionTest FTest;
};
