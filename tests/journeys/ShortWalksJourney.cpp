// Short sequences the wandering journey found, kept as scripted journeys:
// each broke a rule of the notebook before its mend.
#include <QComboBox>
#include <QFileSystemModel>
#include <QTreeView>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "WanderSteps.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_QORThumbnailList.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "settings/unit_Settings.h"
#include "models/unit_UserModel.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// Shows the place of an item and returns its row.
QModelIndex showItemOf(TJourney &J, qint64 Item) {
  journey::ShowPlace(J, qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {Item})),
                     qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {Item})));
  return J.ItemTree().Model()->IndexOfItem(qint32(Item));
}

QModelIndex entryRow(TJourney &J, const QString &Title) { return J.FindRow(J.ItemView(), Title, 1, Qt::MatchEndsWith); }

// The users named by the audit rows of changes of a record.
std::string updatesOf(TJourney &J, int Entity, qint64 Id) {
  QStringList out;
  for (const auto &r : J.Rows("SELECT UserId FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ? ORDER BY Id",
                              {qint64(Entity), Id, qint64(aoUpdate)}))
    out << r.first();
  return out.join(QLatin1Char(',')).toStdString();
}

}  // namespace

// A note's title, a file's title and a protocol saved in its editor each
// leave an audit row in the user's name.
TEST(ShortWalksJourney, SavedEditsOfNotesFilesAndProtocolsAreAudited) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QString user = J.Text("SELECT Id FROM Users WHERE Username = ?", {J.DemoUser()});
    const qint64 note = J.Int("SELECT ID FROM LabEntries WHERE Title = 'Drift'");
    const qint64 protocol = J.Int("SELECT ID FROM LabEntries WHERE Title = 'Repeatability check'");
    ASSERT_GT(note, 0);
    ASSERT_TRUE(showItemOf(J, J.Int("SELECT ItemID FROM LabEntries WHERE ID = ?", {note})).isValid());

    J.OnDialog("dlgNote", [&](QDialog &D) {
      J.Type(J.Find<QWidget>("edtTitle", &D), "Drift, corrected");
      J.Click(J.Find<QWidget>("btnOK", &D));
    });
    J.RightClickRow(J.ItemView(), entryRow(J, "Drift"), {"Edit..."});
    J.VerifyAllAnswered();
    EXPECT_EQ(updatesOf(J, aetNote, note), user.toStdString());

    J.OnDialog("edProtocols", [&](QDialog &D) {
      ASSERT_TRUE(J.WaitFor([&] { return J.WebView(&D) != nullptr; }));
      J.Type(J.Find<QWidget>("edtTitle", &D), "Repeatability, checked");
      J.Click(J.Find<QWidget>("btnSave", &D));
    });
    J.RightClickRow(J.ItemView(), entryRow(J, "Repeatability check"), {"Edit..."});
    J.VerifyAllAnswered();
    EXPECT_EQ(updatesOf(J, aetProtocol, protocol), user.toStdString());

    const qint64 file = J.Int("SELECT Id FROM Files WHERE Title = 'TGA_run'");
    ASSERT_TRUE(showItemOf(J, J.Int("SELECT ItemID FROM Files WHERE Id = ?", {file})).isValid());
    J.OnDialog("dlgFileEdit", [&](QDialog &D) {
      J.Type(J.Find<QWidget>("edtDescription", &D), "Second heating");
      J.Click(J.Find<QWidget>("btnOK", &D));
    });
    J.RightClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(qint32(file)), {"Edit"});
    J.VerifyAllAnswered();
    EXPECT_EQ(updatesOf(J, aetFile, file), user.toStdString());
  });
  EXPECT_EQ(code, 0);
}

// "Update File" records the file's hash through a connection of its own;
// the file is then deleted from the tree with no conflict with "another user".
TEST(ShortWalksJourney, AFileUpdatedFromTheViewerIsThenDeletedWithoutAConflict) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint32 file = qint32(J.Int("SELECT Id FROM Files WHERE Title = 'lattice_pc'"));
    ASSERT_TRUE(showItemOf(J, J.Int("SELECT ItemID FROM Files WHERE Id = ?", {qint64(file)})).isValid());
    J.ClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(file));
    ASSERT_TRUE(J.WaitFor([&] { return J.Main().ContentViewer->CurrentFileId() == file; }));
    J.ExpectInform("File updated successfully.");
    J.Click(J.Main().ContentViewer->btnUpdateFile);
    J.VerifyAllAnswered();
    J.ExpectAsk("Delete file \"lattice_pc\"?", IPrompter::Yes);
    J.RightClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(file), {"Delete"});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Files WHERE Id = ?", {qint64(file)}), 0);
  });
  EXPECT_EQ(code, 0);
}

