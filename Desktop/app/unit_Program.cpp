#include "unit_Program.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <unistd.h>
#include <utility>
#include <stdexcept>

#include "ConnectionModule.h"
#include "folders/QorProgramFolders.h"
#include "shared/unit_Background.h"
#include "mainwindow/dlg_Conflict.h"
#include "startup/dlg_CreateAdmin.h"
#include "admin/dlg_ConnectionCheck.h"
#include "mainwindow/dlg_CrashReport.h"
#include "admin/dlg_Settings.h"
#include "startup/dlg_SchemaTooNew.h"
#include "shared/dm_TreeImages.h"
#include "startup/frm_Login.h"
#include "files/frame_ContentViewer.h"
#include "itemtree/frame_ItemTree.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "mainwindow/frm_Main.h"
#include "startup/frm_Splash.h"
#include "unit_AdminWiring.h"
#include "unit_AnnotationWiring.h"
#include "mainwindow/unit_AppVersion.h"
#include "unit_AuditWiring.h"
#include "startup/unit_CommandLine.h"
#include "masterdata/unit_FileTypeIcon.h"
#include "mainwindow/dlg_UpdateAvailable.h"
#include "startup/unit_ConnectionCheck.h"
#include "shared/unit_CrashReporter.h"
#include "mainwindow/unit_MainController.h"
#include "itemtree/dlg_PackageImport.h"
#include "unit_MasterDataWiring.h"
#include "unit_FileOpenWiring.h"
#include "itemtree/unit_WidgetItemTreeDialogs.h"
#include "unit_ItemTreeWiring.h"
#include "unit_PreviewWiring.h"
#include "unit_ProjectTreeWiring.h"
#include "log/unit_LogFile.h"
#include "settings/unit_Settings.h"
#include "unit_TemplateWiring.h"
#include "unit_SingleInstance.h"
#include "unit_ValuesWiring.h"
#include "shared/unit_DesktopLog.h"
#include "shared/unit_StyleManager.h"
#include "shared/unit_ThemeDetect.h"
#include "shared/unit_WaitCursor.h"
#include "shared/unit_WidgetProgress.h"
#include "shared/unit_WidgetPrompter.h"

namespace {

// Every exception that leaves an event handler reaches the crash reporter
// instead of ending the program.
class TOrveltaApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *Receiver, QEvent *Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (...) {
      if (TCrashReporter *r = TCrashReporter::Installed()) {
        r->HandleCurrentException();
        return false;
      }
      qor::log::Caught(lcDesktop, QStringLiteral("An event handler failed before the crash reporter existed"));
      throw;
    }
  }
};

// Without a bound wizard nothing can be configured: it counts as cancelled.
class TNoWizard : public IConnectionWizard {
 public:
  bool Run(TNCWParams &) override { return false; }
  bool RunPrefilled(const TNCWParams &, TNCWParams &) override { return false; }
};

// Hands every dialog, once shown, to the DialogShown hook.
class TDialogWatch : public QObject {
 public:
  explicit TDialogWatch(std::function<void(QDialog &)> Hook) : FHook(std::move(Hook)) {}

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
      auto *dialog = qobject_cast<QDialog *>(Watched);
      if (dialog && dialog->isWindow() && !dialog->property(kSeen).toBool()) {
        dialog->setProperty(kSeen, true);
        QTimer::singleShot(0, dialog, [this, d = QPointer<QDialog>(dialog)] {
          if (d) {
            d->setProperty(kSeen, false);
            FHook(*d);
          }
        });
      }
    }
    return false;
  }

 private:
  static constexpr const char *kSeen = "qorDialogShownHooked";
  std::function<void(QDialog &)> FHook;
};

