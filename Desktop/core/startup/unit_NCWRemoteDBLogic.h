#pragma once
// Remote page of the connection wizard: the MySQL server and the WebDAV store,
// with a connection test.
#include <functional>

#include "shared/unit_Prompter.h"
#include "startup/unit_ServerTrust.h"
#include "startup/unit_WizardPageLogic.h"

class TNCWRemoteDBLogic : public TWizardPageLogic {
 public:
  // Opens and closes a throw-away connection; raises with the driver's message.
  using TConnectionTest = std::function<void(const TConnectionSettings &)>;

  explicit TNCWRemoteDBLogic(IPrompter &Prompter, TConnectionTest Test = {}, TCertificateReader Read = {});

  // The page's fields as the user typed them.
  QString Server, Port, Database, User, Password;
  QString CAFile;  // the CA that signed the database server's certificate
  QString WebDAVUrl, WebDAVUser, WebDAVPassword;
  QString WebDAVCAFile;
  // The fingerprint of the database server's certificate the user accepted,
  // or the server accepted without TLS ("host:port"), from the record or by
  // a test; kept only for the server they were accepted for.
  QString ServerCertSHA256;
  QString AcceptedNoTls;

  // The connection test's result label.
  QString TestResult;
  TStatusTone TestTone = TStatusTone::Normal;

  // First half of "Test Connection": refuses an empty server, else shows
  // "Testing..." (the caller repaints before the second half blocks).
  bool BeginTest();
  // Tests with the CA file; without one, with the accepted certificate, and
  // with none accepted yet it shows the server's certificate and asks (a
  // changed one too). A server without TLS is used only once the user
  // accepted that, and is reported with a warning.
  void RunTest();

  bool Activate(bool LoadData) override;
  // Going forward: server, database and user are required (warning, focus,
  // stay). Both directions then store the fields and fill the defaults.
  bool Deactivate(bool CheckData) override;

 private:
  IPrompter &FPrompter;
  TConnectionTest FTest;
  TCertificateReader FRead;
  TConnectionSettings FCertFor;  // the server ServerCertSHA256 belongs to
};