// With a second active account the administrator's project tree lists
// projects by owner and no longer holds the demo authors' ones: an item
// restored from the bin still shows in the place the item tree shows.
TEST(ShortWalksJourney, AnItemRestoredFromTheBinShowsInThePlaceShown) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    ASSERT_TRUE(J.Session().DataModel()->Users().AddUser("second", "Second", "User", "Second-pw-1!", dbUser));
    const auto deleted = J.Rows("SELECT ID, ProjectID, FolderID FROM Items WHERE IsDeleted = 1");
    ASSERT_EQ(deleted.size(), 1);
    journey::ShowPlace(J, deleted[0][1].toInt(), deleted[0][2].toInt());
    J.OnDialog("dlgRecycleBin", [&](QDialog &D) {
      auto *list = J.Find<QTreeWidget>("lvItems", &D);
      ASSERT_EQ(list->topLevelItemCount(), 1);
      J.Click(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
      J.Click(J.Find<QWidget>("btnRestore", &D));
      J.Click(J.Find<QWidget>("btnClose", &D));
    });
    J.ChooseMenu({"Tools", "Recycle Bin"});
    ASSERT_EQ(J.Int("SELECT IsDeleted FROM Items WHERE ID = ?", {deleted[0][0].toLongLong()}), 0);
    EXPECT_TRUE(J.ItemTree().Model()->IndexOfItem(deleted[0][0].toInt()).isValid()) << J.RowTexts(J.ItemView()).toStdString();
  });
  EXPECT_EQ(code, 0);
}

// Projects and folders need a title, as items do: a blank one is refused and
// the dialog stays open for the title to be typed.
TEST(ShortWalksJourney, ProjectsAndFoldersWithABlankTitleAreRefused) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto refuseThenSave = [&](const QString &Refusal, const QString &Title) {
      J.OnDialog("dlgProject", [&J, Refusal, Title](QDialog &D) {
        auto *title = J.Find<QLineEdit>("edTitle", &D);
        J.ExpectError(Refusal);
        J.Click(J.Find<QWidget>("btnSave", &D));
        EXPECT_TRUE(D.isVisible());
        J.Type(title, "   ");
        J.ExpectError(Refusal);
        QTest::keyClick(J.Find<QWidget>("edComment", &D), Qt::Key_Return);
        EXPECT_TRUE(D.isVisible());
        J.Type(title, Title);
        J.Click(J.Find<QWidget>("btnSave", &D));
      });
    };
    refuseThenSave("Project title cannot be empty.", "Named at last");
    J.Click(J.ProjectTree().BtnNewProject);
    J.VerifyAllAnswered();
    const qint64 project = J.Int("SELECT Id FROM Projects WHERE Title = 'Named at last'");
    ASSERT_GT(project, 0);
    journey::ShowPlace(J, qint32(project), -1);
    refuseThenSave("Folder title cannot be empty.", "Folder named at last");
    J.Click(J.ProjectTree().BtnNewFolder);
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Folders WHERE Title = 'Folder named at last' AND ProjectID = ?", {project}), 1);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Projects WHERE TRIM(Title) = ''"), 0);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Folders WHERE TRIM(Title) = ''"), 0);
  });
  EXPECT_EQ(code, 0);
}

