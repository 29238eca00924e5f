// The file popup acts on the file that was right-clicked, not on the one
// last left-clicked; the arrow keys move the selection, and the details,
// strip and viewer follow, with the pointer resting over the tree.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <utility>

#include "Journey.h"
#include "JourneySteps.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_QORThumbnailList.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// One Files row joined with its type's extension; the all-default value (Id 0, empty strings)
// stands for a file that was not found.
struct TFileRow {
  qint32 Id = 0;
  QString Title, Ext, Hash;
};

// Gives the empty TFileRow when no row matches. Because of the inner join, a file whose TypeID has
// no FileTypes row also comes back empty.
TFileRow fileRow(TJourney &J, qint32 Id) {
  const auto r = J.Rows("SELECT f.Id, f.Title, t.Ext, f.Hash FROM Files f JOIN FileTypes t ON t.Id = f.TypeID WHERE f.Id = ?",
                        {qint64(Id)});
  if (r.isEmpty()) return {};
  // The columns are taken in the SELECT's order; only the Id is turned into a number.
  return {r[0][0].toInt(), r[0][1], r[0][2], r[0][3]};
}

// Lowercase hex of the MD5. The reupload check compares it text for text with Files.Hash, so the
// stored hash must be in the same form.
QString md5(const QByteArray &Bytes) { return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex()); }

// The stored bytes of a file, found by its stored name "[0042]title.ext".
std::optional<QByteArray> storedBytes(TJourney &J, const TFileRow &F) {
  // The Id is zero-padded to four digits, so Id 7 with title "cell" and extension ".dump" gives
  // "[0007]cell.dump". An Id of five or more digits is not cut.
  const QString name = QStringLiteral("[%1]%2%3").arg(F.Id, 4, 10, QLatin1Char('0')).arg(F.Title, F.Ext);
  // Only the file name is compared, so the first stored path with that name wins whatever its
  // folder. Without a match the result is nullopt.
  for (const QString &p : J.StoredFiles())
    if (QFileInfo(p).fileName() == name) return J.StoredBytes(p);
  return std::nullopt;
}

// The file of the strip's selected tile; 0 when none is selected.
qint32 stripSelection(TJourney &J) {
  // A strip that was never built gives 0, the same as a strip with no selection.
  auto *strip = J.Main().FileThumbnailList->findChild<TQORThumbnailList *>();
  if (!strip) return 0;
  // The first selected tile found is taken.
  for (TQORFilePreview *tile : strip->Images())
    if (tile->Selected()) return tile->Id();
  return 0;
}

// Every ancestor is expanded so the row can be clicked. An invalid index has no valid parent, so
// the loop does nothing, and a view that is not a tree is left as it is.
QModelIndex fileIndex(TJourney &J, qint32 FileId) {
  const QModelIndex i = J.ItemTree().Model()->IndexOfFile(FileId);
  if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  return i;
}

