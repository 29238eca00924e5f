// The recycle bin on a three-level tree with a signed child: restore, purge
// with the stored files, the access rules and a purge that fails.
#include <gtest/gtest.h>

#include <tuple>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "RowFixture.h"
#include "models/unit_RecycleBinModel.h"
#include "unit_ConflictHandler.h"

using namespace qortest;

namespace {

class RecycleBin : public NotebookOnBothBackends {
 protected:
  // Project 1 "Alloys" (owner ann): deleted procedure 1 with a signed
  // deleted action 2 and a deleted item 3 whose deleted action 4 carries a
  // note, a value and a stored file; a live item 5 outside the tree.
  // Project 2 (owner bob): deleted procedure 6.
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    nb->user(1, "ann", dbUser);
    nb->user(2, "bob", dbUser);
    nb->user(3, "sue", dbSuper);
    nb->project(1, "Alloys", 1);
    nb->project(2, "Coatings", 2);
    nb->fileType(1, ".csv", "Table");
    nb->valueType(1, "T", "Temperature", "K");
    using L = TItemLevel;
    nb->item({1, 1, 0, 0, "Proc", L::Proc, {}, {}, 0, 0, true});
    nb->item({2, 1, 0, 1, "Signed", L::Action, {}, {}, 0, 0, true});
    nb->item({3, 1, 0, 1, "Sample", L::Item, {}, {}, 0, 0, true});
    nb->item({4, 1, 0, 3, "Measure", L::Action, {}, {}, 0, 0, true});
    nb->item({5, 1, 0, 0, "Live", L::Proc});
    nb->item({6, 2, 0, 0, "Foreign", L::Proc, {}, {}, 0, 0, true});
    nb->sign(1, 2, 1);
    for (qint32 item : {1, 2, 4}) nb->file(item, item, 1, "scan");
    nb->entry(1, 4, "note", ptNote);
    nb->value(1, 4, 1, 300);
    nb->tag(1, "t");
    nb->itemTag(1, 4, 1);
    store = std::make_unique<TLocalFileStore>(QString::fromStdString(dir.path().string()));
    for (qint32 n : {1, 2, 4}) {
      storedPath[n] =
          QStringLiteral("Projects/[00001]Alloys/[%1]%2/[%1]scan.csv").arg(n, 4, 10, QLatin1Char('0')).arg(item(n)->Title);
      touch(stored(n));
      touch(preview(n));
    }
    bin().SetFileStore(store.get());
  }
  TRecycleBinModel &bin() { return nb->dm().RecycleBin(); }
  std::shared_ptr<TItem> item(qint32 id) { return nb->m().Find<TItem>(id); }
  // Item n's file n, as the store keeps it.
  QString stored(qint32 n) { return storedPath.at(n); }
  QString preview(qint32 n) { return QStringLiteral("Previews/[1000]/%1_%1.png").arg(n, 5, 10, QLatin1Char('0')); }
  QString abs(const QString &rel) { return QDir(QString::fromStdString(dir.path().string())).filePath(rel); }
  void touch(const QString &rel) {
    QDir().mkpath(QFileInfo(abs(rel)).absolutePath());
    QFile f(abs(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  bool exists(const QString &rel) { return QFile::exists(abs(rel)); }
  std::vector<qint32> deletedIds(std::optional<qint32> user = {}) {
    std::vector<qint32> out;
    for (const auto &i : user ? bin().GetDeletedItems(*user) : bin().GetDeletedItems()) out.push_back(i->Id);
    std::sort(out.begin(), out.end());
    return out;
  }
  QStringList auditTexts() {
    QStringList out;
    auto st = nb->module().DBConnection()->prepare("SELECT Description FROM AuditLog ORDER BY Id");
    st->execute();
    while (st->next()) out << qor::db::toText(st->value(0, qor::db::ValueType::Text));
    return out;
  }

  TempDir dir;
  std::map<qint32, QString> storedPath;
  std::unique_ptr<TLocalFileStore> store;
};

using Ids = std::vector<qint32>;

TEST_P(RecycleBin, RestoreBringsBackTheDeletedSubtreeDescendantsFirst) {
  EXPECT_EQ(bin().GetDeletedCount(), 5);
  EXPECT_EQ(deletedIds(), (Ids{1, 2, 3, 4, 6}));
  // A child restored alone leaves its parent in the bin.
  ASSERT_TRUE(bin().RestoreItem(item(4), 1));
  EXPECT_EQ(deletedIds(), (Ids{1, 2, 3, 6}));
  ASSERT_TRUE(bin().RestoreItem(item(1), 1));
  EXPECT_EQ(deletedIds(), (Ids{6}));
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID IN (1, 2, 3) AND DeletedDate IS NULL AND DeletedBy IS NULL"), 3);
  EXPECT_EQ(auditTexts(), QStringList({"Restored item \"Measure\" from recycle bin", "Restored item \"Signed\" from recycle bin",
                                       "Restored item \"Sample\" from recycle bin", "Restored item \"Proc\" from recycle bin"}));
}

TEST_P(RecycleBin, RestoreIntoAFolderDeletedMeanwhileLandsAtTheTopLevel) {
  using L = TItemLevel;
  nb->folder(3, 1, "Gone");
  nb->folder(4, 1, "Stands");
  nb->item({7, 1, 3, 0, "In gone", L::Proc, {}, {}, 0, 0, true});
  nb->item({8, 1, 3, 7, "Child in gone", L::Action, {}, {}, 0, 0, true});
  nb->item({9, 1, 4, 0, "In standing", L::Proc, {}, {}, 0, 0, true});
  nb->exec("DELETE FROM Folders WHERE ID = 3");
  const qint64 standing = nb->count("SELECT Version FROM Folders WHERE ID = 4");
  ASSERT_TRUE(bin().RestoreItem(item(7), 1));
  ASSERT_TRUE(bin().RestoreItem(item(9), 1));
  // No live item names a folder that is not there; one that stands keeps its items.
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID IN (7, 8) AND FolderID = -1 AND IsDeleted = 0"), 2);
  EXPECT_EQ(nb->count("SELECT FolderID FROM Items WHERE ID = 9 AND IsDeleted = 0"), 4);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items i WHERE i.IsDeleted = 0 AND i.FolderID > 0 AND NOT EXISTS "
                      "(SELECT 1 FROM Folders f WHERE f.ID = i.FolderID AND f.ProjectID = i.ProjectID)"),
            0);
  // The restore held the standing folder's place (a delete of it at the same
  // moment conflicts), and left the folder's own row as it was.
  EXPECT_EQ(nb->count("SELECT Version FROM Folders WHERE ID = 4"), standing);
  if (GetParam() == qortest::Backend::MariaDB)
    EXPECT_GE(nb->count("SELECT COUNT(*) FROM PlaceStamps WHERE PlaceKey LIKE 'Folders/4/P%'"), 1);
}

TEST_P(RecycleBin, PurgeKeepsTheSignedChildAndItsAncestorAndRemovesTheRestWithTheirFiles) {
  EXPECT_FALSE(bin().PermanentlyDelete(item(1), 1));  // the procedure stays with its signed child
  EXPECT_EQ(deletedIds(), (Ids{1, 2, 6}));
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID IN (3, 4)"), 0);
  // The purged action's content and the rows naming it went with it.
  for (const char *table : {"Files WHERE ItemID = 4", "LabEntries", "DataValues", "ItemTags"})
    EXPECT_EQ(nb->count(QString("SELECT COUNT(*) FROM ") + table), 0) << table;
  EXPECT_FALSE(exists(stored(4)));
  EXPECT_FALSE(exists(preview(4)));
  EXPECT_TRUE(exists(stored(1)) && exists(preview(1)) && exists(stored(2)) && exists(preview(2)));
  EXPECT_TRUE(bin().StoreFailures().isEmpty());
  EXPECT_EQ(auditTexts(), QStringList({"Permanently deleted item \"Measure\"", "Permanently deleted item \"Sample\""}));

  EXPECT_FALSE(bin().PermanentlyDelete(item(2), 1));  // signed: never purged
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID = 2"), 1);
}

TEST_P(RecycleBin, PurgeLeavesALiveChildInPlaceAtTheTopLevel) {
  nb->item({7, 1, 0, 6, "Live child of foreign", TItemLevel::Action});
  nb->item({8, 1, 0, 3, "Restored child", TItemLevel::Action});
  ASSERT_TRUE(bin().PermanentlyDelete(item(6), 2));
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID = 6"), 0);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID = 7 AND IsDeleted = 0 AND ParentID = 0"), 1);
  // Emptying the bin likewise; no live item names a parent that is gone.
  bin().EmptyBin(3);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID = 3"), 0);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID = 8 AND IsDeleted = 0 AND ParentID = 0"), 1);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items c WHERE c.ParentID > 0 AND NOT EXISTS (SELECT 1 FROM Items p WHERE p.ID = "
                      "c.ParentID)"),
            0);
  // Each lifted child is a change of its own, with its audit row in the purger's name.
  for (const auto &[id, user, title] : {std::tuple{7, 2, "Live child of foreign"}, std::tuple{8, 3, "Restored child"}})
    EXPECT_EQ(nb->count(QString("SELECT COUNT(*) FROM AuditLog WHERE EntityType = 2 AND EntityId = %1 AND Operation = 1 AND "
                                "UserId = %2 AND Description = 'Moved item \"%3\" to the top level: the item above it was "
                                "permanently deleted'")
                            .arg(id)
                            .arg(user)
                            .arg(title)),
              1)
        << title;
}

