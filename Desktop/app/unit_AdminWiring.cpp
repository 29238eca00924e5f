#include "unit_AdminWiring.h"

#include <QCoreApplication>
#include <QDir>
#include <QResource>

#include "ConnectionModule.h"
#include "QorPluginManager.h"
#include "admin/dlg_DBMaintenance.h"
#include "admin/dlg_Diagnostics.h"
#include "admin/dlg_ExportConfig.h"
#include "shared/dm_TreeImages.h"
#include "entities/Entities.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_AppVersion.h"
#include "admin/unit_CheckReport.h"
#include "mainwindow/unit_MainController.h"
#include "unit_QORPluginCore.h"
#include "unit_Settings.h"

namespace {

TDiagnosticsInput GatherDiagnostics(TfrmMain &Main, TMainController &C) {
  TDiagnosticsInput in;
  in.Version = GetAppVersion();
  TSettings *s = C.Settings();
  in.Mode = s ? s->Mode() : C.Mode();
  if (auto u = C.Session().User()) in.UserName = u->DisplayName();
  TDataModel *dm = C.Session().DataModel();
  in.HasModel = dm != nullptr;
  in.LibraryDir = C.LibraryDir();
  in.PluginCoreLib = QStringLiteral("libQORPluginCore.so");
  TdmTreeImages &images = Main.Images();
  in.IconFile = images.ResourceFile();
  in.IconTheme = images.CurrentTheme() == itDark ? QStringLiteral("Dark") : QStringLiteral("Light");
  in.HasResource = [](const QString &Name) { return QResource(QStringLiteral(":/QORIcons/") + Name).isValid(); };
  const struct {
    const char *Check;
    TdmTreeImages::TList List;
    int Expected;
  } lists[] = {{"Item toolbar images", TdmTreeImages::ItemsToolbar, 13},
               {"Item tree images", TdmTreeImages::Items, 11},
               {"Project toolbar images", TdmTreeImages::ProjectToolBar, 10},
               {"Project tree images", TdmTreeImages::ProjectTree, 2},
               {"Menu images", TdmTreeImages::MenuImages, 60},
               {"File type images", TdmTreeImages::FileTypeImages, 27}};
  for (const auto &l : lists) {
    int loaded = 0;
    for (const QImage &img : images.List(l.List).Images) loaded += img.isNull() ? 0 : 1;
    in.Collections.push_back({QString::fromLatin1(l.Check), loaded, l.Expected});
  }
  if (s) {
    in.PluginsDir = s->PluginsDir();
    in.StorageRoot = C.StorageRoot().isEmpty() ? s->StorageRoot() : C.StorageRoot();
    if (in.Mode != ctLocal) {
      in.Remote.Connection = s->RemoteDBParams();
      in.Remote.WebDAVUrl = s->WebDAVUrl();
      in.Remote.WebDAVUser = s->WebDAVUser();
      in.Remote.WebDAVPassword = s->WebDAVPassword();
      in.Remote.WebDAVCAFile = s->WebDAVCAFile();
    }
  }
  for (QObject *plugin : Main.PluginManager().Plugins())
    if (auto *viewer = qobject_cast<IViewerPlugin *>(plugin))
      in.Plugins.push_back({viewer->GetCaption(), viewer->GetParams().Ext});
  for (const QorPluginManager::LoadFailure &f : Main.PluginManager().LoadFailures())
    in.LoadFailures.push_back({f.FilePath, f.Message});
  in.FileTypeExtensions = FileTypeExtensionsOf(dm);
  return in;
}

}  // namespace

void WireAdminCommands(TfrmMain &Main, TMainController &C) {
  Main.WireCommand(QStringLiteral("actDiagnostics"), [&Main, &C] {
    TdlgDiagnostics::ShowDiagnostics([&Main, &C] { return GatherDiagnostics(Main, C); }, Main.Images(),
                                     [&Main] { Main.update(); }, &Main);
  });
  Main.WireCommand(QStringLiteral("actDBMaintenance"), [&Main, &C] {
    auto conn = C.Connection().DBConnection();
    if (!conn || !C.Session().DataModel()) {
      Main.Prompter().Inform(QStringLiteral("No database is open."));
      return;
    }
    TdlgDBMaintenance::Execute([conn] { return OpenWorkerConnection(*conn); }, C.Connection().IsMySQL(),
                               C.Connection().IsMySQL() ? QString() : C.DBFileName(), Main.Prompter(), &Main);
  });
  Main.WireCommand(QStringLiteral("actExportConfig"), [&Main, &C] {
    if (!C.Settings()) return;
    TNCWParams params;
    C.Settings()->ToNCWParams(params);
    TdlgExportConfig::Execute(params, Main.Prompter(), &Main);
  });
}
