#pragma once
// The main window: user panel and project tree on the left, item tree in
// the middle, content viewer above the thumbnail strip on the right, and the
// status bar. Start-up, login and shutdown are driven by the main controller
// through IMainView; the window only shows and forwards.
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>

#include <memory>

#include "unit_MainView.h"
#include "unit_Prompter.h"

class QActionGroup;
class QMenu;
class QorPluginManager;
class TdmTreeImages;
class TMainController;
class TframeProjectTree;

class TfrmMain : public QMainWindow, public IMainView {
  Q_OBJECT
 public:
  TfrmMain(TdmTreeImages &Images, IPrompter &Prompter, QWidget *Parent = nullptr);
  ~TfrmMain() override;

  void SetController(TMainController *Controller) { FController = Controller; }
  QorPluginManager &PluginManager() { return *FPlugins; }
  TdmTreeImages &Images() { return FImages; }
  QObject *ProtocolPlugin() const { return FProtocolPlugin.data(); }
  // Restores a minimised window and brings it (or its open dialog) to the front.
  void BringToFront();

  // IMainView
  void ShowVersion(const QString &Version) override;
  int LoadPlugins(const QString &Folder, bool DarkCharts) override;
  void BuildThemeMenu() override;
  void ScaleForDPI() override;
  void RestoreLayout(TSettings &Settings) override;
  void SaveLayout(TSettings &Settings) override;
  void BindToUser(const TBoundUser &User) override;
  void ClearTrees() override;
  void ReleasePlugins() override;
  void CloseWindow() override;

  // The status pane of the current file: the in-process status texts.
  void ShowStatusMessage(const QString &Text);

  // Panes (filled by the windows that own them).
  QSplitter *spMain = nullptr;
  QSplitter *spCenter = nullptr;
  QSplitter *spRight = nullptr;
  QWidget *frmUser = nullptr;
  TframeProjectTree *frmProjects = nullptr;
  QWidget *frmItems = nullptr;
  QWidget *frmContentViewer = nullptr;
  QWidget *FileThumbnailList = nullptr;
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

 private:
  void CreateMenus();
  void ApplyMenuImages();
  void ThemeItemClick(QAction *Item);

  TdmTreeImages &FImages;
  IPrompter &FPrompter;
  TMainController *FController = nullptr;
  std::unique_ptr<QorPluginManager> FPlugins;
  QPointer<QObject> FProtocolPlugin;
  QActionGroup *FThemeGroup = nullptr;
};
