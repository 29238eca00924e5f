// The one project access rule, over role x ownership x permission x archived
// user, and the places that decide access agreeing with it: the projects
// model, the recycle bin (list, restore, purge, empty), the package import's
// write check, the scoped search's SQL filter and the rule of changes to
// an item's content.
#include <gtest/gtest.h>

#include <QFile>
#include <set>

#include "RowFixture.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_RecycleBinModel.h"
#include "models/unit_SearchModel.h"
#include "templates/unit_PackageImport.h"

using namespace qortest;

namespace {

class ProjectAccessRule : public NotebookOnBothBackends {
 protected:
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    nb->user(1, "owner", dbUser);
    package = QString::fromStdString(dir.file("one.qorpkg").string());
    QFile f(package);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"items":[{"title":"Imported","level":0,"type":0}]})");
  }
  std::set<qint32> searchedProjects(qint32 user, TDBRole role) {
    std::set<qint32> out;
    for (const auto &hit : nb->dm().Search().Search("needle", user, role)) out.insert(hit.ProjectId);
    return out;
  }
  qint64 deleted(qint32 item) { return nb->count("SELECT COUNT(*) FROM Items WHERE ID = ? AND IsDeleted = 1", {qint64(item)}); }
  qint64 rows(qint32 item) { return nb->count("SELECT COUNT(*) FROM Items WHERE ID = ?", {qint64(item)}); }

  TempDir dir;
  QString package;
};

TProjectAccess level(char c) {
  switch (c) {
    case 'O':
      return paOwner;
    case 'W':
      return paReadWrite;
    case 'R':
      return paReadOnly;
    default:
      return paNone;
  }
}