// Add File takes a full path typed into its path field and Enter; the next
// time its browser opens at that folder and lists every file there.
TEST(ShortWalksJourney, AddFileTakesATypedPathAndOpensAtTheLastFolder) {
  TJourney J;
  const QString folder = J.Path(QStringLiteral("typed/Runs 2026"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString source = folder + QStringLiteral("/Kinetics 7 sweep.csv");
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("V;I\n1;2\n");
    QFile other(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  }
  const int code = J.RunDemoNotebook([&] {
    const qint64 item = J.Int("SELECT ID FROM Items WHERE Title = 'TiN-02 on 316L'");
    ASSERT_TRUE(showItemOf(J, item).isValid());
    const QString title = QStringLiteral("TiN-02 on 316L");
    J.OnDialog("dlgFile", [&](QDialog &D) {
      auto *path = J.Find<QComboBox>("FileOpenComboBox", &D);
      J.Type(path, source);
      J.Key(path, Qt::Key_Return);
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), title), {"Add", "File..."});
    J.VerifyAllAnswered();
    const QList<QStringList> stored = J.Rows("SELECT Id, Title FROM Files WHERE ItemID = ? AND Title = 'Kinetics 7 sweep'", {item});
    ASSERT_EQ(stored.size(), 1) << "the typed file was not added under its own name";
    const QStringList copies = J.StoredFiles().filter(QStringLiteral("Kinetics 7 sweep.csv"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(J.StoredBytes(copies.first()), std::optional<QByteArray>("V;I\n1;2\n"));

    J.OnDialog("dlgFile", [&](QDialog &D) {
      auto *browser = J.Find<QTreeView>("Browser", &D);
      auto *files = qobject_cast<QFileSystemModel *>(browser->model());
      ASSERT_TRUE(files);
      EXPECT_TRUE(J.WaitFor([&] { return files->filePath(browser->currentIndex()) == folder; }))
          << files->filePath(browser->currentIndex()).toStdString();
      EXPECT_TRUE(J.WaitFor([&] { return files->rowCount(browser->currentIndex()) == 2; })) << "not every file is listed";
      J.Click(J.Find<QWidget>("btnCancel", &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), title), {"Add", "File..."});
    J.VerifyAllAnswered();
  });
  EXPECT_EQ(code, 0);
}

// A project deleted while the item tree shows it leaves nothing to add to.
TEST(ShortWalksJourney, ADeletedProjectIsNoLongerShownInTheItemTree) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    J.OnDialog("dlgProject", [&](QDialog &D) {
      J.Type(J.Find<QWidget>("edTitle", &D), "Gone soon");
      J.Click(J.Find<QWidget>("btnSave", &D));
    });
    J.Click(J.ProjectTree().BtnNewProject);
    const qint32 project = qint32(J.Int("SELECT Id FROM Projects WHERE Title = 'Gone soon'"));
    journey::ShowPlace(J, project, -1);
    ASSERT_TRUE(J.ItemTree().actNew->isEnabled());
    J.ExpectAsk("permanently delete project \"Gone soon\"", IPrompter::Yes);
    J.RightClickRow(J.ProjectView(), journey::FindRowStarting(J, J.ProjectView(), "Gone soon"), {"Delete"});
    J.VerifyAllAnswered();
    ASSERT_EQ(J.Int("SELECT COUNT(*) FROM Projects WHERE Id = ?", {qint64(project)}), 0);
    EXPECT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().ProjectID != project; }));
    EXPECT_FALSE(J.ItemTree().actNew->isEnabled()) << "New offered in a deleted project";
  });
  EXPECT_EQ(code, 0);
}

// An item sent to the recycle bin leaves nothing selected; "New > New Item"
// then adds at the top level, not under the first item of the tree.
TEST(ShortWalksJourney, NewItemWithNothingSelectedAfterADeleteIsAddedAtTheTop) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint64 item = J.Int("SELECT ID FROM Items WHERE Title = 'TiN-02 on 316L'");
    ASSERT_TRUE(showItemOf(J, item).isValid());
    J.ClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfItem(qint32(item)));
    J.ExpectAsk("Move item \"TiN-02 on 316L\" to the recycle bin?", IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    J.VerifyAllAnswered();
    ASSERT_FALSE(J.ItemView().currentIndex().isValid());
    J.OnDialog("dlgItem", [&](QDialog &D) {
      J.Type(J.Find<QWidget>("edTitle", &D), "Loose sample");
      J.Click(J.Find<QWidget>("btnSave", &D));
    });
    J.ChoosePopup({"New Item"});
    J.Click(J.ItemTree().BtnNew);
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Text("SELECT ParentID FROM Items WHERE Title = 'Loose sample'").toStdString(), "0");
  });
  EXPECT_EQ(code, 0);
}

// A folder dragged into another project takes its items along; the item
// tree no longer lists them at the place they left, also when the re-filled
// project tree (a second account now lists projects by owner) cannot select
// the folder again.
TEST(ShortWalksJourney, AFolderDraggedToAnotherProjectLeavesNoStalePlace) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    ASSERT_TRUE(J.Session().DataModel()->Users().AddUser("second", "Second", "User", "Second-pw-1!", dbUser));
    const qint32 folder = qint32(J.Int("SELECT Id FROM Folders WHERE Title = 'TiN Series'"));
    const qint32 target = qint32(J.Int("SELECT Id FROM Folders WHERE Title = 'HRTEM'"));
    journey::ShowPlace(J, qint32(J.Int("SELECT ProjectID FROM Folders WHERE Id = ?", {qint64(folder)})), folder);
    ASSERT_GT(J.ItemTree().Model()->rowCount(), 0);
    auto &tree = J.ProjectView();
    const QModelIndex from = J.FindRow(tree, "TiN Series"), to = J.FindRow(tree, "HRTEM");
    J.Drag(tree.viewport(), J.RowPoint(tree, from), tree.viewport(), J.RowPoint(tree, to));
    ASSERT_EQ(J.Int("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(folder)}), target) << "the folder was not moved";
    EXPECT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().FolderID != folder || J.ItemTree().Location().ProjectID ==
                                                                                         qint32(J.Int("SELECT ProjectID FROM Folders WHERE Id = ?", {qint64(folder)})); },
                          3000))
        << "the item tree still shows the folder in the project it left";
  });
  EXPECT_EQ(code, 0);
}

