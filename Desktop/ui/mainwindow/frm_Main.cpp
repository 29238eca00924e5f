/*
 * Builds the main window: nested splitters holding the project tree, item tree, content viewer and
 * thumbnail list, a status bar, and menus built from the MainMenus definitions. Each menu command
 * is a single QAction. Window-owned commands run handlers set through WireCommand, while
 * tree-owned ones forward to actions that tree frames register later, copying their caption and
 * enabled state. ApplyCommandStates recomputes visibility and enablement from the bound role
 * whenever handlers, tree actions or the user change. An application-wide event filter hands keys
 * at the focus widget to DecideKey before shortcuts match, commands run after a zero-delay timer,
 * and splitter positions are kept as percentages that are applied again once the window is shown.
 */
#include "mainwindow/frm_Main.h"
#include "shared/unit_ElidingLabel.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include <utility>
#include <QVBoxLayout>

#include "QorPluginManager.h"
#include "mainwindow/dlg_About.h"
#include "mainwindow/dlg_HelpViewer.h"
#include "mainwindow/dlg_UserProfile.h"
#include "shared/dm_TreeImages.h"
#include "files/frame_ContentViewer.h"
#include "mainwindow/frame_Dashboard.h"
#include "mainwindow/frame_UserPanel.h"
#include "shared/unit_CrashReporter.h"
#include "mainwindow/unit_MainController.h"
#include "unit_QORPluginCore.h"
#include "unit_QORThemeHelper.h"
#include "mainwindow/unit_RoleGates.h"
#include "settings/unit_Settings.h"
#include "mainwindow/unit_StatusMessages.h"
#include "shared/unit_ImageBinding.h"
#include "shared/unit_StyleManager.h"
#include "mainwindow/unit_UserProfileLogic.h"

namespace {

// The image index of the Theme sub-menu in the menu image list.
constexpr int kImgTheme = 44;

// Splitter positions are kept in percent of the splitter's length.
struct SplitterPct {
  // The setting key under the frmMain section.
  const char *key;
  // Used when nothing is stored and the splitter has no length yet.
  int defaultPct;
};
constexpr SplitterPct kMain{"spMain.Pct", 26}, kCenter{"spCenter.Pct", 40}, kRight{"spRight.Pct", 75};

void setPct(QSplitter *s, int pct) {
  // Clamped so that no pane is set to zero: 0 becomes 1 and 150 becomes 99.
  pct = qBound(1, pct, 99);
  // Proportions: the splitter spreads them over its length when laid out.
  s->setSizes({pct * 100, (100 - pct) * 100});
}

// The current percent; -1 when the splitter has no length.
int currentPct(QSplitter *s) {
  const QList<int> sizes = s->sizes();
  if (sizes.size() < 2 || sizes[0] + sizes[1] <= 0) return -1;
  // Example: sizes 260 and 740 give round(100 * 260 / 1000) = 26.
  return int(qRound(100.0 * sizes[0] / (sizes[0] + sizes[1])));
}

QWidget *pane(QWidget *parent, const char *name) {
  auto *w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Tells DecideKey whether the focus widget is one that edits text or values.
bool isEditControl(QWidget *w) {
  return qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
         qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
}

}  // namespace

// Panes are made in splitter order: the left column (user panel over a project placeholder), then
// the item placeholder, then the viewer over the thumbnail placeholder. The placeholders are plain
// widgets that ReplacePane later swaps for real frames.
TfrmMain::TfrmMain(TdmTreeImages &Images, IPrompter &Prompter, QWidget *Parent)
    : QMainWindow(Parent), FImages(Images), FPrompter(Prompter), FPlugins(std::make_unique<QorPluginManager>()) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Orvelta 3"));
  resize(1280, 800);

