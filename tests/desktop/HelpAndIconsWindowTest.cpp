// The main window's help menu on the real window and controller: every entry
// opens its page in the help viewer, whose links lead to the other pages;
// and "Repair Icons" of the diagnostics puts the reloaded pictures on the
// menus, toolbars and trees.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "ConnectionModule.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "admin/dlg_Diagnostics.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/dlg_HelpViewer.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "mainwindow/unit_MainMenu.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "shared/dm_TreeImages.h"

namespace {

// Absolute path of File in the Help folder under QOR_DESKTOP_APPDIR.
QString helpFile(const char *File) {
  return QDir(QDir(qEnvironmentVariable("QOR_DESKTOP_APPDIR")).filePath("Help")).absoluteFilePath(File);
}

// Runs Steps on the next modal window of type T once it is up.
template <class T>
void onModal(std::function<void(T &)> Steps) {
  // A modal dialog blocks in its own event loop, so this must be armed before the click that opens
  // it; the timer checks every 10 ms and deletes itself once the steps run.
  auto *poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, Steps] {
    auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
    // Waits until the active modal widget is a visible T.
    if (!w || !w->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    Steps(*w);
  });
  poll->start(10);
}

// The links of the page shown, in document order.
QStringList anchors(const QTextDocument &Doc) {
  // Each href is kept once, at its first place in the page.
  QStringList out;
  for (QTextBlock b = Doc.begin(); b != Doc.end(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor() && !out.contains(it.fragment().charFormat().anchorHref()))
        out << it.fragment().charFormat().anchorHref();
  return out;
}

// Clicks the first link of the page with the mouse, as a reader does.
void clickFirstLink(QTextBrowser &Browser) {
  QTextDocument &doc = *Browser.document();
  for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor()) {
        // One character into the link fragment, so the cursor rectangle, after scrolling it into
        // view, lies on the link text.
        QTextCursor c(&doc);
        c.setPosition(it.fragment().position() + 1);
        Browser.setTextCursor(c);
        Browser.ensureCursorVisible();
        const QPoint at = Browser.cursorRect(c).center();
        QTest::mouseClick(Browser.viewport(), Qt::LeftButton, {}, at);
        return;
      }
}

// A real main window with light icons and a controller that has only the prompter and this window
// as ports; the window must be active before menu clicks reach it.
class HelpMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    Images.LoadIcons(itLight);
    W = std::make_unique<TfrmMain>(Images, Prompter);
    TStartupPorts ports;
    ports.Prompter = &Prompter;
    ports.View = W.get();
    Controller = std::make_unique<TMainController>(Connection, Images, ports, qEnvironmentVariable("QOR_DESKTOP_APPDIR"));
    W->SetController(Controller.get());
    W->show();
    QApplication::setActiveWindow(W.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  }
  void TearDown() override { Prompter.VerifyDone(); }

  // Opens a menu of the menu bar, or a sub-menu of the open Parent, with the mouse.
  void open(QMenu *Menu, QMenu *Parent = nullptr) {
    // A sub-menu opens from a click on its entry in the parent menu; a top menu opens from the
    // menu bar.
    if (Parent)
      QTest::mouseClick(Parent, Qt::LeftButton, {}, Parent->actionGeometry(Menu->menuAction()).center());
    else
      QTest::mouseClick(W->menuBar(), Qt::LeftButton, {}, W->menuBar()->actionGeometry(Menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([Menu] { return Menu->isVisible(); }));
  }

  TdmTreeImages Images{qEnvironmentVariable("QOR_ICONS_RCC")};
  TScriptedPrompter Prompter;
  TConnectionModule Connection;
  std::unique_ptr<TfrmMain> W;
  std::unique_ptr<TMainController> Controller;
};

TEST_F(HelpMenu, EachEntryOpensItsPageWhoseLinksLeadToTheOtherPages) {
  QMenu *help = W->miHelp;
  QMenu *guides = W->findChild<QMenu *>("miSetupGuides");
  ASSERT_NE(guides, nullptr);
  // For each help page, the entry is clicked in its menu (the Setup Guides sub-menu when it is
  // there), and the viewer is checked and then closed by onModal.
  for (const THelpPage &page : HelpPages()) {
    SCOPED_TRACE(page.File);
    QAction *entry = W->Command(page.Command);
    ASSERT_TRUE(entry && entry->isVisible() && entry->isEnabled());
    const bool inGuides = guides->actions().contains(entry);
    open(help);
    if (inGuides) open(guides, help);
    QMenu *holder = inGuides ? guides : help;
    bool seen = false;
    onModal<TdlgHelpViewer>([&](TdlgHelpViewer &d) {
      seen = true;
      EXPECT_EQ(d.windowTitle(), QString::fromLatin1(page.Title));
      EXPECT_EQ(d.Browser->source(), QUrl::fromLocalFile(helpFile(page.File)));
      EXPECT_EQ(d.Browser->documentTitle(), QString::fromLatin1(page.Title));
      // Every link loads a page of the help with something on it.
      const QUrl home = d.Browser->source();
      const QStringList links = anchors(*d.Browser->document());
      EXPECT_GE(links.size(), 2);
      for (const QString &href : links) {
        // Returning home before each link makes a relative href resolve against the page the test
        // started from.
        d.Browser->setSource(home);
        d.Browser->setSource(home.resolved(QUrl(href)));
        const QString file = d.Browser->source().toLocalFile();
        EXPECT_TRUE(QFileInfo(file).isFile()) << href.toStdString();
        EXPECT_FALSE(d.Browser->document()->toPlainText().trimmed().isEmpty()) << href.toStdString();
      }
      // A click on the first link follows it inside the viewer.
      d.Browser->setSource(home);
      const QString first = anchors(*d.Browser->document()).value(0);
      clickFirstLink(*d.Browser);
      // Compared without the fragment, since a link may point at an anchor inside the page.
      EXPECT_EQ(d.Browser->source().adjusted(QUrl::RemoveFragment), home.resolved(QUrl(first)).adjusted(QUrl::RemoveFragment));
      QTest::mouseClick(d.findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    });
    QTest::mouseClick(holder, Qt::LeftButton, {}, holder->actionGeometry(entry).center());
    // Passes once the viewer has been seen and closed again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen && !QApplication::activeModalWidget(); }));
  }
}

TEST_F(HelpMenu, F1ShowsTheKeyboardPage) {
  bool seen = false;
  onModal<TdlgHelpViewer>([&](TdlgHelpViewer &d) {
    seen = true;
    EXPECT_EQ(d.windowTitle(), "Keyboard Shortcuts");
    EXPECT_EQ(d.Browser->source(), QUrl::fromLocalFile(helpFile("Shortcuts.html")));
    d.reject();
  });
  QTest::keyClick(W.get(), Qt::Key_F1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }));
}

