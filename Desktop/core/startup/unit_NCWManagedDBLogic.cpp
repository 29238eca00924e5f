/*
 * Loads an encrypted managed configuration with a password into a private record. Only when the
 * user goes forward are its connection and WebDAV settings copied into the shared record. Choosing
 * a file or entering the page clears the loaded state, so Load must run again before Next.
 * Failures set Status, or a warning and a focus control name, rather than throwing.
 */
#include "startup/unit_NCWManagedDBLogic.h"

#include "startup/unit_ServerTrust.h"

#include <exception>

#include "settings/unit_ConfigPaths.h"
#include "settings/unit_ManagedConfig.h"
#include "shared/unit_DesktopLog.h"

void TNCWManagedDBLogic::ClearStatus() {
  Status.clear();
  StatusTone = TStatusTone::Normal;
}

void TNCWManagedDBLogic::ChooseFile(const QString &Path) {
  FilePath = Path;
  FLoaded = false;
  ClearStatus();
}

bool TNCWManagedDBLogic::Load() {
  // Failure tone is set first so every early return shows as a failure; only a completed load
  // switches it to Success.
  StatusTone = TStatusTone::Failure;
  if (FilePath.trimmed().isEmpty()) {
    Status = QStringLiteral("Please select a configuration file first.");
    return false;
  }
  if (Password.trimmed().isEmpty()) {
    Status = QStringLiteral("Please enter the password.");
    return false;
  }
  // Reset so that a failed load leaves no settings from an earlier file.
  FLoadedParams = TNCWParams();
  try {
    FLoaded = TManagedConfig::LoadFromFile(FilePath, Password, FLoadedParams);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Loading the configuration file ") + FilePath);
    FLoaded = false;
    Status = QString::fromUtf8(e.what());
    return false;
  }
  Status = QStringLiteral("Loaded successfully. Server: %1, Database: %2")
               .arg(FLoadedParams.Connection.Server, FLoadedParams.Connection.Database);
  StatusTone = TStatusTone::Success;
  return FLoaded;
}

bool TNCWManagedDBLogic::Activate(bool) {
  FLoaded = false;
  ClearStatus();
  return true;
}

bool TNCWManagedDBLogic::Deactivate(bool CheckData) {
  FFocusControl.clear();
  // Going back stores nothing from the file and asks nothing.
  if (!CheckData) return true;
  if (!FLoaded) {
    FPrompter.Warn(QStringLiteral("Please load a configuration file before continuing."));
    FFocusControl = QStringLiteral("btnLoad");
    return false;
  }
  // The plain WebDAV question comes before anything is written, so a refusal leaves the record
  // unchanged.
  if (!ConfirmPlainWebDAV(FPrompter, FLoadedParams.WebDAVUrl, FLoadedParams.WebDAVPassword,
                          FLoadedParams.Connection.Password)) {
    FFocusControl = QStringLiteral("btnLoad");
    return false;
  }
  // The file names no CA and no accepted certificate: those of this
  // installation stay, an accepted certificate only for the same server.
  const TConnectionSettings before = FPParams->Connection;
  FPParams->Connection = FLoadedParams.Connection;
  FPParams->Connection.CAFile = before.CAFile;
  const bool sameServer = SameServer(before, FLoadedParams.Connection);
  FPParams->Connection.ServerCertSHA256 = sameServer ? before.ServerCertSHA256 : QString();
  FPParams->Connection.AcceptedNoTls = sameServer ? before.AcceptedNoTls : QString();
  FPParams->WebDAVUrl = FLoadedParams.WebDAVUrl;
  FPParams->WebDAVUser = FLoadedParams.WebDAVUser;
  FPParams->WebDAVPassword = FLoadedParams.WebDAVPassword;
  // Managed settings never keep an earlier storage root: each user gets the default.
  FPParams->StorageRoot = DefaultStorageRoot();
  return true;
}
