// The main window's commands on the real widgets: role gates and wiring,
// tree entries, the key handler with real focus, the status pane, the pane
// hosts, navigation; the dashboard frame, the user panel and the dialogs of
// the crash reporter, the update check, conflicts and the profile.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mainwindow/dlg_Conflict.h"
#include "mainwindow/dlg_CrashReport.h"
#include "mainwindow/dlg_UpdateAvailable.h"
#include "mainwindow/dlg_UserProfile.h"
#include "shared/dm_TreeImages.h"
#include "mainwindow/frame_Dashboard.h"
#include "mainwindow/frame_UserPanel.h"
#include "files/frame_ContentViewer.h"
#include "mainwindow/frm_Main.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_UserModel.h"
#include "mainwindow/unit_Dashboard.h"
#include "unit_DataModel.h"
#include "mainwindow/unit_StatusMessages.h"

namespace {

// A menu entry chosen: its command runs once the choice has been handled.
void choose(QAction *Entry) {
  // The command runs only after the trigger has been handled. Two event passes let a call queued
  // by the trigger run, and then anything that call queues in turn.
  Entry->trigger();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

// A tree frame as the trees will bring it: a tree with a search box, and
// actions the main window's menu entries and keys trigger.
struct FakeTree : public IProjectTreeNavigation, public IItemTreeNavigation {
  // The search box and tree are laid out in frame, and the actions are parented to it too, so they
  // go away when the frame does.
  explicit FakeTree(const QStringList &actionNames) {
    frame = new QWidget;
    tree = new QTreeWidget(frame);
    search = new QLineEdit(frame);
    auto *l = new QVBoxLayout(frame);
    l->addWidget(search);
    l->addWidget(tree);
    for (const QString &n : actionNames) {
      auto *a = new QAction(n + " caption", frame);
      a->setObjectName(n);
      // Each trigger appends the action's object name, so tests can compare which actions fired
      // and in what order.
      QObject::connect(a, &QAction::triggered, [this, n] { triggered << n; });
      actions << a;
    }
    // The filter only watches key events. It never consumes them (see eventFilter).
    tree->installEventFilter(&keys);
  }
  // Returns nullptr when no action has that object name.
  QAction *action(const QString &n) const {
    for (QAction *a : actions)
      if (a->objectName() == n) return a;
    return nullptr;
  }
  // The navigation calls are logged as text like "project 3", and tests compare these logs in
  // order.
  void SelectProject(qint32 id) override { calls << QString("project %1").arg(id); }
  void SelectFolder(qint32 id) override { calls << QString("folder %1").arg(id); }
  void SelectItem(qint32 id) override { calls << QString("item %1").arg(id); }

  // Counts the key presses that reach the tree itself (not the modifier keys
  // the test presses on their own).
  struct KeyCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject *, QEvent *e) override {
      // The filter always returns false, so every event still reaches the tree. It only counts.
      if (e->type() != QEvent::KeyPress) return false;
      const int k = static_cast<QKeyEvent *>(e)->key();
      // QTest::keyClick with a modifier also sends the modifier key's own press, which would
      // otherwise count as one more press.
      if (k != Qt::Key_Control && k != Qt::Key_Shift && k != Qt::Key_Alt && k != Qt::Key_Meta) ++presses;
      return false;
    }
  } keys;
  QWidget *frame;
  QTreeWidget *tree;
  QLineEdit *search;
  QList<QAction *> actions;
  QStringList triggered;
  QStringList calls;
};

class MainWindowCommands : public ::testing::Test {
 protected:
  // Icons load in the light theme before each test, from the resource file named by QOR_ICONS_RCC.
  void SetUp() override { FImages.LoadIcons(itLight); }
  TdmTreeImages FImages{qEnvironmentVariable("QOR_ICONS_RCC")};
  TScriptedPrompter FPrompter;
};