TEST_P(RecycleBin, UsersBelowSupervisorWorkOnlyInProjectsTheyMayWrite) {
  EXPECT_EQ(deletedIds(1), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(deletedIds(2), (Ids{6}));
  EXPECT_EQ(bin().GetDeletedCount(2), 1);
  EXPECT_EQ(deletedIds(3), (Ids{1, 2, 3, 4, 6}));
  EXPECT_FALSE(bin().RestoreItem(item(1), 2));
  EXPECT_FALSE(bin().PermanentlyDelete(item(4), 2));
  EXPECT_EQ(bin().GetDeletedCount(), 5);
  EXPECT_TRUE(auditTexts().isEmpty());
  nb->permission(1, 1, 2, alReadOnly);
  EXPECT_EQ(deletedIds(2), (Ids{6}));
  nb->permission(2, 1, 2, alReadWrite);
  EXPECT_EQ(deletedIds(2), (Ids{1, 2, 3, 4, 6}));
}

TEST_P(RecycleBin, EmptyBinRemovesWhatTheUserMayPurgeInOneChange) {
  bin().EmptyBin(1);
  // Kept: the signed action, its deleted parent, and bob's procedure.
  EXPECT_EQ(deletedIds(), (Ids{1, 2, 6}));
  EXPECT_FALSE(exists(preview(4)));
  EXPECT_TRUE(exists(preview(1)));
  EXPECT_EQ(auditTexts(), QStringList({"Emptied recycle bin"}));
  bin().EmptyBin(3);
  EXPECT_EQ(deletedIds(), (Ids{1, 2}));
  EXPECT_EQ(auditTexts().size(), 2);
}

TEST_P(RecycleBin, APurgeThatFailsChangesNothingAndKeepsTheFiles) {
  auto proc = item(1);
  auto sample = item(3);
  auto measure = item(4);
  (void)measure;
  // Someone else changed the sample after it was read.
  nb->exec("UPDATE Items SET Version = Version + 1, Title = 'Sample 2' WHERE ID = 3");
  EXPECT_THROW(bin().PermanentlyDelete(sample, 1), EOptimisticLock);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM Items WHERE ID IN (3, 4)"), 2);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM DataValues"), 1);
  EXPECT_TRUE(exists(preview(4)));
  EXPECT_TRUE(auditTexts().isEmpty());
  (void)proc;
}

QOR_BOTH_BACKENDS(RecycleBin);

}  // namespace