// A file opened with the default application that a reupload replaced
// (with another type) meanwhile: the edit saved in the opened copy never
// lands over the reuploaded bytes; asked, the user keeps it as a new file
// of the item, stored with its hash.
TEST(ShortWalksJourney, RemoteAnEditSavedAfterAReuploadChangedTheFilesTypeReachesWhereItIsStored) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  journey::wandering::TOpenedFiles opened;
  const int code = J.RunRemoteDemoNotebook(*notebook, [&] {
    const qint32 file = qint32(J.Int("SELECT Id FROM Files WHERE Title = 'FusedSilica_LoadSeries'"));
    ASSERT_TRUE(showItemOf(J, J.Int("SELECT ItemID FROM Files WHERE Id = ?", {qint64(file)})).isValid());
    J.DoubleClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(file));
    ASSERT_TRUE(J.WaitFor([&] { return !opened.Opened.isEmpty(); }, 60000)) << "the file was not opened";
    const QString copy = opened.Opened.last();

    J.OnDialog("QFileDialog", [&](QDialog &F) { J.AcceptFileDialog(F, TJourney::ShippedFile("DemoFiles/Images/Files/SEM_surface.png")); });
    J.ExpectInform("File reuploaded successfully.");
    J.RightClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(file), {"Reupload..."});
    J.VerifyAllAnswered();
    ASSERT_EQ(J.Text("SELECT t.Ext FROM Files f JOIN FileTypes t ON t.Id = f.TypeID WHERE f.Id = ?", {qint64(file)}).toStdString(),
              ".png");

    const QByteArray edit = "edited after the reupload\n";
    {
      QFile f(copy);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(edit);
    }
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(edit, QCryptographicHash::Md5).toHex());
    const QString reuploaded = J.Text("SELECT LOWER(Hash) FROM Files WHERE Id = ?", {qint64(file)});
    const auto reuploadedBytes = J.StoredBytes(J.Session().DataModel()->GetFilePathDAV(file));
    J.ExpectAsk("\"FusedSilica_LoadSeries\" was changed since you opened it", IPrompter::Yes);
    const QString kept = "SELECT COUNT(*) FROM Files WHERE Title = 'FusedSilica_LoadSeries (my changes)' AND LOWER(Hash) = ?";
    EXPECT_TRUE(J.WaitFor([&] { return J.Int(kept, {md5}) == 1; }, 30000)) << "the edit was not kept as a new file";
    J.VerifyAllAnswered();
    const qint32 keptId = qint32(J.Int("SELECT Id FROM Files WHERE Title = 'FusedSilica_LoadSeries (my changes)'"));
    EXPECT_EQ(J.StoredBytes(J.Session().DataModel()->GetFilePathDAV(keptId)), std::optional<QByteArray>(edit))
        << "the kept file does not hold the edit its row records";
    EXPECT_EQ(J.Text("SELECT LOWER(Hash) FROM Files WHERE Id = ?", {qint64(file)}), reuploaded);
    EXPECT_EQ(J.StoredBytes(J.Session().DataModel()->GetFilePathDAV(file)), reuploadedBytes) << "the reupload was overwritten";
  });
  EXPECT_EQ(code, 0);
}

// A child restored from the bin while its procedure stays there; emptying the
// bin then leaves the child at the top, never under a parent that is gone.
TEST(ShortWalksJourney, AChildRestoredWithoutItsParentStaysAtTheTopWhenTheBinIsEmptied) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint64 parent = J.Int("SELECT ID FROM Items WHERE Title = 'TiN-01 on 316L'");
    const qint64 child = J.Int("SELECT ID FROM Items WHERE ParentID = ? AND IsDeleted = 0", {parent});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(showItemOf(J, parent).isValid());
    J.ClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfItem(qint32(parent)));
    J.ExpectAsk("to the recycle bin?", IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    J.VerifyAllAnswered();
    const QString childTitle = J.Text("SELECT Title FROM Items WHERE ID = ?", {child});
    J.OnDialog("dlgRecycleBin", [&](QDialog &D) {
      auto *list = J.Find<QTreeWidget>("lvItems", &D);
      QTreeWidgetItem *row = nullptr;
      for (QTreeWidgetItemIterator it(list); *it; ++it)
        if ((*it)->text(0) == childTitle) row = *it;
      ASSERT_TRUE(row) << "the child is not in the bin";
      list->scrollToItem(row);
      J.Click(list->viewport(), list->visualItemRect(row).center());
      J.Click(J.Find<QWidget>("btnRestore", &D));
      J.ExpectAsk("Permanently delete ALL items", IPrompter::Yes);
      J.Click(J.Find<QWidget>("btnEmpty", &D));
      J.Click(J.Find<QWidget>("btnClose", &D));
    });
    J.ChooseMenu({"Tools", "Recycle Bin"});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE ID = ?", {parent}), 0);
    EXPECT_EQ(J.Rows("SELECT IsDeleted, ParentID FROM Items WHERE ID = ?", {child}).value(0).join(QLatin1Char('/')).toStdString(), "0/0");
    EXPECT_TRUE(J.ItemTree().Model()->IndexOfItem(qint32(child)).isValid()) << "the child is not shown";
  });
  EXPECT_EQ(code, 0);
}

