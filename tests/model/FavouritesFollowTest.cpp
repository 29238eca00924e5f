// Favourites follow what they name: a deleted folder or project takes its
// favourites along (every user's), an item favourite keeps its item's place
// through every move, and all of it is stored with the change or not at all.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "NotebookFixture.h"
#include "models/unit_FavoritesModel.h"

using namespace qor;
using qortest::Backend;
using qortest::NotebookFixture;

namespace {

class FavouritesFollow : public NotebookFixture {
 protected:
  TFavoritesModel &fav() { return dm->Favorites(); }
  // The favourite's key (added through the model).
  qint64 add(const std::shared_ptr<TUser> &User, TFavoriteType Type, qint32 Project, qint32 Folder, qint32 Item) {
    fav().AddFavorite(User->Id, Type, Project, Folder, Item, "fav");
    return count("SELECT MAX(Id) FROM Favorites");
  }
  // "project/folder" of a favourite, "gone" when it is not there.
  QString place(qint64 Id) {
    if (count("SELECT COUNT(*) FROM Favorites WHERE Id = ?", {Id}) == 0) return "gone";
    return QStringLiteral("%1/%2")
        .arg(count("SELECT ProjectId FROM Favorites WHERE Id = ?", {Id}))
        .arg(count("SELECT FolderId FROM Favorites WHERE Id = ?", {Id}));
  }
  static QString at(qint32 Project, qint32 Folder) { return QStringLiteral("%1/%2").arg(Project).arg(Folder); }
  // Favourites that name a row that is not there, or an item or folder
  // whose place they do not carry.
  qint64 astray() {
    return count(
               "SELECT COUNT(*) FROM Favorites f WHERE NOT EXISTS (SELECT 1 FROM Projects p WHERE p.Id = f.ProjectId) OR "
               "(f.FolderId > 0 AND NOT EXISTS (SELECT 1 FROM Folders d WHERE d.Id = f.FolderId)) OR "
               "(f.ItemId > 0 AND NOT EXISTS (SELECT 1 FROM Items i WHERE i.ID = f.ItemId))") +
           count(
               "SELECT COUNT(*) FROM Favorites f JOIN Items i ON i.ID = f.ItemId WHERE f.FavoriteType = 2 AND i.IsDeleted = 0 "
               "AND (f.ProjectId <> i.ProjectID OR f.FolderId <> i.FolderID)") +
           count(
               "SELECT COUNT(*) FROM Favorites f JOIN Folders d ON d.Id = f.FolderId WHERE f.FavoriteType = 1 AND "
               "f.ProjectId <> d.ProjectID");
  }
  // Every audit row refused, as a server rule would: the command fails.
  void auditRowsFail() {
    if (GetParam() == Backend::SQLite)
      exec("CREATE TRIGGER NoAudit BEFORE INSERT ON AuditLog BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    else
      exec(
          "CREATE TRIGGER NoAudit BEFORE INSERT ON AuditLog FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
          "'audit refused'");
  }
  QString favourites() {
    QString out;
    auto st = module->DBConnection()->prepare(
        "SELECT Id, UserId, FavoriteType, ProjectId, FolderId, ItemId FROM Favorites ORDER BY Id");
    st->execute();
    while (st->next())
      for (int c = 0; c < 6; ++c) out += db::describe(st->value(c, db::ValueType::Text)) + (c == 5 ? "\n" : "|");
    return out;
  }
};

// The folder goes with every user's favourite of it; item favourites placed
// there take their item's place (the project's top level for an item in the
// recycle bin, which keeps the deleted folder's key); other favourites stay.
TEST_P(FavouritesFollow, DeletingAFolderTakesItsFavouritesAlong) {
  auto old = projects().AddFolder("Old", "", alloy->Id, 0);
  items().AssignProject(alloy->Id, old->Id);
  auto recycled = addItem("Recycled", TItemLevel::Proc);
  auto left = addItem("Left", TItemLevel::Proc);
  const qint64 adaOld = add(ada, ftFolder, alloy->Id, old->Id, 0), bobOld = add(bob, ftFolder, alloy->Id, old->Id, 0),
               adaRuns = add(ada, ftFolder, alloy->Id, runs->Id, 0), bobAlloy = add(bob, ftProject, alloy->Id, 0, 0),
               bobRecycled = add(bob, ftItem, alloy->Id, old->Id, recycled->Id),
               adaLeft = add(ada, ftItem, alloy->Id, old->Id, left->Id);
  ASSERT_TRUE(items().SoftDeleteItemTree(recycled, ada->Id));
  // A favourite that a move before favourites followed their items left behind.
  exec("UPDATE Items SET FolderID = ? WHERE ID = ?", {qint64(runs->Id), qint64(left->Id)});
  m().Clear();
  ASSERT_TRUE(dm->Folders().IsFolderEmpty(old->Id));

  // Refused audit row: nothing of the delete is stored, the favourites neither.
  const QString before = favourites();
  auditRowsFail();
  EXPECT_ANY_THROW(dm->Folders().DeleteFolder(old->Id, alloy->Id, ada->Id));
  exec("DROP TRIGGER NoAudit");
  EXPECT_EQ(favourites(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Folders WHERE Id = ?", {qint64(old->Id)}), 1);
  EXPECT_EQ(m().WrittenCount(), 0u);

  const qint64 audits = auditRows();
  ASSERT_TRUE(dm->Folders().DeleteFolder(old->Id, alloy->Id, ada->Id));
  EXPECT_EQ(place(adaOld), "gone");
  EXPECT_EQ(place(bobOld), "gone");
  EXPECT_EQ(place(adaRuns), at(alloy->Id, runs->Id));
  EXPECT_EQ(place(bobAlloy), at(alloy->Id, 0));
  EXPECT_EQ(place(adaLeft), at(alloy->Id, runs->Id));
  EXPECT_EQ(place(bobRecycled), at(alloy->Id, -1));
  EXPECT_EQ(count("SELECT FolderID FROM Items WHERE ID = ?", {qint64(recycled->Id)}), old->Id);  // by design
  EXPECT_TRUE(fav().IsFavorite(ada->Id, ftItem, alloy->Id, runs->Id, left->Id));
  EXPECT_EQ(astray(), 0);
  // One change, one audit row: favourites are kept without entries of their own.
  EXPECT_EQ(auditRows(), audits + 1);
  m().Clear();
  EXPECT_EQ(fav().GetFavorites(bob->Id).size(), 2u);
}

// Every road that changes an item's project or folder takes the item
// favourites of what it moves along (every user's), and a folder moved to
// another project its folder favourites; a failed move changes none.
TEST_P(FavouritesFollow, FavouritesKeepTheirItemsPlaceThroughEveryMove) {
  auto beta = addProject("Beta", bob);
  auto target = projects().AddFolder("Target", "", alloy->Id, 0);
  auto a = projects().AddFolder("A", "", alloy->Id, 0);
  auto b = projects().AddFolder("B", "", alloy->Id, a->Id);
  auto proc = addItem("Proc", TItemLevel::Proc);
  auto step = addItem("Step", TItemLevel::Item, proc->Id);
  auto stays = addItem("Stays", TItemLevel::Proc);
  items().AssignProject(alloy->Id, b->Id);
  auto inB = addItem("In B", TItemLevel::Proc);
  auto binned = addItem("Binned in B", TItemLevel::Proc);
  const qint64 adaProc = add(ada, ftItem, alloy->Id, runs->Id, proc->Id),
               bobProc = add(bob, ftItem, alloy->Id, runs->Id, proc->Id),
               bobStep = add(bob, ftItem, alloy->Id, runs->Id, step->Id),
               adaStays = add(ada, ftItem, alloy->Id, runs->Id, stays->Id), adaInB = add(ada, ftItem, alloy->Id, b->Id, inB->Id),
               bobBinned = add(bob, ftItem, alloy->Id, b->Id, binned->Id), bobA = add(bob, ftFolder, alloy->Id, a->Id, 0),
               adaB = add(ada, ftFolder, alloy->Id, b->Id, 0), adaTarget = add(ada, ftFolder, alloy->Id, target->Id, 0);
  ASSERT_TRUE(items().SoftDeleteItemTree(binned, ada->Id));
  const auto folder = [&](const std::shared_ptr<TFolder> &F) { return m().Find<TFolder>(F->Id); };

  struct Road {
    const char *what;
    std::function<bool()> move;
    std::vector<std::pair<qint64, QString>> expected;
  };
  const Road roads[] = {
      {"procedure to another folder",
       [&] { return items().MoveProc(items().GetItem(proc->Id), alloy->Id, target->Id, ada->Id); },
       {{adaProc, at(alloy->Id, target->Id)}, {bobProc, at(alloy->Id, target->Id)}, {bobStep, at(alloy->Id, target->Id)}}},
      {"procedure to another project's top level",
       [&] { return items().MoveProc(items().GetItem(proc->Id), beta->Id, -1, ada->Id); },
       {{adaProc, at(beta->Id, -1)}, {bobProc, at(beta->Id, -1)}, {bobStep, at(beta->Id, -1)}}},
      {"folder with a sub-folder to another project",
       [&] { return projects().MoveFolder(folder(a), alloy->Id, beta->Id, 0, ada->Id); },
       {{adaInB, at(beta->Id, b->Id)},
        {bobBinned, at(beta->Id, b->Id)},
        {bobA, at(beta->Id, a->Id)},
        {adaB, at(beta->Id, b->Id)}}},
      {"sub-folder within its project", [&] { return projects().MoveFolder(folder(b), beta->Id, beta->Id, 0, ada->Id); }, {}},
  };
  std::map<qint64, QString> now;
  for (qint64 id : {adaProc, bobProc, bobStep, adaStays, adaInB, bobBinned, bobA, adaB, adaTarget}) now[id] = place(id);
  for (const Road &r : roads) {
    SCOPED_TRACE(r.what);
    // First refused at its audit row: nothing moves, no favourite either.
    const QString before = favourites();
    auditRowsFail();
    EXPECT_ANY_THROW(r.move());
    exec("DROP TRIGGER NoAudit");
    EXPECT_EQ(favourites(), before);
    EXPECT_EQ(m().WrittenCount(), 0u);

    ASSERT_TRUE(r.move());
    for (const auto &[id, expected] : r.expected) now[id] = expected;
    for (const auto &[id, expected] : now) EXPECT_EQ(place(id), expected) << "favourite " << id;
    EXPECT_EQ(astray(), 0);
  }
  // The item tree finds the favourite where the item now is.
  auto moved = items().GetItem(proc->Id);
  EXPECT_TRUE(fav().IsFavorite(bob->Id, ftItem, moved->ProjectID, moved->FolderID, moved->Id));
}

// What a view holds may be where another writer's move found it: the stored
// place is read from the database, and a row that is gone has none.
TEST_P(FavouritesFollow, StoredPlaceIsTheDatabasesNotTheHeldRows) {
  auto beta = addProject("Beta", bob);
  auto folder = projects().AddFolder("Moved", "", alloy->Id, 0);
  auto item = addItem("Proc", TItemLevel::Proc);
  exec("UPDATE Folders SET ProjectID = ? WHERE Id = ?", {qint64(beta->Id), qint64(folder->Id)});
  exec("UPDATE Items SET ProjectID = ?, FolderID = ? WHERE ID = ?", {qint64(beta->Id), qint64(folder->Id), qint64(item->Id)});
  // "project/folder" stored for a favourite of the type, "gone" when none.
  const auto stored = [&](TFavoriteType Type, qint32 Folder, qint32 Item) {
    qint32 project = alloy->Id, folderNow = Folder;
    return fav().StoredPlace(Type, project, folderNow, Item) ? at(project, folderNow) : QStringLiteral("gone");
  };
  EXPECT_EQ(stored(ftFolder, folder->Id, 0), at(beta->Id, folder->Id));
  EXPECT_EQ(stored(ftItem, runs->Id, item->Id), at(beta->Id, folder->Id));
  EXPECT_EQ(stored(ftProject, 0, 0), at(alloy->Id, 0));

  exec("DELETE FROM Items WHERE ID = ?", {qint64(item->Id)});
  exec("DELETE FROM Folders WHERE Id = ?", {qint64(folder->Id)});
  EXPECT_EQ(stored(ftFolder, folder->Id, 0), "gone");
  EXPECT_EQ(stored(ftItem, folder->Id, item->Id), "gone");
}

// A project is deleted only when empty: the favourites placed in it (its
// own, and those of items left in the recycle bin) go with it.
TEST_P(FavouritesFollow, DeletingAProjectTakesItsFavouritesAlong) {
  auto empty = addProject("Empty", ada);
  items().AssignProject(empty->Id, -1);
  auto binned = addItem("Binned", TItemLevel::Proc);
  const qint64 adaEmpty = add(ada, ftProject, empty->Id, 0, 0), bobEmpty = add(bob, ftProject, empty->Id, 0, 0),
               bobBinned = add(bob, ftItem, empty->Id, -1, binned->Id), adaAlloy = add(ada, ftProject, alloy->Id, 0, 0);
  ASSERT_TRUE(items().SoftDeleteItemTree(binned, ada->Id));
  ASSERT_TRUE(projects().IsProjectEmpty(empty->Id));
  const qint64 audits = auditRows();
  ASSERT_TRUE(projects().DeleteProject(empty->Id, ada->Id));
  for (qint64 id : {adaEmpty, bobEmpty, bobBinned}) EXPECT_EQ(place(id), "gone") << id;
  EXPECT_EQ(place(adaAlloy), at(alloy->Id, 0));
  EXPECT_EQ(astray(), 0);
  EXPECT_EQ(auditRows(), audits + 1);
}

QOR_BOTH_BACKENDS(FavouritesFollow);

}  // namespace