  spMain = new QSplitter(Qt::Horizontal, this);
  spMain->setObjectName(QStringLiteral("spMain"));
  auto *left = new QWidget(spMain);
  left->setObjectName(QStringLiteral("pnlLeft"));
  frmUser = new TframeUserPanel(left);
  frmProjects = pane(left, "frmProjects");
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  leftLayout->addWidget(frmUser);
  leftLayout->addWidget(frmProjects, 1);
  spCenter = new QSplitter(Qt::Horizontal, spMain);
  spCenter->setObjectName(QStringLiteral("spCenter"));
  frmItems = pane(spCenter, "frmItems");
  spRight = new QSplitter(Qt::Vertical, spCenter);
  spRight->setObjectName(QStringLiteral("spRight"));
  ContentViewer = new TframeContentViewer(spRight);
  // The viewer gets the plugin manager here, before LoadPlugins has loaded anything into it.
  ContentViewer->Init(*FPlugins);
  frmContentViewer = ContentViewer;
  FileThumbnailList = pane(spRight, "FileThumbnailList");
  setCentralWidget(spMain);
  setPct(spMain, kMain.defaultPct);
  setPct(spCenter, kCenter.defaultPct);
  setPct(spRight, kRight.defaultPct);
  // Held for showEvent, which applies these values again once the window has been laid out.
  FPendingPct = {kMain.defaultPct, kCenter.defaultPct, kRight.defaultPct};

  spConnection = new TElidingLabel(this);
  spConnection->setObjectName(QStringLiteral("spConnection"));
  // Eliding in the middle keeps both the start of the path and the file name visible.
  spCurrentFilePath = new TElidingLabel(this, Qt::ElideMiddle);
  spCurrentFilePath->setObjectName(QStringLiteral("spCurrentFilePath"));
  spVersion = new QLabel(this);
  spVersion->setObjectName(QStringLiteral("spVersion"));
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(spConnection);
  statusBar()->addWidget(spCurrentFilePath, 1);
  statusBar()->addPermanentWidget(spVersion);

  // The menus must exist before any WireCommand call, because WireCommand only finds commands that
  // are already in FEntries.
  CreateMenus();
  ApplyMenuImages();
  WireCommand(QStringLiteral("actExit"), [this] { close(); });
  WireCommand(QStringLiteral("actAbout"), [this] { TdlgAbout::ShowAbout(this); });
  // A progress text may stand in the pane for a while: the path is what is copied.
  WireCommand(QStringLiteral("actCopyFilePath"), [this] {
    QGuiApplication::clipboard()->setText(FCurrentFilePath.isEmpty() ? spCurrentFilePath->text() : FCurrentFilePath);
  });

  connect(&TStatusMessages::Instance(), &TStatusMessages::Message, this, &TfrmMain::ShowStatusMessage);
  // Every key event in the application passes through eventFilter, which keeps only those meant
  // for this window.
  qApp->installEventFilter(this);
}

TfrmMain::~TfrmMain() {
  // Removed first, so no key event reaches a window that is being torn down.
  qApp->removeEventFilter(this);
  // Tree frames die with the panes, after this object: nothing of theirs may call back.
  for (const auto *registry : {&FProjectTreeActions, &FItemTreeActions})
    for (const QPointer<QAction> &tree : *registry) {
      if (!tree) continue;
      QObject::disconnect(tree, nullptr, this, nullptr);
      // Also cuts the links from the tree action's changed signal to each menu entry, which
      // RegisterTreeActions made with the entry as receiver.
      for (QAction *entry : std::as_const(FCommands)) QObject::disconnect(tree, nullptr, entry, nullptr);
    }
  if (FDashboard) QObject::disconnect(FDashboard, nullptr, this, nullptr);
  // Viewer frames belong to their packages: the content viewer hands them
  // back, then the packages go while the application object still exists
  // (freed at process exit, widgets would outlive it).
  delete ContentViewer;
  ContentViewer = nullptr;
  FPlugins->UnloadAll();
}

// Each menu is registered by its object name, so ApplyCommandStates and ApplyMenuImages can find
// it; the named menu fields are looked up once all menus exist.
void TfrmMain::CreateMenus() {
  for (const TMenuDef &def : MainMenus()) {
    QMenu *menu = menuBar()->addMenu(QString::fromUtf8(def.Caption));
    menu->setObjectName(QString::fromLatin1(def.Name));
    FMenus.insert(menu->objectName(), menu);
    AddEntries(menu, def.Entries);
  }
  miFile = FMenus.value(QStringLiteral("miFile"));
  miTools = FMenus.value(QStringLiteral("miTools"));
  miHelp = FMenus.value(QStringLiteral("miHelp"));
  actLogout = Command(QStringLiteral("actLogout"));
  actExit = Command(QStringLiteral("actExit"));
  actAbout = Command(QStringLiteral("actAbout"));
  // A first pass for the default role, with no handlers wired and no tree actions yet.
  ApplyCommandStates();
}