// The item needs at least two files: a has the lowest Id and b the next. Each command left-clicks
// a first and then right-clicks b, so the popup's file differs from the current one. A command
// that wrongly used the current file would then show up.
void fileCommandsOnTheRightClickedFile(TJourney &J, qint32 ItemId) {
  const auto files = J.Rows("SELECT Id FROM Files WHERE ItemID = ? ORDER BY Id", {qint64(ItemId)});
  ASSERT_GE(files.size(), 2);
  const TFileRow a = fileRow(J, files[0][0].toInt()), b = fileRow(J, files[1][0].toInt());
  // b's bytes are read before any command changes them; they are what Export must produce.
  const auto bBytes = storedBytes(J, b);
  ASSERT_TRUE(bBytes) << "the demo file is stored";
  // The item's own project and folder are shown so that its file rows are in the item view.
  journey::ShowPlace(J, qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(ItemId)})),
                     qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {qint64(ItemId)})));
  // Waiting until a is current makes sure the right click starts from the other file.
  const auto leftClickA = [&] {
    J.ClickRow(J.ItemView(), fileIndex(J, a.Id));
    EXPECT_TRUE(J.WaitFor([&] { return J.ItemTree().CurrentFile() == a.Id; }));
  };
  const auto rightClickB = [&](const QStringList &Entry) {
    leftClickA();
    J.RightClickRow(J.ItemView(), fileIndex(J, b.Id), Entry);
  };

  // Copy Path: the right-clicked file's stored place.
  rightClickB({"Copy Path"});
  const QString copied = QGuiApplication::clipboard()->text();
  // Only the end of the path is checked, since the storage folder in front of it varies.
  EXPECT_TRUE(copied.endsWith(QStringLiteral("[%1]%2%3").arg(b.Id, 4, 10, QLatin1Char('0')).arg(b.Title, b.Ext)))
      << copied.toStdString();
  // The details follow the right-clicked file.
  EXPECT_EQ(J.ItemTree().CurrentFile(), b.Id);
  EXPECT_EQ(J.Find<QLabel>("lblName", &J.ItemTree())->text(), "File: " + b.Title);

  // Export: its bytes land where the user said.
  const QString exported = J.Path("exported" + b.Ext);
  // The handler is set before the command that opens the dialog; VerifyAllAnswered then checks
  // that the dialog came.
  J.OnDialog("QFileDialog", [&](QDialog &F) { J.AcceptFileDialog(F, exported); });
  rightClickB({"Export..."});
  J.VerifyAllAnswered();
  QFile out(exported);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << exported.toStdString();
  // The bytes are compared with b's stored bytes as they were before any command ran.
  EXPECT_EQ(out.readAll(), *bBytes);

  // Extract Values: the right-clicked file's values are offered.
  J.OnDialog("dlgExtractValues", [&](QDialog &D) {
    auto *values = J.Find<QListWidget>("clbValues", &D);
    EXPECT_TRUE(values && values->count() > 0);
    // The dialog is rejected, so nothing is extracted; only the offer is checked.
    D.reject();
  });
  rightClickB({"Extract Values..."});
  J.VerifyAllAnswered();

  // Reupload: the right-clicked file gets the new bytes and hash; the
  // left-clicked one keeps its own.
  const QString replacement = J.Path("replacement" + b.Ext);
  // Half the old bytes plus a marker line, so both the content and the hash differ. A 1000-byte
  // file gives 500 + 27 = 527 bytes.
  const QByteArray newBytes = bBytes->left(bBytes->size() / 2) + QByteArray("\n# replaced by the journey\n");
  {
    // The scope closes the file, so its bytes are written out before the dialog picks it.
    QFile f(replacement);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(newBytes);
  }
  // a's bytes are taken before the reupload to show afterwards that they did not change.
  const auto aBytes = storedBytes(J, a);
  J.OnDialog("QFileDialog", [&](QDialog &F) { J.AcceptFileDialog(F, replacement); });
  J.ExpectInform();  // the replacement is confirmed
  rightClickB({"Reupload..."});
  J.VerifyAllAnswered();
  // The row is read again on each poll until its hash matches the new bytes.
  EXPECT_TRUE(J.WaitFor([&] { return fileRow(J, b.Id).Hash == md5(newBytes); })) << fileRow(J, b.Id).Hash.toStdString();
  // The stored name is built from the fresh row, so it matches b's current title and extension.
  EXPECT_EQ(storedBytes(J, fileRow(J, b.Id)), std::optional<QByteArray>(newBytes));
  EXPECT_EQ(fileRow(J, a.Id).Hash, a.Hash);
  EXPECT_EQ(storedBytes(J, a), aBytes);

  // Move to: the right-clicked file is offered and moved.
  const qint32 target = qint32(J.Int("SELECT ID FROM Items WHERE ParentID = ? AND IsDeleted = 0 ORDER BY ID", {qint64(ItemId)}));
  ASSERT_GT(target, 0);
  const QString targetTitle = J.Text("SELECT Title FROM Items WHERE ID = ?", {qint64(target)});
  // The move dialog is matched by its class, so its title is checked to be sure it names b.
  J.OnDialog("QDialog", [&](QDialog &D) {
    EXPECT_EQ(D.windowTitle(), QStringLiteral("Move file \"%1\" to...").arg(b.Title));
    auto *list = J.Find<QListWidget>("lbTargets", &D);
    QListWidgetItem *row = nullptr;
    // The row is found by the item id in UserRole, not by its caption.
    for (int r = 0; list && r < list->count(); ++r)
      if (list->item(r)->data(Qt::UserRole).toInt() == target) row = list->item(r);
    // A failed ASSERT here ends only this handler, not the test function.
    ASSERT_TRUE(row) << targetTitle.toStdString();
    // The row is clicked at its centre in viewport coordinates, as a user would click it.
    J.Click(list->viewport(), list->visualItemRect(row).center());
    J.ClickButton(&D, "Move");
  });
  rightClickB({"Move to..."});
  J.VerifyAllAnswered();
  EXPECT_EQ(J.Int("SELECT ItemID FROM Files WHERE Id = ?", {qint64(b.Id)}), target);
  EXPECT_EQ(J.Int("SELECT ItemID FROM Files WHERE Id = ?", {qint64(a.Id)}), ItemId);
}

