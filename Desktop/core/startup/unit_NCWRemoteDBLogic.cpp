#include "startup/unit_NCWRemoteDBLogic.h"

#include <exception>

#include "ConnectionModule.h"
#include "unit_ConfigPaths.h"
#include "shared/unit_DesktopLog.h"

TNCWRemoteDBLogic::TNCWRemoteDBLogic(IPrompter &Prompter, TConnectionTest Test)
    : FPrompter(Prompter), FTest(Test ? std::move(Test) : TConnectionTest(&TConnectionModule::TestMySQL)) {}

bool TNCWRemoteDBLogic::BeginTest() {
  if (Server.trimmed().isEmpty()) {
    TestResult = QStringLiteral("Please enter a server address first.");
    TestTone = TStatusTone::Failure;
    return false;
  }
  TestResult = QStringLiteral("Testing...");
  TestTone = TStatusTone::Normal;
  return true;
}

void TNCWRemoteDBLogic::RunTest() {
  TConnectionSettings s;
  s.Server = Server.trimmed();
  s.Port = Port.trimmed();
  s.Database = Database.trimmed();
  s.User = User.trimmed();
  s.Password = Password;
  try {
    FTest(s);
    TestResult = QStringLiteral("Connection successful.");
    TestTone = TStatusTone::Success;
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Connection test of %1:%2").arg(s.Server, s.Port));
    TestResult = QString::fromUtf8(e.what());
    TestTone = TStatusTone::Failure;
  }
}

bool TNCWRemoteDBLogic::Activate(bool LoadData) {
  if (LoadData) {
    const TConnectionSettings &c = FPParams->Connection;
    Server = c.Server;
    Port = c.Port.trimmed().isEmpty() ? QStringLiteral("3306") : c.Port;
    Database = c.Database;
    User = c.User;
    Password = c.Password;
    WebDAVUrl = FPParams->WebDAVUrl;
    WebDAVUser = FPParams->WebDAVUser;
    WebDAVPassword = FPParams->WebDAVPassword;
  }
  return true;
}

bool TNCWRemoteDBLogic::Deactivate(bool CheckData) {
  FFocusControl.clear();
  if (CheckData) {
    const struct {
      const QString &value;
      const char *message;
      const char *control;
    } required[] = {
        {Server, "Server address is required.", "edServer"},
        {Database, "Database name is required.", "edDatabase"},
        {User, "User name is required.", "edUser"},
    };
    for (const auto &r : required) {
      if (r.value.trimmed().isEmpty()) {
        FPrompter.Warn(QString::fromLatin1(r.message));
        FFocusControl = QString::fromLatin1(r.control);
        return false;
      }
    }
  }

  TConnectionSettings &c = FPParams->Connection;
  c.Server = Server.trimmed();
  c.Port = Port.trimmed();
  c.Database = Database.trimmed();
  c.User = User.trimmed();
  c.Password = Password;
  // The linked client library is used: none is named.
  c.ClientLib.clear();
  c.DriverFolder.clear();
  if (FPParams->StorageRoot.isEmpty()) FPParams->StorageRoot = DefaultStorageRoot();
  FPParams->WebDAVUrl = WebDAVUrl.trimmed();
  FPParams->WebDAVUser = WebDAVUser.trimmed();
  FPParams->WebDAVPassword = WebDAVPassword;
  if (FPParams->WebDAVUrl.isEmpty()) FPParams->WebDAVUrl = "http://" + c.Server + "/webdav/qor/";
  if (FPParams->WebDAVUser.isEmpty()) FPParams->WebDAVUser = c.User;
  if (FPParams->WebDAVPassword.isEmpty()) FPParams->WebDAVPassword = c.Password;
  return true;
}
