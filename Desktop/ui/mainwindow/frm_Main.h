#pragma once
// The main window: user panel and project tree on the left, item tree in
// the middle, content viewer above the thumbnail strip on the right, the
// menus built from the command table, the key handler and the status bar.
// Start-up, login and the commands' logic are the main controller's; the
// window only shows and forwards.
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSplitter>

#include <functional>
#include <memory>

#include "mainwindow/unit_KeyHandler.h"
#include "mainwindow/unit_MainMenu.h"
#include "mainwindow/unit_MainView.h"
#include "mainwindow/unit_Dashboard.h"
#include "mainwindow/unit_Navigation.h"
#include "shared/unit_Prompter.h"

class QActionGroup;
class QMenu;
class QorPluginManager;
class TdmTreeImages;
class TframeContentViewer;
class TframeDashboard;
class TframeUserPanel;
class TMainController;

class TfrmMain : public QMainWindow, public IMainView {
  Q_OBJECT
 public:
  TfrmMain(TdmTreeImages &Images, IPrompter &Prompter, QWidget *Parent = nullptr);
  ~TfrmMain() override;

  // Wires the commands the controller carries out.
  void SetController(TMainController *Controller);
  QorPluginManager &PluginManager() { return *FPlugins; }
  TdmTreeImages &Images() { return FImages; }
  IPrompter &Prompter() { return FPrompter; }
  QObject *ProtocolPlugin() const { return FProtocolPlugin.data(); }
  // The protocol viewer lent by the content viewer to a window that borrows
  // its frame: once the loan goes, the content viewer shows again what it
  // showed in it. Null without the viewer.
  std::shared_ptr<void> LendProtocolViewer();
  // Restores a minimised window and brings it (or its open dialog) to the front.
  void BringToFront();
  // After the pictures were reloaded ("Repair Icons"): the menus, toolbars
  // and trees show them again.
  void RefreshIcons();

  // IMainView
  void ShowVersion(const QString &Version) override;
  int LoadPlugins(const QString &Folder, bool DarkCharts) override;
  void BuildThemeMenu() override;
  void ScaleForDPI() override;
  void RestoreLayout(TSettings &Settings) override;
  void SaveLayout(TSettings &Settings) override;
  void BindToUser(const TBoundUser &User) override;
  void ClearTrees() override;
  void RefreshTrees() override;
  void ReleasePlugins() override;
  void CloseWindow() override;
  void AttachDashboard(TDashboard *Dashboard) override;
  void ShowDashboard() override;
  void SetDarkCharts(bool Dark) override;

  // Commands: the window's action of a menu command (by its object name).
  QAction *Command(const QString &Name) const { return FCommands.value(Name); }
  // Makes the command carry out Handler and shows it as the bound role
  // allows. A command nothing carries out stays hidden. Exceptions of the
  // handler go to the crash reporter.
  void WireCommand(const QString &Name, std::function<void()> Handler);
  // A tree's actions (by object name): the menu entries of the same meaning
  // trigger them and follow their caption and enabled state, and the key
  // handler runs them.
  void RegisterTreeActions(TCommandOwner Tree, const QList<QAction *> &Actions);
  QAction *TreeAction(TCommandOwner Tree, const QString &Name) const;
  // The key table's targets ("ItemTree.actOpenOrEdit") no registered action
  // or command serves; the composed program has none.
  QStringList UnboundKeyTargets() const;

  // Panes filled by later windows: the frame replaces the placeholder and
  // takes its object name; the navigation interface serves NavigateToItem.
  void SetProjectTreeFrame(QWidget *Frame, IProjectTreeNavigation *Navigation = nullptr);
  void SetItemTreeFrame(QWidget *Frame, IItemTreeNavigation *Navigation = nullptr);
  void NavigateToItem(qint32 ProjectId, qint32 ItemId, qint32 FolderId);

  // The key handler's view of a key press in this window; true when it took the key.
  bool HandleShortcutKey(QWidget *Focus, int Key, Qt::KeyboardModifiers Modifiers);
  TFocusArea FocusAreaOf(QWidget *Focus) const;

  // The status pane of the current file: its path, and passing status texts
  // (preview and upload progress); an empty status text brings the path back.
  void ShowFilePath(const QString &Path);
  void ShowStatusMessage(const QString &Text);
  TDBRole BoundRole() const { return FRole; }

  // Panes (filled by the windows that own them).
  QSplitter *spMain = nullptr;
  QSplitter *spCenter = nullptr;
  QSplitter *spRight = nullptr;
  TframeUserPanel *frmUser = nullptr;
  QWidget *frmProjects = nullptr;
  QWidget *frmItems = nullptr;
  QWidget *frmContentViewer = nullptr;  // the content viewer below
  TframeContentViewer *ContentViewer = nullptr;
  QWidget *FileThumbnailList = nullptr;
  TframeDashboard *frmDashboard = nullptr;
  QLabel *spConnection = nullptr;
  QLabel *spCurrentFilePath = nullptr;
  QLabel *spVersion = nullptr;

  QMenu *miFile = nullptr;
  QMenu *miTools = nullptr;
  QMenu *miHelp = nullptr;
  QMenu *miTheme = nullptr;
  QAction *actLogout = nullptr;
  QAction *actExit = nullptr;
  QAction *actAbout = nullptr;

 signals:
  // The panes' frames follow the window: bound to a user, let go of the
  // data, scaled for the screen.
  void UserBound();
  void TreesCleared();
  void TreesRefreshRequested();
  void ScaledForDPI();

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

 private:
  struct TEntryState {
    QAction *Action = nullptr;
    const TMenuEntry *Entry = nullptr;
    bool Wired = false;
    QPointer<QAction> Tree;  // the attached tree action
  };
  void CreateMenus();
  void AddEntries(QMenu *Menu, const std::vector<TMenuEntry> &Entries);
  void ApplyMenuImages();
  void ApplyCommandStates();
  void ThemeItemClick(QAction *Item);
  void RunCommand(const std::function<void()> &Handler);
  // Runs Command once the event that chose it has been handled.
  void later(std::function<void()> Command);
  void ReplacePane(QWidget *&Pane, QWidget *Frame, const char *Name);

  TdmTreeImages &FImages;
  IPrompter &FPrompter;
  TMainController *FController = nullptr;
  std::unique_ptr<QorPluginManager> FPlugins;
  QPointer<QObject> FProtocolPlugin;
  QString FCurrentFilePath;
  QActionGroup *FThemeGroup = nullptr;
  QMap<QString, QAction *> FCommands;
  QMap<QString, TEntryState> FEntries;
  QMap<QString, QMenu *> FMenus;
  QMap<QString, QPointer<QAction>> FProjectTreeActions;
  QMap<QString, QPointer<QAction>> FItemTreeActions;
  IProjectTreeNavigation *FProjectNavigation = nullptr;
  IItemTreeNavigation *FItemNavigation = nullptr;
  QPointer<TDashboard> FDashboard;
  // Splitter percentages to apply once the window has its real size.
  QList<int> FPendingPct;
  bool FCenterByDefault = false;  // no share of the item tree was stored
  void WidenItemTree();
  TDBRole FRole = dbGuest;
  int FEatKey = 0;  // the key press that follows a key the handler took
};
