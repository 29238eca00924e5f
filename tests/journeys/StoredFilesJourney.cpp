// Stored files follow the names their rows give them: an item renamed moves
// its folder (or keeps its title when the move fails), Database Maintenance
// mends a notebook whose files lie under earlier names, and a file type's
// extension does not change under the files named with it.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherSeat.h"
#include "entities/Entities.h"
#include "itemtree/frame_ItemTree.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "unit_FileStore.h"

using journey::TJourney;

namespace {

struct TStoredFile {
  qint64 Id = 0;
  QString Path;  // where the row says the bytes are
};

// Every file of the item and where its row points, read from the rows.
QList<TStoredFile> filesOf(TJourney &J, qint64 ItemId) {
  QList<TStoredFile> out;
  const TStoreLayout layout = J.Remote() ? TStoreLayout::WebDAV : TStoreLayout::Local;
  for (const QStringList &r : J.Rows("SELECT f.Id, f.Title, t.Ext, i.Title, p.FileFolder FROM Files f JOIN Items i ON i.ID = f.ItemID "
                                     "JOIN Projects p ON p.Id = i.ProjectID JOIN FileTypes t ON t.Id = f.TypeID "
                                     "WHERE i.ID = ? ORDER BY f.Id",
                                     {ItemId}))
    out.push_back({r[0].toLongLong(),
                   StoredFilePath(layout, r[4], ItemFolderName(ItemId, r[3]), StoredFileName(r[0].toLongLong(), r[1], r[2]))});
  return out;
}

// The bytes of every file of the item, read where the rows point ("missing" when nothing is there).
QStringList contentsOf(TJourney &J, qint64 ItemId) {
  QStringList out;
  for (const TStoredFile &f : filesOf(J, ItemId)) {
    const auto bytes = J.StoredBytes(f.Path);
    out << (bytes ? QString::number(qHash(*bytes)) : QStringLiteral("missing"));
  }
  return out;
}

// Opens the item's edit dialog from the tree (the action dialog for
// procedures and actions) and types a new title.
void renameInDialog(TJourney &J, const QString &Title, const QString &NewTitle) {
  const qint64 level = J.Int("SELECT Level FROM Items WHERE Title = ?", {Title});
  J.OnDialog(level == qint64(TItemLevel::Item) ? QStringLiteral("dlgItem") : QStringLiteral("dlgAction"), [&](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), NewTitle);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), Title));
  J.Click(J.ItemTree().BtnEdit);
  J.VerifyAllAnswered();
}

// Administration > Database Maintenance..., "Stored Files", moves agreed to.
QString mendInMaintenance(TJourney &J) {
  QString log;
  J.OnDialog(QStringLiteral("dlgDBMaintenance"), [&](QDialog &D) {
    J.Click(J.Find<QWidget>(QStringLiteral("btnStoredFiles"), &D));
    auto *memo = J.Find<QPlainTextEdit>(QStringLiteral("memoLog"), &D);
    J.WaitFor([&] {
      const QString text = memo->toPlainText();
      return text.contains(QStringLiteral(" stored files.")) || text.contains(QStringLiteral("No stored file to move."));
    });
    log = memo->toPlainText();
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ExpectAsk(QStringLiteral("stored files lie under an earlier name of their item or file type"), IPrompter::Yes);
  J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Database Maintenance...")});
  J.VerifyAllAnswered();
  return log;
}

// An item with stored files, renamed in its dialog: the bytes move with the
// title. Then the notebook is split as an older program left it (a title and
// an extension changed in the rows only): maintenance puts the bytes back
// where the rows point.
void renameAndMend(TJourney &J, qint64 ItemId, const std::function<void()> &AfterRename = {}) {
  const QString title = J.Text("SELECT Title FROM Items WHERE ID = ?", {ItemId});
  const QStringList contents = contentsOf(J, ItemId);
  ASSERT_FALSE(contents.isEmpty());
  ASSERT_FALSE(contents.contains(QStringLiteral("missing"))) << "the item's files are stored";
  const QList<TStoredFile> before = filesOf(J, ItemId);
  journey::ShowPlace(J, qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {ItemId})),
                     qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {ItemId})));

  renameInDialog(J, title, title + QStringLiteral(" A-edit"));
  EXPECT_EQ(J.Text("SELECT Title FROM Items WHERE ID = ?", {ItemId}), title + QStringLiteral(" A-edit"));
  EXPECT_EQ(contentsOf(J, ItemId), contents) << "the bytes are where the renamed row points";
  for (const TStoredFile &f : before) EXPECT_FALSE(J.StoredBytes(f.Path)) << "left behind: " << f.Path.toStdString();
  if (AfterRename) AfterRename();

  // Split: renamed and its type's extension changed by a program that moved nothing.
  const qint64 type = J.Int("SELECT TypeID FROM Files WHERE ItemID = ? ORDER BY Id", {ItemId});
  J.Database()->exec(QStringLiteral("UPDATE Items SET Title = ?, Version = Version + 1 WHERE ID = ?"),
                     {title + QStringLiteral(" B-edit"), ItemId});
  J.Database()->exec(QStringLiteral("UPDATE FileTypes SET Ext = ? WHERE Id = ?"),
                     {J.Text("SELECT Ext FROM FileTypes WHERE Id = ?", {type}) + QStringLiteral("x"), type});
  EXPECT_TRUE(contentsOf(J, ItemId).contains(QStringLiteral("missing")));
  const QString log = mendInMaintenance(J);
  EXPECT_TRUE(log.contains(QStringLiteral("Moved %1 of %1 stored files.").arg(contents.size()))) << log.toStdString();
  EXPECT_EQ(contentsOf(J, ItemId), contents) << log.toStdString();
}

}  // namespace