void TfrmMain::AddEntries(QMenu *Menu, const std::vector<TMenuEntry> &Entries) {
  for (const TMenuEntry &e : Entries) {
    const QString name = QString::fromLatin1(e.Name);
    switch (e.Kind) {
      case TMenuEntry::Separator:
        Menu->addSeparator();
        break;
      case TMenuEntry::Submenu: {
        QMenu *sub = Menu->addMenu(QString::fromUtf8(e.Caption));
        sub->setObjectName(name);
        FMenus.insert(name, sub);
        // The children register in the same maps as top-level entries.
        AddEntries(sub, e.Children);
        break;
      }
      case TMenuEntry::Command: {
        // One action per command, also when two menus list it.
        if (QAction *existing = FCommands.value(name)) {
          Menu->addAction(existing);
          break;
        }
        auto *a = new QAction(QString::fromUtf8(e.Caption), this);
        a->setObjectName(name);
        // An empty shortcut string leaves the action without a key.
        if (*e.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(e.Shortcut)));
        a->setCheckable(e.Checkable);
        Menu->addAction(a);
        FCommands.insert(name, a);
        TEntryState &state = FEntries[name];
        state.Action = a;
        // Keeps a pointer into the MainMenus definitions, so those definitions must outlive this
        // window.
        state.Entry = &e;
        if (e.Owner != TCommandOwner::Window)
          connect(a, &QAction::triggered, this, [this, name] {
            later([this, name] {
              const TEntryState &s = FEntries[name];
              if (s.Tree && s.Tree->isEnabled()) s.Tree->trigger();
            });
          });
        break;
      }
    }
  }
}

// Only window-owned commands take a handler; an unknown or tree-owned name is ignored. Earlier
// handlers are disconnected first, so rewiring replaces the handler instead of adding one, and an
// empty Handler simply leaves the command unwired.
void TfrmMain::WireCommand(const QString &Name, std::function<void()> Handler) {
  auto it = FEntries.find(Name);
  if (it == FEntries.end() || it->Entry->Owner != TCommandOwner::Window) return;
  QAction *a = it->Action;
  disconnect(a, &QAction::triggered, this, nullptr);
  it->Wired = bool(Handler);
  if (Handler) connect(a, &QAction::triggered, this, [this, Handler] { later([this, Handler] { RunCommand(Handler); }); });
  ApplyCommandStates();
}

void TfrmMain::later(std::function<void()> Command) {
  // A command runs once the input that chose it has been answered: a modal
  // window it opens must not hold that input's sender, be it the menu's own
  // click or an assistive technology waiting for the answer to its "press".
  QTimer::singleShot(0, this, std::move(Command));
}

void TfrmMain::RunCommand(const std::function<void()> &Handler) {
  // The edge of every command: what it raises is reported, never lost.
  try {
    Handler();
  } catch (const std::exception &e) {
    // An installed crash reporter takes the exception; without one, the prompter shows its text.
    if (TCrashReporter *r = TCrashReporter::Installed())
      r->HandleException(e);
    else
      FPrompter.Error(QString::fromUtf8(e.what()));
  } catch (...) {
    if (TCrashReporter *r = TCrashReporter::Installed())
      r->HandleException(QStringLiteral("unknown exception"), QString());
    else
      FPrompter.Error(QStringLiteral("An unknown error occurred."));
  }
}

