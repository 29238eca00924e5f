// Projects, permissions and folders: access per role, ownership and
// permission; listing order; stamps and audit rows; folder moves with their
// subtree; deletion and emptiness.
#include <gtest/gtest.h>

#include "NotebookFixture.h"
#include "db/CountingConnection.h"

using namespace qor;
using qortest::NotebookFixture;

namespace {

class ProjectsModel : public NotebookFixture {
 protected:
  // Collects the Id of each project in the order the list gives them, so a whole listing order can
  // be compared as one vector.
  std::vector<qint32> ids(const std::vector<std::shared_ptr<TProject>> &list) {
    std::vector<qint32> out;
    for (const auto &p : list) out.push_back(p->Id);
    return out;
  }
  // Reads the newest audit row by sorting Id descending and taking one, and yields an empty
  // QString when there is no audit row at all.
  QString lastAudit() {
    auto rows = m().Query<TAuditLog>().OrderBy("Id", false).Take(1).List();
    return rows.empty() ? QString() : rows.front()->Description;
  }
};

TEST_P(ProjectsModel, AccessByRoleOwnershipAndPermission) {
  // Each case lists what a user below supervisor and what a guest are expected to get. Supervisors
  // and admins are expected to get paOwner in every case.
  struct Case {
    const char *name;
    bool own;
    int permission;  // -1 none, else TAccessLevel
    TProjectAccess belowSuper;
    TProjectAccess guest;  // guests never write
  };
  const Case cases[] = {
      {"own", true, -1, paOwner, paReadOnly},
      {"own, shared read-only to self", true, alReadOnly, paReadOnly, paReadOnly},
      {"other's, not shared", false, -1, paNone, paNone},
      {"other's, read-only", false, alReadOnly, paReadOnly, paReadOnly},
      {"other's, read-write", false, alReadWrite, paReadWrite, paReadOnly},
  };
  // Each role gets its own new user, so projects and grants made for earlier roles do not belong
  // to it.
  for (TDBRole role : {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin}) {
    auto user = addUser("u" + QString::number(role), role);
    std::vector<std::pair<const Case *, qint32>> made;
    for (const Case &c : cases) {
      // Projects not owned by the user are owned by bob, and any grant is made by ada.
      auto p = addProject(c.name, c.own ? user : bob);
      if (c.permission >= 0) dm->ProjectPermissions().GrantAccess(p, user, TAccessLevel(c.permission), ada->Id);
      made.emplace_back(&c, p->Id);
    }
    TProjectsModel model(m());
    model.AssignUser(user->Id, role);
    model.SetPermissionModel(&dm->ProjectPermissions());
    // Access is asked twice, once before List and once after it, so the answer must not change
    // once List has run.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(RoleName(role).toStdString() + (pass ? " after List" : " before List"));
      for (const auto &[c, id] : made) {
        SCOPED_TRACE(c->name);
        // For example, a dbUser who owns a project but holds a read-only grant on it gets
        // paReadOnly, because the grant column wins over ownership. A dbGuest who owns a project
        // is still held to paReadOnly.
        EXPECT_EQ(model.GetProjectAccess(id), role >= dbSuper ? paOwner : role == dbGuest ? c->guest : c->belowSuper);
      }
      // An id that names no project gets paNone from the same lookup.
      EXPECT_EQ(model.GetProjectAccess(999999), paNone);
      model.List();
    }
  }
  // Nobody assigned: no access at all.
  TProjectsModel nobody(m());
  // This model had no AssignUser call, so even the fixture's project gets paNone.
  EXPECT_EQ(nobody.GetProjectAccess(alloy->Id), paNone);
}

TEST_P(ProjectsModel, ListsOwnProjectsInOrderThenSharedOnes) {
  auto p1 = addProject("One", bob), p2 = addProject("Two", bob), p5 = addProject("Five", ada), p9 = addProject("Nine", ada);
  // Own projects are listed by SortOrder: p2 (1) before p1 (2). The shared p5 comes after them,
  // and p9 (ada's, not shared) is left out.
  p1->SortOrder = 2;
  p2->SortOrder = 1;
  // Flush writes the SortOrder edits so that the List query sees them.
  m().Flush();
  dm->ProjectPermissions().GrantAccess(p5, bob, alReadOnly, ada->Id);
  TProjectsModel model(m());
  model.AssignUser(bob->Id, dbUser);
  model.SetPermissionModel(&dm->ProjectPermissions());
  EXPECT_EQ(ids(model.List()), (std::vector<qint32>{p2->Id, p1->Id, p5->Id}));
  EXPECT_EQ(model.GetProjectAccess(p1->Id), paOwner);
  EXPECT_EQ(model.GetProjectAccess(p5->Id), paReadOnly);
  EXPECT_EQ(model.GetProjectAccess(p9->Id), paNone);

  // An admin lists only own projects; the data set holds all.
  auto root = addUser("root", dbAdmin);
  auto own = addProject("Root's", root);
  TProjectsModel admin(m());
  admin.AssignUser(root->Id, dbAdmin);
  admin.SetPermissionModel(&dm->ProjectPermissions());
  EXPECT_EQ(ids(admin.List()), std::vector<qint32>{own->Id});
  // The data set is opened separately from List and holds every row of Projects, not only the
  // admin's own.
  admin.OpenDataSet();
  EXPECT_EQ(admin.DataSet().rowCount(), int(count("SELECT COUNT(*) FROM Projects")));
}

