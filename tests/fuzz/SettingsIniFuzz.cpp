// The settings file is edited by hand and by older versions: every value the
// program reads from it must survive any file content.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "FuzzScratch.h"
#include "settings/unit_IniWorker.h"
#include "settings/unit_Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir(qorfuzz::ScratchTemplate());
  static const QString path = QDir(dir.path()).filePath("Orvelta3.ini");
  qorfuzz::WriteFile(path, data, size);
  TSettings s(path);
  TNCWParams p;
  s.ToNCWParams(p);
  (void)s.Exists();
  (void)s.RemoteDBType();
  (void)s.TemplatesDir();
  (void)s.PluginsDir();
  (void)s.WebDAVCAFile();
  (void)s.ShowDashboard();
  (void)s.PreviewScope();
  (void)s.DashboardScale();
  (void)s.UpdateUrl();
  (void)s.LastUpdateCheck();
  (void)s.UpdateSnoozeUntil();
  (void)s.UpdateSkipVersion();
  (void)s.FirstRemoteRun();
  (void)s.DarkCharts();
  (void)s.SessionTimeout();
  (void)s.ReportLogoPath();
  (void)s.RemotePreviewMode();
  (void)s.VCLTheme();
  (void)s.LoadUIValue("Main", "Width", 0);
  (void)s.LoadUIString("Main", "Layout", {});
  // A write after the read must keep the file readable.
  s.SaveUIValue("Main", "Width", 640);
  (void)TSettings(path).LoadUIValue("Main", "Width", 0);
  return 0;
}
