// The main window's panes, role gates, theme menu and splitter memory; the
// styles; the splash; the schema-too-new dialog; the help viewer; the shared
// window routines; message boxes and the error report show plain text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTextBrowser>
#include <QTimer>

#include "QorPluginManager.h"
#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mainwindow/dlg_CrashReport.h"
#include "mainwindow/dlg_HelpViewer.h"
#include "startup/dlg_SchemaTooNew.h"
#include "shared/dm_TreeImages.h"
#include "mainwindow/frm_Main.h"
#include "startup/frm_Splash.h"
#include "unit_QORThemeHelper.h"
#include "settings/unit_Settings.h"
#include "shared/unit_StyleManager.h"
#include "shared/unit_ThemeDetect.h"
#include "shared/unit_UIRoutines.h"
#include "shared/unit_WidgetPrompter.h"
#include "shared/unit_WidgetProgress.h"

#include <atomic>

namespace {

// The light icon set is loaded from the resource file named by QOR_ICONS_RCC before each test.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { FImages.LoadIcons(itLight); }
  TdmTreeImages FImages{qEnvironmentVariable("QOR_ICONS_RCC")};
  TScriptedPrompter FPrompter;
  qortest::TempDir FDir;
};

// Other code finds these parts by object name, so each name must exist.
TEST_F(MainWindow, PanesAndStatusBarByTheirNames) {
  TfrmMain w(FImages, FPrompter);
  EXPECT_EQ(w.windowTitle(), "Orvelta 3");
  for (const char *name :
       {"spMain", "spCenter", "spRight", "frmUser", "frmProjects", "frmItems", "frmContentViewer", "FileThumbnailList",
        "spConnection", "spCurrentFilePath", "spVersion", "actLogout", "actExit", "actAbout"})
    EXPECT_NE(w.findChild<QObject *>(name), nullptr) << name;
  w.ShowVersion("3.0.0.0");
  EXPECT_EQ(w.spVersion->text(), "3.0.0.0");
  w.ShowStatusMessage("Projects/x.pdf");
  EXPECT_EQ(w.spCurrentFilePath->text(), "Projects/x.pdf");
}

// Gates go by object name, so commands added after construction are still hidden or shown by
// BindToUser. A guest loses the administration menu and the audit log. A power user gains both but
// not Users, and an admin gains Users. The connection label comes from the fourth field.
TEST_F(MainWindow, RoleGatesHideCommandsAndMenus) {
  TfrmMain w(FImages, FPrompter);
  w.WireCommand("actLogout", [] {});
  // Commands later windows add carry the gated names.
  QMenu *admin = w.menuBar()->addMenu("Administration");
  admin->setObjectName("miAdministration");
  QAction *audit = w.miTools->addAction("Audit Log");
  audit->setObjectName("actAuditLog");
  QAction *users = admin->addAction("Users...");
  users->setObjectName("actEdUsers");

  w.BindToUser({"guest", "G U", dbGuest, "Local: n.db"});
  EXPECT_FALSE(admin->menuAction()->isVisible());
  EXPECT_FALSE(audit->isVisible());
  EXPECT_TRUE(w.actLogout->isVisible());
  EXPECT_EQ(w.spConnection->text(), "Local: n.db");

  w.BindToUser({"pu", "P U", dbPowerUser, "Local: n.db"});
  EXPECT_TRUE(admin->menuAction()->isVisible());
  EXPECT_TRUE(audit->isVisible());
  EXPECT_FALSE(users->isVisible());
  w.BindToUser({"root", "R", dbAdmin, "Remote: h:3306/db"});
  EXPECT_TRUE(users->isVisible());
  EXPECT_EQ(w.spConnection->text(), "Remote: h:3306/db");
}