// The file strip's tiles fill its height; at widths where they fit only while
// the scroll bar is hidden, the bar came and went without end and the window
// no longer answered. The user narrows the strip with the splitter pixel by
// pixel, from wide enough for the tiles to too narrow for them.
TEST(ShortWalksJourney, TheFileStripSettlesWhileTheUserNarrowsIt) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint64 item = J.Int("SELECT f.ItemID FROM Files f JOIN Items i ON i.ID = f.ItemID WHERE i.IsDeleted = 0 "
                              "GROUP BY f.ItemID ORDER BY ABS(COUNT(*) - 2), f.ItemID LIMIT 1");
    const QModelIndex row = showItemOf(J, item);
    ASSERT_TRUE(row.isValid());
    J.ClickRow(J.ItemView(), row);
    auto *strip = J.Main().FileThumbnailList->findChild<TQORThumbnailList *>();
    ASSERT_TRUE(strip);
    ASSERT_TRUE(J.WaitFor([&] { return !strip->Images().isEmpty() && !strip->Loading(); }));
    struct TResizeCounter : QObject {
      int Count = 0;
      bool eventFilter(QObject *, QEvent *Event) override {
        Count += Event->type() == QEvent::Resize;
        return false;
      }
    } resizes;
    strip->viewport()->installEventFilter(&resizes);
    QSplitterHandle *handle = J.Main().spCenter->handle(1);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    // Leftwards first, as far as the tree lets the strip grow; then right.
    QTest::mouseMove(handle, handle->rect().center() - QPoint(900, 0));
    QCoreApplication::processEvents();
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    bool hidden = false, shown = false;
    for (int step = 0; step < 300 && !(hidden && shown); ++step) {
      QTest::mouseMove(handle, handle->mapFromGlobal(from + QPoint(3 * step, 0)));
      resizes.Count = 0;
      for (int turn = 0; turn < 20 && resizes.Count < 50; ++turn) QCoreApplication::processEvents();
      if (resizes.Count >= 50) strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // ends the loop looked for
      ASSERT_LT(resizes.Count, 50) << "the scroll bar came and went at a strip width of " << strip->width();
      (strip->horizontalScrollBar()->isVisible() ? shown : hidden) = true;
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(QCursor::pos()));
    EXPECT_TRUE(hidden && shown) << "the strip was not narrowed across its tiles' width";
    EXPECT_TRUE(J.Answers());
  });
  EXPECT_EQ(code, 0);
}

// The viewer's copy of a file, fetched before a reupload replaced it: the
// viewer shows the new content, and "Update File" never sends the old bytes
// back over the reupload (it sends only a copy opened in another program,
// and none was opened).
TEST(ShortWalksJourney, RemoteAfterAReuploadTheViewerShowsAndUpdateFileKeepsTheNewContent) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteDemoNotebook(*notebook, [&] {
    const qint32 file = qint32(J.Int("SELECT Id FROM Files WHERE Title = 'lattice_pc'"));
    ASSERT_TRUE(showItemOf(J, J.Int("SELECT ItemID FROM Files WHERE Id = ?", {qint64(file)})).isValid());
    TframeContentViewer &viewer = *J.Main().ContentViewer;
    const auto shownBytes = [&] {
      QFile f(viewer.CurrentFilePath());
      return viewer.CurrentFileId() == file && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    J.ClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(file));
    ASSERT_TRUE(J.WaitFor([&] { return !shownBytes().isEmpty(); }, 60000)) << "the file was not shown";

    const QString stored = J.Session().DataModel()->GetFilePathDAV(file);
    const auto before = J.StoredBytes(stored);
    ASSERT_TRUE(before);
    const QByteArray replacement = *before + "\n";
    const QString source = J.Path("replacement/lattice_pc." + QFileInfo(stored).suffix());
    QDir().mkpath(QFileInfo(source).absolutePath());
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(replacement);
    }
    J.OnDialog("QFileDialog", [&](QDialog &F) { J.AcceptFileDialog(F, source); });
    J.ExpectInform("File reuploaded successfully.");
    J.RightClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(file), {"Reupload..."});
    J.VerifyAllAnswered();
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(replacement, QCryptographicHash::Md5).toHex());
    ASSERT_EQ(J.Text("SELECT LOWER(Hash) FROM Files WHERE Id = ?", {qint64(file)}), md5);
    EXPECT_TRUE(J.WaitFor([&] { return shownBytes() == replacement; }, 60000)) << "the viewer still shows the old content";

    J.ExpectWarn("Open the file first");
    J.Click(viewer.btnUpdateFile);
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Text("SELECT LOWER(Hash) FROM Files WHERE Id = ?", {qint64(file)}), md5) << "the old content came back";
    EXPECT_EQ(J.StoredBytes(J.Session().DataModel()->GetFilePathDAV(file)), std::optional<QByteArray>(replacement));
    // The bytes the update put aside while it replaced them are gone with it.
    QStringList leftOver;
    for (QDirIterator it(notebook->WebDAVRoot, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      if (const QString f = it.next(); f.contains(QLatin1String(".replaced-")) || f.contains(QLatin1String(".incoming-")))
        leftOver << f;
    EXPECT_TRUE(leftOver.isEmpty()) << leftOver.join(QLatin1Char(' ')).toStdString();
  });
  EXPECT_EQ(code, 0);
}