// Arrow keys with the pointer over the tree: the selection moves and the
// details, strip and viewer show the file it reaches.
void keysMoveTheSelection(TJourney &J, qint32 ItemId) {
  // The files are in Id order; the columns are Id and Title.
  const auto files = J.Rows("SELECT Id, Title FROM Files WHERE ItemID = ? ORDER BY Id", {qint64(ItemId)});
  ASSERT_GE(files.size(), 2);
  journey::ShowPlace(J, qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(ItemId)})),
                     qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {qint64(ItemId)})));
  const QModelIndex first = fileIndex(J, files[0][0].toInt()), second = fileIndex(J, files[1][0].toInt());
  // The row difference only counts Down presses when both rows share a parent.
  ASSERT_EQ(first.parent(), second.parent());
  J.ClickRow(J.ItemView(), first);
  // Rows between the two (other files, entries) are walked with Down.
  const int steps = second.row() - first.row();
  ASSERT_GT(steps, 0);
  // The pointer rests over the first row. underMouse confirms that the keys really arrive with the
  // pointer over the tree.
  J.MoveMouse(J.ItemView().viewport(), J.RowPoint(J.ItemView(), first));
  EXPECT_TRUE(J.ItemView().viewport()->underMouse());
  for (int s = 0; s < steps; ++s) J.Key(&J.ItemView(), Qt::Key_Down);
  const qint32 secondId = files[1][0].toInt();
  // The current index may sit in another column, so column 0 is compared.
  EXPECT_EQ(J.ItemView().currentIndex().siblingAtColumn(0), second);
  // The details, strip and viewer are each polled on their own until they show the second file.
  EXPECT_TRUE(J.WaitFor([&] { return J.ItemTree().CurrentFile() == secondId; }));
  EXPECT_EQ(J.Find<QLabel>("lblName", &J.ItemTree())->text(), "File: " + files[1][1]);
  EXPECT_TRUE(J.WaitFor([&] { return stripSelection(J) == secondId; }))
      << stripSelection(J);
  EXPECT_TRUE(J.WaitFor([&] { return J.Main().ContentViewer->CurrentFileId() == secondId; }))
      << J.Main().ContentViewer->CurrentFileId();
  // One Up leaves the second row; the row reached may not be a file, so only the change is
  // checked.
  J.Key(&J.ItemView(), Qt::Key_Up);
  EXPECT_TRUE(J.WaitFor([&] { return J.Main().ContentViewer->CurrentFileId() != secondId; }));
}

}  // namespace

// The key walk runs first because the commands move b off the item, which leaves it with one file
// fewer.
TEST(FileCommandsJourney, PopupActsOnTheRightClickedFileAndKeysMoveTheSelection) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint32 item = qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND IsDeleted = 0", {QString("Anneal 900 K")}));
    ASSERT_GT(item, 0);
    // A second item in the same place, for the file to move to.
    TDataModel &dm = *J.Session().DataModel();
    // The item's project and folder are set first so that the new Specimen under the item lands in
    // the same place.
    dm.Items().AssignProject(qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(item)})),
                             qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {qint64(item)})));
    ASSERT_TRUE(dm.Items().AddItem(TItemType::Specimen, "Cu3Al sample", TItemLevel::Item, item, QString(), nullptr, nullptr,
                                   J.Session().User()->Id, QString()));
    keysMoveTheSelection(J, item);
    fileCommandsOnTheRightClickedFile(J, item);
  });
  // RunDemoNotebook gives the program's exit code; 0 means a normal end.
  EXPECT_EQ(code, 0);
}

