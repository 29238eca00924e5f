// The one project access rule, over role x ownership x permission x archived
// user, and the places that decide access agreeing with it: the projects
// model, the recycle bin (list, restore, purge, empty), the package import's
// write check, the scoped search's SQL filter and the rule of changes to
// an item's content.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <set>

#include "RowFixture.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_RecycleBinModel.h"
#include "models/unit_SearchModel.h"
#include "models/unit_TagModel.h"
#include "templates/unit_PackageImport.h"
#include "unit_AuditWriter.h"
#include "unit_FileStore.h"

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
        bin.EmptyBin(user);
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

// What users see of other projects through links, shared tags and the audit
// trail. Project 1 "Open" is shared with the viewers, project 2 "Closed" with
// nobody; each holds a live item and one in the recycle bin.
class WhatUsersSee : public NotebookOnBothBackends {
 protected:
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    nb->user(1, "owner", dbUser);
    nb->project(1, "Open", 1);
    nb->project(2, "Closed", 1);
    nb->item({10, 1, 0, 0, "hub", TItemLevel::Proc});
    nb->item({11, 1, 0, 0, "open live", TItemLevel::Proc});
    nb->item({12, 1, 0, 0, "open binned", TItemLevel::Proc, {}, {}, 0, 0, true});
    nb->item({21, 2, 0, 0, "closed live", TItemLevel::Proc});
    nb->item({22, 2, 0, 0, "closed binned", TItemLevel::Proc, {}, {}, 0, 0, true});
    for (qint32 to : {11, 12, 21, 22, 99}) nb->exec(
        "INSERT INTO ItemLinks (Id, SourceItemId, TargetItemId, Label, Notes, CreatedBy, CreatedDate) VALUES (?, 10, ?, ?, '', 1, ?)",
        {qint64(to), qint64(to), QStringLiteral("to %1").arg(to), TDateTime::Now()});
    // Viewers: the role and the share of project 1.
    nb->user(2, "power", dbPowerUser);
    nb->user(3, "reader", dbUser);
    nb->permission(1, 1, 3, alReadOnly);
    nb->user(4, "guest", dbGuest);
    nb->permission(2, 1, 4, alReadWrite);
    nb->user(5, "writer", dbUser);
    nb->permission(3, 1, 5, alReadWrite);
    nb->user(6, "super", dbSuper);
  }
  TAccessUser viewer(qint32 id) { return TProjectAccessReader(nb->m()).User(id); }
  TempDir dir;
  struct Viewer {
    const char *name;
    qint32 id;
  };
  static constexpr Viewer kViewers[] = {{"power user, no share", 2}, {"user, read-only share", 3},
                                        {"guest, read-write share", 4}, {"user, read-write share", 5}, {"supervisor", 6}};
};

// A link is shown and counted only where the linked item may be read, one in
// the bin only where its bin is seen, one to nothing only by who sees all.
TEST_P(WhatUsersSee, LinksOnlyToItemsTheViewerMayRead) {
  struct Case {
    qint32 viewer;
    std::vector<qint32> linked;  // of the hub, in link order
    QString summary;
  };
  const Case cases[] = {
      {2, {}, ""},
      {3, {11}, "to 11: open live"},
      {4, {11}, "to 11: open live"},
      {5, {11, 12}, "to 11: open live, to 12: open binned"},
      {6, {11, 12, 21, 22, 99}, "to 11: open live, to 12: open binned +3 more"},
  };
  auto &links = nb->dm().ItemLinks();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.viewer);
    std::vector<qint32> linked;
    for (const TItemLinkInfo &l : links.GetLinksForItem(10, viewer(c.viewer))) linked.push_back(l.LinkedItemId);
    EXPECT_EQ(linked, c.linked);
    EXPECT_EQ(links.GetLinkSummary(10, viewer(c.viewer)), c.summary);
    // Counted the same way, from either end.
    std::map<qint32, qint64> counts;
    if (!c.linked.empty()) counts[10] = qint64(c.linked.size());
    const bool readsHub = c.viewer != 2;
    for (qint32 far : {11, 12, 21, 22})
      if (readsHub) counts[far] = 1;
    EXPECT_EQ(links.GetLinkCounts({10, 11, 12, 21, 22, 40}, viewer(c.viewer)), counts);
  }
  // Without a viewer every link, as before.
  EXPECT_EQ(links.GetLinksForItem(10).size(), 5u);
}