TEST_F(MainWindowCommands, MenusFollowTheRoleAndHideWhatNothingCarriesOut) {
  TfrmMain w(FImages, FPrompter);
  int reviews = 0;
  // Only the wired commands may show. The commands later checked as hidden for every role are
  // never wired in this test.
  w.WireCommand("actProtocolReview", [&] { ++reviews; });
  w.WireCommand("actEdUsers", [] {});
  w.WireCommand("actLogout", [] {});
  QMenu *admin = w.findChild<QMenu *>("miAdministration");
  QMenu *users = w.findChild<QMenu *>("miUsers");
  ASSERT_TRUE(admin && users);

  // The user is given as username, display name, role and connection text. A guest does not see
  // the review command even though it is wired.
  w.BindToUser({"g", "Gus Guest", dbGuest, "Local: n.db"});
  EXPECT_FALSE(w.Command("actProtocolReview")->isVisible());
  EXPECT_FALSE(admin->menuAction()->isVisible());
  // The project menu stays hidden until a tree has registered its actions.
  EXPECT_FALSE(w.findChild<QMenu *>("miProject")->menuAction()->isVisible()) << "no tree has attached its actions yet";
  EXPECT_TRUE(w.Command("actLogout")->isVisible());
  EXPECT_TRUE(w.Command("actExit")->isVisible());
  // Exit and copy-file-path show without any WireCommand here.
  EXPECT_TRUE(w.Command("actCopyFilePath")->isVisible());
  // Commands whose windows come later stay hidden for everyone.
  for (const char *later : {"actSearch", "actImportPackage", "actSettings", "actRecycleBin", "actAuditLog", "actAnalysis"})
    EXPECT_FALSE(w.Command(later)->isVisible()) << later;

  w.BindToUser({"p", "Pia Power", dbPowerUser, "Local: n.db"});
  EXPECT_TRUE(w.Command("actProtocolReview")->isVisible());
  EXPECT_FALSE(w.Command("actEdUsers")->isVisible());
  // The power user sees review but not the users command, so the administration menu has no
  // visible content and hides itself.
  EXPECT_FALSE(admin->menuAction()->isVisible()) << "an administration menu with nothing to show stays hidden";
  EXPECT_FALSE(users->menuAction()->isVisible());

  w.BindToUser({"s", "Sue Super", dbSuper, "Local: n.db"});
  EXPECT_TRUE(w.Command("actEdUsers")->isVisible());
  EXPECT_TRUE(admin->menuAction()->isVisible());
  EXPECT_TRUE(users->menuAction()->isVisible());
  // The same QAction object sits in both menus: showing it for a supervisor also shows the users
  // submenu.
  EXPECT_EQ(users->actions().first(), w.Command("actEdUsers")) << "one command in two menus";
  choose(w.Command("actProtocolReview"));
  EXPECT_EQ(reviews, 1);
  // The user panel names the dbSuper role "Supervisor", and the status pane shows the connection
  // text from BindToUser.
  EXPECT_EQ(w.frmUser->lblRole->text(), "Supervisor");
  EXPECT_EQ(w.spConnection->text(), "Local: n.db");
}

TEST_F(MainWindowCommands, TreeEntriesShowTheTreeActionsCaptionAndFollowItsEnabledState) {
  TfrmMain w(FImages, FPrompter);
  FakeTree projects(
      {"actNewProject", "actNewFolder", "actEdit", "actArchive", "actShare", "actDelete", "actRefresh", "actShowArchived"});
  w.SetProjectTreeFrame(projects.frame, &projects);
  // Registering under the ProjectTree owner creates the miPrj* menu entries that mirror these
  // actions.
  w.RegisterTreeActions(TCommandOwner::ProjectTree, projects.actions);
  w.BindToUser({"u", "Ulf User", dbUser, ""});
  // The entry is its own QAction: its caption and enabled state follow the tree's action, but it
  // keeps its own icon.
  QAction *entry = w.Command("miPrjNewProject");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(w.findChild<QMenu *>("miProject")->menuAction()->isVisible());
  EXPECT_TRUE(entry->isVisible());
  EXPECT_EQ(entry->text(), "actNewProject caption");
  EXPECT_FALSE(entry->icon().isNull()) << "the entry keeps its own image";
  projects.action("actNewProject")->setText("New Project");
  projects.action("actNewProject")->setEnabled(false);
  EXPECT_EQ(entry->text(), "New Project");
  EXPECT_FALSE(entry->isEnabled());
  // Choosing the entry while the tree action is disabled must not fire it. The triggered list
  // checked below holds one call, from the second choice.
  choose(entry);
  projects.action("actNewProject")->setEnabled(true);
  EXPECT_TRUE(entry->isEnabled());
  choose(entry);
  EXPECT_EQ(projects.triggered, QStringList{"actNewProject"});
  EXPECT_EQ(w.frmProjects, projects.frame);
  EXPECT_EQ(projects.frame->objectName(), "frmProjects");
  // The item menu waits for the item tree.
  EXPECT_FALSE(w.findChild<QMenu *>("miItem")->menuAction()->isVisible());
  EXPECT_FALSE(w.Command("miFileExportReport")->isVisible());
  // Rebinding as a guest hides the project menu again, even with the tree's actions registered.
  w.BindToUser({"g", "Gus", dbGuest, ""});
  EXPECT_FALSE(w.findChild<QMenu *>("miProject")->menuAction()->isVisible());
}

