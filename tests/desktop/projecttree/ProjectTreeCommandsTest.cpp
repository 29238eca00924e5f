// The project tree's commands with scripted dialogs and answers, and the
// logic of the share, search, recycle-bin and import dialogs, on the fixture.
#include <QDir>
#include <QFile>

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <deque>

#include "QtTestHelpers.h"
#include "ScriptedPrompter.h"
#include "TreeFixture.h"
#include "db/CountingConnection.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_RecycleBinModel.h"
#include "models/unit_SearchModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "projecttree/unit_ProjectPermissionsLogic.h"
#include "projecttree/unit_ProjectTreeCommands.h"
#include "projecttree/unit_RecycleBinLogic.h"
#include "projecttree/unit_SearchLogic.h"
#include "admin/unit_DBMaintenance.h"
#include "admin/unit_ServiceImportLogic.h"
#include "entities/Entities.h"
#include "shared/unit_Background.h"

using namespace treetest;

namespace {

// Answers each dialog with the next scripted values; an unexpected dialog fails.
class ScriptedDialogs : public IProjectTreeDialogs {
 public:
  // When ok is false the dialog counts as cancelled and values is left as it came in.
  struct Answer {
    bool ok;
    TProjectDialogValues values;
  };
  // Each call records the mode, the noun, the archived flag and the incoming title in Seen, then
  // answers with the oldest scripted Answer.
  bool ProjectDialog(TDlgMode mode, const QString &noun, TProjectDialogValues &values, bool withArchived) override {
    Seen << QString("%1 %2%3 %4").arg(mode == dmNew ? "new" : "edit", noun, withArchived ? " archived" : "", values.Title);
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected project dialog";
      return false;
    }
    const Answer a = Answers.front();
    Answers.pop_front();
    if (a.ok) values = a.values;
    return a.ok;
  }
  // OnShare lets a test act on the permissions logic; the dialog reports whether that logic
  // recorded a change.
  bool ShareDialog(TProjectPermissionsLogic &logic) override {
    Seen << "share";
    if (OnShare) OnShare(logic);
    return logic.Changed();
  }
  std::deque<Answer> Answers;
  std::function<void(TProjectPermissionsLogic &)> OnShare;
  QStringList Seen;
};

class ProjectTreeCommands : public TreeFixture {
 protected:
  void TearDown() override {
    // This fails the test if any scripted prompt was left unused.
    Prompter.VerifyDone();
    TreeFixture::TearDown();
  }
  TScriptedPrompter Prompter;
  ScriptedDialogs Dialogs;
};

TEST_P(ProjectTreeCommands, NewProjectsAndFolders) {
  auto vm = treeFor(ada);
  TProjectTreeCommands commands(*vm, Prompter, Dialogs);
  // In a user's branch the project is that user's.
  Dialogs.Answers.push_back({true, {"Forging", "hot", false}});
  // Ada runs the command, but Beam lies in bob's branch, so the new project belongs to bob.
  EXPECT_TRUE(commands.Run(TTreeCommand::NewProject, FindTitle(*vm, "Beam")));
  EXPECT_EQ(scalar("SELECT OwnerId FROM Projects WHERE Title = 'Forging'"), bob->Id);
  // The tree is refilled so the new nodes get indexes.
  vm->FillTree();
  // A folder below a folder, in its project.
  Dialogs.Answers.push_back({true, {"Sub", "", false}});
  EXPECT_TRUE(commands.Run(TTreeCommand::NewFolder, vm->IndexOfFolder(tests->Id)));
  EXPECT_EQ(scalar("SELECT ParentFolderID FROM Folders WHERE Title = 'Sub'"), tests->Id);
  EXPECT_EQ(scalar("SELECT ProjectID FROM Folders WHERE Title = 'Sub'"), beam->Id);
  // Cancelled: nothing.
  Dialogs.Answers.push_back({false, {}});
  EXPECT_FALSE(commands.Run(TTreeCommand::NewFolder, vm->IndexOfProject(beam->Id)));
  // New dialogs start with an empty title, so each entry ends after the noun.
  EXPECT_EQ(Dialogs.Seen, QStringList({"new project ", "new folder ", "new folder "}));
}