void TfrmMain::RegisterTreeActions(TCommandOwner Tree, const QList<QAction *> &Actions) {
  // Window ownership is not a tree, so such a call does nothing.
  if (Tree == TCommandOwner::Window) return;
  auto &registry = Tree == TCommandOwner::ProjectTree ? FProjectTreeActions : FItemTreeActions;
  for (QAction *tree : Actions) {
    // Actions without a name cannot be matched to an entry and are skipped.
    if (!tree || tree->objectName().isEmpty()) continue;
    // A later action with the same name replaces the earlier one in the registry.
    registry.insert(tree->objectName(), tree);
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
      // Only entries whose owner is this tree and whose TreeAction names this action are linked.
      if (it->Entry->Owner != Tree || tree->objectName() != QLatin1String(it->Entry->TreeAction)) continue;
      it->Tree = tree;
      QAction *entry = it->Action;
      // The entry keeps its image but shows the tree action's caption and follows its enabled state.
      auto sync = [this, entry, tree] {
        entry->setText(tree->text());
        // Why the entry is greyed out, where the status bar shows it.
        entry->setStatusTip(tree->statusTip());
        ApplyCommandStates();
      };
      connect(tree, &QAction::changed, entry, sync);
      // Once the tree action is destroyed, the entry's Tree pointer becomes null, and the
      // recomputed state treats the entry as unwired.
      connect(tree, &QObject::destroyed, this, [this] { ApplyCommandStates(); });
      // Copies the current caption and state now, instead of waiting for the next change.
      sync();
    }
  }
  ApplyCommandStates();
}

QAction *TfrmMain::TreeAction(TCommandOwner Tree, const QString &Name) const {
  if (Tree == TCommandOwner::ProjectTree) return FProjectTreeActions.value(Name);
  if (Tree == TCommandOwner::ItemTree) return FItemTreeActions.value(Name);
  return nullptr;
}

// Lists, as "Owner.Name", every key action from the one after None up to ProtocolReview whose
// target action is not registered; the list is empty when all are bound. This relies on those enum
// values being contiguous.
QStringList TfrmMain::UnboundKeyTargets() const {
  QStringList out;
  for (int a = int(TKeyAction::None) + 1; a <= int(TKeyAction::ProtocolReview); ++a) {
    const TKeyTarget t = KeyActionTarget(TKeyAction(a));
    const QString owner = QString::fromLatin1(t.Owner), name = QString::fromLatin1(t.Name);
    const QAction *action = owner == QLatin1String("ProjectTree") ? FProjectTreeActions.value(name).data()
                            : owner == QLatin1String("ItemTree")  ? FItemTreeActions.value(name).data()
                                                                  : Command(name);
    if (!action) out << owner + QLatin1Char('.') + name;
  }
  return out;
}

void TfrmMain::ApplyCommandStates() {
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
    const bool tree = it->Entry->Owner != TCommandOwner::Window;
    // Tree entries count as wired while their tree action lives, and they pass on its enabled
    // state; window entries count as wired once a handler is set.
    const bool wired = tree ? !it->Tree.isNull() : it->Wired;
    const TCommandState s = CommandState(it.key(), FRole, wired, tree && it->Tree ? it->Tree->isEnabled() : true);
    it->Action->setVisible(s.Shown);
    it->Action->setEnabled(s.Enabled);
  }
  // A menu shows when the role may see it and it holds something to show;
  // sub-menus first, so their parents see them.
  const QList<QMenu *> menus = FMenus.values();
  // Two passes because the menus come in map order rather than by depth: a parent checked before
  // its child in the first pass sees the child's updated visibility in the second.
  for (int pass = 0; pass < 2; ++pass)
    for (QMenu *m : menus) {
      bool any = false;
      for (QAction *a : m->actions()) any = any || (!a->isSeparator() && a->isVisible());
      m->menuAction()->setVisible(any && CommandShownFor(m->objectName(), FRole));
    }
}

void TfrmMain::ApplyMenuImages() {
  // Icons come from the MenuImages list by each entry's image index; a negative index means no
  // icon.
  const TImageList &menu = FImages.List(TdmTreeImages::MenuImages);
  for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it)
    if (it->Entry->Image >= 0) it->Action->setIcon(menu.Icon(it->Entry->Image));
  // Sub-menus listed among the top-level definitions' entries get their icons here.
  for (const TMenuDef &def : MainMenus())
    for (const TMenuEntry &e : def.Entries)
      if (e.Kind == TMenuEntry::Submenu && e.Image >= 0)
        if (QMenu *sub = FMenus.value(QString::fromLatin1(e.Name))) sub->setIcon(menu.Icon(e.Image));
  // miTheme exists only after BuildThemeMenu has run; until then it is skipped.
  if (miTheme) miTheme->setIcon(menu.Icon(kImgTheme));
}

// Called after DPI scaling: menu icons are set again from the scaled lists, then RefreshImages
// runs over this window with the image module.
void TfrmMain::RefreshIcons() {
  ApplyMenuImages();
  RefreshImages(this, FImages);
  update();
}

