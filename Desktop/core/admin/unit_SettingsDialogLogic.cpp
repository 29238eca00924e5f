/*
 * Carries out the settings dialog's OK and reload steps without widgets. CheckSettingsFolders
 * checks the folder fields and may create missing folders. AcceptSettings copies the typed values
 * over the original record, and changes the connection and WebDAV fields only in remote mode.
 * ReloadConnectionFromFile fills the connection fields from a configuration file.
 * ConfirmWebDAVSettings and WebDAVSettingsChanged compare the original record with the result to
 * decide whether to ask the user or to react to a change.
 */
#include "admin/unit_SettingsDialogLogic.h"

#include <QDir>
#include <QFileInfo>

#include "settings/unit_ManagedConfig.h"
#include "shared/unit_DesktopLog.h"
#include "startup/unit_ServerTrust.h"
#include "unit_PrivateFiles.h"

QString WithTrailingDelimiter(const QString &Path) {
  // An empty path stays empty, so an unset folder is not turned into "/".
  if (Path.isEmpty() || Path.endsWith(QLatin1Char('/'))) return Path;
  return Path + QLatin1Char('/');
}

int CheckSettingsFolders(const QString &StorageRoot, const QString &TemplatesDir, const QString &PluginsDir,
                         IPrompter &Prompter) {
  const QString fields[] = {StorageRoot, TemplatesDir, PluginsDir};
  const char *labels[] = {"Storage Root", "Templates Dir", "Plugins Dir"};
  for (int i = 0; i < 3; ++i) {
    const QString label = QString::fromLatin1(labels[i]);
    const QString path = fields[i].trimmed();
    // Only the storage root must be given; an empty templates or plugins folder is skipped without
    // a question.
    if (path.isEmpty()) {
      if (i == 0) {
        Prompter.Error(label + QStringLiteral(" path cannot be empty."));
        return i;
      }
      continue;
    }
    if (QFileInfo(path).isDir()) continue;
    // Any answer other than Yes stops the check on this field and creates nothing.
    if (Prompter.Ask(label + QStringLiteral(" directory does not exist. Create it?"), IPrompter::Yes | IPrompter::No,
                     IPrompter::Yes) != IPrompter::Yes)
      return i;
    // The storage root is its user's alone; the other folders are not ours.
    if (!(i == 0 ? MakePrivateFolder(path) : QDir().mkpath(path))) {
      Prompter.Error(QStringLiteral("Failed to create directory for ") + label + QLatin1Char('.'));
      return i;
    }
  }
  // Every field is either allowed to be empty, already exists or was created.
  return -1;
}

TSettingsPaths AcceptSettings(const TSettingsPaths &Original, const TSettingsPaths &Form) {
  TSettingsPaths r = Original;
  r.StorageRoot = WithTrailingDelimiter(Form.StorageRoot);
  r.TemplatesDir = WithTrailingDelimiter(Form.TemplatesDir);
  r.PluginsDir = WithTrailingDelimiter(Form.PluginsDir);
  r.ShowDashboard = Form.ShowDashboard;
  r.DarkCharts = Form.DarkCharts;
  r.PreviewScope = Form.PreviewScope;
  // The timeout is clamped to 0..480 minutes: 600 becomes 480, and -5 becomes 0.
  r.SessionTimeout = qBound(0, Form.SessionTimeout, 480);
  r.ReportLogoPath = Form.ReportLogoPath;
  r.RemotePreviewMode = Form.RemotePreviewMode;
  r.UpdateUrl = Form.UpdateUrl.trimmed();
  // In local mode the connection and WebDAV fields keep Original's values, whatever the form
  // holds.
  if (Original.DBMode == ctRemote) {
    r.WebDAVUrl = Form.WebDAVUrl.trimmed();
    r.WebDAVUser = Form.WebDAVUser.trimmed();
    // Passwords are copied untrimmed, while the other text fields are trimmed.
    r.WebDAVPassword = Form.WebDAVPassword;
    r.Connection.Server = Form.Connection.Server.trimmed();
    r.Connection.Port = Form.Connection.Port.trimmed();
    r.Connection.Database = Form.Connection.Database.trimmed();
    r.Connection.User = Form.Connection.User.trimmed();
    r.Connection.Password = Form.Connection.Password;
    r.Connection.CAFile = Form.Connection.CAFile.trimmed();
    r.WebDAVCAFile = Form.WebDAVCAFile.trimmed();
    // A certificate accepted for one server says nothing about another.
    if (!SameServer(r.Connection, Original.Connection)) {
      r.Connection.ServerCertSHA256.clear();
      r.Connection.AcceptedNoTls.clear();
    }
  }
  return r;
}

bool ReloadConnectionFromFile(const QString &FileName, const QString &Password, TSettingsPaths &Form, QString &Error) {
  TNCWParams p;
  try {
    // The file is loaded into a fresh TNCWParams, so Form is changed only after the load succeeds.
    TManagedConfig::LoadFromFile(FileName, Password, p);
  } catch (const std::exception &e) {
    qor::log::Caught(lcDesktop, QStringLiteral("Loading the configuration file ") + FileName);
    Error = QString::fromUtf8(e.what());
    return false;
  }
  Form.WebDAVUrl = p.WebDAVUrl;
  Form.WebDAVUser = p.WebDAVUser;
  Form.WebDAVPassword = p.WebDAVPassword;
  Form.Connection.Server = p.Connection.Server;
  // An empty port in the file becomes 3306, the usual MySQL/MariaDB port.
  Form.Connection.Port = p.Connection.Port.isEmpty() ? QStringLiteral("3306") : p.Connection.Port;
  Form.Connection.Database = p.Connection.Database;
  Form.Connection.User = p.Connection.User;
  Form.Connection.Password = p.Connection.Password;
  return true;
}

bool ConfirmWebDAVSettings(const TSettingsPaths &Original, const TSettingsPaths &Result, IPrompter &Prompter) {
  // Outside remote mode nothing is asked.
  if (Result.DBMode != ctRemote) return true;
  // When the URL, user and password are unchanged, no question is asked again; the CA file plays
  // no part in this test.
  if (Result.WebDAVUrl == Original.WebDAVUrl && Result.WebDAVUser == Original.WebDAVUser &&
      Result.WebDAVPassword == Original.WebDAVPassword)
    return true;
  return ConfirmPlainWebDAV(Prompter, Result.WebDAVUrl, Result.WebDAVPassword, Result.Connection.Password);
}

bool WebDAVSettingsChanged(const TSettingsPaths &Before, const TSettingsPaths &After) {
  // Unlike ConfirmWebDAVSettings, this test also counts a changed CA file.
  return Before.WebDAVUrl != After.WebDAVUrl || Before.WebDAVUser != After.WebDAVUser ||
         Before.WebDAVPassword != After.WebDAVPassword || Before.WebDAVCAFile != After.WebDAVCAFile;
}