// A tag is shared by every project: who may not change every item carrying
// it may neither rename nor delete it, and is told who may.
TEST_P(WhatUsersSee, TagChangesOnlyByWhoMayChangeEveryItemCarryingItEachAudited) {
  nb->tag(1, "wide");    // on an item of each project
  nb->itemTag(1, 11, 1);
  nb->itemTag(2, 21, 1);
  nb->tag(2, "open");    // on a live and a binned item of Open
  nb->itemTag(3, 11, 2);
  nb->itemTag(4, 12, 2);
  nb->tag(3, "unused");
  const QString whoMay = " in projects you may not change. It can be renamed or deleted by a supervisor or an administrator, "
                         "or by someone who may change every project it is used in.";
  struct Case {
    qint32 viewer;
    QString wide, open, unused;  // the refusal of each tag
  };
  const QString guest = "Guests cannot change tags.";
  const Case cases[] = {
      {2, "The tag \"wide\" is used on 2 items" + whoMay, "The tag \"open\" is used on 2 items" + whoMay, ""},
      {3, "The tag \"wide\" is used on 2 items" + whoMay, "The tag \"open\" is used on 2 items" + whoMay, ""},
      {4, guest, guest, guest},
      {5, "The tag \"wide\" is used on 1 item" + whoMay, "", ""},
      {6, "", "", ""},
  };
  auto &tags = nb->dm().Tags();
  const auto state = [&] {
    return QString::number(nb->count("SELECT COUNT(*) FROM Tags")) + "/" + QString::number(nb->count("SELECT COUNT(*) FROM ItemTags")) +
           "/" + QString::number(nb->count("SELECT COUNT(*) FROM AuditLog"));
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.viewer);
    const std::pair<qint32, QString> expected[] = {{1, c.wide}, {2, c.open}, {3, c.unused}};
    for (const auto &[tag, refusal] : expected) {
      EXPECT_EQ(tags.ChangeRefusal(tag, viewer(c.viewer)), refusal);
      if (refusal.isEmpty()) continue;
      const QString before = state();
      EXPECT_EQ(tags.EditTag(tag, "renamed", "#00FF00", viewer(c.viewer)), refusal);
      EXPECT_EQ(tags.DeleteTag(tag, viewer(c.viewer)), refusal);
      EXPECT_EQ(state(), before);
      EXPECT_NE(nb->m().Find<TTag>(tag)->Name, QString("renamed"));
    }
  }
  // Allowed changes: one audit row per carrying item (bin included), one of
  // entity 0 for a tag on none.
  const auto audits = [&](const QString &text) {
    QStringList out;
    for (const auto &r : nb->dm().AuditLog().QueryLogs({}, std::nullopt, 100))
      if (r.Description == text) out << QStringLiteral("%1:%2:%3:%4").arg(int(r.EntityType)).arg(r.EntityId).arg(int(r.Operation)).arg(r.UserId);
    out.sort();
    return out;
  };
  EXPECT_EQ(tags.EditTag(2, "open2", "#0000FF", viewer(5)), QString());
  EXPECT_EQ(nb->m().Find<TTag>(2)->Name, QString("open2"));
  EXPECT_EQ(audits("Renamed tag \"open\" to \"open2\""), QStringList({"2:11:1:5", "2:12:1:5"}));
  EXPECT_EQ(tags.EditTag(2, "open2", "#FF0000", viewer(5)), QString());
  EXPECT_EQ(audits("Changed the colour of tag \"open2\""), QStringList({"2:11:1:5", "2:12:1:5"}));
  EXPECT_EQ(tags.DeleteTag(3, viewer(3)), QString());
  EXPECT_EQ(audits("Deleted tag \"unused\""), QStringList({"2:0:1:3"}));
  EXPECT_EQ(tags.DeleteTag(1, viewer(6)), QString());
  EXPECT_EQ(audits("Deleted tag \"wide\""), QStringList({"2:11:1:6", "2:21:1:6"}));
  // A new tag is audited too, in its creator's name, with the tag in the same unit of work.
  const auto fresh = tags.AddTag("fresh", "#123456", 5);
  EXPECT_EQ(audits("Created tag \"fresh\""), QStringList({"2:0:0:5"}));
  EXPECT_TRUE(nb->m().Find<TTag>(fresh->Id));
  // So is a user's assignment and its removal, under the item; a second assignment changes nothing.
  tags.AssignTag(11, fresh->Id, 5);
  tags.AssignTag(11, fresh->Id, 5);
  EXPECT_EQ(audits("Assigned tag \"fresh\""), QStringList({"2:11:1:5"}));
  tags.UnassignTag(11, fresh->Id, 5);
  tags.UnassignTag(11, fresh->Id, 5);
  EXPECT_EQ(audits("Removed tag \"fresh\""), QStringList({"2:11:1:5"}));
  EXPECT_FALSE(tags.IsTagAssigned(11, fresh->Id));
  EXPECT_FALSE(nb->m().Find<TTag>(1));
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM ItemTags WHERE TagId = 1"), 0);
}