// The window is shown and events processed so the splitters have real sizes. spMain is overwritten
// with 0 before SaveLayout, so the final check sees what SaveLayout wrote. A tolerance of 1 allows
// for rounding pixel sizes to percent.
TEST_F(MainWindow, SplitterPositionsStoredOnExitAreAppliedOnTheNextStart) {
  TSettings settings(QString::fromStdString(FDir.file("s.ini").string()));
  settings.SaveUIValue("frmMain", "spMain.Pct", 30);
  settings.SaveUIValue("frmMain", "spCenter.Pct", 50);
  settings.SaveUIValue("frmMain", "spRight.Pct", 60);
  {
    TfrmMain w(FImages, FPrompter);
    w.RestoreLayout(settings);
    w.resize(1000, 700);
    w.show();
    QApplication::processEvents();
    settings.SaveUIValue("frmMain", "spMain.Pct", 0);
    w.SaveLayout(settings);
  }
  EXPECT_NEAR(settings.LoadUIValue("frmMain", "spMain.Pct", 0), 30, 1);
  EXPECT_NEAR(settings.LoadUIValue("frmMain", "spCenter.Pct", 0), 50, 1);
  EXPECT_NEAR(settings.LoadUIValue("frmMain", "spRight.Pct", 0), 60, 1);
}

// Each theme action holds its style name in data(), and only the active style is checked. The
// style is application-wide, so the test restores Fusion to keep it out of later tests.
TEST_F(MainWindow, ThemeMenuListsTheStylesAndAppliesTheChosenOne) {
  TStyleManager::ApplyStyle("Fusion");
  TfrmMain w(FImages, FPrompter);
  w.BuildThemeMenu();
  ASSERT_NE(w.miTheme, nullptr);
  QStringList names;
  QAction *carbon = nullptr;
  for (QAction *a : w.miTheme->actions()) {
    names << a->data().toString();
    if (a->data().toString() == "Carbon") carbon = a;
    EXPECT_EQ(a->isChecked(), a->data().toString() == "Fusion") << a->data().toString().toStdString();
  }
  EXPECT_TRUE(names.contains("Carbon"));
  EXPECT_TRUE(names.contains("Fusion"));
  // "image index 44" is only the failure text.
  EXPECT_FALSE(w.miTheme->icon().isNull()) << "image index 44";
  ASSERT_NE(carbon, nullptr);
  carbon->trigger();
  EXPECT_EQ(TStyleManager::ActiveStyleName(), "Carbon");
  EXPECT_TRUE(carbon->isChecked());
  EXPECT_TRUE(IsDarkPalette(QApplication::palette()));
  TStyleManager::ApplyStyle("Fusion");
}

// LoadPlugins returns the number of viewers and sets the global ThemePluginsEnabled from its
// second argument. The test resets that global by hand. A directory with no plugins gives 0 and no
// protocol plugin.
TEST_F(MainWindow, PluginsLoadWithTheChartThemeFlag) {
  TfrmMain w(FImages, FPrompter);
  const int viewers = w.LoadPlugins(qEnvironmentVariable("QOR_PLUGIN_DIR"), true);
  EXPECT_TRUE(ThemePluginsEnabled);
  EXPECT_GT(viewers, 0);
  EXPECT_EQ(w.PluginManager().PluginCount(), viewers);
  ThemePluginsEnabled = false;
  TfrmMain empty(FImages, FPrompter);
  EXPECT_EQ(empty.LoadPlugins(QString::fromStdString(FDir.path().string()), false), 0);
  EXPECT_EQ(empty.ProtocolPlugin(), nullptr);
}

// An empty saved name on a dark desktop gives Carbon, and an unknown name on a light one gives
// Fusion. A saved name wins over a dark desktop and matches regardless of case. A failed
// ApplyStyle keeps the active style.
TEST(Styles, SavedStyleWinsThenDarkDesktopThenDefault) {
  TStyleManager::ApplySavedStyle("", true);
  EXPECT_EQ(TStyleManager::ActiveStyleName(), "Carbon");
  TStyleManager::ApplySavedStyle("no such style", false);
  EXPECT_EQ(TStyleManager::ActiveStyleName(), "Fusion");
  TStyleManager::ApplySavedStyle("windows", true);
  EXPECT_EQ(TStyleManager::ActiveStyleName(), "Windows");
  EXPECT_FALSE(IsDarkPalette(QApplication::palette()));
  EXPECT_FALSE(TStyleManager::ApplyStyle("no such style"));
  EXPECT_EQ(TStyleManager::ActiveStyleName(), "Windows");
  TStyleManager::ApplyStyle("Fusion");
}