// ----------------------------------------------------------------- icons

bool shows(const QIcon &Icon, const QImage &Picture) {
  // The icon is drawn at the picture's size, and both images are converted to one format before
  // comparing pixels; a null icon or picture never counts as shown.
  if (Icon.isNull() || Picture.isNull()) return false;
  const auto norm = [](const QImage &i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
  return norm(Icon.pixmap(Picture.size()).toImage()) == norm(Picture);
}

QImage picture(const TdmTreeImages &Images, TdmTreeImages::TList List, const char *Name) {
  const TImageList &l = Images.List(List);
  // A name the list lacks gives a null image, which shows() rejects.
  return l.Images.value(l.IndexOf(QString::fromLatin1(Name)));
}

QAction *entry(QMenu *Menu, const QString &Text) {
  for (QAction *a : Menu->actions())
    if (a->text() == Text) return a;
  return nullptr;
}

TEST(RepairIcons, MenusToolbarsAndTreesShowTheReloadedPictures) {
  qortest::TempDir dir;
  // As the program is composed: window and panes first, the pictures load at start-up.
  TdmTreeImages images(qEnvironmentVariable("QOR_ICONS_RCC"));
  TScriptedPrompter prompter;
  TfrmMain w(images, prompter);
  auto *items = new TframeItemTree(images);
  auto *projects = new TframeProjectTree(images, prompter);
  w.SetItemTreeFrame(items);
  w.SetProjectTreeFrame(projects);
  // Icons load after the window and panes exist, as they do at start-up.
  images.LoadIcons(itDark);
  w.ScaleForDPI();
  QAction *edit = entry(projects->pmProject, "Edit...");
  ASSERT_NE(edit, nullptr);
  using L = TdmTreeImages;
  const struct {
    const char *What;
    std::function<QIcon()> Icon;
    L::TList List;
    const char *Name;
  } shown[] = {
      {"Settings menu entry", [&] { return w.Command("actSettings")->icon(); }, L::MenuImages, "Settings"},
      {"item tree Add File button", [&] { return items->BtnAddFile->icon(); }, L::ItemsToolbar, "Add Image"},
      {"item tree Expand All", [&] { return items->btnExpandCollapse->icon(); }, L::ItemsToolbar, "Expand All"},
      {"project tree New button", [&] { return projects->BtnNewProject->icon(); }, L::ProjectToolBar, "New"},
      {"project tree Edit entry", [&] { return edit->icon(); }, L::MenuImages, "Edit"},
  };
  for (const auto &s : shown) EXPECT_TRUE(shows(s.Icon(), picture(images, s.List, s.Name))) << s.What << " at start-up";

  // The pictures change behind the window's back: what it shows is stale.
  std::vector<QImage> dark;
  for (const auto &s : shown) dark.push_back(picture(images, s.List, s.Name));
  // The light set is loaded without telling the window; each picture must differ from its dark
  // one, so the stale check below cannot pass by chance.
  images.LoadIcons(itLight);
  for (size_t i = 0; i < dark.size(); ++i) ASSERT_NE(dark[i], picture(images, shown[i].List, shown[i].Name)) << shown[i].What;
  for (const auto &s : shown) EXPECT_FALSE(shows(s.Icon(), picture(images, s.List, s.Name))) << s.What;

  // The diagnostics dialog gets the temporary folder as storage root and calls the window's
  // RefreshIcons to put repaired pictures on screen.
  TdlgDiagnostics d(
      [&] {
        TDiagnosticsInput in;
        in.StorageRoot = QString::fromStdString(dir.path().string());
        return in;
      },
      images, [&] { w.RefreshIcons(); }, &w);
  d.show();
  QTest::mouseClick(d.btnRepair, Qt::LeftButton);
  for (const auto &s : shown) EXPECT_TRUE(shows(s.Icon(), picture(images, s.List, s.Name))) << s.What << " after the repair";
  ASSERT_FALSE(d.Rows().empty());
  EXPECT_EQ(d.Rows().back().Check, "Rebuild results");
  // The last row reports the rebuild, and its details begin with the counts for the menu pictures.
  EXPECT_TRUE(d.Rows().back().Details.startsWith("Menu: old=63, created=63, added=63\r\n"))
      << d.Rows().back().Details.toStdString();
}

}  // namespace