// Add File first opens at the home folder, in sight; a file whose extension
// no file type knows takes the type the user chooses in the dialog's "File
// type" box (without one the dialog stays open and says so); two names in
// quotes, as file dialogs write them, go on to the naming dialog together.
TEST(ShortWalksJourney, AddFileOffersAFileTypeForAnUnknownExtensionAndTakesQuotedNames) {
  TJourney J;
  const QString folder = QDir::homePath() + QStringLiteral("/anneal");
  const QByteArray rtf = "{\\rtf1\\ansi Annealed at 1050 C for 2 h.}";
  const QList<std::pair<QString, QByteArray>> sources{
      {QStringLiteral("anneal_notes.rtf"), rtf}, {QStringLiteral("run a.csv"), "t;T\n0;20\n"}, {QStringLiteral("run b.csv"), "t;T\n1;900\n"}};
  const int code = J.RunDemoNotebook([&] {
    // The journey's home folder is the program's (it was set before the program started).
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &[name, bytes] : sources) {
      QFile f(folder + QLatin1Char('/') + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    const qint64 item = J.Int("SELECT ID FROM Items WHERE Title = 'TiN-02 on 316L'");
    const QString title = QStringLiteral("TiN-02 on 316L");
    ASSERT_TRUE(showItemOf(J, item).isValid());
    const qint64 files = J.Int("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {item});
    const QString text = J.Text("SELECT Description || ' (' || Ext || ')' FROM FileTypes WHERE Ext = '.txt'");
    J.ExpectWarn(QStringLiteral("No file type is known for \"anneal_notes.rtf\". Choose its type under \"File type\""));
    J.OnDialog("dlgFile", [&](QDialog &D) {
      auto *browser = J.Find<QTreeView>("Browser", &D);
      auto *model = qobject_cast<QFileSystemModel *>(browser->model());
      ASSERT_TRUE(model);
      // The home folder is current and shown, not below the visible rows.
      EXPECT_TRUE(J.WaitFor([&] {
        const QModelIndex home = browser->currentIndex();
        return model->filePath(home) == QDir::homePath() && browser->viewport()->rect().contains(browser->visualRect(home));
      })) << model->filePath(browser->currentIndex()).toStdString() << " at "
          << browser->visualRect(browser->currentIndex()).y() << " of " << browser->viewport()->height();
      auto *type = J.Find<QComboBox>("cbFileType", &D);
      J.Type(J.Find<QComboBox>("FileOpenComboBox", &D), folder + QStringLiteral("/anneal_notes.rtf"));
      EXPECT_TRUE(type->isEnabled()) << "no file type offered for an extension no file type knows";
      J.Click(J.Find<QWidget>("btnSave", &D));
      ASSERT_TRUE(D.isVisible()) << "the dialog closed without a file type";
      EXPECT_EQ(J.Find<QLineEdit>("edName", &D)->text(), QStringLiteral("anneal_notes"));
      const int at = type->findText(text);
      ASSERT_GE(at, 0) << text.toStdString();
      type->setFocus();
      type->setCurrentIndex(at);
      J.Click(J.Find<QWidget>("btnSave", &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), title), {"Add", "File..."});
    J.VerifyAllAnswered();
    const QStringList stored =
        J.Rows("SELECT f.Id, t.Ext FROM Files f JOIN FileTypes t ON t.Id = f.TypeID WHERE f.ItemID = ? AND f.Title = 'anneal_notes'",
               {item})
            .value(0);
    ASSERT_EQ(stored.size(), 2) << "the file was not added";
    EXPECT_EQ(stored[1], QStringLiteral(".txt"));
    const QStringList copies = J.StoredFiles().filter(QStringLiteral("anneal_notes.txt"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(J.StoredBytes(copies.first()), std::optional<QByteArray>(rtf));

    // The dialog opens at that folder now: two names in quotes are two files.
    J.OnDialog("dlgFile", [&](QDialog &D) {
      auto *browser = J.Find<QTreeView>("Browser", &D);
      auto *model = qobject_cast<QFileSystemModel *>(browser->model());
      ASSERT_TRUE(J.WaitFor([&] { return model->filePath(browser->currentIndex()) == folder; }));
      J.Type(J.Find<QComboBox>("FileOpenComboBox", &D), QStringLiteral("\"run a.csv\" \"run b.csv\""));
      J.OnDialog("dlgFileMulti", [&](QDialog &M) { J.Click(J.Find<QWidget>("btnSave", &M)); });
      J.Click(J.Find<QWidget>("btnSave", &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), title), {"Add", "File..."});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {item}), files + 3);
    for (const auto &[name, bytes] : sources.mid(1)) {
      const QStringList copy = J.StoredFiles().filter(name);
      ASSERT_EQ(copy.size(), 1) << name.toStdString();
      EXPECT_EQ(J.StoredBytes(copy.first()), std::optional<QByteArray>(bytes));
    }
  });
  EXPECT_EQ(code, 0);
}

// New Procedure's dialog speaks of a procedure. The action type's title that
// a click on the action type puts into the empty title field is replaced by
// what the user types after a click into the field, not added to.
TEST(ShortWalksJourney, NewProcedureSpeaksOfAProcedureAndATypedTitleReplacesTheProposedOne) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint64 item = J.Int("SELECT ID FROM Items WHERE Title = 'TiN-02 on 316L'");
    ASSERT_TRUE(showItemOf(J, item).isValid());
    const QString title = QStringLiteral("Solution treatment 1050 °C");
    J.OnDialog("dlgAction", [&](QDialog &D) {
      EXPECT_EQ(D.windowTitle(), QStringLiteral("Add new procedure"));
      EXPECT_EQ(J.Find<QRadioButton>("rbLevelProc", &D)->text(), QStringLiteral("Procedure"));
      auto *types = J.Find<QListWidget>("lbItemType", &D);
      J.ClickRow(*types, J.FindRow(*types, QStringLiteral("Treatment")));
      auto *actions = J.Find<QListWidget>("lbActionType", &D);
      J.ClickRow(*actions, J.FindRow(*actions, QStringLiteral("Annealing")));
      auto *edTitle = J.Find<QLineEdit>("edTitle", &D);
      EXPECT_EQ(edTitle->text(), QStringLiteral("Annealing"));
      J.Click(edTitle);
      J.TypeMore(edTitle, title);
      J.Click(J.Find<QWidget>("btnSave", &D));
    });
    J.ChoosePopup({QStringLiteral("New Procedure")});
    J.Click(J.ItemTree().BtnNew);
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Rows("SELECT i.Title, a.Title FROM Items i JOIN ActionTypes a ON a.Id = i.ActionType WHERE i.Title LIKE '%treatment%'"),
              (QList<QStringList>{{title, QStringLiteral("Annealing")}}));

    // Its editor is the procedure's too.
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), title, 0, Qt::MatchStartsWith).isValid(); }));
    J.OnDialog("dlgAction", [&](QDialog &D) {
      EXPECT_EQ(D.windowTitle(), QStringLiteral("Edit procedure"));
      J.Click(J.Find<QWidget>("btnCancel", &D));
    });
    J.DoubleClickRow(J.ItemView(), J.FindRow(J.ItemView(), title, 0, Qt::MatchStartsWith));
    J.VerifyAllAnswered();
  });
  EXPECT_EQ(code, 0);
}