// Audit entries follow the project access rule for every role below
// supervisor, in the paged list of the audit log window as in queries.
TEST_P(WhatUsersSee, AuditEntriesOnlyOfProjectsTheReaderMayRead) {
  {
    TUnitOfWork work(nb->m());
    WriteAuditLog(nb->m(), aetProject, 1, aoUpdate, 1, "open project");
    WriteAuditLog(nb->m(), aetItem, 11, aoUpdate, 1, "open item");
    WriteAuditLog(nb->m(), aetProject, 2, aoUpdate, 1, "closed project");
    WriteAuditLog(nb->m(), aetItem, 21, aoUpdate, 1, "closed item");
    WriteAuditLog(nb->m(), aetItem, 4242, aoDelete, 2, "gone, by power");
    work.Commit();
  }
  struct Case {
    qint32 viewer;
    QStringList seen;  // newest first
  };
  const Case cases[] = {
      {2, {"gone, by power"}},
      {3, {"open item", "open project"}},
      {4, {"open item", "open project"}},
      {6, {"gone, by power", "closed item", "closed project", "open item", "open project"}},
  };
  auto &log = nb->dm().AuditLog();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.viewer);
    TAuditLogFilter f;
    f.DateFrom = TDateTime(TDateTime::Now().Ms - 2 * TDateTime::MsPerDay);
    f.DateTo = TDateTime::Now();
    f.Reader = viewer(c.viewer);
    QStringList paged, queried;
    for (const auto &r : log.GetLogsPage(f, nullptr, 100)) paged << r.Description;
    EXPECT_EQ(paged, c.seen);
    for (const auto &r : log.GetLogsPageBefore(f, nullptr, 100)) queried << r.Description;
    EXPECT_EQ(queried, c.seen);
  }
}

// A package names file contents by hash only: the import copies stored bytes
// only from files the importer may see, and only bytes that have that hash.
TEST_P(WhatUsersSee, PackageImportTakesOnlyReadableBytesThatMatchTheirHash) {
  TempDir storeDir;
  TLocalFileStore store(QString::fromStdString(storeDir.path().string()));
  nb->fileType(1, ".csv", "CSV");
  nb->project(5, "Mine", 3);  // the importer: user 3, read-only share of Open
  const auto md5 = [](const QByteArray &b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex()); };
  const auto stored = [&](qint32 file, const QByteArray &bytes, const QString &hash) {
    const QString path = nb->dm().GetStoredPath(file, TStoreLayout::Local);
    ASSERT_FALSE(path.isEmpty());
    const QString full = QString::fromStdString(storeDir.path().string()) + "/" + path;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
    QFile f(full);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    nb->exec("UPDATE Files SET Hash = ? WHERE Id = ?", {hash, qint64(file)});
  };
  struct Source {
    qint32 file, item;
    QByteArray bytes;
    bool tampered;  // the bytes were replaced after the hash was recorded
  };
  const Source sources[] = {
      {1, 21, "closed secret", false},   // a project the importer may not read
      {2, 12, "binned in open", false},  // a bin the importer does not see
      {3, 11, "open, replaced", true},   // readable, but not the bytes the hash names
      {4, 11, "open, twin", false},      // the same hash as file 3, intact
      {5, 11, "open, plain", false},
  };
  for (const Source &s : sources) {
    nb->file(s.file, s.item, 1, QStringLiteral("f%1").arg(s.file));
    stored(s.file, s.bytes, md5(s.tampered ? QByteArray("open, twin") : s.bytes));
  }
  struct Case {
    QByteArray named;   // the bytes whose hash the package names
    QByteArray copied;  // what the imported file gets; empty: nothing
  };
  const Case cases[] = {
      {"closed secret", ""},
      {"binned in open", ""},
      {"open, twin", "open, twin"},  // from file 4 after file 3 failed the check
      {"open, plain", "open, plain"},
  };
  QJsonArray files;
  for (const Case &c : cases) files.append(QJsonObject{{"title", QString::fromLatin1(c.named)}, {"hash", md5(c.named)}, {"fileTypeExt", ".csv"}});
  const QString path = QString::fromStdString(dir.file("hashes.qorpkg").string());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"items", QJsonArray{QJsonObject{{"title", "Imported"}, {"level", 0}, {"type", 0}, {"files", files}}}}}).toJson());
  }
  const auto r = TQORPackageImporter(nb->dm()).ImportPackage(path, 5, -1, 3, &store);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.FilesWithoutContents, 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named.toStdString());
    const qint64 id = nb->count("SELECT f.Id FROM Files f JOIN Items i ON i.ID = f.ItemID WHERE i.ProjectID = 5 AND f.Title = ?",
                                {QString::fromLatin1(c.named)});
    ASSERT_GT(id, 0);
    QFile copy(QString::fromStdString(storeDir.path().string()) + "/" + nb->dm().GetStoredPath(qint32(id), TStoreLayout::Local));
    if (c.copied.isEmpty()) {
      EXPECT_FALSE(copy.exists());
    } else {
      ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
      EXPECT_EQ(copy.readAll(), c.copied);
    }
  }
  // The same package imported by the supervisor takes the closed project's bytes.
  nb->project(6, "Super's", 6);
  const auto s = TQORPackageImporter(nb->dm()).ImportPackage(path, 6, -1, 6, &store);
  ASSERT_TRUE(s.Success) << s.ErrorMessage.toStdString();
  EXPECT_EQ(s.FilesWithoutContents, 0);
}

QOR_BOTH_BACKENDS(WhatUsersSee);

}  // namespace