TEST(FileCommandsJourney, RemotePopupActsOnTheRightClickedFileAndKeysMoveTheSelection) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    const qint32 project = journey::NewProjectWithReferenceData(J, "Cu3Al Ordering");
    ASSERT_GT(project, 0);
    TDataModel &dm = *J.Session().DataModel();
    const auto user = dm.User();
    // A Proc at the top, the sample under it and a Testing action under the sample. The action is
    // the sample's first child, so Move to picks it.
    auto proc = dm.Items().AddItem(TItemType::Computing, "Anneal 900 K", TItemLevel::Proc, 0, {}, nullptr, nullptr, user->Id, {});
    auto sample = dm.Items().AddItem(TItemType::Specimen, "Cu3Al sample", TItemLevel::Item, proc->Id, {}, nullptr, nullptr,
                                     user->Id, {});
    // Where a file can be moved to.
    ASSERT_TRUE(dm.Items().AddItem(TItemType::Testing, "Cell check", TItemLevel::Action, sample->Id, {}, nullptr, nullptr,
                                   user->Id, {}));
    // F5 is pressed on the project view so that the project made through the data model can be
    // shown.
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, project, -1);
    // Each file's title is its name without the extension, for example "Cu3Al_anneal".
    for (const QString &file : {QStringLiteral("Cu3Al_anneal.lmpin"), QStringLiteral("Cu3Al_cell.dump")})
      journey::AddFile(J, "Cu3Al sample", TJourney::ShippedFile("DemoFiles/Simulation/Files/" + file), QFileInfo(file).completeBaseName());
    // Exactly two files show that both adds were stored.
    ASSERT_EQ(J.Int("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {qint64(sample->Id)}), 2);
    keysMoveTheSelection(J, sample->Id);
    fileCommandsOnTheRightClickedFile(J, sample->Id);
  });
  EXPECT_EQ(code, 0);
}

// Adding a file keeps the tree as the user arranged it: the rows expanded
// and collapsed stay so, and the item the file went to stays selected.
namespace {

void addFileKeepsTheTree(TJourney &J) {
  // A project with two procedures, each with an item under it.
  TDataModel &dm = *J.Session().DataModel();
  const auto project = dm.Projects().AddProject(QStringLiteral("Arranged"), QString(), dm.User());
  dm.Items().AssignProject(project->Id, -1);
  for (const char *title : {"First proc", "Second proc"}) {
    const auto proc = dm.Items().AddItem(TItemType::Synthesis, QString::fromLatin1(title), TItemLevel::Proc, 0, QString(), nullptr,
                                         nullptr, dm.User()->Id, QString());
    dm.Items().AddItem(TItemType::Specimen, QString::fromLatin1(title) + QStringLiteral(" item"), TItemLevel::Item, proc->Id,
                       QString(), nullptr, nullptr, dm.User()->Id, QString());
  }
  J.Key(&J.ProjectView(), Qt::Key_F5);
  journey::ShowPlace(J, project->Id, -1);
  // The first entry is empty; only the procedure ([1]) and the item ([2]) are looked up.
  const QStringList target{QString(), QStringLiteral("Second proc"), QStringLiteral("Second proc item")};
  auto &items = J.ItemView();
  auto *tree = qobject_cast<QTreeView *>(&items);
  ASSERT_NE(tree, nullptr);
  // Every other procedure collapsed by the user, the target's open.
  QStringList collapsed;
  // Top-level rows other than the target procedure are collapsed, and each one is recorded. Rows
  // without children are skipped, since collapsing them would prove nothing.
  for (int r = 0; r < items.model()->rowCount(); ++r) {
    const QModelIndex i = items.model()->index(r, 0);
    if (i.data().toString() == target[1] || items.model()->rowCount(i) == 0) continue;
    tree->collapse(i);
    collapsed << i.data().toString();
  }
  // With nothing collapsed, the later checks on collapsed rows would pass without testing
  // anything.
  ASSERT_FALSE(collapsed.isEmpty()) << J.RowTexts(items).toStdString();
  const QModelIndex proc = J.FindRow(items, target[1]);
  tree->expand(proc);
  const QModelIndex item = J.FindRow(items, target[2]);
  ASSERT_TRUE(item.isValid());
  // Clicking the item selects it, so the add goes there and there is a selection to check
  // afterwards.
  J.ClickRow(items, item);

  journey::AddFile(J, target[2], TJourney::ShippedFile(QStringLiteral("DemoFiles/Measurements/Files/IV_sweep.csv")),
                   QStringLiteral("Kept in place"));
  ASSERT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = 'Kept in place'")), 1);
  // The predicate is never true, so this works as a fixed wait that lets a late rebuild of the
  // tree show before the checks.
  J.WaitFor([] { return false; }, 500);

  // The rows are looked up again, since a rebuild can make earlier indexes stale.
  for (const QString &title : collapsed)
    EXPECT_FALSE(tree->isExpanded(J.FindRow(items, title))) << title.toStdString() << " was opened";
  EXPECT_TRUE(tree->isExpanded(J.FindRow(items, target[1]))) << "the procedure was closed";
  EXPECT_TRUE(tree->isExpanded(J.FindRow(items, target[2]))) << "the item was closed";
  EXPECT_EQ(tree->currentIndex().siblingAtColumn(0).data().toString(), target[2]) << "the selection moved";
}

}  // namespace