// The handlers capture the controller by reference, so it must outlive these commands.
void TfrmMain::SetController(TMainController *Controller) {
  FController = Controller;
  if (!FController) return;
  TMainController &c = *FController;
  WireCommand(QStringLiteral("actLogout"), [&c] { c.Logout(); });
  WireCommand(QStringLiteral("actCheckForUpdates"), [&c] { c.CheckForUpdates(true); });
  WireCommand(QStringLiteral("actCrashLog"), [&c] { c.ViewCrashLog(); });
  WireCommand(QStringLiteral("actReconfigure"), [&c] { c.Reconfigure(); });
  // Settings gets a handler only when the controller reports that settings are available;
  // otherwise the command stays unwired.
  if (c.SettingsAvailable()) WireCommand(QStringLiteral("actSettings"), [&c] { c.RunSettings(); });
  for (const THelpPage &page : HelpPages()) {
    const QString file = QDir(c.DataDir()).filePath(QStringLiteral("Help/") + QString::fromLatin1(page.File));
    const QString title = QString::fromLatin1(page.Title);
    WireCommand(QString::fromLatin1(page.Command),
                [this, file, title] { TdlgHelpViewer::ShowHelp(file, title, FPrompter, this); });
  }
  // The panel is refreshed only when the profile dialog was accepted; the new display name is the
  // first and last name joined by a space.
  frmUser->SetOnProfile([this, &c](QString &DisplayName) {
    const auto logic = MakeUserProfileLogic(c.Session());
    if (!logic) return false;
    if (!TdlgUserProfile::Execute(*logic, FPrompter, this)) return false;
    const TUserProfileView v = logic->Prepare();
    DisplayName = v.FirstName + QLatin1Char(' ') + v.LastName;
    return true;
  });
}

// Drops the previous dashboard's signals and frame before taking the new one. A null dashboard
// unwires the dashboard command and hides the home button.
void TfrmMain::AttachDashboard(TDashboard *Dashboard) {
  if (FDashboard) QObject::disconnect(FDashboard, nullptr, this, nullptr);
  FDashboard = Dashboard;
  delete frmDashboard;
  frmDashboard = nullptr;
  if (!Dashboard) {
    frmUser->SetOnHomeClick({});
    WireCommand(QStringLiteral("actDashboard"), {});
    return;
  }
  // The frame lives on the content viewer's blank card.
  frmDashboard = new TframeDashboard(*Dashboard, ContentViewer->BlankCard());
  ContentViewer->SetDashboard(frmDashboard);
  // Out of sight until shown (at login when the settings say so, or by its command).
  frmDashboard->hide();
  connect(Dashboard, &TDashboard::NavigateItem, this, &TfrmMain::NavigateToItem);
  WireCommand(QStringLiteral("actDashboard"), [this] {
    if (FController) FController->ShowDashboard();
  });
  // The home button goes through the same command as the menu entry.
  frmUser->SetOnHomeClick([this] { Command(QStringLiteral("actDashboard"))->trigger(); });
}

void TfrmMain::ShowDashboard() {
  if (!frmDashboard) return;
  ContentViewer->ShowDashboard();
  frmDashboard->raise();
}

void TfrmMain::SetDarkCharts(bool Dark) { ThemePluginsEnabled = Dark; }

// Swaps the current pane for Frame in whatever holds it: a splitter keeps its sizes, and a layout
// puts the new widget in the same slot. A null Frame, or the pane itself, does nothing. The old
// widget is deleted later, after its pending events.
void TfrmMain::ReplacePane(QWidget *&Pane, QWidget *Frame, const char *Name) {
  if (!Frame || Frame == Pane) return;
  QWidget *old = Pane;
  Frame->setObjectName(QString::fromLatin1(Name));
  if (auto *splitter = qobject_cast<QSplitter *>(old->parentWidget())) {
    const QList<int> sizes = splitter->sizes();
    splitter->replaceWidget(splitter->indexOf(old), Frame);
    // Restores the sizes taken before the swap.
    splitter->setSizes(sizes);
  } else if (QLayout *layout = old->parentWidget()->layout()) {
    // replaceWidget hands back the old layout item, which the caller must delete.
    delete layout->replaceWidget(old, Frame);
  }
  Pane = Frame;
  old->deleteLater();
}

