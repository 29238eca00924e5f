// "Repair Icons" of the diagnostics puts the reloaded pictures on the menus,
// toolbars and trees of the main window, as loading them at start-up does.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <stdexcept>

#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "admin/dlg_Diagnostics.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "shared/dm_TreeImages.h"

namespace {

bool shows(const QIcon &Icon, const QImage &Picture) {
  if (Icon.isNull() || Picture.isNull()) return false;
  const auto norm = [](const QImage &i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
  return norm(Icon.pixmap(Picture.size()).toImage()) == norm(Picture);
}

QImage picture(const TdmTreeImages &Images, TdmTreeImages::TList List, const char *Name) {
  const TImageList &l = Images.List(List);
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
  images.LoadIcons(itLight);
  for (size_t i = 0; i < dark.size(); ++i) ASSERT_NE(dark[i], picture(images, shown[i].List, shown[i].Name)) << shown[i].What;
  for (const auto &s : shown) EXPECT_FALSE(shows(s.Icon(), picture(images, s.List, s.Name))) << s.What;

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
  EXPECT_TRUE(d.Rows().back().Details.startsWith("Menu: old=63, created=63, added=63\r\n"))
      << d.Rows().back().Details.toStdString();
}

}  // namespace

// Checks that fail on the way (the settings they read are gone) leave the
// pointer as it was, not the wait cursor over every window.
TEST(Diagnostics, ChecksThatFailLeaveNoWaitCursor) {
  TdmTreeImages images(qEnvironmentVariable("QOR_ICONS_RCC"));
  const auto failing = []() -> TDiagnosticsInput { throw std::runtime_error("the settings could not be read"); };
  EXPECT_THROW({ TdlgDiagnostics d(failing, images, [] {}); }, std::runtime_error);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}