// The demo's nanoindentation records state the hardness and modulus their
// files give: Extract Values on each record's file adds values that agree
// with the record's own (as rounded there).
TEST(ShortWalksJourney, TheDemoNanoindentationRecordsAgreeWithTheirFiles) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto records = J.Rows(
        "SELECT i.ID, i.Title, f.Title FROM Items i JOIN Files f ON f.ItemID = i.ID JOIN FileTypes t ON t.Id = f.TypeID "
        "WHERE t.Ext = '.mit' AND i.IsDeleted = 0 AND EXISTS (SELECT 1 FROM DataValues v WHERE v.ItemID = i.ID) ORDER BY i.ID");
    ASSERT_GE(records.size(), 2) << "the demo's nanoindentation records";
    const QString valuesOf = QStringLiteral(
        "SELECT v.Value FROM DataValues v JOIN ValueTypes t ON t.Id = v.TypeID WHERE v.ItemID = ? AND t.Symbol = ? ORDER BY v.Id");
    for (const QStringList &r : records) {
      const qint64 item = r[0].toLongLong();
      ASSERT_TRUE(showItemOf(J, item).isValid());
      J.OnDialog("dlgExtractValues", [&](QDialog &D) { J.Click(J.Find<QWidget>("btnOK", &D)); });
      J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), r[2], 0, Qt::MatchStartsWith), {"Extract Values..."});
      J.VerifyAllAnswered();
      for (const char *symbol : {"H", "E"}) {
        const auto values = J.Rows(valuesOf, {item, QString::fromLatin1(symbol)});
        ASSERT_EQ(values.size(), 2) << r[1].toStdString() << ": the record's " << symbol << " and the one from its file";
        const double stated = values.first().first().toDouble(), evaluated = values.last().first().toDouble();
        EXPECT_NEAR(stated, evaluated, 0.01 * std::abs(evaluated))
            << r[1].toStdString() << ": " << symbol << " stated " << stated << ", the file gives " << evaluated;
      }
    }
  });
  EXPECT_EQ(code, 0);
}