void TfrmMain::SetProjectTreeFrame(QWidget *Frame, IProjectTreeNavigation *Navigation) {
  ReplacePane(frmProjects, Frame, "frmProjects");
  FProjectNavigation = Navigation;
}

void TfrmMain::SetItemTreeFrame(QWidget *Frame, IItemTreeNavigation *Navigation) {
  ReplacePane(frmItems, Frame, "frmItems");
  FItemNavigation = Navigation;
}

void TfrmMain::NavigateToItem(qint32 ProjectId, qint32 ItemId, qint32 FolderId) {
  ::NavigateToItem(FProjectNavigation, FItemNavigation, ProjectId, ItemId, FolderId);
}

// Classifies the focus by ancestry, so any child inside a tree frame counts as that tree.
TFocusArea TfrmMain::FocusAreaOf(QWidget *Focus) const {
  if (!Focus) return TFocusArea::Elsewhere;
  if (Focus == frmProjects || frmProjects->isAncestorOf(Focus)) return TFocusArea::ProjectTree;
  if (Focus == frmItems || frmItems->isAncestorOf(Focus)) return TFocusArea::ItemTree;
  return TFocusArea::Elsewhere;
}

bool TfrmMain::HandleShortcutKey(QWidget *Focus, int Key, Qt::KeyboardModifiers Modifiers) {
  // DecideKey returns both the action and whether the key is consumed, and the two are used
  // separately.
  const TKeyDecision d = DecideKey(Key, Modifiers, FocusAreaOf(Focus), isEditControl(Focus), FRole);
  if (d.Action != TKeyAction::None) {
    const TKeyTarget target = KeyActionTarget(d.Action);
    const QString owner = QString::fromLatin1(target.Owner), name = QString::fromLatin1(target.Name);
    // Held as a QPointer, so a frame deleted before the timer fires leaves it null.
    QPointer<QAction> action = owner == QLatin1String("ProjectTree") ? FProjectTreeActions.value(name)
                               : owner == QLatin1String("ItemTree")  ? FItemTreeActions.value(name)
                                                                     : QPointer<QAction>(Command(name));
    // After the key's events: a command may open a modal window.
    QTimer::singleShot(0, this, [action] {
      // Checked again when the timer fires, since the state may have changed in between.
      if (action && action->isEnabled() && action->isVisible()) action->trigger();
    });
  }
  return d.Handled;
}

// ShortcutOverride arrives before shortcuts are matched. Accepting it here stops the shortcut, and
// the KeyPress that follows is eaten through FEatKey, so the focus widget does not also act on it.
bool TfrmMain::eventFilter(QObject *Watched, QEvent *Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  auto *widget = qobject_cast<QWidget *>(Watched);
  // Only widgets in this window count; dialogs and other top-level windows are left alone.
  if (!widget || widget->window() != this) return false;
  // Key events travel up the parents; the key handler looks at them once, at the focus.
  QWidget *focus = QApplication::focusWidget();
  // With no focus widget, events sent to the window itself are the ones that count.
  if (widget != (focus ? focus : static_cast<QWidget *>(this))) return false;
  auto *key = static_cast<QKeyEvent *>(Event);
  if (type == QEvent::KeyPress) {
    // Only the key remembered from the override is eaten, and only once.
    if (FEatKey == 0 || key->key() != FEatKey) return false;
    FEatKey = 0;
    return true;
  }
  // The key handler runs before the commands' shortcuts.
  if (!HandleShortcutKey(focus, key->key(), key->modifiers())) return false;
  key->accept();
  FEatKey = key->key();
  return true;
}

void TfrmMain::BringToFront() {
  // An open modal dialog is preferred, so the window that takes input comes to the front; a hidden
  // main window with no modal dialog is left as it is.
  QWidget *target = QApplication::activeModalWidget();
  if (!target) target = isVisible() ? static_cast<QWidget *>(this) : nullptr;
  if (!target) return;
  if (target->isMinimized()) target->showNormal();
  target->raise();
  target->activateWindow();
}

void TfrmMain::ShowVersion(const QString &Version) { spVersion->setText(Version); }