TEST_P(ProjectsModel, NewProjectGetsItsStoreFolderAndAuditRow) {
  auto p = addProject("Alloy: A", bob);
  // The folder name is the Id, padded to five digits with zeros, in brackets, then the title. For
  // example, Id 7 gives "[00007]Alloy: A".
  EXPECT_EQ(p->FileFolder, QStringLiteral("[%1]Alloy: A").arg(p->Id, 5, 10, QLatin1Char('0')));
  EXPECT_TRUE(p->Expanded);
  EXPECT_EQ(p->CreatedBy, bob->Id);
  // Clear drops the cached objects, so the Find below reads the stored row and proves FileFolder
  // was written, not only set in memory.
  m().Clear();
  EXPECT_EQ(m().Find<TProject>(p->Id)->FileFolder, p->FileFolder);
  auto audit = m().Query<TAuditLog>().OrderBy("Id", false).Take(1).List().front();
  EXPECT_EQ(audit->Description, QString("Created project \"Alloy: A\""));
  EXPECT_EQ(audit->UserId, bob->Id);
  EXPECT_EQ(audit->EntityId, p->Id);
}

// The store folder's name needs the new key, so the row and the name are
// written together: a title that makes the name too long for its column
// leaves no project behind, and the manager goes on working.
TEST_P(ProjectsModel, ProjectAndItsStoreFolderNameAreWrittenTogether) {
  // Both counts are taken before the failing calls, so any leftover project row or audit row would
  // show as a difference.
  const qint64 projects0 = count("SELECT COUNT(*) FROM Projects"), audits = auditRows();
  // The bracketed prefix is 7 characters. A 248-character title gives a 255-character name, which
  // is accepted below, while 249 gives 256 and 255 gives 262; both must throw ETextTooLong and
  // leave nothing behind.
  for (int length : {249, 255}) {
    SCOPED_TRACE(length);
    EXPECT_THROW(projects().AddProject(QString(length, QLatin1Char('x')), "", bob), ETextTooLong);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Projects"), projects0);
    EXPECT_EQ(auditRows(), audits);
  }
  // After the throws the same manager still adds a project, at the longest accepted length.
  auto longest = projects().AddProject(QString(248, QLatin1Char('y')), "", bob);
  EXPECT_EQ(longest->FileFolder.size(), 255);
  m().Clear();
  EXPECT_EQ(m().Find<TProject>(longest->Id)->FileFolder, longest->FileFolder);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Projects"), projects0 + 1);
}

TEST_P(ProjectsModel, FolderCreationAndProjectUpdateStampTheActingUser) {
  // Ada is the acting user, so the folder and update stamps must name her and not bob, who owns
  // the project.
  auto bobs = addProject("Bob's", bob);  // ada (logged in) acts on bob's project
  auto f = projects().AddFolder("Scans", "d", bobs->Id, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->CreatedBy, ada->Id);
  EXPECT_EQ(lastAudit(), QString("Created folder \"Scans\" in project \"Bob's\""));
  EXPECT_EQ(count("SELECT UserId FROM AuditLog ORDER BY Id DESC LIMIT 1"), ada->Id);
  EXPECT_EQ(count("SELECT ProjectID FROM Folders WHERE Id = ?", {qint64(f->Id)}), bobs->Id);

  bobs->Title = "Bob's 2";
  ASSERT_TRUE(projects().Update(bobs));
  EXPECT_EQ(count("SELECT ModifiedBy FROM Projects WHERE Id = ?", {qint64(bobs->Id)}), ada->Id);
  EXPECT_EQ(count("SELECT UserId FROM AuditLog ORDER BY Id DESC LIMIT 1"), ada->Id);
  EXPECT_EQ(lastAudit(), QString("Updated project \"Bob's 2\""));
  // A project id that does not exist yields no folder.
  EXPECT_FALSE(projects().AddFolder("Nowhere", "", 999999, 0));
}

