#pragma once
// What the settings dialog edits: folders, behaviour and, in remote mode,
// the connection. The Settings command fills it from the settings store and
// applies it after the dialog.
#include <QString>

#include "settings/unit_ConnectionSettings.h"
#include "settings/unit_NCWParams.h"

struct TSettingsPaths {
  QString StorageRoot;
  QString TemplatesDir;
  QString PluginsDir;
  bool ShowDashboard = false;
  bool DarkCharts = false;
  TPreviewScope PreviewScope = psCurrentItem;
  int SessionTimeout = 0;  // minutes
  QString ReportLogoPath;
  TRemotePreviewMode RemotePreviewMode = rpmPreview;
  QString UpdateUrl;
  TNCWDBMode DBMode = ctLocal;  // read only: decides what is shown
  TConnectionSettings Connection;
  QString WebDAVUrl;
  QString WebDAVUser;
  QString WebDAVPassword;
  QString WebDAVCAFile;
};

class ISettingsDialog {
 public:
  virtual ~ISettingsDialog() = default;
  // True on OK with Paths changed; otherwise Paths is untouched.
  virtual bool Execute(TSettingsPaths &Paths) = 0;
};