// Returns how many loaded plugins are viewers. The first viewer with extension ".protocol" becomes
// the protocol viewer unless one is already held.
int TfrmMain::LoadPlugins(const QString &Folder, bool DarkCharts) {
  ThemePluginsEnabled = DarkCharts;
  FPlugins->setPluginFolder(Folder);
  FPlugins->LoadPlugins();
  int viewers = 0;
  for (QObject *plugin : FPlugins->Plugins()) {
    auto *viewer = qobject_cast<IViewerPlugin *>(plugin);
    if (!viewer) continue;
    ++viewers;
    if (!FProtocolPlugin && viewer->GetParams().Ext == QLatin1String(".protocol")) FProtocolPlugin = plugin;
  }
  return viewers;
}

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
    QAction *item = miTheme->addAction(caption.replace(QLatin1Char('&'), QLatin1String("&&")));
    // The raw name is kept in the data, since the caption may have doubled ampersands.
    item->setData(name);
    item->setCheckable(true);
    item->setChecked(name.compare(active, Qt::CaseInsensitive) == 0);
    FThemeGroup->addAction(item);
  }
  connect(FThemeGroup, &QActionGroup::triggered, this, &TfrmMain::ThemeItemClick);
  ApplyMenuImages();
  ApplyCommandStates();
}

void TfrmMain::ThemeItemClick(QAction *Item) {
  const QString name = Item->data().toString();
  if (!TStyleManager::ApplyStyle(name)) {
    // Not applied: the check mark goes back to the style in use.
    const QString active = TStyleManager::ActiveStyleName();
    for (QAction *a : FThemeGroup->actions()) a->setChecked(a->data().toString().compare(active, Qt::CaseInsensitive) == 0);
    return;
  }
  // Only a style that was applied is reported to the controller.
  if (FController) FController->StyleApplied(name);
}

void TfrmMain::ScaleForDPI() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  // Falls back to 96 dpi when there is no primary screen.
  FImages.ScaleForDPI(screen ? screen->logicalDotsPerInch() : 96.0);
  // The pictures are loaded by now: everything built before them gets its icons.
  RefreshIcons();
  emit ScaledForDPI();
}

// For each splitter, a stored percent wins; next comes the current percent if the window is shown
// and laid out; otherwise the default. Example: with nothing stored and the window hidden,
// spCenter gets 40 and FCenterByDefault is set.
void TfrmMain::RestoreLayout(TSettings &Settings) {
  QList<int> restored;
  FCenterByDefault = false;
  for (auto [splitter, pct] : {std::pair{spMain, kMain}, std::pair{spCenter, kCenter}, std::pair{spRight, kRight}}) {
    const int current = isVisible() ? currentPct(splitter) : -1;
    const int stored = Settings.LoadUIValue(QStringLiteral("frmMain"), QString::fromLatin1(pct.key), -1);
    const int value = stored >= 0 ? stored : current < 0 ? pct.defaultPct : current;
    // Only the center splitter's source decides whether the item tree may be widened.
    if (splitter == spCenter) FCenterByDefault = stored < 0 && current < 0;
    setPct(splitter, value);
    restored << value;
  }
  // While the window is hidden, the values wait for showEvent; once it is shown, they take effect
  // now.
  if (!isVisible())
    FPendingPct = restored;
  else if (FCenterByDefault)
    WidenItemTree();
  // Dashboard sizes that are not stored default to the current ones.
  if (frmDashboard) {
    const QString section = QStringLiteral("frameDashboard");
    frmDashboard->RestoreSizes(
        Settings.LoadUIValue(section, QStringLiteral("pnlWelcome.Height"), frmDashboard->WelcomeHeight()),
        Settings.LoadUIValue(section, QStringLiteral("pnlRecentItems.Width"), frmDashboard->RecentItemsWidth()),
        Settings.LoadUIValue(section, QStringLiteral("pnlProjects.Width"), frmDashboard->ProjectsWidth()));
  }
}

