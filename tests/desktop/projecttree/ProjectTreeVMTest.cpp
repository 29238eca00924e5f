// The project tree's view model on the fixture notebook: what each kind of
// user sees, the filter, the command rules, drops and reordering, clicks and
// the last selection.
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QSignalSpy>

#include <functional>
#include <map>

#include "UnstoredDigests.h"
#include "TreeFixture.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_UserHistoryModel.h"
#include "orm/ObjectManager.h"
#include "projecttree/unit_ProjectTreeFilter.h"

using namespace treetest;

namespace {

class ProjectTreeVM : public TreeFixture {};

// Row `row` below the top-level row `top`.
QModelIndex child(const QAbstractItemModel &m, int top, int row) { return m.index(row, 0, m.index(top, 0)); }

TEST_P(ProjectTreeVM, EachUserSeesTheirTree) {
  struct Case {
    const char *who;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      // Every owner's projects under the owner, whatever the owner's role or
      // state; other supervisors and administrators only with something to show.
      {"ada",
       {"Ada Admin ", "  Admin stuff", "Sam Super ", "  Sam project", "Olga Owner ", "  Alloy | Heat treatment",
        "    Runs", "      Raw | unprocessed", "      Calib", "    Reports", "  Casting", "Bob Builder ", "  Beam", "    Tests",
        "  Bridge", "Rita Reader ", "Gus Guest ", "  Gus notes", "Zed Gone (archived) ", "  Zed project"}},
      {"sam",
       {"Ada Admin ", "  Admin stuff", "Sam Super ", "  Sam project", "Olga Owner ", "  Alloy | Heat treatment",
        "    Runs", "      Raw | unprocessed", "      Calib", "    Reports", "  Casting", "Bob Builder ", "  Beam", "    Tests",
        "  Bridge", "Rita Reader ", "Gus Guest ", "  Gus notes", "Zed Gone (archived) ", "  Zed project"}},
      {"olga",
       {"Favorites", "  Alloy", "  Runs", "Alloy | Heat treatment", "  Runs", "    Raw | unprocessed", "    Calib", "  Reports",
        "Casting", "Beam [RW BB] (i)", "  Tests", "Bridge [RW BB] (i)"}},
      // The guest's own project is read-only by the rule, yet not shared.
      {"gus", {"Gus notes", "Bridge [RO BB] (i)"}},
      {"rita", {"Bridge [RO BB] (i)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    const auto user = dm->Manager().Query<TUser>().Where(qor::orm::Eq("Username", QString(c.who))).UniqueResult();
    auto vm = treeFor(user);
    ModelChecked checked(vm.get());
    vm->FillTree();
    EXPECT_EQ(TreeLines(*vm), c.lines);
  }
}

// An archived account's projects stay in sight under its (marked, grey)
// branch without "Archived" down; an archived project of its own needs it.
TEST_P(ProjectTreeVM, ArchivedAccountsKeepTheirProjectsInSight) {
  auto project = dm->Manager().Query<TProject>().Where(qor::orm::Eq("Title", QString("Zed project"))).UniqueResult();
  auto vm = treeFor(ada);
  ModelChecked checked(vm.get());
  QStringList lines = TreeLines(*vm);
  const qsizetype zed = lines.indexOf("Zed Gone (archived) ");
  ASSERT_GE(zed, 0) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.value(zed + 1), "  Zed project");
  EXPECT_EQ(FindTitle(*vm, "Zed Gone").data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
  ASSERT_TRUE(FindTitle(*vm, "Olga Owner").isValid());
  EXPECT_FALSE(FindTitle(*vm, "Olga Owner").data(Qt::ForegroundRole).isValid());
  // Clicking the project reaches it.
  EXPECT_EQ(vm->GetProjectAccess(project->Id), paOwner);

  project->IsArchived = true;
  dm->Manager().Flush();
  vm->FillTree();
  EXPECT_FALSE(TreeLines(*vm).contains("Zed Gone (archived) ")) << "nothing of Zed's shown, no branch";
  vm->SetShowArchived(true);
  vm->FillTree();
  lines = TreeLines(*vm);
  ASSERT_GE(lines.indexOf("Zed Gone (archived) "), 0);
  EXPECT_EQ(lines.value(lines.indexOf("Zed Gone (archived) ") + 1), "  Zed project (i)");
}

// An administrator's project in another user's branch belongs to that user;
// the audit row names the administrator, who made it.
TEST_P(ProjectTreeVM, ProjectForAnotherUserIsAuditedForTheOneWhoActed) {
  auto vm = treeFor(ada);
  const auto p = vm->AddProject("For olga", "", olga->Id);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Owner.Id(), std::optional<qint32>(olga->Id));
  EXPECT_EQ(scalar("SELECT UserId FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?",
                   {qint64(aetProject), qint64(p->Id), qint64(aoCreate)}),
            ada->Id);
}

TEST_P(ProjectTreeVM, ArchivedProjectsShowWhenAsked) {
  auto vm = treeFor(olga);
  ModelChecked checked(vm.get());
  vm->SetShowArchived(true);
  vm->FillTree();
  const QModelIndex i = FindTitle(*vm, "Old");
  ASSERT_TRUE(i.isValid());
  EXPECT_EQ(i.data().toString(), "Old");
  EXPECT_TRUE(i.data(Qt::FontRole).value<QFont>().italic());
  EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
  EXPECT_EQ(vm->ArchiveCaption(i), "Unarchive");
}

TEST_P(ProjectTreeVM, FilterKeepsMatchesAndTheirPath) {
  auto vm = treeFor(olga);
  TProjectTreeFilter filter;
  filter.setSourceModel(vm.get());
  ModelChecked checked(&filter);
  struct Case {
    const char *text;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      // A nested folder keeps the folders above it; its project shows only that path.
      {"raw", {"Favorites", "  Alloy", "  Runs", "Alloy | Heat treatment", "  Runs", "    Raw | unprocessed"}},
      // A project matched by its description keeps all its folders.
      {"HEAT",
       {"Favorites", "  Alloy", "  Runs", "Alloy | Heat treatment", "  Runs", "    Raw | unprocessed", "    Calib", "  Reports"}},
      {"tests", {"Favorites", "  Alloy", "  Runs", "Beam [RW BB] (i)", "  Tests"}},
      {"nothing like it", {"Favorites", "  Alloy", "  Runs"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    filter.SetFilterText(c.text);
    EXPECT_EQ(TreeLines(filter), c.lines);
  }
  filter.SetFilterText({});
  EXPECT_EQ(TreeLines(filter), TreeLines(*vm));
}

TEST_P(ProjectTreeVM, SupervisorWithOneActiveUserListsEveryProjectAtTheRoot) {
  // The owners are archived (as the demo authors are): their projects still show.
  for (const auto &u : {olga, bob, rita, gus, ada}) u->IsArchived = true;
  dm->Manager().Flush();
  auto vm = treeFor(sam);
  EXPECT_EQ(TreeLines(*vm),
            QStringList({"Alloy [RW OO] | Heat treatment (i)", "  Runs", "    Raw | unprocessed", "    Calib", "  Reports",
                         "Casting [RW OO] (i)", "Beam [RW BB] (i)", "  Tests", "Bridge [RW BB] (i)", "Gus notes [RW GG] (i)",
                         "Admin stuff [RW AA] (i)", "Sam project", "Zed project [RW ZG] (i)"}));
}

TEST_P(ProjectTreeVM, CommandRules) {
  struct Case {
    std::shared_ptr<TUser> *who;
    const char *node;
    TTreeCommand command;
    bool allowed;
  };
  using C = TTreeCommand;
  const std::vector<Case> cases = {
      // owner of the project
      {&olga, "Alloy", C::NewFolder, true},
      {&olga, "Alloy", C::Edit, true},
      {&olga, "Alloy", C::Archive, true},
      {&olga, "Alloy", C::Share, true},
      {&olga, "Alloy", C::Delete, true},
      {&olga, "Alloy", C::MoveUp, false},
      {&olga, "Runs", C::MoveUp, true},
      {&olga, "Runs", C::Edit, true},
      {&olga, "Runs", C::Archive, false},
      // read-write share: folders yes, the project's own settings no
      {&olga, "Beam", C::NewFolder, true},
      {&olga, "Beam", C::Edit, false},
      {&olga, "Beam", C::Archive, false},
      {&olga, "Beam", C::Share, false},
      {&olga, "Beam", C::Delete, false},
      {&olga, "Tests", C::NewFolder, true},
      {&olga, "Tests", C::Delete, false},
      {&olga, "Tests", C::MoveUp, false},
      {&olga, "Beam", C::CopyMcpLink, true},
      // favourites
      {&olga, "Favorites", C::RemoveFavorite, false},
      {&olga, "Favorites", C::Edit, false},
      // read-only share for a user
      {&rita, "Bridge", C::NewFolder, false},
      {&rita, "Bridge", C::Edit, false},
      {&rita, "Bridge", C::Delete, false},
      {&rita, "Bridge", C::NewProject, true},
      {&rita, "Bridge", C::ToggleFavorite, true},
      // a guest changes nothing, not even on his own project
      {&gus, "Gus notes", C::NewFolder, false},
      {&gus, "Gus notes", C::Edit, false},
      {&gus, "Gus notes", C::NewProject, false},
      {&gus, "Bridge", C::ToggleFavorite, false},
      {&gus, "Bridge", C::Refresh, true},
      {&gus, "Bridge", C::ShowArchived, true},
      // an administrator owns every project
      {&ada, "Beam", C::Edit, true},
      {&ada, "Tests", C::Delete, true},
      {&ada, "Olga Owner ", C::NewProject, true},
      {&ada, "Olga Owner ", C::Edit, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(QString("%1 %2 %3").arg((*c.who)->Username, c.node).arg(int(c.command)).toStdString());
    auto vm = treeFor(*c.who);
    QModelIndex node = FindTitle(*vm, c.node);
    if (!node.isValid()) {  // user nodes carry their display name with the trailing blank
      for (int r = 0; r < vm->rowCount(); ++r)
        if (vm->index(r, 0).data().toString() == c.node) node = vm->index(r, 0);
    }
    ASSERT_TRUE(node.isValid());
    const TRuleAnswer a = vm->Check(c.command, node);
    EXPECT_EQ(a.Allowed, c.allowed) << a.Reason.toStdString();
    EXPECT_EQ(a.Reason.isEmpty(), c.allowed);
  }
  // The favourites' own entries.
  auto vm = treeFor(olga);
  const QModelIndex fav = child(*vm, 0, 0);
  EXPECT_TRUE(vm->Check(TTreeCommand::RemoveFavorite, fav));
  EXPECT_FALSE(vm->Check(TTreeCommand::Edit, fav));
  EXPECT_FALSE(vm->Check(TTreeCommand::NewFolder, QModelIndex()));
}

TEST_P(ProjectTreeVM, ClicksPublishTheLocationAndRememberIt) {
  auto vm = treeFor(olga);
  QSignalSpy published(vm.get(), &TProjectTreeVM::LocationPublished);
  auto loc = vm->Click(FindTitle(*vm, "Beam"));
  ASSERT_TRUE(loc);
  EXPECT_EQ(*loc, (TLocation{beam->Id, -1, "[Beam]", paReadWrite}));
  loc = vm->Click(vm->IndexOfFolder(raw->Id));
  ASSERT_TRUE(loc);
  EXPECT_EQ(*loc, (TLocation{alloy->Id, raw->Id, "[Alloy] \\ Raw", paOwner}));
  EXPECT_EQ(dm->History().Current().LastProject, alloy->Id);
  EXPECT_EQ(dm->History().Current().LastFolder, raw->Id);
  // A favourite of a project publishes its top level.
  loc = vm->Click(child(*vm, 0, 0));
  ASSERT_TRUE(loc);
  EXPECT_EQ(*loc, (TLocation{alloy->Id, -1, "Favorites > Alloy", paOwner}));
  EXPECT_FALSE(vm->Click(vm->index(0, 0)));  // the favourites root
  EXPECT_EQ(published.count(), 3);

  // After a refill the last folder is selected again.
  vm->Click(vm->IndexOfFolder(calib->Id));
  vm->FillTree();
  EXPECT_EQ(vm->SelectionAfterFill(), vm->IndexOfFolder(calib->Id));

  // A favourite of a project the user no longer reaches shows nothing.
  dm->ProjectPermissions().RevokeAccess(beam, olga, bob->Id);
  dm->Favorites().AddFavorite(olga->Id, ftProject, beam->Id, 0, 0, "Beam");
  vm->FillTree();
  const QModelIndex favBeam = child(*vm, 0, 2);
  ASSERT_EQ(favBeam.data().toString(), "Beam");
  EXPECT_FALSE(vm->Click(favBeam));
}

TEST_P(ProjectTreeVM, DetailsAndLinks) {
  auto vm = treeFor(olga);
  const QModelIndex a = FindTitle(*vm, "Alloy");
  const TNodeDetails d = vm->Details(vm->IndexOfProject(alloy->Id));
  EXPECT_EQ(d.Title, "Alloy");
  EXPECT_EQ(d.Description, "Heat treatment");
  EXPECT_EQ(d.DataFolder, QString("[%1]Alloy").arg(alloy->Id, 5, 10, QChar('0')));
  EXPECT_TRUE(d.Created.startsWith("Created "));
  EXPECT_EQ(vm->McpLink(vm->IndexOfProject(alloy->Id)), QString("list_items(project_id: %1)").arg(alloy->Id));
  EXPECT_EQ(vm->McpLink(vm->IndexOfFolder(raw->Id)),
            QString("list_items(project_id: %1, folder_id: %2)").arg(alloy->Id).arg(raw->Id));
  EXPECT_TRUE(a.isValid());
}

// Drops: what is accepted moves; what is refused leaves every row as it was.
TEST_P(ProjectTreeVM, DropsThatAreRefusedChangeNothing) {
  struct Case {
    std::shared_ptr<TUser> *who;
    TDragSource source;
    std::function<QModelIndex(TProjectTreeVM &)> target;
    TDropPosition position;
  };
  auto proj = [](std::shared_ptr<TProject> *p) { return [p](TProjectTreeVM &vm) { return vm.IndexOfProject((*p)->Id); }; };
  auto fold = [](std::shared_ptr<TFolder> *f) { return [f](TProjectTreeVM &vm) { return vm.IndexOfFolder((*f)->Id); }; };
  auto folderSrc = [](std::shared_ptr<TFolder> *f) { return TDragSource{TTreeNodeKind::Folder, (*f)->Id, false}; };
  auto procSrc = [](std::shared_ptr<TItem> *i) { return TDragSource{TTreeNodeKind::None, (*i)->Id, true}; };
  const auto on = TDropPosition::OnNode;
  std::vector<Case> cases = {
      {&olga, folderSrc(&runs), fold(&raw), on},                                            // into its own sub-folder
      {&olga, folderSrc(&runs), fold(&runs), on},                                           // onto itself
      {&olga, folderSrc(&raw), fold(&runs), on},                                            // where it is already
      {&rita, folderSrc(&runs), proj(&bridge), on},                                         // rita cannot see Runs at all
      {&olga, folderSrc(&runs), proj(&beam), TDropPosition::Above},                         // beside a project
      {&gus, TDragSource{TTreeNodeKind::Project, bridge->Id, false}, proj(&gusNotes), on},  // a guest
      {&olga, procSrc(&p1), fold(&runs), on},                                               // already there
      {&olga, procSrc(&s1), fold(&reports), on},                                            // not a procedure
      {&olga, procSrc(&dAlloy), fold(&reports), on},                                        // in the recycle bin
      {&olga, procSrc(&p1), fold(&reports), TDropPosition::Below},                          // between rows
      {&ada, TDragSource{TTreeNodeKind::Project, alloy->Id, false}, proj(&beam), on},       // another user's branch
      {&ada, TDragSource{TTreeNodeKind::Project, alloy->Id, false}, [](TProjectTreeVM &vm) { return vm.index(1, 0); },
       on},  // onto a user
  };
  // Read-only targets and sources for a user who may write elsewhere.
  dm->ProjectPermissions().GrantAccess(alloy, rita, alReadOnly, olga->Id);
  dm->ProjectPermissions().GrantAccess(casting, rita, alReadWrite, olga->Id);
  cases.push_back({&rita, folderSrc(&runs), proj(&casting), on});  // source only readable
  cases.push_back({&rita, procSrc(&br1), proj(&casting), on});     // source only readable
  cases.push_back({&rita, procSrc(&p1), proj(&casting), on});
  dm->ProjectPermissions().GrantAccess(gusNotes, olga, alReadOnly, gus->Id);
  cases.push_back({&olga, procSrc(&p1), proj(&gusNotes), on});  // target only readable
  cases.push_back({&olga, folderSrc(&reports), proj(&gusNotes), on});

  const QString before = dump();
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case &c = cases[n];
    SCOPED_TRACE(n);
    auto vm = treeFor(*c.who);
    const QModelIndex target = c.target(*vm);
    ASSERT_TRUE(target.isValid());
    EXPECT_FALSE(vm->CheckDrop(c.source, target, c.position));
    const auto out = vm->Drop(c.source, target, c.position);
    EXPECT_FALSE(out.Changed);
    EXPECT_FALSE(out.Refusal.isEmpty());
    EXPECT_FALSE(out.PublishAfter);
  }
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(storedExists(storedPath(p1File->Id)));
}

TEST_P(ProjectTreeVM, SignedProcedureIsNotOffered) {
  ASSERT_TRUE(dm->Signatures().SignItem(p1, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*p1)));
  auto vm = treeFor(olga);
  const TDragSource proc{TTreeNodeKind::None, p1->Id, true};
  EXPECT_FALSE(vm->CheckDrop(proc, vm->IndexOfFolder(reports->Id), TDropPosition::OnNode));
}

// Only the procedure's own signature is known before the drop; one below it
// is found by the notebook, which moves nothing, and the user is told why.
TEST_P(ProjectTreeVM, AProcedureHoldingASignedItemStaysWithItsFiles) {
  ASSERT_TRUE(dm->Signatures().SignItem(s1, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*s1)));
  dm->Manager().Flush();
  auto vm = treeFor(olga);
  const TDragSource proc{TTreeNodeKind::None, p1->Id, true};
  const QString before = dump(), stored = storedPath(p1File->Id);
  ASSERT_TRUE(vm->CheckDrop(proc, vm->IndexOfProject(casting->Id), TDropPosition::OnNode));
  const auto out = vm->Drop(proc, vm->IndexOfProject(casting->Id), TDropPosition::OnNode);
  EXPECT_FALSE(out.Changed);
  EXPECT_EQ(out.Refusal, "The procedure was not moved: it or an item in it is signed and cannot be moved.");
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(storedPath(p1File->Id), stored);
  EXPECT_TRUE(storedExists(stored));
}

TEST_P(ProjectTreeVM, FolderDropsMoveAndCarryStoredFiles) {
  auto vm = treeFor(olga);
  // A folder onto a folder of another parent: into it.
  const TDragSource reportsSrc{TTreeNodeKind::Folder, reports->Id, false};
  ASSERT_TRUE(vm->CheckDrop(reportsSrc, vm->IndexOfFolder(raw->Id), TDropPosition::Above));
  EXPECT_TRUE(vm->Drop(reportsSrc, vm->IndexOfFolder(raw->Id), TDropPosition::Above).Changed);
  EXPECT_EQ(scalar("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(reports->Id)}), raw->Id);
  vm->FillTree();
  // A folder onto a project: its top level.
  EXPECT_TRUE(vm->Drop(reportsSrc, vm->IndexOfProject(alloy->Id), TDropPosition::OnNode).Changed);
  EXPECT_EQ(scalar("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(reports->Id)}), 0);
  vm->FillTree();

  // Into a project shared read-write: items and their stored files follow.
  const QString oldPath = storedPath(b1File->Id);
  ASSERT_TRUE(storedExists(oldPath));
  const TDragSource testsSrc{TTreeNodeKind::Folder, tests->Id, false};
  ASSERT_TRUE(vm->CheckDrop(testsSrc, vm->IndexOfFolder(runs->Id), TDropPosition::OnNode));
  EXPECT_TRUE(vm->Drop(testsSrc, vm->IndexOfFolder(runs->Id), TDropPosition::OnNode).Changed);
  EXPECT_EQ(scalar("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(b1->Id)}), alloy->Id);
  const QString newPath = storedPath(b1File->Id);
  EXPECT_NE(newPath, oldPath);
  EXPECT_TRUE(storedExists(newPath));
  EXPECT_FALSE(storedExists(oldPath));
  vm->FillTree();
  EXPECT_TRUE(FindTitle(*vm, "Tests").parent() == vm->IndexOfFolder(runs->Id));
}

TEST_P(ProjectTreeVM, ProcedureDropMovesItAndPublishesThePlaceItLeft) {
  auto vm = treeFor(olga);
  QSignalSpy published(vm.get(), &TProjectTreeVM::LocationPublished);
  const TDragSource proc{TTreeNodeKind::None, p1->Id, true};
  const QString oldPath = storedPath(p1File->Id);
  ASSERT_TRUE(vm->CheckDrop(proc, vm->IndexOfProject(bridge->Id), TDropPosition::OnNode));
  const auto out = vm->Drop(proc, vm->IndexOfProject(bridge->Id), TDropPosition::OnNode);
  ASSERT_TRUE(out.Changed);
  ASSERT_TRUE(out.PublishAfter);
  EXPECT_EQ(out.PublishAfter->ProjectID, alloy->Id);
  EXPECT_EQ(out.PublishAfter->FolderID, runs->Id);
  EXPECT_EQ(out.PublishAfter->Path, QString());
  // The procedure and the item below it, at the project's top level.
  for (const auto &i : {p1, s1}) {
    EXPECT_EQ(scalar("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(i->Id)}), bridge->Id);
    EXPECT_EQ(scalar("SELECT FolderID FROM Items WHERE ID = ?", {qint64(i->Id)}), -1);
  }
  EXPECT_TRUE(storedExists(storedPath(p1File->Id)));
  EXPECT_FALSE(storedExists(oldPath));
}

TEST_P(ProjectTreeVM, StoredFileThatCannotMoveStopsTheMove) {
  auto vm = treeFor(olga);
  // Something else already lies where the file would go.
  const auto bridgeFolder = bridge->FileFolder;
  const QString blocked = StoredFilePath(TStoreLayout::Local, bridgeFolder, p1->FolderName(), p1File->FullName());
  QDir().mkpath(QFileInfo(QDir(storeRoot).filePath(blocked)).absolutePath());
  QFile other(QDir(storeRoot).filePath(blocked));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("someone else's");
  other.close();
  const QString before = dump();
  const auto out = vm->Drop({TTreeNodeKind::None, p1->Id, true}, vm->IndexOfProject(bridge->Id), TDropPosition::OnNode);
  EXPECT_FALSE(out.Changed);
  EXPECT_TRUE(out.Refusal.contains("could not be moved"));
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(storedExists(storedPath(p1File->Id)));
}

// A local store whose second move first lets another writer act, as if that
// writer's change landed at that moment (Meanwhile: the path about to move
// and the one moved before it).
class TInterleavedStore : public TLocalFileStore {
 public:
  TInterleavedStore(const QString &Root, int &Moves, std::function<void(const QString &, const QString &)> Meanwhile)
      : TLocalFileStore(Root), FMoves(Moves), FMeanwhile(std::move(Meanwhile)) {}
  bool MoveFile(const QString &From, const QString &To) override {
    if (++FMoves == 2 && FMeanwhile) FMeanwhile(From, FLast);
    FLast = From;
    return TLocalFileStore::MoveFile(From, To);
  }

 private:
  int &FMoves;
  std::function<void(const QString &, const QString &)> FMeanwhile;
  QString FLast;
};

// Another writer deletes a file of a procedure while a drop carries the
// procedure's stored files into another project. Before its bytes moved:
// the drop is that writer's conflict and puts back what it moved. After:
// the drop stands and the deleted file's bytes do not stay behind.
TEST_P(ProjectTreeVM, AFileAnotherWriterDeletesWhileItsProcedureMovesIsAConflictOrLeavesNoBytes) {
  const auto s1a = addStoredFile(s1, "first"), s1b = addStoredFile(s1, "second");
  std::map<QString, qint32> fileAt;
  for (const auto &f : {p1File, s1a, s1b}) fileAt[storedPath(f->Id)] = f->Id;
  auto vm = treeFor(olga);
  int moves = 0;
  bool afterItMoved = false;
  qint32 deleted = 0;
  vm->SetFileStores(
      [&]() -> std::unique_ptr<IFileStore> {
        return std::make_unique<TInterleavedStore>(storeRoot, moves, [&](const QString &Next, const QString &Moved) {
          const QString path = afterItMoved ? Moved : Next;
          deleted = fileAt.at(path);
          // As a delete does: the bytes go from where its row says they are (already moved: nothing there), then the row.
          QFile::remove(QDir(storeRoot).filePath(path));
          module->DBConnection()->exec("DELETE FROM Files WHERE Id = ?", {qint64(deleted)});
        });
      },
      nullptr);
  const TDragSource proc{TTreeNodeKind::None, p1->Id, true};
  const auto filesUnder = [&](const QString &Key) {
    QStringList found;
    for (QDirIterator it(storeRoot, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      if (const QString f = it.next(); QFileInfo(f).fileName().startsWith(Key)) found << QDir(storeRoot).relativeFilePath(f);
    return found;
  };

  // Deleted before its bytes moved: a conflict; the others are back where their rows say.
  EXPECT_THROW(vm->Drop(proc, vm->IndexOfProject(bridge->Id), TDropPosition::OnNode), EOptimisticLock);
  EXPECT_EQ(deleted, s1a->Id);
  EXPECT_EQ(scalar("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(p1->Id)}), alloy->Id);
  for (const auto &[path, id] : fileAt)
    EXPECT_EQ(filesUnder(StoredFileName(id, QString(), QString())), id == deleted ? QStringList() : QStringList{path}) << id;

  // Deleted after its bytes moved: the move stands, and those bytes are gone.
  dm->Manager().Clear();
  vm->FillTree();
  moves = 0;
  afterItMoved = true;
  const auto out = vm->Drop(proc, vm->IndexOfProject(bridge->Id), TDropPosition::OnNode);
  EXPECT_TRUE(out.Changed) << out.Refusal.toStdString();
  EXPECT_EQ(deleted, p1File->Id);
  EXPECT_EQ(scalar("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(s1->Id)}), bridge->Id);
  EXPECT_TRUE(filesUnder(StoredFileName(p1File->Id, QString(), QString())).isEmpty());
  EXPECT_EQ(filesUnder(StoredFileName(s1b->Id, QString(), QString())), QStringList{storedPath(s1b->Id)});
}

TEST_P(ProjectTreeVM, ReorderKeepsTheOrderAfterARefill) {
  auto vm = treeFor(olga);
  // Sub-folders: Calib above Raw.
  EXPECT_TRUE(vm->Drop({TTreeNodeKind::Folder, calib->Id, false}, vm->IndexOfFolder(raw->Id), TDropPosition::Above).Changed);
  // Top-level folders: Runs below Reports.
  EXPECT_TRUE(vm->Drop({TTreeNodeKind::Folder, runs->Id, false}, vm->IndexOfFolder(reports->Id), TDropPosition::Below).Changed);
  vm->FillTree();
  // Projects: Casting above Alloy; the shared ones keep their place.
  EXPECT_TRUE(
      vm->Drop({TTreeNodeKind::Project, casting->Id, false}, vm->IndexOfProject(alloy->Id), TDropPosition::Above).Changed);
  EXPECT_FALSE(vm->CheckDrop({TTreeNodeKind::Project, beam->Id, false}, vm->IndexOfProject(alloy->Id), TDropPosition::Above));
  const QStringList expected = {"Favorites",
                                "  Alloy",
                                "  Runs",
                                "Casting",
                                "Alloy | Heat treatment",
                                "  Reports",
                                "  Runs",
                                "    Calib",
                                "    Raw | unprocessed",
                                "Beam [RW BB] (i)",
                                "  Tests",
                                "Bridge [RW BB] (i)"};
  vm->EvictCache();
  vm->FillTree();
  EXPECT_EQ(TreeLines(*vm), expected);
  // A second tree on the same rows sees the same.
  auto again = treeFor(olga);
  EXPECT_EQ(TreeLines(*again), expected);

  // Users, by an administrator.
  auto admin = treeFor(ada);
  EXPECT_TRUE(admin->Drop({TTreeNodeKind::User, gus->Id, false}, admin->index(0, 0), TDropPosition::Above).Changed);
  admin->FillTree();
  EXPECT_EQ(admin->index(0, 0).data().toString(), "Gus Guest ");
}

TEST_P(ProjectTreeVM, OperationsCheckAccessAgain) {
  // The rules of a fill may be old: every operation reads the access again.
  auto vm = treeFor(olga);
  const QString before = dump();
  dm->ProjectPermissions().RevokeAccess(beam, olga, bob->Id);
  EXPECT_FALSE(vm->AddFolder("x", "", 0, beam->Id));
  EXPECT_FALSE(vm->MoveFolder(tests->Id, 0, alloy->Id));
  EXPECT_FALSE(vm->UpdateProject(bridge->Id, "y", false, ""));
  EXPECT_FALSE(vm->DeleteFolder(tests->Id));
  EXPECT_FALSE(vm->ReorderFolders({tests->Id}));
  EXPECT_FALSE(vm->ReorderProjects({beam->Id, alloy->Id}));
  EXPECT_FALSE(vm->MoveProc(b1->Id, alloy->Id, -1));
  EXPECT_FALSE(vm->AddProject("For bob", "", bob->Id));  // only supervisors make projects for others
  EXPECT_FALSE(vm->LastRefusal().isEmpty());
  // The revoke itself wrote one row away; nothing else changed.
  QString after = dump();
  EXPECT_EQ(after.count('\n') + 1, before.count('\n'));
}

TEST_P(ProjectTreeVM, ExpandedFlagIsStoredOnlyByThoseWhoMayChangeTheProject) {
  auto guestTree = treeFor(rita);
  const qint64 version = scalar("SELECT Version FROM Projects WHERE Id = ?", {qint64(bridge->Id)});
  guestTree->SetExpanded(guestTree->IndexOfProject(bridge->Id), false);
  EXPECT_EQ(scalar("SELECT Version FROM Projects WHERE Id = ?", {qint64(bridge->Id)}), version);
  EXPECT_FALSE(guestTree->IndexOfProject(bridge->Id).data(TProjectTreeVM::ExpandedRole).toBool());

  auto owner = treeFor(olga);
  owner->SetExpanded(owner->IndexOfFolder(runs->Id), false);
  EXPECT_EQ(scalar("SELECT Expanded FROM Folders WHERE Id = ?", {qint64(runs->Id)}), 0);
}

TEST_P(ProjectTreeVM, FavouritesToggleAndRemove) {
  auto vm = treeFor(olga);
  vm->ToggleFavorite(ftFolder, alloy->Id, "Raw", raw->Id);
  EXPECT_TRUE(vm->IsFavorite(ftFolder, alloy->Id, raw->Id));
  vm->FillTree();
  EXPECT_EQ(vm->rowCount(vm->index(0, 0)), 3);
  const qint32 favId = vm->IdOf(child(*vm, 0, 0));
  // Someone else's favourite is not removed.
  auto other = treeFor(bob);
  other->RemoveFavorite(favId);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Favorites WHERE Id = ?", {qint64(favId)}), 1);
  vm->RemoveFavorite(favId);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Favorites WHERE Id = ?", {qint64(favId)}), 0);
}

// Another writer moved or deleted the folder since the tree read it: its
// favourite carries the project the folder is in now, is known there, and a
// folder that is gone gets none.
TEST_P(ProjectTreeVM, FavouriteOfAFolderMovedMeanwhileCarriesItsStoredProject) {
  auto vm = treeFor(olga);
  const auto node = [&](const std::shared_ptr<TFolder> &Folder) { return vm->IndexOfFolder(Folder->Id); };
  ASSERT_EQ(vm->ProjectIdOf(node(reports)), alloy->Id);
  module->DBConnection()->exec("UPDATE Folders SET ProjectID = ? WHERE Id = ?", {qint64(beam->Id), qint64(reports->Id)});
  const QString favourite =
      QStringLiteral("SELECT COUNT(*) FROM Favorites WHERE UserId = %1 AND FavoriteType = %2 AND FolderId = %3")
          .arg(olga->Id)
          .arg(int(ftFolder));
  vm->ToggleFavorite(ftFolder, vm->ProjectIdOf(node(reports)), "Reports", reports->Id);
  EXPECT_EQ(scalar(favourite.arg(reports->Id) + " AND ProjectId = ?", {qint64(beam->Id)}), 1);
  EXPECT_EQ(scalar(favourite.arg(reports->Id)), 1);
  EXPECT_TRUE(vm->IsFavoriteNode(node(reports)));
  vm->ToggleFavorite(ftFolder, vm->ProjectIdOf(node(reports)), "Reports", reports->Id);
  EXPECT_EQ(scalar(favourite.arg(reports->Id)), 0);

  const qint32 shown = vm->ProjectIdOf(node(calib));
  module->DBConnection()->exec("DELETE FROM Folders WHERE Id = ?", {qint64(calib->Id)});
  vm->ToggleFavorite(ftFolder, shown, "Calib", calib->Id);
  EXPECT_EQ(scalar(favourite.arg(calib->Id)), 0);
}

// After a refresh the projects shared with a user are read anew: none of
// them is the old, forgotten object (whose owner and folders no longer load).
TEST_P(ProjectTreeVM, RefreshListsLiveSharedProjects) {
  dm->Projects().AssignUser(olga->Id, olga->Role);
  dm->Projects().SetPermissionModel(&dm->ProjectPermissions());
  dm->Projects().List();
  dm->Projects().EvictCache();
  for (const auto &p : dm->Projects().List()) {
    EXPECT_TRUE(dm->Manager().IsAttached(*p)) << p->Title.toStdString();
    EXPECT_TRUE(p->Owner.Get()) << p->Title.toStdString();
  }
}

// A read that fails (the database connection lost) leaves the nodes the
// views hold whole: no reset is begun that does not end.
TEST_P(ProjectTreeVM, AFailedFillKeepsTheNodesTheViewsHold) {
  const auto olga = dm->Manager().Query<TUser>().Where(qor::orm::Eq("Username", QString("olga"))).UniqueResult();
  auto vm = treeFor(olga);
  vm->FillTree();
  const QStringList before = TreeLines(*vm);
  const QPersistentModelIndex alloy = vm->IndexOfProject(qint32(dm->Manager().Query<TProject>()
                                                                     .Where(qor::orm::Eq("Title", QString("Alloy")))
                                                                     .UniqueResult()
                                                                     ->Id));
  ASSERT_TRUE(alloy.isValid());
  QSignalSpy began(vm.get(), &QAbstractItemModel::modelAboutToBeReset);
  QSignalSpy ended(vm.get(), &QAbstractItemModel::modelReset);
  module->DBConnection()->close();
  EXPECT_ANY_THROW(vm->FillTree());
  EXPECT_EQ(began.count(), ended.count()) << "a reset was begun and never ended";
  EXPECT_TRUE(alloy.isValid());
  EXPECT_EQ(TreeLines(*vm), before);
}

QOR_BOTH_BACKENDS(ProjectTreeVM);

}  // namespace