// A copy into the storage folder that the system refuses half-way (a full
// disk; here a file-size limit of the process) is told by the file's display
// name and the user's own file: the name the store would give the copy
// ("[0031]...") means nothing to the user. Nothing of it is stored.
TEST(ShortWalksJourney, AFileTheStoreCannotTakeIsToldByItsNameAndLeavesNothing) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint64 item = J.Int("SELECT ID FROM Items WHERE Title = 'TiN-02 on 316L'");
    ASSERT_TRUE(showItemOf(J, item).isValid());
    // Every file the program writes may grow a little; the picture may not.
    qint64 largest = 0;
    for (QDirIterator it(J.Folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
      largest = qMax(largest, QFileInfo(it.next()).size());
    const qint64 limit = largest + (8 << 20);
    const QString source = J.Path(QStringLiteral("in/sem_surface.png"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.resize(limit + (4 << 20)));
    }
    const qint64 files = J.Int("SELECT COUNT(*) FROM Files");
    const QStringList stored = J.StoredFiles();
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = rlim_t(limit);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    J.ExpectError(QStringLiteral("Upload failed for \"SEM surface\"."));
    journey::AddFile(J, QStringLiteral("TiN-02 on 316L"), source, QStringLiteral("SEM surface"));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    const QString told = J.Prompts().value(J.Prompts().size() - 1);
    EXPECT_TRUE(told.contains(source)) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("]SEM surface"))) << "the store's own name of the copy: " << told.toStdString();
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Files"), files);
    EXPECT_EQ(J.StoredFiles(), stored);
  });
  EXPECT_EQ(code, 0);
}

// The folder Add File opens at lies right below the top of the file system
// and sorts late there (as "/root" does among many folders): its row is
// shown once the top folder's rows are read and sorted, not left below the
// rows in sight.
TEST(ShortWalksJourney, AddFileOpensWithItsFolderInSight) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QString start = QStringLiteral("/var");
    J.Controller().Settings()->SaveUIString(QStringLiteral("AddFile"), QStringLiteral("LastDir"), start);
    const qint64 item = J.Int("SELECT ID FROM Items WHERE Title = 'TiN-02 on 316L'");
    ASSERT_TRUE(showItemOf(J, item).isValid());
    J.OnDialog("dlgFile", [&](QDialog &D) {
      auto *browser = J.Find<QTreeView>("Browser", &D);
      auto *model = qobject_cast<QFileSystemModel *>(browser->model());
      ASSERT_TRUE(model);
      const auto inSight = [&] {
        const QModelIndex at = browser->currentIndex();
        return model->filePath(at) == start && browser->viewport()->rect().contains(browser->visualRect(at));
      };
      // Once every listing has come in, and still so a moment later.
      EXPECT_TRUE(J.WaitFor(inSight)) << model->filePath(browser->currentIndex()).toStdString() << " at "
                                      << browser->visualRect(browser->currentIndex()).y() << " of "
                                      << browser->viewport()->height();
      J.WaitFor([] { return false; }, 1500);
      EXPECT_TRUE(inSight()) << model->filePath(browser->currentIndex()).toStdString() << " at "
                             << browser->visualRect(browser->currentIndex()).y() << " of " << browser->viewport()->height();
      J.Click(J.Find<QWidget>("btnCancel", &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("TiN-02 on 316L")), {"Add", "File..."});
    J.VerifyAllAnswered();
  });
  EXPECT_EQ(code, 0);
}
