// The main window on a laptop screen: it fits 1366 pixels, and no text a
// user types or a record holds widens it.
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QHeaderView>
#include <QTreeView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/frame_ProjectsPanel.h"

using journey::TJourney;

namespace {

// The widest minimum of the window's parts, for the failure message.
std::string widest(QWidget &Top) {
  // Lists each widget whose minimum width is over 300 pixels as "class name: width", one per line.
  QStringList out;
  for (QWidget *w : Top.findChildren<QWidget *>()) {
    // Hidden widgets are skipped unless their parent is a QStackedWidget, so pages not on show are
    // still listed.
    if (!w->isVisibleTo(&Top) && !(w->parentWidget() && w->parentWidget()->inherits("QStackedWidget"))) continue;
    // This uses the larger of the hint and the set minimum: a widget with setMinimumWidth(400) and
    // a hint of 120 counts as 400.
    const int min = qMax(w->minimumSizeHint().width(), w->minimumWidth());
    if (min > 300)
      out << QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName()).arg(min);
  }
  return out.join(QStringLiteral("\n")).toStdString();
}

}  // namespace

// The window is set to a laptop size and measured before any change. It is measured again after
// long text in both filters, a long project title and a long status message. It is measured once
// more with the dashboard and with each demo file shown.
TEST(LayoutJourney, TheMainWindowFitsALaptopScreenAndNoTextWidensIt) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TfrmMain &main = J.Main();
    main.showNormal();
    main.resize(1366, 740);
    // The resize may take effect later, so this waits for it before measuring.
    J.WaitFor([&] { return main.width() <= 1366; });
    EXPECT_LE(main.minimumSizeHint().width(), 1366) << widest(main);
    EXPECT_LE(main.width(), 1366) << widest(main);

    // Long and non-ASCII text in the filters and in a record's title.
    const QString longText = QString::fromUtf8("\u00c4\u00e7\u00ee\u00f8\u03bc\u6f22\u5b57 ").repeated(40);
    J.Type(J.ProjectTree().edSearch, longText);
    J.Type(J.ItemTree().edSearch, longText);
    // Clearing both filters afterwards lets the later lookups see all rows.
    J.Type(J.ProjectTree().edSearch, QString());
    J.Type(J.ItemTree().edSearch, QString());
    // The phrase is 43 characters, repeated 8 times for 344.
    const QString title = QStringLiteral("Sample with a very long title that goes on ").repeated(8);
    // The first project's title is changed in the database directly. The F5 below reloads the tree
    // so it shows the change.
    J.Database()->exec(QStringLiteral("UPDATE Projects SET Title = ? WHERE Id = (SELECT MIN(Id) FROM Projects)"), {title});
    main.ShowStatusMessage(longText);
    // F5 goes to the child named ProjectTree when there is one, and to the project view otherwise.
    J.Key(J.ProjectTree().findChild<QWidget *>(QStringLiteral("ProjectTree"))
              ? J.ProjectTree().findChild<QWidget *>(QStringLiteral("ProjectTree"))
              : &J.ProjectView(),
          Qt::Key_F5);
    // Only the title's first 20 characters are matched, as a prefix.
    const QModelIndex project = J.FindRow(J.ProjectView(), title.left(20), 0, Qt::MatchStartsWith);
    if (project.isValid()) J.ClickRow(J.ProjectView(), project);
    // A condition that never holds makes this a plain 500 ms wait, giving the layout time to
    // settle.
    J.WaitFor([] { return false; }, 500);
    EXPECT_LE(main.width(), 1366) << widest(main);
    EXPECT_LE(main.minimumSizeHint().width(), 1366) << widest(main);

    // The dashboard, and each demo file in its viewer.
    J.ChooseMenu({QStringLiteral("Edit"), QStringLiteral("Dashboard")});
    J.WaitFor([] { return false; }, 300);
    EXPECT_LE(main.width(), 1366) << "with the dashboard:\n" << widest(main);
    // Each row holds the file title, project title, folder title or '' and item title, ordered by
    // file Id so the visit order is fixed.
    const auto files = J.Rows(QStringLiteral(
        "SELECT x.Title, p.Title, COALESCE(f.Title, ''), i.Title FROM Files x JOIN Items i ON i.ID = x.ItemID "
        "JOIN Projects p ON p.Id = i.ProjectID LEFT JOIN Folders f ON f.Id = i.FolderID WHERE p.IsArchived = 0 ORDER BY x.Id"));
    for (const QStringList &f : files) {
      const QModelIndex project = J.FindRow(J.ProjectView(), f[1], 0, Qt::MatchStartsWith);
      if (!project.isValid()) continue;
      // An empty folder title means the item lies at project level, so the project row is clicked.
      J.ClickRow(J.ProjectView(), f[2].isEmpty() ? project : J.FindRow(J.ProjectView(), f[2]));
      QModelIndex row;
      if (!J.WaitFor(
              [&] {
                // This looks in column 1 first, then column 0. The assignment keeps whichever row
                // was found.
                return (row = J.FindRow(J.ItemView(), f[0], 1)).isValid() || (row = J.FindRow(J.ItemView(), f[0])).isValid();
              },
              3000))
        continue;
      J.ClickRow(J.ItemView(), row);
      J.WaitFor([] { return false; }, 700);
      EXPECT_LE(main.width(), 1366) << "with " << f[0].toStdString() << " shown:\n" << widest(main);
      EXPECT_LE(main.minimumSizeHint().width(), 1366) << "with " << f[0].toStdString() << " shown:\n" << widest(main);
    }
  });
  // The value is the program's exit code.
  EXPECT_EQ(code, 0);
}

// A first start on a laptop screen: the item tree's pane shows its title and
// description columns (protocols and notes are named in the description),
// and the content viewer keeps a good share.
TEST(LayoutJourney, ThePanesStartWideEnoughForTheItemTreesTitleAndDescription) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TfrmMain &main = J.Main();
    main.showNormal();
    main.resize(1366, 740);
    J.WaitFor([] { return false; }, 300);
    auto *tree = qobject_cast<QTreeView *>(&J.ItemView());
    ASSERT_NE(tree, nullptr);
    // sectionViewportPosition subtracts the scroll offset, and adding it back gives the column's
    // logical right edge. For example, position 300 plus size 250 gives 550, which must fit the
    // viewport.
    const int descriptionEnds =
        tree->header()->sectionViewportPosition(1) + tree->header()->sectionSize(1) + tree->header()->offset();
    EXPECT_LE(descriptionEnds, tree->viewport()->width())
        << "the description column is cut off: it ends at " << descriptionEnds << ", the view is "
        << tree->viewport()->width() << " wide";
    auto *center = J.Find<QSplitter>(QStringLiteral("spCenter"));
    ASSERT_NE(center, nullptr);
    // The viewer (pane 1) must hold at least 35% of both panes in integer arithmetic. For example,
    // sizes 800 and 500 need 1300*35/100 = 455, so 500 passes.
    EXPECT_GE(center->sizes().value(1), (center->sizes().value(0) + center->sizes().value(1)) * 35 / 100)
        << "the content viewer is left too little";
  });
  EXPECT_EQ(code, 0);
}