TEST_P(ProjectTreeCommands, EditGivesTheDialogTheCurrentValues) {
  auto vm = treeFor(olga);
  TProjectTreeCommands commands(*vm, Prompter, Dialogs);
  Dialogs.Answers.push_back({true, {"Raw data", "x", false}});
  EXPECT_TRUE(commands.Run(TTreeCommand::Edit, vm->IndexOfFolder(raw->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Folders WHERE Title = 'Raw data' AND Description = 'x'"), 1);
  vm->FillTree();
  // The third value sets the archived flag, which the project dialog offers and the folder dialog
  // does not.
  Dialogs.Answers.push_back({true, {"Alloy 2", "cooler", true}});
  EXPECT_TRUE(commands.Run(TTreeCommand::Edit, vm->IndexOfProject(alloy->Id)));
  EXPECT_EQ(scalar("SELECT IsArchived FROM Projects WHERE Id = ?", {qint64(alloy->Id)}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Projects WHERE Title = 'Alloy 2' AND Description = 'cooler'"), 1);
  // Edit dialogs are opened with the current title: Raw and Alloy.
  EXPECT_EQ(Dialogs.Seen, QStringList({"edit folder Raw", "edit project archived Alloy"}));
  vm->FillTree();
  // Not for a project shared read-write.
  EXPECT_FALSE(commands.Run(TTreeCommand::Edit, vm->IndexOfProject(beam->Id)));
}

TEST_P(ProjectTreeCommands, DeleteAsksOrRefuses) {
  auto vm = treeFor(olga);
  TProjectTreeCommands commands(*vm, Prompter, Dialogs);
  // A project with contents, or a folder with contents, is refused with a warning. An empty folder
  // is asked about, and "No" leaves it in place.
  Prompter.ExpectWarn("Cannot delete project \"Alloy\" because it contains folders or items.\r\nRemove all contents first.");
  EXPECT_FALSE(commands.Run(TTreeCommand::Delete, vm->IndexOfProject(alloy->Id)));
  Prompter.ExpectWarn("Cannot delete folder \"Runs\" because it contains items or subfolders.");
  EXPECT_FALSE(commands.Run(TTreeCommand::Delete, vm->IndexOfFolder(runs->Id)));
  Prompter.ExpectAsk("Delete folder \"Reports\"?", IPrompter::No);
  EXPECT_FALSE(commands.Run(TTreeCommand::Delete, vm->IndexOfFolder(reports->Id)));
  Prompter.ExpectAsk("Delete folder \"Reports\"?", IPrompter::Yes);
  EXPECT_TRUE(commands.Run(TTreeCommand::Delete, vm->IndexOfFolder(reports->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Folders WHERE Id = ?", {qint64(reports->Id)}), 0);
  vm->FillTree();
  // An empty project gets a stronger question before it is deleted.
  Prompter.ExpectAsk("Are you sure you want to permanently delete project \"Casting\"?\r\n\r\nThis action cannot be undone.",
                     IPrompter::Yes);
  EXPECT_TRUE(commands.Run(TTreeCommand::Delete, vm->IndexOfProject(casting->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Projects WHERE Id = ?", {qint64(casting->Id)}), 0);
}

// A project whose only items lie in the recycle bin is not deleted from under
// them (they and their stored files would stay with no project): the user is
// sent to the bin; once they are gone from it, the project goes.
TEST_P(ProjectTreeCommands, AProjectWithItemsInTheRecycleBinIsNotDeleted) {
  auto vm = treeFor(olga);
  TProjectTreeCommands commands(*vm, Prompter, Dialogs);
  const auto binned = addItem(casting->Id, 0, "Binned", TItemLevel::Proc);
  ASSERT_TRUE(binned);
  ASSERT_TRUE(dm->Items().SoftDeleteItemTree(dm->Items().GetItem(binned->Id), olga->Id));
  vm->FillTree();
  Prompter.ExpectWarn("Cannot delete project \"Casting\" because it contains folders or items.\r\nItems of it are in the "
                      "recycle bin: restore or delete them there first.");
  EXPECT_FALSE(commands.Run(TTreeCommand::Delete, vm->IndexOfProject(casting->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Projects WHERE Id = ?", {qint64(casting->Id)}), 1);
  // Once the item is gone from the bin, the same command asks instead of refusing. The shorter
  // scripted question shows that part of the message is enough for a match.
  ASSERT_TRUE(dm->RecycleBin().PermanentlyDelete(dm->Items().GetItem(binned->Id), olga->Id));
  vm->FillTree();
  Prompter.ExpectAsk("Are you sure you want to permanently delete project \"Casting\"?", IPrompter::Yes);
  EXPECT_TRUE(commands.Run(TTreeCommand::Delete, vm->IndexOfProject(casting->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Projects WHERE Id = ?", {qint64(casting->Id)}), 0);
}

TEST_P(ProjectTreeCommands, MoveUpGoesOneLevel) {
  auto vm = treeFor(olga);
  TProjectTreeCommands commands(*vm, Prompter, Dialogs);
  // Deep is created under raw, which lies under runs.
  ASSERT_TRUE(vm->AddFolder("Deep", "", raw->Id, alloy->Id));
  vm->FillTree();
  const qint32 deep = qint32(scalar("SELECT Id FROM Folders WHERE Title = 'Deep'"));
  EXPECT_TRUE(commands.Run(TTreeCommand::MoveUp, vm->IndexOfFolder(deep)));
  // One step up: Deep's parent is now runs, raw's own parent.
  EXPECT_EQ(scalar("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(deep)}), runs->Id);
  vm->FillTree();
  Prompter.ExpectInform("This folder is already at the top level.");
  EXPECT_FALSE(commands.Run(TTreeCommand::MoveUp, vm->IndexOfFolder(runs->Id)));
}

TEST_P(ProjectTreeCommands, ShareArchiveFavouritesAndLinks) {
  auto vm = treeFor(olga);
  TProjectTreeCommands commands(*vm, Prompter, Dialogs);
  Dialogs.OnShare = [&](TProjectPermissionsLogic &logic) { EXPECT_TRUE(logic.Grant(bob->Id, false)); };
  EXPECT_TRUE(commands.Run(TTreeCommand::Share, vm->IndexOfProject(casting->Id)));
  EXPECT_EQ(scalar("SELECT AccessLevel FROM ProjectPermissions WHERE ProjectID = ? AND UserID = ?",
                   {qint64(casting->Id), qint64(bob->Id)}),
            alReadOnly);
  EXPECT_TRUE(commands.Run(TTreeCommand::Archive, vm->IndexOfProject(casting->Id)));
  EXPECT_EQ(scalar("SELECT IsArchived FROM Projects WHERE Id = ?", {qint64(casting->Id)}), 1);
  vm->FillTree();
  // Archived projects leave the tree until ShowArchived is run.
  EXPECT_FALSE(vm->IndexOfProject(casting->Id).isValid());
  EXPECT_TRUE(commands.Run(TTreeCommand::ShowArchived, {}));
  vm->FillTree();
  EXPECT_TRUE(vm->IndexOfProject(casting->Id).isValid());

  QString copied;
  commands.OnCopyText = [&](const QString &t) { copied = t; };
  // The link text goes to OnCopyText and names the project and the folder.
  commands.Run(TTreeCommand::CopyMcpLink, vm->IndexOfFolder(runs->Id));
  EXPECT_EQ(copied, QString("list_items(project_id: %1, folder_id: %2)").arg(alloy->Id).arg(runs->Id));
  // Runs was a favourite, so the toggle removes it and still reports success.
  EXPECT_TRUE(commands.Run(TTreeCommand::ToggleFavorite, vm->IndexOfFolder(runs->Id)));  // was one: removed
  EXPECT_FALSE(vm->IsFavorite(ftFolder, alloy->Id, runs->Id));
}

TEST_P(ProjectTreeCommands, ShareDialogLogic) {
  // The logic is for Bridge, as seen by bob, its owner.
  TProjectPermissionsLogic logic(dm->ProjectPermissions(), dm->Users(), bridge->Id, bob);
  EXPECT_EQ(logic.Caption(), "Share Project: Bridge");
  EXPECT_EQ(logic.OwnerText(), "Owner: Bob Builder");
  auto names = [](const auto &rows) {
    QStringList out;
    for (const auto &r : rows) {
      if constexpr (std::is_same_v<std::decay_t<decltype(r)>, TPermissionRow>)
        out << r.Text;
      else
        out << r.Name;
    }
    return out;
  };
  EXPECT_EQ(names(logic.Permissions()), QStringList({"Olga Owner  [RW]", "Gus Guest  [RO]", "Rita Reader  [RO]"}));
  // Never the owner, a supervisor, an administrator, an archived user or someone listed.
  EXPECT_EQ(names(logic.Candidates()), QStringList());
  EXPECT_TRUE(logic.Revoke(rita->Id));
  // Revoking rita makes her a candidate again.
  EXPECT_EQ(names(logic.Candidates()), QStringList({"Rita Reader"}));
  EXPECT_TRUE(logic.Grant(rita->Id, true));
  EXPECT_EQ(names(logic.Permissions()).last(), "Rita Reader  [RW]");
  EXPECT_TRUE(logic.Changed());
  // Ada is an administrator and so never a candidate, and the grant is refused.
  EXPECT_FALSE(logic.Grant(ada->Id, true));  // not a candidate

  // A guest is offered, and is granted read-only whatever is asked.
  EXPECT_TRUE(logic.Revoke(gus->Id));
  const auto offered = logic.Candidates();
  ASSERT_EQ(names(offered), QStringList({"Gus Guest (guest, read-only)"}));
  EXPECT_TRUE(offered.front().ReadOnlyOnly);
  // The grant asks for read-write, yet read-only is stored.
  EXPECT_TRUE(logic.Grant(gus->Id, true));
  EXPECT_EQ(scalar("SELECT AccessLevel FROM ProjectPermissions WHERE ProjectId = ? AND UserId = ?",
                   {qint64(bridge->Id), qint64(gus->Id)}),
            qint64(alReadOnly));

  // Only the owner (by the access rule) changes the sharing.
  TProjectPermissionsLogic notOwner(dm->ProjectPermissions(), dm->Users(), bridge->Id, olga);
  const qint64 rows = scalar("SELECT COUNT(*) FROM ProjectPermissions");
  // Olga is not the owner: the revoke is refused and no row changes.
  EXPECT_FALSE(notOwner.Revoke(rita->Id));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ProjectPermissions"), rows);
  EXPECT_FALSE(notOwner.Changed());
}

TEST_P(ProjectTreeCommands, SearchSeesOnlyReadableProjects) {
  TSearchLogic forGus(dm->Search(), gus->Id, gus->Role);
  // "a" gives no result set at all, as opposed to an empty list.
  EXPECT_FALSE(forGus.Search("a"));
  const auto rows = forGus.Search("anneal");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);  // P1 lies in Alloy, which gus cannot read
  EXPECT_EQ(rows->front().Type, "Item");
  EXPECT_EQ(rows->front().Name, "BR1 anneal");
  EXPECT_EQ(rows->front().Location, "Bridge > BR1 anneal");
  EXPECT_EQ(rows->front().ItemId, br1->Id);
  EXPECT_EQ(rows->front().ProjectId, bridge->Id);

  TSearchLogic forOlga(dm->Search(), olga->Id, olga->Role);
  QStringList names;
  const auto olgaRows = forOlga.Search("anneal");
  ASSERT_TRUE(olgaRows);
  for (const auto &r : *olgaRows) names << r.Name;
  names.sort();
  EXPECT_EQ(names, QStringList({"BR1 anneal", "P1 anneal"}));
  EXPECT_EQ(TSearchLogic::CountText(2), "2 results");
  EXPECT_EQ(TSearchLogic::CountText(1), "1 result");
}

TEST_P(ProjectTreeCommands, RecycleBinActsOnlyWhereTheUserMayWrite) {
  // The bin gets a store that lives only in this test and is detached again at the end, so the bin
  // keeps no pointer to it afterwards.
  dm->RecycleBin().SetFileStore(nullptr);
  TLocalFileStore files(storeRoot);
  dm->RecycleBin().SetFileStore(&files);
  auto titles = [](const std::vector<TRecycleRow> &rows) {
    QStringList out;
    for (const auto &r : rows) out << r.Title;
    return out;
  };
  TRecycleBinLogic forGus(dm->RecycleBin(), gus->Id);
  EXPECT_EQ(titles(forGus.Rows()), QStringList());
  // Gus sees nothing in the bin and cannot restore Bridge's deleted item, which stays deleted.
  EXPECT_FALSE(forGus.Restore(dBridge->Id).Done);
  EXPECT_EQ(scalar("SELECT IsDeleted FROM Items WHERE ID = ?", {qint64(dBridge->Id)}), 1);

  // The place an item lay, named as the project tree names it.
  const auto inRaw = addItem(alloy->Id, raw->Id, "D-Raw scan", TItemLevel::Proc);
  // Files come to an item before it goes to the bin, never after.
  auto file = addStoredFile(inRaw, "trace");
  ASSERT_TRUE(dm->Items().SoftDeleteItemTree(inRaw, olga->Id));
  TRecycleBinLogic forOlga(dm->RecycleBin(), olga->Id);
  const auto rows = forOlga.Rows();
  EXPECT_EQ(titles(rows), QStringList({"D-Alloy", "D-Beam", "D-Bridge anneal", "D-Raw scan"}));
  EXPECT_EQ(rows[0].Level, "Procedure");
  EXPECT_EQ(rows[0].Location, "Alloy");
  EXPECT_EQ(rows[3].Location, "Alloy > Runs > Raw");
  // The deleted-at text is 16 characters long.
  EXPECT_EQ(rows[0].Deleted.size(), 16);

  // A purge takes the stored file along.
  const QString path = storedPath(file->Id);
  ASSERT_TRUE(storedExists(path));
  // The purge removes the item's row and its stored file.
  EXPECT_TRUE(forOlga.Purge(inRaw->Id).Done);
  EXPECT_FALSE(storedExists(path));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE ID = ?", {qint64(inRaw->Id)}), 0);
  EXPECT_TRUE(forOlga.Restore(dBeam->Id).Done);
  EXPECT_EQ(scalar("SELECT IsDeleted FROM Items WHERE ID = ?", {qint64(dBeam->Id)}), 0);
  EXPECT_TRUE(forOlga.Changed());
  // Emptying leaves what the user may not touch.
  TRecycleBinLogic forRita(dm->RecycleBin(), rita->Id);
  EXPECT_TRUE(forRita.Rows().empty());
  // Rita sees no rows, so emptying the bin leaves Bridge's item in place.
  forRita.EmptyBin();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE ID = ?", {qint64(dBridge->Id)}), 1);
  EXPECT_TRUE(forOlga.EmptyBin().Done);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE IsDeleted = 1"), 0);
  // The store is detached before files goes out of scope.
  dm->RecycleBin().SetFileStore(nullptr);
}

TEST_P(ProjectTreeCommands, ServiceImportScansAndImports) {
  const QString folder = QString::fromStdString(db->dir().path().string()) + "/csv";
  QDir().mkpath(folder);
  TServiceImportLogic logic(dm->Manager());
  TImportScan scan = logic.Scan(folder);
  // The scan lists seven expected files, none of them present yet.
  ASSERT_EQ(scan.Lines.size(), 7u);
  for (const auto &l : scan.Lines) EXPECT_TRUE(l.Text.endsWith("  (not found)") && !l.Found) << l.Text.toStdString();
  EXPECT_FALSE(scan.CanImport);
  EXPECT_EQ(scan.Status, "0 files found, 0 total rows");

  QFile f(folder + "/EquipmentTypes.csv");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("Type;Description\nFurnace;hot\nPress;\n");
  f.close();
  scan = logic.Scan(folder);
  EXPECT_EQ(scan.Lines[0].Text, "Equipment Types  (2 rows)");
  EXPECT_TRUE(scan.CanImport);
  QStringList log;
  TImportSummary first = logic.Import(folder, [&](const QString &line) { log << line; });
  EXPECT_FALSE(log.isEmpty());
  // The first import inserts both types.
  EXPECT_EQ(first.Lines.mid(0, 3), QStringList({"", "--- Summary ---", "Equipment Types: 2 inserted, 0 updated, 0 errors"}));
  EXPECT_EQ(first.Status, "Done: 2 inserted, 0 updated, 0 errors");
  // A second import of the same file updates both rows and inserts nothing.
  EXPECT_EQ(logic.Import(folder, {}).Status, "Done: 0 inserted, 2 updated, 0 errors");
}

// The import runs on a worker with its own connection while the progress
// window's loop turns; Cancel stops it before the next file; the rows the
// session already held show what the import wrote.
TEST_P(ProjectTreeCommands, ServiceImportRunsOnAWorkerAndStopsWhenCancelled) {
  const QString folder = QString::fromStdString(db->dir().path().string()) + "/csv";
  QDir().mkpath(folder);
  const auto write = [&](const QString &Name, const QByteArray &Text) {
    QFile f(folder + "/" + Name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
  };
  write("EquipmentTypes.csv", "Type;Description\nFurnace;cold\n");
  // A first import sets Furnace to "cold", and the session then holds that object.
  TServiceImportLogic(dm->Manager()).Import(folder, {});
  std::shared_ptr<TEquipmentType> furnace;
  for (const auto &t : dm->Manager().Query<TEquipmentType>().List())
    if (t->Type_ == "Furnace") furnace = t;
  ASSERT_TRUE(furnace);
  ASSERT_EQ(furnace->Description, "cold");

  // Long enough that Cancel comes while its first file is read.
  QByteArray types = "Type;Description\nFurnace;hot\n";
  // The 600 extra rows make the first file long enough for Cancel to arrive while it is being
  // read.
  for (int i = 0; i < 600; ++i) types += "Oven " + QByteArray::number(i) + ";\n";
  write("EquipmentTypes.csv", types);
  write("FileTypes.csv", "Extension;Description\n.abc;ABC\n");

  // Cancels while the import reports rows of its first file.
  struct TCancellingProgress : IProgress {
    int Turns = 0;
    bool SawRunning = false;
    // Wait turns a local event loop until the work finishes. It cancels as soon as the progress
    // text reports an inserted oven, and the timer counts turns of the loop.
    void Wait(QFuture<void> Work, const QString &, bool Cancellable) override {
      EXPECT_TRUE(Cancellable);
      SawRunning = !Work.isFinished();
      QEventLoop loop;
      QFutureWatcher<void> watcher;
      QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
      QObject::connect(&watcher, &QFutureWatcherBase::progressTextChanged, &loop, [&](const QString &Text) {
        if (Text.contains("Inserted: Oven")) watcher.cancel();
      });
      QTimer turn;
      QObject::connect(&turn, &QTimer::timeout, [this] { ++Turns; });
      turn.start(5);
      watcher.setFuture(Work);
      // The loop is entered only while the work is still running.
      if (!Work.isFinished()) loop.exec();
    }
  } progress;
  auto conn = module->DBConnection();
  // The import gets its own worker connection, opened from the module's connection.
  TServiceImportLogic logic(dm->Manager(), [conn] { return conn->openWorker(); }, &progress);
  QStringList log;
  const TImportSummary summary = logic.Import(folder, [&](const QString &Line) { log << Line; });
  EXPECT_TRUE(progress.SawRunning) << "the import did not run on a worker";
  EXPECT_GT(progress.Turns, 0) << "the loop did not turn while the import ran";
  // Cancel came during the first file, yet that file was finished: 600 ovens inserted and Furnace
  // updated. FileTypes was never started.
  EXPECT_TRUE(summary.Status.startsWith("Cancelled: 600 inserted, 1 updated")) << summary.Status.toStdString();
  EXPECT_TRUE(log.contains("Import cancelled.")) << log.join('|').toStdString();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM FileTypes WHERE Ext = '.abc'"), 0) << "the import went on after Cancel";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EquipmentTypes WHERE Description = 'hot'"), 1);
  // The Furnace object loaded earlier now shows the imported "hot".
  EXPECT_EQ(furnace->Description, "hot") << "the session still shows what the import replaced";
}

// The fill reads a fixed number of statements however many nodes it makes.
TEST_P(ProjectTreeCommands, FillStatementsDoNotGrowWithTheNodes) {
  auto statementsFor = [&](const std::shared_ptr<TUser> &user) {
    // Each call builds a fresh counting connection, manager and set of models, so no earlier fill
    // leaves objects cached.
    auto counting = std::make_shared<qor::db::CountingConnection>(module->DBConnection());
    TObjectManager m(counting, module->Schema());
    TProjectsModel projects(m);
    TProjectPermissionModel permissions(m);
    projects.SetPermissionModel(&permissions);
    TFolderModel folders(m);
    TFavoritesModel favorites(m);
    TUserModel users(m);
    TUserHistoryModel history(m);
    TItemModel items(m);
    history.LoadHistory(user->Id);
    TProjectTreeModels models{&projects, &items, &history, &users, &favorites, &folders, &permissions};
    TProjectTreeVM vm(models, m.Find<TUser>(user->Id));
    // Counting starts after the history is loaded, so only FillTree's statements are counted.
    counting->reset();
    vm.FillTree();
    return counting->executed();
  };
  const quint64 ownerBefore = statementsFor(olga), adminBefore = statementsFor(ada);
  // The users once (names, branches), favourites, projects, their folders.
  EXPECT_EQ(adminBefore, 4u);
  // Odd i gives a project owned by olga and even i one owned by bob, shared read-only with olga.
  // Each project has a folder and a subfolder.
  for (int i = 0; i < 12; ++i) {
    auto p = dm->Projects().AddProject(QString("Extra %1").arg(i), "", i % 2 ? olga : bob);
    auto f = dm->Projects().AddFolder("F", "", p->Id, 0, olga->Id);
    dm->Projects().AddFolder("G", "", p->Id, f->Id, olga->Id);
    if (i % 2 == 0) dm->ProjectPermissions().GrantAccess(p, olga, alReadOnly, bob->Id);
  }
  // After 12 more projects and 24 folders, both users' fills run as many statements as before.
  EXPECT_EQ(statementsFor(olga), ownerBefore);
  EXPECT_EQ(statementsFor(ada), adminBefore);
}

// This instantiates the suite for both backends.
QOR_BOTH_BACKENDS(ProjectTreeCommands);

}  // namespace
