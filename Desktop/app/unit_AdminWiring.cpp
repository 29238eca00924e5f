/*
 * Connects the main window's diagnostics, database maintenance and configuration export commands
 * to their dialogs. GatherDiagnostics fills a record from the controller, its settings and
 * session, and from the main window's icon images, screen and plug-in manager. The diagnostics
 * dialog receives it as a callback, so each request reads the state of that moment. Maintenance
 * needs an open connection and data model, and gives its dialog factories instead of objects: one
 * opens a worker connection, one builds a file store for the worker. Every lambda captures Main
 * and C by reference, so both must outlive the wired commands.
 */
#include "unit_AdminWiring.h"

#include <QCoreApplication>
#include <QDir>
#include <QResource>
#include <QScreen>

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
#include "startup/unit_Session.h"
#include "unit_QORPluginCore.h"
#include "log/unit_LogFile.h"
#include "settings/unit_Settings.h"
#include "unit_WebDAVFileStore.h"
#include "shared/unit_StyleManager.h"

namespace {

TDiagnosticsInput GatherDiagnostics(TfrmMain &Main, TMainController &C) {
  TDiagnosticsInput in;
  in.Version = GetAppVersion();
  TSettings *s = C.Settings();
  // The settings' mode wins; only without settings is the controller's own mode used.
  in.Mode = s ? s->Mode() : C.Mode();
  if (auto u = C.Session().User()) in.UserName = u->DisplayName();
  TDataModel *dm = C.Session().DataModel();
  in.HasModel = dm != nullptr;
  in.LibraryDir = C.LibraryDir();
  in.PluginCoreLib = QStringLiteral("libQORPluginCore.so");
  in.ProtocolCoreLib = QStringLiteral("libQORProtocolViewer.so");
  TdmTreeImages &images = Main.Images();
  in.IconFile = images.ResourceFile();
  // Any theme other than itDark is reported as Light.
  in.IconTheme = images.CurrentTheme() == itDark ? QStringLiteral("Dark") : QStringLiteral("Light");
  // The lookup runs later, whenever the dialog asks, on names under the icon resource prefix.
  in.HasResource = [](const QString &Name) { return QResource(QStringLiteral(":/QORIcons/") + Name).isValid(); };
  in.Images = &images;
  const QScreen *screen = Main.screen();
  // Without a screen the DPI is reported as 96.
  in.ScreenDpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
  in.StyleName = TStyleManager::ActiveStyleName();
  // Without settings, the plug-in folder, storage root and remote details all stay at their
  // defaults.
  if (s) {
    in.PluginsDir = s->PluginsDir();
    // The controller's storage root wins over the stored one unless it is empty.
    in.StorageRoot = C.StorageRoot().isEmpty() ? s->StorageRoot() : C.StorageRoot();
    if (in.Mode != ctLocal) {
      in.Remote.Connection = s->RemoteDBParams();
      in.Remote.WebDAVUrl = s->WebDAVUrl();
      in.Remote.WebDAVUser = s->WebDAVUser();
      in.Remote.WebDAVPassword = s->WebDAVPassword();
      in.Remote.WebDAVCAFile = s->WebDAVCAFile();
    }
  }
  // Only plug-ins that cast to IViewerPlugin are listed, each with its caption and extension.
  for (QObject *plugin : Main.PluginManager().Plugins())
    if (auto *viewer = qobject_cast<IViewerPlugin *>(plugin))
      in.Plugins.push_back({viewer->GetCaption(), viewer->GetParams().Ext});
  for (const QorPluginManager::LoadFailure &f : Main.PluginManager().LoadFailures())
    in.LoadFailures.push_back({f.FilePath, f.Message});
  in.FileTypeExtensions = FileTypeExtensionsOf(dm);
  in.ProgramLog = TLogFile::Path();
  return in;
}

}  // namespace

void WireAdminCommands(TfrmMain &Main, TMainController &C) {
  Main.WireCommand(QStringLiteral("actDiagnostics"), [&Main, &C] {
    TdlgDiagnostics::ShowDiagnostics([&Main, &C] { return GatherDiagnostics(Main, C); }, Main.Images(),
                                     [&Main] { Main.RefreshIcons(); }, &Main);
  });
  Main.WireCommand(QStringLiteral("actDBMaintenance"), [&Main, &C] {
    auto conn = C.Connection().DBConnection();
    if (!conn || !C.Session().DataModel()) {
      Main.Prompter().Inform(QStringLiteral("No database is open."));
      return;
    }
    // The worker gets a store of its own: the session's WebDAV client belongs to this thread.
    TdlgDBMaintenance::TStoreFactory store;
    // Local mode copies the storage root into the factory; remote mode copies the WebDAV
    // credentials, so each call builds a fresh client. In remote mode without settings the factory
    // stays empty.
    if (C.Session().Mode == ctLocal) {
      store = [root = C.StorageRoot()]() -> std::unique_ptr<IFileStore> { return std::make_unique<TLocalFileStore>(root); };
    } else if (TSettings *s = C.Settings()) {
      store = [url = s->WebDAVUrl(), user = s->WebDAVUser(), password = s->WebDAVPassword(),
               ca = s->WebDAVCAFile()]() -> std::unique_ptr<IFileStore> {
        return std::make_unique<TWebDAVFileStore>(std::make_unique<TWebDAVClient>(url, user, password, ca));
      };
    }
    const auto user = C.Session().User();
    // The worker connection is opened only when the dialog calls this lambda. MySQL gets no
    // database file name, and a missing user is passed as id 0.
    TdlgDBMaintenance::Execute([conn] { return conn->openWorker(MaintenanceStallTimeoutSeconds); }, C.Connection().IsMySQL(),
                               C.Connection().IsMySQL() ? QString() : C.DBFileName(), Main.Prompter(), &Main, store,
                               user ? user->Id : 0);
  });
  Main.WireCommand(QStringLiteral("actExportConfig"), [&Main, &C] {
    // Without settings the command does nothing and shows no message.
    if (!C.Settings()) return;
    TNCWParams params;
    C.Settings()->ToNCWParams(params);
    TdlgExportConfig::Execute(params, Main.Prompter(), &Main);
  });
}