// The splash is a single instance, and a second ShowSplash keeps it and its version text.
// AllowDialogs drops stay-on-top so dialogs can come above it, and BlockDialogs restores it. After
// CloseSplash, status and dialog calls must do nothing.
TEST(Splash, OneSplashWithVersionStatusAndTheDialogBand) {
  TfrmSplash::ShowSplash("3.0.0.0");
  TfrmSplash *s = TfrmSplash::Instance();
  ASSERT_NE(s, nullptr);
  TfrmSplash::ShowSplash("9.9");
  EXPECT_EQ(TfrmSplash::Instance(), s);
  EXPECT_EQ(s->size(), QSize(600, 341));
  EXPECT_EQ(s->lblVersion->text(), "Version 3.0.0.0");
  EXPECT_EQ(s->lblStatus->text(), "Starting...");
  TfrmSplash::SetStatus("Connecting to database...");
  EXPECT_EQ(s->lblStatus->text(), "Connecting to database...");
  EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
  TfrmSplash::AllowDialogs();
  EXPECT_FALSE(s->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(s->isVisible());
  TfrmSplash::BlockDialogs();
  EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
  TfrmSplash::CloseSplash();
  EXPECT_EQ(TfrmSplash::Instance(), nullptr);
  // Without a splash nothing happens.
  TfrmSplash::SetStatus("x");
  TfrmSplash::AllowDialogs();
}

// With no address there is no Download button, and Exit leaves DownloadChosen false. With an
// address, Download is the default button.
TEST(SchemaTooNewDialog, DownloadOnlyWithAnAddress) {
  TdlgSchemaTooNew none({});
  EXPECT_EQ(none.windowTitle(), "Orvelta — Update Required");
  EXPECT_EQ(none.btnDownload, nullptr);
  none.btnExit->click();
  EXPECT_FALSE(none.DownloadChosen());
  TdlgSchemaTooNew offered("https://updates.example/q.zip");
  ASSERT_NE(offered.btnDownload, nullptr);
  EXPECT_TRUE(offered.btnDownload->isDefault());
  offered.btnDownload->click();
  EXPECT_TRUE(offered.DownloadChosen());
}

// A missing page is reported through the prompter with its path.
TEST(HelpViewer, ShowsALocalPageAndReportsAMissingOne) {
  qortest::TempDir dir;
  const QString page = qortest::writeFile(dir, "Index.html", "<html><body><h1>Getting help</h1></body></html>");
  TdlgHelpViewer viewer(page, "Help Contents");
  EXPECT_EQ(viewer.windowTitle(), "Help Contents");
  EXPECT_TRUE(viewer.Browser->toPlainText().contains("Getting help"));

  TScriptedPrompter prompter;
  prompter.ExpectError("Help file not found: " + page + ".missing");
  TdlgHelpViewer::ShowHelp(page + ".missing", "Help Contents", prompter);
  prompter.VerifyDone();
}

// 800 by 400 scaled to fit 400 by 300 with its aspect kept gives a factor of 0.5, so 400 by 200. A
// null widget fails.
TEST(WindowRoutines, SnapshotFitsIntoFourHundredByThreeHundred) {
  qortest::TempDir dir;
  QWidget viewer;
  viewer.resize(800, 400);
  const QString file = QString::fromStdString(dir.file("p.png").string());
  ASSERT_TRUE(SaveViewerSnapshot(file, &viewer));
  EXPECT_EQ(QImage(file).size(), QSize(400, 200));
  EXPECT_FALSE(SaveViewerSnapshot(file, nullptr));
}

// A dialog that answers at once, so no test waits on a modal loop.
class AutoDialog : public QDialog {
 public:
  explicit AutoDialog(QWidget *parent) : QDialog(parent) {}
  bool accept_ = false;
  // Closes at once and returns result(), which is Accepted only when accept_ is set.
  int exec() override {
    if (accept_)
      accept();
    else
      reject();
    return result();
  }
};

// Messages quote what users typed (titles, paths): shown as typed, never as
// markup, in every kind of box and in the unexpected-error report.
TEST(WidgetPrompter, EveryMessageShowsTheTextItIsGivenAsPlainText) {
  // The text holds tags and an ampersand, which rich text would render differently. Equality with
  // PlainText format shows no markup is applied.
  const QString typed = QStringLiteral("Export to <b>bold</b><img src=x> & co?");
  TWidgetPrompter prompter;
  const std::pair<const char *, std::function<void()>> kinds[] = {
      {"inform", [&] { prompter.Inform(typed); }},
      {"warn", [&] { prompter.Warn(typed); }},
      {"error", [&] { prompter.Error(typed); }},
      {"error with details", [&] { prompter.ErrorWithDetails(typed, QStringLiteral("HTTP 507")); }},
      {"warning with details", [&] { prompter.WarnWithDetails(typed, QStringLiteral("HTTP 507")); }},
      {"ask", [&] { EXPECT_EQ(prompter.Ask(typed, IPrompter::Yes | IPrompter::No, IPrompter::No), IPrompter::No); }},
  };
  for (const auto &[kind, show] : kinds) {
    SCOPED_TRACE(kind);
    bool seen = false;
    // show() blocks in the box's modal loop, so the timer is what answers the box from inside that
    // loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      // seen stops the timer, which keeps firing until stopped, from handling the same box twice.
      if (!box || seen) return;
      seen = true;
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->text(), typed);
      auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      // Ask offers No, so clicking it gives the IPrompter::No its row expects. The other boxes
      // close with Ok.
      QAbstractButton *close = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->button(QMessageBox::Ok);
      ASSERT_NE(close, nullptr);
      close->click();
    });
    answer.start(20);
    show();
    answer.stop();
    EXPECT_TRUE(seen) << "no message box";
  }
  // The report dialog is only built, never run, and its label is read directly.
  TdlgCrashReport report(typed, QStringLiteral("details"), QString());
  EXPECT_EQ(report.lblMessage->textFormat(), Qt::PlainText);
  EXPECT_EQ(report.lblMessage->text(), typed);
}