class KeyHandlerWindow : public MainWindowCommands {
 protected:
  // Both trees are attached, their actions registered, and the dashboard and search commands log
  // into Window. An extra line edit in the content viewer serves as a focus target outside the
  // trees.
  void SetUp() override {
    MainWindowCommands::SetUp();
    W = std::make_unique<TfrmMain>(FImages, FPrompter);
    W->SetProjectTreeFrame(Projects.frame, &Projects);
    W->SetItemTreeFrame(Items.frame, &Items);
    W->RegisterTreeActions(TCommandOwner::ProjectTree, Projects.actions);
    W->RegisterTreeActions(TCommandOwner::ItemTree, Items.actions);
    W->WireCommand("actDashboard", [this] { Window << "dashboard"; });
    W->WireCommand("actSearch", [this] { Window << "search"; });
    Other = new QLineEdit(W->frmContentViewer);
    W->frmContentViewer->layout()->addWidget(Other);
    W->BindToUser({"u", "Ulf User", dbUser, ""});
    W->show();
    // Real key focus needs an active window, so the test waits for activation before any key
    // press.
    QApplication::setActiveWindow(W.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  }
  // Focuses the widget, asserts the focus really moved, then clicks the key with the given
  // modifiers.
  void press(QWidget *focus, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    focus->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    QTest::keyClick(focus, Qt::Key(key), mods);
    // The key's command, then the window's command it chose, each after the event before.
    QApplication::processEvents();
    QApplication::processEvents();
  }

  // Both trees have actDelete and actRefresh, so which triggered list grows shows which tree got
  // the key.
  FakeTree Projects{{"actNewProject", "actNewFolder", "actEdit", "actDelete", "actRefresh", "actShowArchived"}};
  FakeTree Items{{"actNewItem", "actDuplicate", "actOpenOrEdit", "actDelete", "actExport", "actAddFile", "actRefresh"}};
  std::unique_ptr<TfrmMain> W;
  QLineEdit *Other = nullptr;
  QStringList Window;
};

TEST_F(KeyHandlerWindow, KeysReachTheFocusedTreeBeforeAnyShortcut) {
  press(Projects.tree, Qt::Key_Insert);
  press(Items.tree, Qt::Key_Insert);
  // In the item tree Ctrl+D fires actDuplicate, so Window stays empty.
  press(Items.tree, Qt::Key_D, Qt::ControlModifier);
  press(Projects.tree, Qt::Key_F5);
  press(Items.tree, Qt::Key_Delete);
  EXPECT_EQ(Projects.triggered, QStringList({"actNewProject", "actRefresh"}));
  EXPECT_EQ(Items.triggered, QStringList({"actNewItem", "actDuplicate", "actDelete"}));
  EXPECT_TRUE(Window.isEmpty()) << "Ctrl+D in the item tree is Duplicate, not the dashboard";
  // Every key above was taken by the handler, so none reached either tree's filter.
  EXPECT_EQ(Projects.keys.presses + Items.keys.presses, 0) << "a key the handler took goes no further";
}

TEST_F(KeyHandlerWindow, CtrlDInTheProjectTreeDoesNothingAndInAnEditBoxShowsTheDashboard) {
  // In the project tree Ctrl+D does nothing at all, while in the tree's search box it opens the
  // dashboard.
  press(Projects.tree, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(Window.isEmpty());
  EXPECT_TRUE(Projects.triggered.isEmpty());
  press(Projects.search, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(Window, QStringList{"dashboard"});
  // Ctrl+F runs the window's search from a control outside the trees as well.
  press(Other, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(Window, QStringList({"dashboard", "search"}));
}

TEST_F(KeyHandlerWindow, InsertElsewhereGoesNowhereAndDeleteReachesTheFocusedControl) {
  // The cursor sits at 0, so Insert does nothing and Delete removes the character after the
  // cursor: "abc" becomes "bc".
  Other->setText("abc");
  Other->setCursorPosition(0);
  press(Other, Qt::Key_Insert);
  press(Other, Qt::Key_Delete);
  EXPECT_EQ(Other->text(), "bc");
  EXPECT_TRUE(Projects.triggered.isEmpty());
  EXPECT_TRUE(Items.triggered.isEmpty());
}

TEST_F(KeyHandlerWindow, AGuestGetsNothingFromCtrlNButSearches) {
  W->BindToUser({"g", "Gus Guest", dbGuest, ""});
  // For a guest, Ctrl+N fires no tree action and passes on to the tree (1 press). Ctrl+F is taken
  // for search, so the count stays 1.
  press(Items.tree, Qt::Key_N, Qt::ControlModifier);
  press(Items.tree, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Items.triggered.isEmpty());
  EXPECT_EQ(Window, QStringList{"search"});
  EXPECT_EQ(Items.keys.presses, 1) << "Ctrl+N goes on to the tree";
}

TEST_F(KeyHandlerWindow, NavigationSelectsProjectOrFolderThenTheItem) {
  // With a zero third argument the project is selected. With 9 the folder 9 is selected instead.
  // The item is selected after either.
  W->NavigateToItem(3, 17, 0);
  W->NavigateToItem(3, 18, 9);
  EXPECT_EQ(Projects.calls, QStringList({"project 3", "folder 9"}));
  EXPECT_EQ(Items.calls, QStringList({"item 17", "item 18"}));
}

TEST_F(MainWindowCommands, StatusMessagesAndCopyFilePath) {
  TfrmMain w(FImages, FPrompter);
  // A published message shows in the path pane, and copy-file-path puts that text on the
  // clipboard. An empty message clears both.
  TStatusMessages::Publish("Projects/[00001]A/[0002]B/[0003]scan.tif");
  EXPECT_EQ(w.spCurrentFilePath->text(), "Projects/[00001]A/[0002]B/[0003]scan.tif");
  choose(w.Command("actCopyFilePath"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Projects/[00001]A/[0002]B/[0003]scan.tif");
  TStatusMessages::Publish("");
  choose(w.Command("actCopyFilePath"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");

  // Progress shown over a file's path gives the path back when it ends, and
  // the path is what is copied meanwhile.
  w.ShowFilePath("/notebook/Projects/scan.tif");
  TStatusMessages::Publish("Generating preview 1 of 2...");
  EXPECT_EQ(w.spCurrentFilePath->text(), "Generating preview 1 of 2...");
  choose(w.Command("actCopyFilePath"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "/notebook/Projects/scan.tif");
  TStatusMessages::Publish("");
  EXPECT_EQ(w.spCurrentFilePath->text(), "/notebook/Projects/scan.tif");
  // ClearTrees forgets the shown path, so the next empty message leaves the pane blank.
  w.ClearTrees();
  TStatusMessages::Publish("");
  EXPECT_EQ(w.spCurrentFilePath->text(), "");
}

TEST_F(MainWindowCommands, ACommandThatRaisesIsReportedNotLost) {
  TfrmMain w(FImages, FPrompter);
  // The exception's message must reach the prompter as an error. VerifyDone fails if that expected
  // error was never shown.
  w.WireCommand("actCheckForUpdates", [] { throw std::runtime_error("feed broken"); });
  FPrompter.ExpectError("feed broken");
  choose(w.Command("actCheckForUpdates"));
  FPrompter.VerifyDone();
}

TEST_F(MainWindowCommands, DashboardOnTheBlankCardWithHomeButton) {
  TfrmMain w(FImages, FPrompter);
  EXPECT_TRUE(w.frmUser->btnHome->isHidden());
  TDashboard d({}, nullptr, 96.0);
  // Attaching puts the dashboard frame on the content viewer's blank card and shows the home
  // button. Attaching nullptr reverses both.
  w.AttachDashboard(&d);
  ASSERT_NE(w.frmDashboard, nullptr);
  EXPECT_EQ(w.frmDashboard->parentWidget(), w.ContentViewer->BlankCard());
  EXPECT_TRUE(w.frmContentViewer->isAncestorOf(w.frmDashboard));
  EXPECT_FALSE(w.frmUser->btnHome->isHidden());
  // Out of sight until shown.
  EXPECT_TRUE(w.frmDashboard->isHidden());
  w.ShowDashboard();
  EXPECT_FALSE(w.frmDashboard->isHidden());
  for (const char *name :
       {"pnlWelcome",    "pbAvatar",     "lblGreeting",       "lblRoleDate",       "lblQuickStats",  "cbScale",
        "btnRefresh",    "pnlFilters",   "cbFilterUser",      "cbFilterTimeRange", "pnlRecentItems", "pbHeaderRecent",
        "lbRecentItems", "pnlProtocols", "pbHeaderProtocols", "lbProtocols",       "pnlProjects",    "pbHeaderProjects",
        "lbProjects",    "pnlActivity",  "pbHeaderActivity",  "lbActivity"})
    EXPECT_NE(w.frmDashboard->findChild<QWidget *>(name), nullptr) << name;
  // A guest gets no protocol, activity or filter panels. A supervisor gets the filters with their
  // default choices.
  d.LoadData(dbGuest);
  EXPECT_TRUE(w.frmDashboard->pnlProtocols->isHidden());
  EXPECT_TRUE(w.frmDashboard->pnlActivity->isHidden());
  EXPECT_TRUE(w.frmDashboard->pnlFilters->isHidden());
  d.LoadData(dbSuper);
  EXPECT_FALSE(w.frmDashboard->pnlFilters->isHidden());
  EXPECT_EQ(w.frmDashboard->cbFilterUser->itemText(0), "All Users");
  EXPECT_EQ(w.frmDashboard->cbFilterTimeRange->currentText(), "1 Week");
  EXPECT_EQ(w.frmDashboard->cbScale->currentText(), "100%");
  // Changing the time-range combo updates the dashboard's TimeRangeIndex directly.
  w.frmDashboard->cbFilterTimeRange->setCurrentIndex(2);
  EXPECT_EQ(d.TimeRangeIndex(), 2);
  // Without the dashboard: no home button, no command.
  w.AttachDashboard(nullptr);
  EXPECT_TRUE(w.frmUser->btnHome->isHidden());
  w.BindToUser({"u", "U", dbUser, ""});
  // With no dashboard attached, the dashboard command stays hidden even for a bound user.
  EXPECT_FALSE(w.Command("actDashboard")->isVisible());
}

TEST(DashboardFrame, DrawsEveryListWithRowsAndEmptyLines) {
  qortest::TempDir dir;
  // A lower bcrypt cost keeps hashing fast in the test. It is set back to 0 once the data model's
  // block has ended.
  TBCrypt::CostOverride = 4;
  TConnectionModule conn;
  conn.ConnectSQLite(QString::fromStdString(dir.file("n.db").string()));
  {
    TDataModel dm(conn);
    auto sue = dm.Users().AddUser("sue", "Sue", "Super", "secret1", dbSuper);
    dm.Manager().Flush();
    ASSERT_TRUE(dm.Login("sue", "secret1"));
    auto p = dm.Projects().AddProject("Alloys", "", sue);
    dm.Items().AssignProject(p->Id, -1);
    auto item = dm.Items().AddItem(TItemType::Synthesis, "Anneal run", TItemLevel::Proc, 0, "", nullptr, nullptr, sue->Id, "");
    auto held = dm.Items().GetItem(item->Id);
    held->ModifiedDate = TDateTime::Now();
    dm.Manager().Flush();
    auto review = dm.Items().AddProtocol("Hardness protocol", ptMeasurement, 0, sue->Id, held, "{}");
    // Putting the protocol in review makes it the one row of the protocols list checked below.
    review->ValidationStatus = vsInReview;
    dm.Manager().Flush();
    // The source is rebuilt by this callback on each load, from the data model's parts and the
    // logged-in user.
    TDashboard d(
        [&] {
          return TDashboardSource{&dm.Manager(), &dm.Items(), &dm.ProtocolStatus(), &dm.Projects(),
                                  &dm.Users(),   &dm.AuditLog(), sue->Id,       sue->DisplayName()};
        },
        nullptr, 96.0);
    TframeDashboard frame(d);
    frame.resize(900, 600);
    d.LoadData(dbSuper);
    EXPECT_EQ(frame.lblGreeting->text(), "Welcome back, Sue Super");
    EXPECT_EQ(frame.lbRecentItems->model()->rowCount(), 1);
    EXPECT_EQ(frame.lbProtocols->model()->rowCount(), 1);
    EXPECT_EQ(frame.lbProjects->model()->rowCount(), 1);
    // The activity list is only bounded from below.
    EXPECT_GE(frame.lbActivity->model()->rowCount(), 2);
    const QImage shot = frame.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(900, 600));
    // The screenshot is saved only when QOR_SHOT_DIR is set.
    if (!qEnvironmentVariableIsEmpty("QOR_SHOT_DIR")) shot.save(qEnvironmentVariable("QOR_SHOT_DIR") + "/dashboard.png");
    // A click navigates (a double click's first click does).
    QSignalSpy nav(&d, &TDashboard::NavigateItem);
    // Emitting clicked directly stands for a single click. The signal's second argument carries
    // the item's id.
    emit frame.lbRecentItems->clicked(frame.lbRecentItems->model()->index(0, 0));
    ASSERT_EQ(nav.count(), 1);
    EXPECT_EQ(nav[0][1].toInt(), item->Id);
  }
  TBCrypt::CostOverride = 0;
}

TEST(UserPanel, NameRoleAndInitials) {
  TframeUserPanel panel;
  // The initials come from the first letters of the name's words: "Ada Lovelace" gives "AL" and
  // "Gus" gives "G".
  panel.SetUser("Ada Lovelace", dbAdmin);
  EXPECT_EQ(panel.lblUser->text(), "Ada Lovelace");
  EXPECT_EQ(panel.lblRole->text(), "Administrator");
  EXPECT_EQ(panel.pbAvatar->Initials(), "AL");
  EXPECT_EQ(panel.pbAvatar->Color(), QColor(0xC8, 0x96, 0x1E));
  EXPECT_EQ(panel.pbAvatar->size(), QSize(40, 40));
  EXPECT_EQ(panel.btnHome->toolTip(), "Dashboard (Ctrl+D)");
  EXPECT_EQ(panel.BitBtn1->toolTip(), "User Menu");
  panel.SetUser("Gus", dbGuest);
  EXPECT_EQ(panel.lblRole->text(), "Guest");
  EXPECT_EQ(panel.pbAvatar->Initials(), "G");
  int profiles = 0;
  // The callback edits the name through the reference and returns true. The panel then shows the
  // new name and recomputes the initials.
  panel.SetOnProfile([&](QString &name) {
    ++profiles;
    name = "Gus Gustavsson";
    return true;
  });
  panel.BitBtn1->click();
  EXPECT_EQ(profiles, 1);
  EXPECT_EQ(panel.lblUser->text(), "Gus Gustavsson");
  EXPECT_EQ(panel.pbAvatar->Initials(), "GG");
}

TEST(CrashReportDialog, ShowsTheReportAndCopiesIt) {
  // The arguments are the message, the details text and the log path.
  TdlgCrashReport dlg("disk full", "[2025-03-10 10:00:00] E\r\n  Message: disk full\r\n", "/nowhere/crash.log");
  EXPECT_EQ(dlg.windowTitle(), "Unexpected Error");
  EXPECT_EQ(dlg.lblTitle->text(), "An unexpected error occurred");
  EXPECT_EQ(dlg.lblMessage->text(), "disk full");
  EXPECT_TRUE(dlg.memoDetails->isReadOnly());
  EXPECT_TRUE(dlg.btnContinue->isDefault());
  // Copy puts the details on the clipboard verbatim, CRLFs included, then renames and disables the
  // button.
  dlg.btnCopy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "[2025-03-10 10:00:00] E\r\n  Message: disk full\r\n");
  EXPECT_EQ(dlg.btnCopy->text(), "Copied!");
  EXPECT_FALSE(dlg.btnCopy->isEnabled());
  // The log path does not exist, and clicking must not fail.
  dlg.btnOpenLog->click();  // no log file: nothing happens
  dlg.btnContinue->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(UpdateDialog, EachButtonGivesItsAnswer) {
  TUpdateInfo info{"3.2.0", "https://dl.example.org/x.zip", "Faster.", true};
  {
    TdlgUpdateAvailable dlg("3.1.0.0", info);
    EXPECT_EQ(dlg.windowTitle(), "Update Available");
    EXPECT_EQ(dlg.lblCurrentVersion->text(), "3.1.0.0");
    EXPECT_EQ(dlg.lblNewVersion->text(), "3.2.0");
    EXPECT_EQ(dlg.memoNotes->toPlainText(), "Faster.");
    EXPECT_TRUE(dlg.btnDownload->isDefault());
    dlg.btnDownload->click();
    EXPECT_EQ(dlg.Action(), uaDownload);
  }
  {
    TdlgUpdateAvailable dlg("3.1.0.0", info);
    // The remind menu has three entries. Index 1 reads "Remind in 1 week" and index 2 snoozes for
    // 30 days.
    ASSERT_EQ(dlg.pmRemind->actions().size(), 3);
    EXPECT_EQ(dlg.pmRemind->actions()[1]->text(), "Remind in 1 week");
    dlg.pmRemind->actions()[2]->trigger();
    EXPECT_EQ(dlg.Action(), uaSnooze);
    EXPECT_EQ(dlg.SnoozeDays(), 30);
  }
  {
    TdlgUpdateAvailable dlg("3.1.0.0", info);
    // Escape gives skip, while closing the shown window gives close with a snooze of 0 days.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.Action(), uaSkip);
  }
  {
    TdlgUpdateAvailable dlg("3.1.0.0", info);
    dlg.show();
    dlg.close();
    EXPECT_EQ(dlg.Action(), uaClose);
    EXPECT_EQ(dlg.SnoozeDays(), 0);
  }
}

// The save is not tried again: the dialog says so and offers nothing that
// would promise it.
TEST(ConflictDialog, SaysTheChangesWereNotSavedAndPromisesNoRetry) {
  TdlgConflict dlg;
  EXPECT_EQ(dlg.windowTitle(), "Conflict Detected");
  // The dialog has a fixed size, and its single push button is OK.
  EXPECT_EQ(dlg.size(), QSize(400, 140));
  EXPECT_TRUE(dlg.lblMessage->text().startsWith("This record was modified by another user while you were editing it."));
  EXPECT_TRUE(dlg.lblMessage->text().contains("Your changes were not saved."));
  const auto buttons = dlg.findChildren<QPushButton *>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), "OK");
  for (const QPushButton *b : buttons) EXPECT_FALSE(b->text().contains("try again", Qt::CaseInsensitive));
  dlg.btnOK->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The dialog reads its fields from the logged-in user through TUserProfileLogic.
TEST(ProfileDialog, RefusesKeepsOpenAndFocusesTheField) {
  qortest::TempDir dir;
  TBCrypt::CostOverride = 4;
  TConnectionModule conn;
  conn.ConnectSQLite(QString::fromStdString(dir.file("n.db").string()));
  {
    TDataModel dm(conn);
    dm.Users().AddUser("ada", "Ada", "Lovelace", "secret1", dbUser);
    dm.Manager().Flush();
    ASSERT_TRUE(dm.Login("ada", "secret1"));
    TUserProfileLogic logic(dm.Users());
    TScriptedPrompter prompter;
    TdlgUserProfile dlg(logic, prompter);
    EXPECT_EQ(dlg.windowTitle(), "My Profile");
    EXPECT_EQ(dlg.lblUsername->text(), "ada");
    EXPECT_EQ(dlg.edtFirstName->text(), "Ada");
    EXPECT_EQ(dlg.edtNewPassword->echoMode(), QLineEdit::Password);
    dlg.show();
    dlg.edtNewPassword->setText("n1");
    dlg.edtConfirmPassword->setText("n2");
    dlg.edtCurrentPassword->setText("secret1");
    // Mismatched new passwords raise this error. The dialog stays open (result 0) with the confirm
    // field focused and its text selected.
    prompter.ExpectError("New passwords do not match.");
    dlg.btnSave->click();
    EXPECT_EQ(dlg.result(), 0);
    // The focus check also passes when the dialog window is not active, where no widget can hold
    // focus.
    EXPECT_TRUE(dlg.edtConfirmPassword->hasFocus() || QApplication::focusWidget() == dlg.edtConfirmPassword ||
                !dlg.isActiveWindow());
    EXPECT_EQ(dlg.edtConfirmPassword->selectedText(), "n2");
    // Once the passwords match, Save accepts. The email and the hashed new password are stored on
    // the current user.
    dlg.edtConfirmPassword->setText("n1");
    dlg.edtEmail->setText("ada@lab.example");
    dlg.btnSave->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    prompter.VerifyDone();
    EXPECT_EQ(dm.Users().CurrentUser()->Email, "ada@lab.example");
    EXPECT_TRUE(TBCrypt::CheckPassword("n1", dm.Users().CurrentUser()->Password));
  }
  TBCrypt::CostOverride = 0;
}

}  // namespace

// A narrow panel: a header's count keeps its room and the title gives way;
// a project row's bar stands right of its whole text, or is left out.
TEST(DashboardFrame, CountsAndBarsNeverLieOverTheirTexts) {
  const QFont font;
  const QFontMetrics metrics(font);
  const QString title = QStringLiteral("Protocols Awaiting Review"), count = QStringLiteral("12 items");
  const QString detail = QStringLiteral("0 procedures · 2 sub-items");
  // The widths run from far too narrow to wide. Each checks the header layout and then the bar
  // layout.
  for (const int width : {80, 140, 200, 260, 340, 480, 900}) {
    const QRect text(14, 0, width, 32);
    const TDashboardHeaderLayout h = DashboardHeaderLayout(text, metrics.horizontalAdvance(count), 8);
    EXPECT_FALSE(h.Title.intersects(h.Count)) << width;
    // The count keeps its full measured width, or the whole text width when that is smaller.
    EXPECT_GE(h.Count.width(), qMin(metrics.horizontalAdvance(count), width)) << width;
    EXPECT_LE(h.Title.right(), text.right()) << width;

    const QRect row(0, 0, width, 48), line(28, 24, width - 38, 20);
    const int textWidth = metrics.horizontalAdvance(detail);
    const TDashboardBarLayout b = DashboardBarLayout(line, textWidth, row.right(), 4, qMin(width - 50, 120), 24, 10, 8);
    // An empty bar means it was left out, which is allowed. Only a drawn bar is checked.
    if (b.Bar.isEmpty()) continue;
    // The bar must start strictly right of the end of the measured detail text.
    EXPECT_GT(b.Bar.left(), line.left() + textWidth) << width << ": the bar lies over the counts";
    EXPECT_LE(b.Bar.right(), row.right() - 10) << width;
    EXPECT_GE(b.Bar.width(), 24) << width;
  }
  // A wide row keeps the whole bar.
  const TDashboardBarLayout wide = DashboardBarLayout(QRect(28, 24, 862, 20), metrics.horizontalAdvance(detail), 899, 4, 120, 24, 10, 8);
  // On a wide row the bar gets its full maximum of 120.
  EXPECT_EQ(wide.Bar.width(), 120);
}
