/*
 * Holds the remote page's typed fields, runs the connection test with its server-trust questions,
 * and writes the fields with defaults into the record when the page is left. Accepted certificate
 * and no-TLS answers are kept beside FCertFor, the settings they were given for, and are reused
 * only while SameServer still matches them. The test and certificate reader are injected; empty
 * ones fall back to the MySQL test and to reading from the server.
 */
#include "startup/unit_NCWRemoteDBLogic.h"

#include <exception>

#include "ConnectionModule.h"
#include "settings/unit_ConfigPaths.h"
#include "shared/unit_DesktopLog.h"

TNCWRemoteDBLogic::TNCWRemoteDBLogic(IPrompter &Prompter, TConnectionTest Test, TCertificateReader Read)
    : FPrompter(Prompter),
      FTest(Test ? std::move(Test) : TConnectionTest(&TConnectionModule::TestMySQL)),
      FRead(Read ? std::move(Read) : TCertificateReader(&ReadServerCertificate)) {}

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
  s.CAFile = CAFile.trimmed();
  // Typing another server drops earlier answers for this test, so the trust question comes again.
  if (SameServer(s, FCertFor)) {
    s.ServerCertSHA256 = ServerCertSHA256;
    s.AcceptedNoTls = AcceptedNoTls;
  }
  // Kept for the page, and for the record when the page is left.
  const auto accept = [this, &s](const QString &Sha256) {
    KeepTrust(s, Sha256);
    ServerCertSHA256 = s.ServerCertSHA256;
    AcceptedNoTls = s.AcceptedNoTls;
    FCertFor = s;
  };
  bool unencrypted = false;
  try {
    // A declined answer stops before any connection is opened.
    const TTrustAnswer trust = AskServerTrust(s, FPrompter, FRead);
    if (trust.Decision == TTrustDecision::Declined) {
      TestResult = DeclinedTrustText(s, trust.Fingerprint);
      TestTone = TStatusTone::Failure;
      return;
    }
    // Accepted certificates and accepted plain connections are stored through accept; other
    // decisions test with what s already holds.
    if (trust.Decision == TTrustDecision::Accepted || trust.Decision == TTrustDecision::NoTls) accept(trust.Fingerprint);
    unencrypted = trust.Decision == TTrustDecision::NoTls;
    try {
      FTest(s);
    } catch (const qor::db::EUntrustedServer &e) {
      // With a CA file the CA decides; nothing to accept here.
      if (!s.CAFile.isEmpty() || e.reason() == qor::db::EUntrustedServer::NotVerified) throw;
      // Here, and only here, a change made on purpose is accepted.
      qor::log::Caught(lcDesktop, QStringLiteral("Connection test of %1:%2").arg(s.Server, s.Port));
      // The default is No: only an explicit Yes accepts the changed certificate, and anything else
      // rethrows to the outer handler.
      if (FPrompter.Ask(ChangedTrustQuestion(s, e.shownSha256()), IPrompter::Yes | IPrompter::No, IPrompter::No,
                        QStringLiteral("Database server certificate")) != IPrompter::Yes)
        throw;
      accept(e.shownSha256());
      // An empty shown fingerprint means no TLS, so the success text gets the unencrypted warning.
      unencrypted = e.shownSha256().isEmpty();
      // The second test uses the newly accepted trust; a failure here goes to the outer handler.
      FTest(s);
    }
    TestResult = QStringLiteral("Connection successful.");
    TestTone = TStatusTone::Success;
    if (unencrypted) {
      TestResult += QLatin1Char(' ') + UnencryptedSessionText();
      TestTone = TStatusTone::Warning;
    }
  } catch (const std::exception &e) {
    // Every failure, rethrown trust errors included, ends as the error's message with failure
    // tone.
    qor::log::Caught(lcDesktop, QStringLiteral("Connection test of %1:%2").arg(s.Server, s.Port));
    TestResult = QString::fromUtf8(e.what());
    TestTone = TStatusTone::Failure;
  }
}

bool TNCWRemoteDBLogic::Activate(bool LoadData) {
  if (LoadData) {
    const TConnectionSettings &c = FPParams->Connection;
    Server = c.Server;
    // An empty stored port shows as 3306 in the field.
    Port = c.Port.trimmed().isEmpty() ? QStringLiteral("3306") : c.Port;
    Database = c.Database;
    User = c.User;
    Password = c.Password;
    CAFile = c.CAFile;
    ServerCertSHA256 = c.ServerCertSHA256;
    AcceptedNoTls = c.AcceptedNoTls;
    // The record's stored trust belongs to the record's own server.
    FCertFor = c;
    WebDAVUrl = FPParams->WebDAVUrl;
    WebDAVUser = FPParams->WebDAVUser;
    WebDAVPassword = FPParams->WebDAVPassword;
    WebDAVCAFile = FPParams->WebDAVCAFile;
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
    // Checked in the order server, database, user; the first empty one warns and names its control
    // to focus.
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
  c.CAFile = CAFile.trimmed();
  // Trust is dropped when the typed server differs from the one it was accepted for.
  const bool sameServer = SameServer(c, FCertFor);
  c.ServerCertSHA256 = sameServer ? ServerCertSHA256 : QString();
  c.AcceptedNoTls = sameServer ? AcceptedNoTls : QString();
  // The linked client library is used: none is named.
  c.ClientLib.clear();
  c.DriverFolder.clear();
  if (FPParams->StorageRoot.isEmpty()) FPParams->StorageRoot = DefaultStorageRoot();
  FPParams->WebDAVUrl = WebDAVUrl.trimmed();
  FPParams->WebDAVUser = WebDAVUser.trimmed();
  FPParams->WebDAVPassword = WebDAVPassword;
  FPParams->WebDAVCAFile = WebDAVCAFile.trimmed();
  // A store of its own choosing is reached with TLS, and the database
  // password is never lent to it: it would go with every file request.
  if (FPParams->WebDAVUrl.isEmpty() && !c.Server.isEmpty()) FPParams->WebDAVUrl = "https://" + c.Server + "/webdav/qor/";
  // The WebDAV user falls back to the database user; the password is left as typed.
  if (FPParams->WebDAVUser.isEmpty()) FPParams->WebDAVUser = c.User;
  // Only going forward asks about a plain WebDAV link; the fields above are stored either way.
  if (CheckData && !ConfirmPlainWebDAV(FPrompter, FPParams->WebDAVUrl, FPParams->WebDAVPassword, c.Password)) {
    FFocusControl = QStringLiteral("edWebDAVUrl");
    return false;
  }
  return true;
}