int run(QApplication &app, const TProgramHooks &Hooks) {
  const TCommandLine commandLine = ParseCommandLine(app.arguments().mid(1));

  TSingleInstance instance(QStringLiteral("Orvelta3_SingleInstance"));
  if (!instance.TryAcquire()) {
    instance.NotifyFirst();
    return 0;
  }

  // The saved style of the settings store this process uses; the desktop's
  // own palette decides the dark style when none is saved.
  {
    const bool desktopDark = IsDarkPalette(QGuiApplication::palette());
    TSettings settings = commandLine.HasConfig ? TSettings(commandLine.ConfigFile) : TSettings();
    TStyleManager::ApplySavedStyle(settings.VCLTheme(), desktopDark);
  }
  // File types show the icon theme's pictures; where no desktop names a theme, Breeze.
  if (!EnsureIconTheme(IsDarkPalette(QGuiApplication::palette())))
    qCWarning(lcDesktop, "No icon theme found; file types get a plain picture");

  TfrmSplash::ShowSplash(GetAppVersion());
  TfrmSplash::SetStatus(QStringLiteral("Initializing database..."));
  const QString appDir = QCoreApplication::applicationDirPath();
  TConnectionModule connection;
  ConnectionModule = &connection;
  TdmTreeImages images(QDir(qor::folders::DataFolder(appDir)).filePath(QStringLiteral("Icons/QORIcons.rcc")));

  TfrmSplash::SetStatus(QStringLiteral("Loading main window..."));
  TWidgetPrompter prompter;
  TfrmMain frmMain(images, prompter);
  // Whatever way this ends, the workers end before the window and its packages go.
  struct TWorkersStop {
    ~TWorkersStop() { StopWorkers(); }
  } workersStop;
  prompter.SetParent(&frmMain);
  std::unique_ptr<IConnectionWizard> wizard = Hooks.MakeWizard ? Hooks.MakeWizard(&frmMain) : std::make_unique<TNoWizard>();
  TWidgetConnectionCheck connectionCheck(prompter, &frmMain);
  TWidgetSettingsDialog settingsDialog(prompter, &frmMain);
  TWidgetLoginDialog login(&frmMain);
  TWidgetAdminAccountDialog createAdmin(prompter, &frmMain);
  TWidgetSchemaTooNewDialog schemaTooNew(&frmMain);
  TSplashPort splash;
  TWidgetUpdateDialog updateDialog(&frmMain);
  TWidgetConflictDialog conflict(&frmMain);
  TWidgetProgress progress(&frmMain);
  TStartupPorts ports;
  ports.Prompter = &prompter;
  ports.Wizard = wizard.get();
  ports.ConnectionCheck = &connectionCheck;
  ports.Login = &login;
  ports.CreateAdmin = &createAdmin;
  ports.SchemaTooNew = &schemaTooNew;
  ports.Splash = &splash;
  ports.View = &frmMain;
  ports.UpdateDialog = &updateDialog;
  ports.Conflict = &conflict;
  ports.SettingsDialog = &settingsDialog;
  ports.Progress = &progress;
  TFileOpenWiring *fileOpen = nullptr;
  ports.WebDAVSettingsChanged = [&fileOpen] {
    if (fileOpen) fileOpen->WebDAVSettingsChanged();
  };
  ports.ShowCrashReport = [&frmMain](const QString &Message, const QString &Report, const QString &LogFile) {
    TfrmSplash::AllowDialogs();
    ShowCrashReportDialog(Message, Report, LogFile, TLogFile::Path(), frmMain.isVisible() ? &frmMain : nullptr);
    TfrmSplash::BlockDialogs();
  };
  TMainController controller(connection, images, ports, appDir);
  frmMain.SetController(&controller);
  WireAdminCommands(frmMain, controller);
  auto *projectTree = WireProjectTree(
      frmMain, controller.Session(), [&controller] { return controller.Settings(); }, prompter);
  TWidgetItemTreeDialogs itemDialogs(
      controller.Session(), prompter, [&controller] { return controller.Settings(); }, &frmMain);
  itemDialogs.ProtocolPlugin = [&frmMain] { return frmMain.ProtocolPlugin(); };
  itemDialogs.LendProtocolViewer = [&frmMain] { return frmMain.LendProtocolViewer(); };
  auto *itemTree = WireItemTree(
      frmMain, controller.Session(), [&controller] { return controller.Settings(); }, projectTree, prompter, itemDialogs);
  fileOpen = WireFileOpen(frmMain, itemTree, controller, prompter);
  TPreviewWiring *previews = WirePreviews(frmMain, itemTree, controller, prompter, fileOpen);
  if (itemTree) {
    itemTree->OnRegeneratePreviews = [previews, itemTree] {
      if (itemTree->Model()) previews->RegeneratePreviews(*itemTree->Model(), itemTree->Tree->currentIndex());
    };
    // The File menu's package export is the item tree's.
    frmMain.WireCommand(QStringLiteral("actExportPackage"), [itemTree] { itemTree->actExport->trigger(); });
    // Package import: the dialog gives the file, the controller imports it
    // on a worker under the progress window; the tree then shows what came in.
    frmMain.WireCommand(QStringLiteral("actImportPackage"), [&frmMain, &controller, &prompter, itemTree] {
      TDataModel *dm = controller.Session().DataModel();
      if (!dm || !controller.Session().User()) return;
      const auto path = TdlgPackageImport::Execute(&frmMain, *dm, prompter);
      if (path && controller.ImportPackage(*path)) {
        const TWaitCursor wait;
        itemTree->RebuildTree();
        itemTree->RestoreLastSelection();
      }
    });
    QObject::connect(frmMain.ContentViewer, &TframeContentViewer::ExtractValuesRequested, itemTree,
                     &TframeItemTree::ExtractValuesOfCurrentFile);
    // A link into another project selects that project in the project tree.
    if (projectTree)
      QObject::connect(itemTree, &TframeItemTree::LocationWanted, projectTree,
                       [projectTree](const TLocation &Location) { projectTree->SelectProject(Location.ProjectID); });
  }
  WireAnnotations(
      frmMain, controller.Session(), [&controller] { return controller.Settings(); }, prompter,
      [itemTree] {
        // Approvals, rejections and tag changes show in the item tree at once, as a refresh shows them.
        if (itemTree && itemTree->actRefresh->isEnabled()) itemTree->actRefresh->trigger();
      });
  WireAudit(frmMain, controller.Session(), prompter, projectTree);
  WireMasterDataEditors(frmMain, controller.Session(), prompter);
  WireTemplates(
      frmMain, controller.Session(), [&controller] { return controller.Settings(); }, prompter);
  WireValueCommands(
      frmMain, controller.Session(), [&controller] { return controller.Settings(); }, prompter, projectTree);
  QObject::connect(&instance, &TSingleInstance::RaiseRequested, &frmMain, &TfrmMain::BringToFront);
  // Every key of the key table reaches an action of the composed window.
  if (const QStringList unbound = frmMain.UnboundKeyTargets(); !unbound.isEmpty())
    throw std::logic_error("keys without an action: " + unbound.join(QStringLiteral(", ")).toStdString());
  if (Hooks.Composed) {
    TProgramParts parts{frmMain, controller, prompter};
    Hooks.Composed(parts);
  }

  if (!controller.Start(commandLine)) {
    TfrmSplash::CloseSplash();
    return controller.ExitCode();
  }
  TfrmSplash::SetStatus(QStringLiteral("Loading editors..."));
  frmMain.show();
  frmMain.repaint();
  TfrmSplash::CloseSplash();
  if (Hooks.MainWindowShown) QTimer::singleShot(0, &frmMain, [&] { Hooks.MainWindowShown(frmMain); });

  const int code = app.exec();
  // A keep-alive ping that a stalled server holds would hold the wait below.
  controller.StopKeepAlive();
  // No worker may outlive the viewer packages and the data model it works for.
  StopWorkers();
  controller.Shutdown();
  return code;
}

}  // namespace