TEST(FileCommandsJourney, AddFileKeepsExpandedRowsAndTheSelection) {
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { addFileKeepsTheTree(J); }), 0);
}

TEST(FileCommandsJourney, RemoteAddFileKeepsExpandedRowsAndTheSelection) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  EXPECT_EQ(J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Arranged-secret1"), [&] {
    // The reference data is imported first, before the same steps as in the demo notebook.
    journey::ImportReferenceData(J);
    addFileKeepsTheTree(J);
  }), 0);
}

// Notes in a text file open as text, not as an empty chart; on the way the
// Add File browser follows a folder typed into its path field.
TEST(FileCommandsJourney, ATextFileOfProseOpensAsText) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    const auto project = dm.Projects().AddProject(QStringLiteral("Notes kept"), QString(), dm.User());
    dm.Items().AssignProject(project->Id, -1);
    dm.Items().AddItem(TItemType::Other, QStringLiteral("Day book"), TItemLevel::Proc, 0, QString(), nullptr, nullptr,
                       dm.User()->Id, QString());
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, project->Id, -1);
    // The degree sign makes the text non-ASCII. It is written as UTF-8 and compared at the end, so
    // the viewer must decode it the same way.
    const QString text = QString::fromUtf8("Furnace ran hot today.\nSample B cracked at 450 \u00b0C.\n");
    const QString path = J.Path(QStringLiteral("notes.txt"));
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(text.toUtf8());
    }
    // A folder typed into the path field moves the browser there ("~" is the
    // home folder); the dialog stays open and nothing is stored.
    const QString folder = J.Path(QStringLiteral("kept notes"));
    // The folder name contains a space, so a typed path with a space must still lead there.
    ASSERT_TRUE(QDir().mkpath(folder));
    J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
      auto *browser = J.Find<QAbstractItemView>(QStringLiteral("Browser"), &D);
      auto *field = J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D);
      const auto shown = [&] { return browser->currentIndex().data(QFileSystemModel::FilePathRole).toString(); };
      // Each pair is what is typed and the folder the browser must then show.
      for (const auto &[typed, folderWanted] : {std::pair{folder, folder}, std::pair{QStringLiteral("~"), QDir::homePath()}}) {
        const QString wanted = folderWanted;
        J.Type(field, typed);
        J.Key(field, Qt::Key_Return);
        EXPECT_TRUE(J.WaitFor([&] { return shown() == wanted; })) << typed.toStdString() << " showed " << shown().toStdString();
        EXPECT_TRUE(D.isVisible()) << "the dialog closed on a folder";
        // The field is emptied after moving to a folder.
        EXPECT_EQ(field->currentText(), QString());
      }
      J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Day book")), {QStringLiteral("Add"), QStringLiteral("File...")});
    J.VerifyAllAnswered();
    // Cancel after browsing stores nothing on the item.
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files f JOIN Items i ON i.Id = f.ItemID WHERE i.Title = 'Day book'")), 0);

    journey::AddFile(J, QStringLiteral("Day book"), path, QStringLiteral("notes"));
    const QModelIndex file = J.FindRow(J.ItemView(), QStringLiteral("notes"));
    ASSERT_TRUE(file.isValid()) << J.RowTexts(J.ItemView()).toStdString();
    J.ClickRow(J.ItemView(), file);
    QPlainTextEdit *shown = nullptr;
    ASSERT_TRUE(J.WaitFor([&] {
      // The widget is looked up again on each poll, so one made after the click is still found; it
      // must also be visible.
      shown = J.Main().ContentViewer->findChild<QPlainTextEdit *>(QStringLiteral("memoText"));
      return shown && shown->isVisible();
    })) << "the notes are not shown as text";
    EXPECT_EQ(shown->toPlainText(), text);
  });
  EXPECT_EQ(code, 0);
}