TEST_P(ProjectsModel, MovingAFolderToAnotherProjectCarriesItsSubtree) {
  auto beta = addProject("Beta", ada);
  auto a = projects().AddFolder("A", "", alloy->Id, 0);
  auto b = projects().AddFolder("B", "", alloy->Id, a->Id);
  auto c = projects().AddFolder("C", "", alloy->Id, b->Id);
  // AssignProject picks the project and folder for the items added next, building A > B > C with
  // one item each. The B item is recycled to show that binned items move too.
  items().AssignProject(alloy->Id, a->Id);
  auto inA = addItem("in A", TItemLevel::Proc);
  items().AssignProject(alloy->Id, b->Id);
  auto recycled = addItem("recycled in B", TItemLevel::Proc);
  ASSERT_TRUE(items().SoftDeleteItemTree(recycled, ada->Id));
  items().AssignProject(alloy->Id, c->Id);
  auto inC = addItem("in C", TItemLevel::Proc);
  auto stays = addItem("stays", TItemLevel::Proc);
  // The "stays" item is put into Runs by raw SQL. Runs is an alloy folder outside the moved
  // subtree, so the item must keep alloy as its project.
  exec("UPDATE Items SET FolderID = ? WHERE ID = ?", {qint64(runs->Id), qint64(stays->Id)});
  const qint64 audits = auditRows();

  // Refusals write nothing: under itself, under a sub-folder, unknown targets.
  EXPECT_FALSE(projects().MoveFolder(a, alloy->Id, alloy->Id, c->Id, ada->Id));
  EXPECT_FALSE(projects().MoveFolder(a, alloy->Id, alloy->Id, a->Id, ada->Id));
  EXPECT_FALSE(projects().MoveFolder(a, alloy->Id, 999999, 0, ada->Id));
  // Runs belongs to alloy, so it cannot be the parent inside Beta.
  EXPECT_FALSE(projects().MoveFolder(a, alloy->Id, beta->Id, runs->Id, ada->Id));  // parent not in Beta
  EXPECT_EQ(auditRows(), audits);
  // A refused move must also leave A's parent untouched in the database.
  EXPECT_EQ(count("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(a->Id)}), 0);

  // Bob performs the move, while ada owns Beta and is logged in.
  ASSERT_TRUE(projects().MoveFolder(a, alloy->Id, beta->Id, 0, bob->Id));
  m().Clear();
  for (auto f : {a, b, c}) EXPECT_EQ(count("SELECT ProjectID FROM Folders WHERE Id = ?", {qint64(f->Id)}), beta->Id);
  for (auto i : {inA, recycled, inC})
    EXPECT_EQ(count("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(i->Id)}), beta->Id) << i->Title.toStdString();
  EXPECT_EQ(count("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(stays->Id)}), alloy->Id);
  // The subtree keeps its shape: B still hangs under A, and only the project changes.
  EXPECT_EQ(count("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(b->Id)}), a->Id);
  EXPECT_EQ(m().Find<TProject>(alloy->Id)->Folders.Count(), 1u);  // Runs
  EXPECT_EQ(m().Find<TProject>(beta->Id)->Folders.Count(), 3u);
  // The whole subtree move writes exactly one audit row, named after the folder moved.
  EXPECT_EQ(auditRows(), audits + 1);
  EXPECT_EQ(lastAudit(), QString("Moved folder \"A\""));

  // Within one project only the parent changes.
  auto b2 = m().Find<TFolder>(b->Id);
  ASSERT_TRUE(projects().MoveFolder(b2, beta->Id, beta->Id, 0, ada->Id));
  EXPECT_EQ(count("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(b->Id)}), 0);
}

TEST_P(ProjectsModel, DeletingAProjectRemovesItsPermissionsOnly) {
  auto empty = addProject("Empty", ada);
  // Folder 0 is used here, so the item goes into the project with no folder.
  items().AssignProject(empty->Id, 0);
  auto gone = addItem("gone", TItemLevel::Proc);
  EXPECT_FALSE(projects().IsProjectEmpty(empty->Id));
  ASSERT_TRUE(items().SoftDeleteItemTree(gone, ada->Id));
  EXPECT_TRUE(projects().IsProjectEmpty(empty->Id));   // recycled items do not count
  EXPECT_FALSE(projects().IsProjectEmpty(alloy->Id));  // it has a folder
  // A project id that does not exist counts as empty.
  EXPECT_TRUE(projects().IsProjectEmpty(999999));

  dm->ProjectPermissions().GrantAccess(empty, bob, alReadWrite, ada->Id);
  // The project holds only a recycled item and one grant, and bob is the one who deletes it.
  ASSERT_TRUE(projects().DeleteProject(empty->Id, bob->Id));
  // Its only grant goes with the project, so no permission rows remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectPermissions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Projects WHERE Id = ?", {qint64(empty->Id)}), 0);
  // The recycled item is not deleted and still names the removed project.
  EXPECT_EQ(count("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(gone->Id)}), empty->Id);
  EXPECT_EQ(lastAudit(), QString("Deleted project \"Empty\""));
  // A second delete of the same id returns false.
  EXPECT_FALSE(projects().DeleteProject(empty->Id, bob->Id));
}

TEST_P(ProjectsModel, PermissionChangesAreAuditedWithTheUsersName) {
  auto perm = dm->ProjectPermissions().GrantAccess(alloy, bob, alReadOnly, ada->Id);
  // The audit text uses the user's full name and the level's name.
  EXPECT_EQ(lastAudit(), QString("Granted ReadOnly access to Bob Tester"));
  dm->ProjectPermissions().UpdateAccess(perm, alReadWrite, ada->Id);
  EXPECT_EQ(lastAudit(), QString("Changed access for Bob Tester to ReadWrite"));
  EXPECT_EQ(dm->ProjectPermissions().GetUserPermission(alloy->Id, bob->Id)->AccessLevel, alReadWrite);
  EXPECT_EQ(dm->ProjectPermissions().GetSharedProjects(bob->Id).size(), 1u);
  dm->ProjectPermissions().RevokeAccess(alloy, bob, ada->Id);
  EXPECT_EQ(lastAudit(), QString("Revoked access from Bob Tester"));
  EXPECT_FALSE(dm->ProjectPermissions().GetUserPermission(alloy->Id, bob->Id));
  // Revoking a permission that is already gone writes no audit row.
  const qint64 audits = auditRows();
  dm->ProjectPermissions().RevokeAccess(alloy, bob, ada->Id);  // nothing to revoke
  EXPECT_EQ(auditRows(), audits);
}

TEST_P(ProjectsModel, StatsCountProceduresAndOtherItemsByCreatorAndDate) {
  auto proc = addItem("proc", TItemLevel::Proc);
  addItem("child", TItemLevel::Item, proc->Id);
  addItem("step", TItemLevel::Action, proc->Id);
  // This is a procedure created by bob, made through AddItem with bob's Id as creator.
  auto bobs = items().AddItem(TItemType::Other, "bob's", TItemLevel::Proc, 0, "", nullptr, nullptr, bob->Id, "");
  auto stats = projects().GetProjectStats(0, {});
  ASSERT_EQ(stats.size(), 1u);
  // Creator 0 counts every creator. ItemCount counts the procedures ("proc" and "bob's") and
  // FileCount counts the rest ("child" and "step").
  EXPECT_EQ(stats[0].ItemCount, 2);
  EXPECT_EQ(stats[0].FileCount, 2);
  EXPECT_EQ(projects().GetProjectStats(bob->Id, {})[0].ItemCount, 1);
  // With a start date: items changed since, a never modified one by its creation.
  EXPECT_EQ(projects().GetProjectStats(0, TDateTime::FromParts(2000, 1, 1))[0].ItemCount, 2);
  const TDateTime tomorrow(TDateTime::Now().Ms + TDateTime::MsPerDay);
  // From tomorrow on, nothing has been created or changed, so the count is 0.
  EXPECT_EQ(projects().GetProjectStats(0, tomorrow)[0].ItemCount, 0);
  // An update moves the item's date but does not make it count twice.
  ASSERT_TRUE(items().UpdateItem(proc, ada->Id));
  EXPECT_EQ(projects().GetProjectStats(0, TDateTime::FromParts(2000, 1, 1))[0].ItemCount, 2);
  (void)bobs;

  // Each project gets its own counts (an empty one none), in the list's
  // order, from one statement however many projects there are.
  auto beta = addProject("Beta", ada);
  addProject("Gamma", ada);
  items().AssignProject(beta->Id, -1);
  auto betaProc = addItem("beta proc", TItemLevel::Proc);
  addItem("beta step", TItemLevel::Action, betaProc->Id);
  addItem("beta other", TItemLevel::Proc);
  // A separate manager on a counting connection is used, so that only the statements run by this
  // one GetProjectStats call are counted.
  const auto statements = [&] {
    auto counting = std::make_shared<db::CountingConnection>(module->DBConnection());
    TObjectManager own(counting, m().Schema());
    TProjectsModel separate(own);
    separate.AssignUser(ada->Id, ada->Role);
    QStringList seen;
    for (const auto &s : separate.GetProjectStats(0, {}))
      seen << QString("%1 %2/%3").arg(s.Project->Title).arg(s.ItemCount).arg(s.FileCount);
    return std::make_pair(seen, counting->executed());
  };
  const auto three = statements();
  // Beta gets 2/1: "beta proc" and "beta other" are procedures and "beta step" is not. Gamma has
  // no items and still appears, with 0/0.
  EXPECT_EQ(three.first, QStringList({"Alloy 2/2", "Beta 2/1", "Gamma 0/0"}));
  for (const char *title : {"Delta", "Epsilon", "Zeta"}) addProject(title, ada);
  // Three more projects must not add statements, which proves the counts come from one query and
  // not from one query per project.
  EXPECT_EQ(statements().second, three.second);
}

TEST_P(ProjectsModel, FoldersEmptinessDeletionOrderAndParentChecks) {
  auto folders = &dm->Folders();
  auto sub = projects().AddFolder("Sub", "", alloy->Id, runs->Id);
  // Sub alone is enough to make Runs non-empty.
  EXPECT_FALSE(folders->IsFolderEmpty(runs->Id));  // one sub-folder
  auto only = addItem("only", TItemLevel::Proc);
  ASSERT_TRUE(items().SoftDeleteItemTree(only, ada->Id));
  EXPECT_FALSE(folders->IsFolderEmpty(runs->Id));  // still has Sub
  EXPECT_TRUE(folders->IsFolderEmpty(sub->Id));

  // A parent that is the folder itself, lies below it, does not exist or lies
  // in another project is refused, as for a move, and the edit dropped.
  auto elsewhere = projects().AddFolder("Elsewhere", "", addProject("Beta", ada)->Id, 0);
  // The candidate parents are Sub (below Runs), Runs itself, an unknown id, and a folder of Beta,
  // in that order.
  for (qint32 parent : {qint32(sub->Id), qint32(runs->Id), qint32(999999), qint32(elsewhere->Id)}) {
    runs->ParentFolderID = parent;
    EXPECT_FALSE(folders->Update(runs, ada->Id)) << parent;
    // A refused Update puts the old parent back on the object in memory.
    EXPECT_EQ(runs->ParentFolderID, 0);
    // The Flush proves that no pending change is left that would write the refused parent.
    m().Flush();
    EXPECT_EQ(count("SELECT ParentFolderID FROM Folders WHERE Id = ?", {qint64(runs->Id)}), 0);
  }
  sub->Title = "Renamed";
  ASSERT_TRUE(folders->Update(sub, bob->Id));
  EXPECT_EQ(count("SELECT ModifiedBy FROM Folders WHERE Id = ?", {qint64(sub->Id)}), bob->Id);
  EXPECT_EQ(lastAudit(), QString("Updated folder \"Renamed\""));

  ASSERT_TRUE(folders->DeleteFolder(sub->Id, alloy->Id, ada->Id));
  EXPECT_EQ(lastAudit(), QString("Deleted folder \"Renamed\""));
  // Once Sub is gone, only the recycled item remains, and it does not count.
  EXPECT_TRUE(folders->IsFolderEmpty(runs->Id));  // only a recycled item left
  ASSERT_TRUE(folders->DeleteFolder(runs->Id, alloy->Id, ada->Id));
  // Deleting the folder leaves the recycled item in place, still naming the folder.
  EXPECT_EQ(count("SELECT FolderID FROM Items WHERE ID = ?", {qint64(only->Id)}), runs->Id);
  EXPECT_FALSE(folders->DeleteFolder(runs->Id, alloy->Id, ada->Id));

  auto f1 = projects().AddFolder("1", "", alloy->Id, 0), f2 = projects().AddFolder("2", "", alloy->Id, 0);
  // SortOrder follows the position in the list, counted from 1. The unknown id still takes
  // position 2, so f1 gets 3 and not 2.
  folders->ReorderFolders({f2->Id, 999999, f1->Id});
  EXPECT_EQ(count("SELECT SortOrder FROM Folders WHERE Id = ?", {qint64(f2->Id)}), 1);
  EXPECT_EQ(count("SELECT SortOrder FROM Folders WHERE Id = ?", {qint64(f1->Id)}), 3);
}

// Instantiates the TEST_P cases of this fixture; gtest runs none of them without it.
QOR_BOTH_BACKENDS(ProjectsModel);

}  // namespace