int RunProgram(int argc, char **argv, const TProgramHooks &Hooks) {
  // The web engine refuses its sandbox as root and ends the whole process at
  // the first web view: root runs it without, and the log says so.
  const bool noSandbox = ::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX");
  if (noSandbox) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TOrveltaApplication app(argc, argv);
  // Every library's log category goes to the rotating log file in the state folder.
  TLogFile::Install(QStringLiteral("Orvelta3"));
  if (noSandbox) qCInfo(lcDesktop, "Running as root; the web engine runs without its sandbox");
  TCrashReporter::InstallTerminateHandler();
  std::unique_ptr<TDialogWatch> dialogWatch;
  if (Hooks.DialogShown) {
    dialogWatch = std::make_unique<TDialogWatch>(Hooks.DialogShown);
    app.installEventFilter(dialogWatch.get());
  }
  TWidgetPrompter::SetAnswerHook(Hooks.AnswerPrompt);
  QApplication::setApplicationName(QStringLiteral("Orvelta3"));
  QApplication::setApplicationVersion(GetAppVersion());
  int code = 1;
  // The window's own database connection gives up on a server that stopped
  // answering within a few seconds; long work runs on workers' connections.
  const int interactive = std::exchange(TConnectionModule::InteractiveTimeoutSeconds,
                                        TConnectionModule::DesktopInteractiveTimeoutSeconds);
  try {
    code = run(app, Hooks);
  } catch (const std::exception &e) {
    qCCritical(lcDesktop, "Orvelta3: %s", e.what());
  }
  TConnectionModule::InteractiveTimeoutSeconds = interactive;
  ConnectionModule = nullptr;
  TWidgetPrompter::SetAnswerHook({});
  TLogFile::Uninstall();
  return code;
}