TEST_P(ProjectAccessRule, EveryPlaceThatDecidesAccessAgreesWithTheRule) {
  struct Row {
    const char *name;
    bool own;
    std::vector<TAccessLevel> permissions;  // in the order granted
    const char *byRole;                     // Guest, User, PowerUser, Supervisor, Admin
  };
  const Row table[] = {
      {"own", true, {}, "ROOOO"},
      {"own, downgraded to read-only", true, {alReadOnly}, "RRROO"},
      {"own, read-write permission", true, {alReadWrite}, "RWWOO"},
      {"other's", false, {}, "NNNOO"},
      {"other's, read-only", false, {alReadOnly}, "RRROO"},
      {"other's, read-write", false, {alReadWrite}, "RWWOO"},
      {"other's, read-write then read-only", false, {alReadWrite, alReadOnly}, "RRROO"},
  };
  const char *roleNames[] = {"Guest", "User", "PowerUser", "Supervisor", "Admin"};
  TProjectAccessReader reader(nb->m());
  std::vector<qint32> projects;
  int n = 0, permId = 0;
  for (const Row &row : table)
    for (TDBRole role : {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin})
      for (bool archived : {false, true}) {
        ++n;
        SCOPED_TRACE(std::string(row.name) + ", " + roleNames[role] + (archived ? ", archived" : ""));
        const TProjectAccess expected = archived ? paNone : level(row.byRole[role]);
        const bool readable = expected != paNone, writable = expected == paOwner || expected == paReadWrite;

        // Case n: user and project n, a live item to find and three in the bin.
        const qint32 user = 100 + n, project = 100 + n, item = 10000 + 100 * n;
        nb->user(user, QStringLiteral("u%1").arg(n), role);
        if (archived) nb->exec("UPDATE Users SET IsArchived = 1 WHERE Id = ?", {qint64(user)});
        nb->project(project, QStringLiteral("P%1").arg(n), row.own ? user : 1);
        projects.push_back(project);
        for (TAccessLevel l : row.permissions) nb->permission(++permId, project, user, l);
        nb->item({item, project, 0, 0, QStringLiteral("needle %1").arg(n), TItemLevel::Proc});
        for (int k = 1; k <= 3; ++k) nb->item({item + k, project, 0, 0, "gone", TItemLevel::Proc, {}, {}, 0, 0, true});

        // The rule itself, and as read from the database.
        TAccessFacts facts{{user, role, true, archived}, true, row.own, {}};
        if (!row.permissions.empty()) facts.Permission = row.permissions.back();
        EXPECT_EQ(ProjectAccess(facts), expected);
        EXPECT_EQ(reader.Access(reader.User(user), project), expected);

        // Projects model, before and after List rebuilt its access map.
        TProjectsModel model(nb->m());
        model.AssignUser(user, role);
        model.SetPermissionModel(&nb->dm().ProjectPermissions());
        EXPECT_EQ(model.GetProjectAccess(project), expected);
        const auto listed = model.List();
        const bool inList = std::any_of(listed.begin(), listed.end(), [&](const auto &p) { return p->Id == project; });
        EXPECT_EQ(inList, role < dbSuper ? readable : row.own && !archived);
        EXPECT_EQ(model.GetProjectAccess(project), expected);

        // Scoped search: exactly the projects the rule lets the user read.
        std::set<qint32> mayRead;
        for (qint32 p : projects)
          if (CanReadProject(reader.Access(reader.User(user, role), p))) mayRead.insert(p);
        EXPECT_EQ(mayRead.count(project), readable ? 1u : 0u);
        EXPECT_EQ(searchedProjects(user, role), mayRead);

        // Recycle bin: list, restore, purge and empty only where writable.
        auto &bin = nb->dm().RecycleBin();
        const auto listedDeleted = bin.GetDeletedItems(user);
        EXPECT_EQ(
            std::count_if(listedDeleted.begin(), listedDeleted.end(), [&](const auto &i) { return i->ProjectID == project; }),
            writable ? 3 : 0);
        EXPECT_EQ(bin.RestoreItem(nb->m().Find<TItem>(item + 1), user), writable);
        EXPECT_EQ(deleted(item + 1), writable ? 0 : 1);
        EXPECT_EQ(bin.PermanentlyDelete(nb->m().Find<TItem>(item + 2), user), writable);
        EXPECT_EQ(rows(item + 2), writable ? 0 : 1);
        EXPECT_TRUE(bin.EmptyBin(user));
        EXPECT_EQ(rows(item + 3), writable ? 0 : 1);

        // Package import into the project's top level.
        const auto r = TQORPackageImporter(nb->dm()).ImportPackage(package, project, -1, user);
        EXPECT_EQ(r.Success, writable) << r.ErrorMessage.toStdString();
        if (!writable) EXPECT_EQ(r.ErrorMessage, QString("You have no write access to the target project."));

        // A change to what the item holds (the file tracker's and Reupload's rule); then the item signed.
        const QString refusal = ItemChangeRefusal(nb->m(), reader.User(user, role), item);
        EXPECT_EQ(refusal, role == dbGuest ? QString("Guests cannot change items.")
                           : writable      ? QString()
                                           : QString("The project is read-only."));
        if (writable) {
          nb->sign(n, item, user);
          EXPECT_EQ(ItemChangeRefusal(nb->m(), reader.User(user, role), item), QString("The item is signed and cannot be modified."));
        }
      }

  // Nobody: no user id, or one with no row, whatever role the caller claims.
  for (qint32 nobody : {0, 4242})
    for (TDBRole role : {dbGuest, dbUser, dbAdmin}) {
      SCOPED_TRACE("nobody " + std::to_string(nobody) + " as " + roleNames[role]);
      TProjectsModel model(nb->m());
      model.AssignUser(nobody, role);
      model.SetPermissionModel(&nb->dm().ProjectPermissions());
      EXPECT_EQ(model.GetProjectAccess(projects.front()), paNone);
      EXPECT_TRUE(model.List().empty());
      EXPECT_TRUE(searchedProjects(nobody, role).empty());
      EXPECT_TRUE(nb->dm().RecycleBin().GetDeletedItems(nobody).empty());
      EXPECT_FALSE(TQORPackageImporter(nb->dm()).ImportPackage(package, projects.front(), -1, nobody).Success);
    }
}

// Deleting a project whose items sit in the bin leaves them with no project:
// only supervisors and administrators reach them.
TEST_P(ProjectAccessRule, ItemsOfADeletedProjectAreLeftToSupervisors) {
  nb->user(2, "sue", dbSuper);
  nb->project(7, "Gone", 1);
  nb->item({70, 7, 0, 0, "orphan", TItemLevel::Proc, {}, {}, 0, 0, true});
  nb->item({71, 7, 0, 0, "needle", TItemLevel::Proc});
  ASSERT_TRUE(nb->dm().Projects().DeleteProject(7, 1));
  auto &bin = nb->dm().RecycleBin();
  EXPECT_TRUE(bin.GetDeletedItems(1).empty());
  EXPECT_FALSE(bin.PermanentlyDelete(nb->m().Find<TItem>(70), 1));
  EXPECT_TRUE(searchedProjects(1, dbUser).empty());
  EXPECT_EQ(searchedProjects(2, dbSuper), std::set<qint32>{7});
  EXPECT_EQ(bin.GetDeletedItems(2).size(), 1u);
  EXPECT_TRUE(bin.PermanentlyDelete(nb->m().Find<TItem>(70), 2));
}

QOR_BOTH_BACKENDS(ProjectAccessRule);

}  // namespace