TEST(StoredFilesJourney, RenameMovesTheItemsFilesAFailedMoveKeepsTheTitleAndMaintenanceMendsASplit) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    // An action whose files are stored.
    const qint64 item = J.Int("SELECT i.ID FROM Items i WHERE i.Level = ? AND i.IsDeleted = 0 AND "
                              "i.ID NOT IN (SELECT ItemId FROM Signatures) AND EXISTS (SELECT 1 FROM Files f WHERE f.ItemID = i.ID) "
                              "ORDER BY i.ID",
                              {qint64(TItemLevel::Action)});
    ASSERT_GT(item, 0);
    renameAndMend(J, item, [&] {
      // A move that cannot be made (something lies where a file would go):
      // the title stays, the other changes are saved, the bytes stay put.
      const QString title = J.Text("SELECT Title FROM Items WHERE ID = ?", {item});
      const QStringList contents = contentsOf(J, item);
      const TStoredFile first = filesOf(J, item).first();
      const QString blocked = QString(first.Path).replace(ItemFolderName(item, title), ItemFolderName(item, QStringLiteral("Blocked")));
      ASSERT_NE(blocked, first.Path);
      ASSERT_TRUE(QDir().mkpath(QFileInfo(QDir(J.StorageRoot()).filePath(blocked)).absolutePath()));
      {
        QFile f(QDir(J.StorageRoot()).filePath(blocked));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's");
      }
      J.ExpectError(QStringLiteral("was not renamed"));
      renameInDialog(J, title, QStringLiteral("Blocked"));
      EXPECT_EQ(J.Text("SELECT Title FROM Items WHERE ID = ?", {item}), title);
      EXPECT_EQ(contentsOf(J, item), contents);
      EXPECT_EQ(J.StoredBytes(blocked), std::optional<QByteArray>("someone else's"));
      QFile::remove(QDir(J.StorageRoot()).filePath(blocked));
    });
  });
  EXPECT_EQ(code, 0);
}