void TfrmMain::showEvent(QShowEvent *Event) {
  QMainWindow::showEvent(Event);
  // Proportions set before the window had its size are spread over the
  // panes' size hints instead; set them again once it is laid out.
  if (FPendingPct.size() == 3) {
    // Cleared at once, so later shows do not apply old values again.
    const QList<int> pct = std::exchange(FPendingPct, {});
    // Deferred by one event-loop turn, so the layout has run and the splitters have their length.
    QTimer::singleShot(0, this, [this, pct] {
      setPct(spMain, pct[0]);
      setPct(spCenter, pct[1]);
      setPct(spRight, pct[2]);
      if (FCenterByDefault) WidenItemTree();
    });
  }
}

void TfrmMain::WidenItemTree() {
  // On a narrow screen the default share would cut the item tree's
  // description off; it gets what it needs, the viewer keeps at least 40 %.
  const QList<int> sizes = spCenter->sizes();
  if (sizes.size() < 2) return;
  const int total = sizes[0] + sizes[1];
  // Example: a total of 1000 and a size hint of 700 give wanted = min(700, 600) = 600; a left pane
  // already at 600 or more is left alone.
  const int wanted = qMin(frmItems->sizeHint().width(), total * 60 / 100);
  if (total <= 0 || sizes[0] >= wanted) return;
  spCenter->setSizes({wanted, total - wanted});
}

void TfrmMain::SaveLayout(TSettings &Settings) {
  for (auto [splitter, pct] : {std::pair{spMain, kMain}, std::pair{spCenter, kCenter}, std::pair{spRight, kRight}}) {
    // Splitters that have no length yet are skipped, so stored values are not overwritten.
    const int current = currentPct(splitter);
    if (current >= 0) Settings.SaveUIValue(QStringLiteral("frmMain"), QString::fromLatin1(pct.key), current);
  }
  if (frmDashboard) {
    const QString section = QStringLiteral("frameDashboard");
    Settings.SaveUIValue(section, QStringLiteral("pnlWelcome.Height"), frmDashboard->WelcomeHeight());
    Settings.SaveUIValue(section, QStringLiteral("pnlRecentItems.Width"), frmDashboard->RecentItemsWidth());
    Settings.SaveUIValue(section, QStringLiteral("pnlProjects.Width"), frmDashboard->ProjectsWidth());
  }
}

void TfrmMain::BindToUser(const TBoundUser &User) {
  FRole = User.Role;
  ApplyCommandStates();
  // Actions and menus other windows add carry gated names too.
  const QList<QAction *> own = FCommands.values();
  const QList<QMenu *> ownMenus = FMenus.values();
  for (QAction *a : findChildren<QAction *>())
    if (!a->objectName().isEmpty() && !own.contains(a)) a->setVisible(CommandShownFor(a->objectName(), User.Role));
  for (QMenu *m : findChildren<QMenu *>())
    if (!m->objectName().isEmpty() && !ownMenus.contains(m))
      m->menuAction()->setVisible(CommandShownFor(m->objectName(), User.Role));
  frmUser->SetUser(User.DisplayName, User.Role);
  spConnection->setText(User.ConnectionText);
  emit UserBound();
}

void TfrmMain::ClearTrees() {
  // Listeners clear their trees first, then the path pane empties.
  emit TreesCleared();
  ShowFilePath(QString());
}

void TfrmMain::RefreshTrees() {
  // Asked from inside a failed command: the trees are read again once that
  // command has unwound, never under the feet of a frame still running it.
  QTimer::singleShot(0, this, [this] { emit TreesRefreshRequested(); });
}

void TfrmMain::ReleasePlugins() { FProtocolPlugin.clear(); }

std::shared_ptr<void> TfrmMain::LendProtocolViewer() {
  auto *viewer = qobject_cast<IViewerPlugin *>(FProtocolPlugin.data());
  // Returns null when no protocol viewer was loaded or it is gone; otherwise it returns the handle
  // from the content viewer's Lend.
  if (!ContentViewer || !viewer) return nullptr;
  return ContentViewer->Lend(viewer);
}

void TfrmMain::CloseWindow() { close(); }

void TfrmMain::ShowFilePath(const QString &Path) {
  // The path is kept apart from the pane's text, so status messages can borrow the pane and give
  // it back.
  FCurrentFilePath = Path;
  spCurrentFilePath->setText(Path);
}

// An empty message puts the current path back.
void TfrmMain::ShowStatusMessage(const QString &Text) { spCurrentFilePath->setText(Text.isEmpty() ? FCurrentFilePath : Text); }