// The setup callback runs once before exec. The accept callback runs only when exec accepts, and
// the result is returned.
TEST(WindowRoutines, RunModalDialogCallsAcceptOnlyOnOk) {
  int setups = 0, accepts = 0;
  EXPECT_FALSE(RunModalDialog<AutoDialog>(
      nullptr, [&](AutoDialog &) { ++setups; }, [&](AutoDialog &) { ++accepts; }));
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(accepts, 0);
  EXPECT_TRUE(RunModalDialog<AutoDialog>(
      nullptr, [&](AutoDialog &d) { d.accept_ = true; }, [&](AutoDialog &) { ++accepts; }));
  EXPECT_EQ(accepts, 1);
}

}  // namespace

// Cancel asks the work to stop; the progress window stays, and its loop
// turns, until the work has ended (work that tidies up after a cancel may
// take a while).
TEST(ProgressWindow, CancelKeepsTheWindowTurningUntilTheWorkHasEnded) {
  QWidget owner;
  TWidgetProgress progress(&owner);
  QElapsedTimer since;
  bool cancelled = false, shownAfterCancel = false;
  qint64 last = 0, longestGap = 0;
  QTimer turns;
  // The timer only ticks while the GUI event loop turns. It finds a visible progress dialog and
  // clicks its button once, then measures the gap between ticks.
  QObject::connect(&turns, &QTimer::timeout, [&] {
    QProgressDialog *d = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible()) d = p;
    if (cancelled) {
      longestGap = std::max(longestGap, since.elapsed() - last);
      last = since.elapsed();
      // The window still shown 800 ms after Cancel means it waited on the work, which tidies up
      // for 1200 ms.
      shownAfterCancel = shownAfterCancel || (d && since.elapsed() > 800);
    } else if (d) {
      cancelled = true;
      since.start();
      d->findChild<QPushButton *>()->click();
    }
  });
  turns.start(20);
  // Atomic because the work sets it while the test thread may read it.
  std::atomic<bool> tidied{false};
  const bool done = RunWithProgress(&progress, "Working...", true, [&](TWork &Work) {
    while (!Work.Stopped()) QThread::msleep(10);
    QThread::msleep(1200);
    tidied = true;
  });
  turns.stop();
  // A cancelled run reports false even though the work finished its tidying.
  EXPECT_FALSE(done);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(tidied);
  EXPECT_TRUE(shownAfterCancel) << "the window went at Cancel, before the work had ended";
  EXPECT_LT(longestGap, 500) << "the program waited on the work without a window turning";
}
