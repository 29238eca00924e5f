/*
 * Builds the main window's nested splitter layout, status bar and menus, and carries out the
 * IMainView requests the controller sends. Each splitter position is held as the first pane's
 * percentage. setPct turns a percent into size proportions and currentPct reads it back, so
 * SaveLayout and RestoreLayout store and reload the same numbers. Menu icons come from the shared
 * image list and are reapplied after the theme menu is built and after DPI scaling. Logout,
 * project tree set-up and style notifications reach the controller only once SetController has
 * given one.
 */
#include "frm_Main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include "QorPluginManager.h"
#include "dlg_About.h"
#include "dm_TreeImages.h"
#include "frame_ProjectsPanel.h"
#include "unit_MainController.h"
#include "unit_QORPluginCore.h"
#include "unit_QORThemeHelper.h"
#include "unit_RoleGates.h"
#include "unit_Settings.h"
#include "unit_StyleManager.h"

namespace {

// Image indexes of the menu image list.
constexpr int kImgLogout = 2, kImgExit = 3, kImgTheme = 44, kImgAbout = 50;

// Splitter positions are kept in percent of the splitter's length.
struct SplitterPct {
  // Key under the "frmMain" settings section. RestoreLayout falls back to defaultPct only when the
  // splitter has no length yet.
  const char *key;
  int defaultPct;
};
// spMain gives 26% to the left column, spCenter gives 40% to the item pane, and spRight gives 75%
// to the content viewer above the thumbnails.
constexpr SplitterPct kMain{"spMain.Pct", 26}, kCenter{"spCenter.Pct", 40}, kRight{"spRight.Pct", 75};

void setPct(QSplitter *s, int pct) {
  // Clamped to 1..99 so neither pane gets a zero share. For example, 26 gives sizes {2600, 7400},
  // and 0 becomes 1, giving {100, 9900}.
  pct = qBound(1, pct, 99);
  // Proportions: the splitter spreads them over its length when laid out.
  s->setSizes({pct * 100, (100 - pct) * 100});
}

// The current percent; -1 when the splitter has no length.
int currentPct(QSplitter *s) {
  const QList<int> sizes = s->sizes();
  // Fewer than two panes, or a zero total before the splitter has a length, yields -1. Callers
  // then keep a default instead of storing a meaningless value.
  if (sizes.size() < 2 || sizes[0] + sizes[1] <= 0) return -1;
  // Rounded share of the first pane. For example, sizes {300, 900} give 100*300/1200 = 25.
  return int(qRound(100.0 * sizes[0] / (sizes[0] + sizes[1])));
}

// Empty named placeholder for a pane that other windows fill.
QWidget *pane(QWidget *parent, const char *name) {
  auto *w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

// Builds spMain as a left column (user panel over project tree) beside spCenter, which holds the
// item pane beside spRight (viewer over thumbnails). Default percents are set before layout, and
// the splitter spreads them once it has a length.
TfrmMain::TfrmMain(TdmTreeImages &Images, IPrompter &Prompter, QWidget *Parent)
    : QMainWindow(Parent), FImages(Images), FPrompter(Prompter), FPlugins(std::make_unique<QorPluginManager>()) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Orvelta 3"));
  resize(1280, 800);

  spMain = new QSplitter(Qt::Horizontal, this);
  spMain->setObjectName(QStringLiteral("spMain"));
  auto *left = new QSplitter(Qt::Vertical, spMain);
  left->setObjectName(QStringLiteral("pnlLeft"));
  frmUser = pane(left, "frmUser");
  frmProjects = new TframeProjectTree(Images, Prompter, left);
  // Index 1 is the project tree, so it takes any extra height while the user panel keeps its size.
  left->setStretchFactor(1, 1);
  spCenter = new QSplitter(Qt::Horizontal, spMain);
  spCenter->setObjectName(QStringLiteral("spCenter"));
  frmItems = pane(spCenter, "frmItems");
  spRight = new QSplitter(Qt::Vertical, spCenter);
  spRight->setObjectName(QStringLiteral("spRight"));
  frmContentViewer = pane(spRight, "frmContentViewer");
  FileThumbnailList = pane(spRight, "FileThumbnailList");
  setCentralWidget(spMain);
  setPct(spMain, kMain.defaultPct);
  setPct(spCenter, kCenter.defaultPct);
  setPct(spRight, kRight.defaultPct);

  spConnection = new QLabel(this);
  spConnection->setObjectName(QStringLiteral("spConnection"));
  spCurrentFilePath = new QLabel(this);
  spCurrentFilePath->setObjectName(QStringLiteral("spCurrentFilePath"));
  spVersion = new QLabel(this);
  spVersion->setObjectName(QStringLiteral("spVersion"));
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  // Connection and file-path labels sit on the left, where temporary status messages can cover
  // them. The version label is permanent on the right.
  statusBar()->addWidget(spConnection);
  statusBar()->addWidget(spCurrentFilePath);
  statusBar()->addPermanentWidget(spVersion);

  CreateMenus();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateMenus() {
  miFile = menuBar()->addMenu(QStringLiteral("&File"));
  miFile->setObjectName(QStringLiteral("miFile"));
  actLogout = miFile->addAction(QStringLiteral("Logout"));
  actLogout->setObjectName(QStringLiteral("actLogout"));
  miFile->addSeparator();
  actExit = miFile->addAction(QStringLiteral("Exit"));
  actExit->setObjectName(QStringLiteral("actExit"));
  miTools = menuBar()->addMenu(QStringLiteral("&Tools"));
  miTools->setObjectName(QStringLiteral("miTools"));
  miHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  miHelp->setObjectName(QStringLiteral("miHelp"));
  actAbout = miHelp->addAction(QStringLiteral("About..."));
  actAbout->setObjectName(QStringLiteral("actAbout"));

  // Logout does nothing until SetController has given a controller.
  connect(actLogout, &QAction::triggered, this, [this] {
    if (FController) FController->Logout();
  });
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(actAbout, &QAction::triggered, this, [this] { TdlgAbout::ShowAbout(this); });
}

// Called from BuildThemeMenu and ScaleForDPI so the icons follow the image list's current images.
// The theme submenu is skipped until BuildThemeMenu has created it.
void TfrmMain::ApplyMenuImages() {
  const TImageList &menu = FImages.List(TdmTreeImages::MenuImages);
  actLogout->setIcon(menu.Icon(kImgLogout));
  actExit->setIcon(menu.Icon(kImgExit));
  actAbout->setIcon(menu.Icon(kImgAbout));
  if (miTheme) miTheme->setIcon(menu.Icon(kImgTheme));
}

void TfrmMain::BringToFront() {
  // An open modal dialog takes precedence, because it is what blocks input. A hidden main window
  // with no dialog is left alone.
  QWidget *target = QApplication::activeModalWidget();
  if (!target) target = isVisible() ? static_cast<QWidget *>(this) : nullptr;
  if (!target) return;
  if (target->isMinimized()) target->showNormal();
  target->raise();
  target->activateWindow();
}

void TfrmMain::ShowVersion(const QString &Version) { spVersion->setText(Version); }

// Stores the chart flag, loads the plugins from Folder and counts those that implement
// IViewerPlugin. The first viewer whose extension is ".protocol" is kept as the protocol plugin,
// and later matches are ignored. Returns the viewer count, for example 0 when none qualify.
int TfrmMain::LoadPlugins(const QString &Folder, bool DarkCharts) {
  ThemePluginsEnabled = DarkCharts;
  FPlugins->setPluginFolder(Folder);
  FPlugins->LoadPlugins();
  int viewers = 0;
  for (QObject *plugin : FPlugins->Plugins()) {
    auto *viewer = qobject_cast<IViewerPlugin *>(plugin);
    if (!viewer) continue;
    ++viewers;
    // FProtocolPlugin is a QPointer, so ProtocolPlugin returns null again if that plugin object is
    // destroyed.
    if (!FProtocolPlugin && viewer->GetParams().Ext == QLatin1String(".protocol")) FProtocolPlugin = plugin;
  }
  return viewers;
}

// Adds a Theme submenu under Tools with one checkable item per style in an exclusive group. The
// active style, compared case-insensitively, is checked.
void TfrmMain::BuildThemeMenu() {
  miTools->addSeparator();
  miTheme = miTools->addMenu(QStringLiteral("Theme"));
  miTheme->setObjectName(QStringLiteral("miTheme"));
  FThemeGroup = new QActionGroup(miTheme);
  FThemeGroup->setExclusive(true);
  const QString active = TStyleManager::ActiveStyleName();
  for (const QString &name : TStyleManager::StyleNames()) {
    // Names are shown as they are: no accelerator is made from them.
    QString caption = name;
    // For example, "Rock & Roll" is shown as "Rock && Roll" so Qt draws a literal ampersand. The
    // unescaped name stays in the item's data for ApplyStyle.
    QAction *item = miTheme->addAction(caption.replace(QLatin1Char('&'), QLatin1String("&&")));
    item->setData(name);
    item->setCheckable(true);
    item->setChecked(name.compare(active, Qt::CaseInsensitive) == 0);
    FThemeGroup->addAction(item);
  }
  connect(FThemeGroup, &QActionGroup::triggered, this, &TfrmMain::ThemeItemClick);
  ApplyMenuImages();
}

void TfrmMain::ThemeItemClick(QAction *Item) {
  const QString name = Item->data().toString();
  if (!TStyleManager::ApplyStyle(name)) {
    // Not applied: the check mark goes back to the style in use.
    const QString active = TStyleManager::ActiveStyleName();
    // The exclusive group has already moved the check to the clicked item, so it is moved back by
    // matching each item's data against the active style.
    for (QAction *a : FThemeGroup->actions()) a->setChecked(a->data().toString().compare(active, Qt::CaseInsensitive) == 0);
    return;
  }
  if (FController) FController->StyleApplied(name);
}

void TfrmMain::ScaleForDPI() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  // Falls back to 96 logical DPI when there is no primary screen. Icons are reapplied only after
  // the image list is rescaled, so they pick up the new images.
  FImages.ScaleForDPI(screen ? screen->logicalDotsPerInch() : 96.0);
  ApplyMenuImages();
  frmProjects->ScaleForDPI();
}

void TfrmMain::RestoreLayout(TSettings &Settings) {
  // For each splitter the stored percent is loaded, with the current percent (or the default when
  // the splitter has no length) as the fallback. setPct then clamps whatever comes back.
  for (auto [splitter, pct] : {std::pair{spMain, kMain}, std::pair{spCenter, kCenter}, std::pair{spRight, kRight}}) {
    const int current = currentPct(splitter);
    setPct(splitter, Settings.LoadUIValue(QStringLiteral("frmMain"), QString::fromLatin1(pct.key),
                                          current < 0 ? pct.defaultPct : current));
  }
}

void TfrmMain::SaveLayout(TSettings &Settings) {
  for (auto [splitter, pct] : {std::pair{spMain, kMain}, std::pair{spCenter, kCenter}, std::pair{spRight, kRight}}) {
    const int current = currentPct(splitter);
    // Splitters with no length are skipped, so a layout that was never shown does not overwrite
    // the stored values.
    if (current >= 0) Settings.SaveUIValue(QStringLiteral("frmMain"), QString::fromLatin1(pct.key), current);
  }
}

// Shows or hides each named action and menu through CommandShownFor with the user's role.
// Separators and theme items carry no object name and are left as they are. Menus are hidden
// through their menuAction so the whole entry disappears.
void TfrmMain::BindToUser(const TBoundUser &User) {
  // Gates apply to every action and menu of the window that carries a gated name.
  for (QAction *a : findChildren<QAction *>()) {
    if (!a->objectName().isEmpty()) a->setVisible(CommandShownFor(a->objectName(), User.Role));
  }
  for (QMenu *m : findChildren<QMenu *>()) {
    if (!m->objectName().isEmpty()) m->menuAction()->setVisible(CommandShownFor(m->objectName(), User.Role));
  }
  spConnection->setText(User.ConnectionText);
  // The project tree gets the controller's session and settings only when a controller is set.
  if (FController) frmProjects->Init(FController->Session(), FController->Settings());
}

void TfrmMain::ClearTrees() {
  frmProjects->Clear();
  spCurrentFilePath->clear();
}

// Only the protocol plugin reference is dropped, so ProtocolPlugin returns null afterwards.
void TfrmMain::ReleasePlugins() { FProtocolPlugin.clear(); }

void TfrmMain::CloseWindow() { close(); }

// The file-path status pane also carries the in-progress texts, and ClearTrees empties it.
void TfrmMain::ShowStatusMessage(const QString &Text) { spCurrentFilePath->setText(Text); }