TEST(StoredFilesJourney, RemoteRenameMovesTheItemsFilesAndMaintenanceMendsASplit) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    // An item with a file added through the window.
    const qint32 project = journey::NewProjectWithReferenceData(J, QStringLiteral("Profiles"));
    TDataModel &dm = *J.Session().DataModel();
    auto item = dm.Items().AddItem(TItemType::Measurement, QStringLiteral("Step height, 20x objective"), TItemLevel::Item, 0, {},
                                   nullptr, nullptr, dm.User()->Id, {});
    const QString local = J.Path(QStringLiteral("scan.csv"));
    {
      QFile f(local);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x;z\n0;1.5\n1;1.25\n");
    }
    J.Key(&J.ProjectView(), Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return journey::FindRowStarting(J, J.ProjectView(), QStringLiteral("Profiles")).isValid(); }));
    journey::ShowPlace(J, project, -1);
    journey::AddFile(J, item->Title, local, QStringLiteral("scan"));
    ASSERT_TRUE(J.WaitFor([&] { return J.Int("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {qint64(item->Id)}) == 1; }, 20000));
    renameAndMend(J, item->Id);
  });
  EXPECT_EQ(code, 0);
}

// The extension names the stored files of its type: it does not change
// while files use the type, and it holds nothing a file name cannot.
TEST(StoredFilesJourney, AFileTypesExtensionDoesNotChangeUnderItsFilesAndHoldsNoBlanksOrQuotes) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const QString used = J.Text("SELECT t.Ext FROM FileTypes t WHERE EXISTS (SELECT 1 FROM Files f WHERE f.TypeID = t.Id) ORDER BY t.Id");
    const QString unused =
        J.Text("SELECT t.Ext FROM FileTypes t WHERE NOT EXISTS (SELECT 1 FROM Files f WHERE f.TypeID = t.Id) ORDER BY t.Id");
    ASSERT_FALSE(used.isEmpty());
    ASSERT_FALSE(unused.isEmpty());
    // Typed, then the window closed: refused, and the typed value discarded.
    const auto edit = [&](const QString &Row, const QString &Typed, const QString &Refusal) {
      J.OnDialog(QStringLiteral("edFileTypes"), [&](QDialog &D) {
        auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
        J.ClickRow(*grid, J.FindRow(*grid, Row));
        J.Type(J.Find<QLineEdit>(QStringLiteral("edExt"), &D), Typed);
        J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      });
      J.ExpectWarn(Refusal);
      J.ExpectAsk(QStringLiteral("Close and discard your changes?"), IPrompter::Yes);
      J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("File Types...")});
      J.VerifyAllAnswered();
    };
    edit(used, used + QStringLiteral("x"), QStringLiteral("cannot be changed while"));
    edit(unused, QStringLiteral(".a\"b c"), QStringLiteral("may not hold blanks, quotes"));
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM FileTypes WHERE Ext = ?", {used}), 1);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM FileTypes WHERE Ext = ?", {unused}), 1);
  });
  EXPECT_EQ(code, 0);
}

// A large file added to a local notebook: while its bytes are copied into
// the store, another program writes the same notebook file (a second seat,
// the MCP server) and is not refused, for the notebook's write lock is not
// held for the length of the copy. The file is added whole, its bytes under
// the row's name and nowhere else.
TEST(StoredFilesJourney, AnotherProgramWritesTheNotebookWhileALargeFileIsStored) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    const auto project = dm.Projects().AddProject(QStringLiteral("Large files"), QString(), dm.User());
    dm.Items().AssignProject(project->Id, -1);
    const auto proc = dm.Items().AddItem(TItemType::Other, QStringLiteral("Long run"), TItemLevel::Proc, 0, QString(), nullptr,
                                         nullptr, dm.User()->Id, QString());
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, project->Id, -1);
    const QString source = J.Path(QStringLiteral("large.dm3"));
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(200) << 20));
    }
    // As soon as the first bytes lie in the item's folder, the other program writes.
    const QDir folder(QDir(J.StorageRoot()).filePath(
        QFileInfo(StoredFilePath(TStoreLayout::Local, project->FileFolder, proc->FolderName(), QStringLiteral("x"))).path()));
    std::optional<qortest::TSeatAnswer> meanwhile;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (meanwhile || folder.entryList(QDir::Files | QDir::Hidden).isEmpty()) return;
      meanwhile = qortest::OtherSeat(
          J.NotebookFile(), {QStringLiteral("BEGIN IMMEDIATE"),
                             QStringLiteral("UPDATE Items SET SortOrder = 77 WHERE ID = %1").arg(proc->Id),
                             QStringLiteral("COMMIT")});
    });
    watch.start(5);
    journey::AddFile(J, QStringLiteral("Long run"), source, QStringLiteral("large"));
    watch.stop();
    ASSERT_TRUE(meanwhile) << "the bytes were not seen on their way";
    EXPECT_TRUE(meanwhile->Ok) << "the other program was refused: " << meanwhile->Error.toStdString();
    EXPECT_EQ(J.Int("SELECT SortOrder FROM Items WHERE ID = ?", {qint64(proc->Id)}), 77);
    const QList<TStoredFile> files = filesOf(J, proc->Id);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(QDir(J.StorageRoot()).filePath(files[0].Path)).size(), qint64(200) << 20);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(files[0].Path).fileName()});
  });
  EXPECT_EQ(code, 0);
}
