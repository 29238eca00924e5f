// Items: subtree walks (soft delete, procedure moves) on a three-level tree,
// entries, files and values with their audit rows, re-parenting, ordering,
// recent procedures and batched loading.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "CommitHook.h"
#include "UnstoredDigests.h"
#include "NotebookFixture.h"
#include "db/CountingConnection.h"
#include "models/unit_ViewerStateModel.h"
#include "unit_FileRelocation.h"
#include "unit_FileStore.h"
#include "unit_ConflictHandler.h"

using namespace qor;
using qortest::NotebookFixture;

namespace {

class ItemModel : public NotebookFixture {
 protected:
  void SetUp() override {
    NotebookFixture::SetUp();
    if (!dm) return;
    proc = addItem("Proc", TItemLevel::Proc);
    sample = addItem("Sample", TItemLevel::Item, proc->Id);
    step = addItem("Step", TItemLevel::Action, sample->Id);
    other = addItem("Other", TItemLevel::Proc);
  }
  qint64 deleted(const std::shared_ptr<TItem> &i) { return count("SELECT IsDeleted FROM Items WHERE ID = ?", {qint64(i->Id)}); }
  QString lastAudit() { return m().Query<TAuditLog>().OrderBy("Id", false).Take(1).List().front()->Description; }

  std::shared_ptr<TItem> proc, sample, step, other;
};

TEST_P(ItemModel, SoftDeleteMarksTheWholeSubtreeWithOneAuditRow) {
  auto signedChild = addItem("Signed", TItemLevel::Action, sample->Id);
  ASSERT_TRUE(signatures().SignItem(signedChild, ada, "pw-ada", "Approved", "", qortest::UnstoredDigests(*signedChild)));
  // Deleted before: walked through, left as it was (held or not).
  auto earlier = addItem("Earlier", TItemLevel::Action, sample->Id);
  auto below = addItem("Below", TItemLevel::Action, earlier->Id);
  ASSERT_TRUE(items().SoftDeleteItemTree(earlier, ada->Id));
  exec("UPDATE Items SET IsDeleted = 0, DeletedBy = NULL, DeletedDate = NULL WHERE ID = ?", {qint64(below->Id)});
  m().Evict(items().GetItem(below->Id));
  const qint64 earlierVersion = count("SELECT Version FROM Items WHERE ID = ?", {qint64(earlier->Id)});
  const qint64 audits = auditRows();
  ASSERT_TRUE(items().SoftDeleteItemTree(proc, bob->Id));
  EXPECT_EQ(count("SELECT DeletedBy FROM Items WHERE ID = ?", {qint64(earlier->Id)}), ada->Id);
  EXPECT_EQ(count("SELECT Version FROM Items WHERE ID = ?", {qint64(earlier->Id)}), earlierVersion);
  EXPECT_EQ(items().GetItem(earlier->Id)->DeletedBy, ada->Id);
  EXPECT_FALSE(m().HasChanges(items().GetItem(earlier->Id)));
  EXPECT_EQ(count("SELECT DeletedBy FROM Items WHERE ID = ?", {qint64(below->Id)}), bob->Id);
  m().Evict(items().GetItem(earlier->Id));
  m().Evict(items().GetItem(below->Id));
  for (auto i : {proc, sample, step, signedChild}) EXPECT_EQ(deleted(i), 1) << i->Title.toStdString();
  EXPECT_EQ(deleted(other), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE DeletedBy = ? AND DeletedDate IS NOT NULL", {qint64(bob->Id)}), 5);
  EXPECT_EQ(auditRows(), audits + 1);
  EXPECT_EQ(lastAudit(), QString("Moved item \"Proc\" and descendants to recycle bin"));
  // Again: already deleted, nothing more happens.
  EXPECT_TRUE(items().SoftDeleteItemTree(proc, bob->Id));
  EXPECT_EQ(auditRows(), audits + 1);
  EXPECT_EQ(items().List().size(), 1u);
}

TEST_P(ItemModel, MovingAProcedureTakesItsLiveDescendantsAlong) {
  auto beta = addProject("Beta", ada);
  auto target = projects().AddFolder("Target", "", beta->Id, 0);
  auto recycled = addItem("Recycled", TItemLevel::Item, proc->Id);
  ASSERT_TRUE(items().SoftDeleteItemTree(recycled, ada->Id));
  ASSERT_TRUE(items().MoveProc(proc, beta->Id, target->Id, ada->Id));
  for (auto i : {proc, sample, step}) {
    EXPECT_EQ(count("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(i->Id)}), beta->Id);
    EXPECT_EQ(count("SELECT FolderID FROM Items WHERE ID = ?", {qint64(i->Id)}), target->Id);
  }
  EXPECT_EQ(count("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(recycled->Id)}), alloy->Id);
  EXPECT_EQ(count("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(other->Id)}), alloy->Id);
  EXPECT_EQ(lastAudit(), QStringLiteral("Moved procedure \"Proc\" to folder \"Target\" of project \"Beta\""));
  // To a project's top level the audit row names the project alone.
  ASSERT_TRUE(items().MoveProc(proc, alloy->Id, -1, ada->Id));
  EXPECT_EQ(lastAudit(), QStringLiteral("Moved procedure \"Proc\" to the top level of project \"%1\"").arg(alloy->Title));
  ASSERT_TRUE(items().MoveProc(proc, beta->Id, target->Id, ada->Id));
  items().AssignProject(beta->Id, target->Id);
  EXPECT_EQ(items().List().size(), 3u);
}

// A procedure nested under an item belongs to that item's tree: moved alone
// it would keep a parent link into the project it left.
TEST_P(ItemModel, ANestedProcedureDoesNotMoveAlone) {
  auto beta = addProject("Beta", ada);
  auto nested = addItem("Nested", TItemLevel::Proc, sample->Id);
  const qint64 audits = auditRows();
  EXPECT_FALSE(items().MoveProc(nested, beta->Id, -1, ada->Id));
  EXPECT_EQ(count("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(nested->Id)}), alloy->Id);
  EXPECT_EQ(count("SELECT ParentID FROM Items WHERE ID = ?", {qint64(nested->Id)}), sample->Id);
  EXPECT_EQ(auditRows(), audits);
}

TEST_P(ItemModel, NotesProtocolsFilesAndValuesWithTheirAuditRows) {
  auto note = items().AddNote("N", "text", ada->Id, sample);
  ASSERT_TRUE(note);
  EXPECT_EQ(lastAudit(), QString("Added note \"N\" to item \"Sample\""));
  m().Clear();
  auto stored = std::dynamic_pointer_cast<TProtocol>(m().Find<TLabEntry>(note->Id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ProtocolType, ptNote);
  EXPECT_FALSE(stored->TemplateId.has_value());
  EXPECT_EQ(stored->FormData, QString("text"));
  EXPECT_EQ(items().GetItemForEntry(note->Id)->Id, sample->Id);
  EXPECT_FALSE(items().GetItemForEntry(999999));

  // The protocol takes the action type's default equipment, not the item's own.
  auto withType = items().AddItem(TItemType::Treatment, "Typed", TItemLevel::Action, 0, "", anneal, nullptr, ada->Id, "");
  auto typed = items().GetItem(withType->Id);
  auto p = items().AddProtocol("P", ptMeasurement, 0, ada->Id, typed, "{}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->EquipModel, QString("F-1"));
  EXPECT_EQ(p->EquipLocation, QString("Lab 2"));
  EXPECT_EQ(count("SELECT TemplateId FROM LabEntries WHERE ID = ?", {qint64(p->Id)}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM LabEntries WHERE ID = ? AND TemplateId IS NOT NULL", {qint64(p->Id)}), 1);
  auto s = items().GetItem(sample->Id);
  s->Equipment = m().Find<TEquipment>(furnace->Id);
  ASSERT_TRUE(items().UpdateItem(s, ada->Id));
  auto bare = items().AddProtocol("Q", ptOther, 3, ada->Id, s, "");
  EXPECT_EQ(bare->EquipModel, QString());

  auto file = items().AddFile(tif, "scan 1", ada->Id, s);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Hash, QString());
  EXPECT_EQ(lastAudit(), QString("Added file \"scan 1\" to item \"Sample\""));
  EXPECT_EQ(dm->Files().GetFileName(file->Id), QStringLiteral("[%1]scan 1.tif").arg(file->Id, 4, 10, QLatin1Char('0')));
  auto value = items().AddValue(temperature, TRecType::TEST_RESULT, 1.5, ada->Id, s, 0.1, "d");
  ASSERT_TRUE(value);
  EXPECT_EQ(lastAudit(), QString("Added value to item \"Sample\""));
  // A value edited with its item (the item dialog) has an audit row of its own besides the item's.
  value->Value = 2.5;
  ASSERT_TRUE(items().UpdateItem(s, ada->Id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM AuditLog WHERE EntityType = 6 AND EntityId = ? AND Operation = 1 AND UserId = ?",
                  {qint64(value->Id), qint64(ada->Id)}),
            1);
  EXPECT_EQ(lastAudit(), QString("Updated value of item \"Sample\""));

  dm->ViewerStates().SaveOrUpdate(ada->Id, file->Id, "Image", "{}");
  ASSERT_TRUE(items().RemoveFile(file, s, bob->Id));
  EXPECT_EQ(lastAudit(), QString("Removed file \"scan 1\" from item \"Sample\""));
  EXPECT_EQ(count("SELECT COUNT(*) FROM ViewerStates"), 0);
  ASSERT_TRUE(items().RemoveValue(value, s, bob->Id));
  EXPECT_EQ(lastAudit(), QString("Removed value from item \"Sample\""));
  ASSERT_TRUE(items().RemoveEntry(bare, s, bob->Id));
  EXPECT_EQ(lastAudit(), QString("Removed entry \"Q\" from item \"Sample\""));
  EXPECT_EQ(m().Query<TAuditLog>().OrderBy("Id", false).Take(1).List().front()->EntityType, aetProtocol);
  auto n = std::dynamic_pointer_cast<TProtocol>(m().Find<TLabEntry>(note->Id));
  ASSERT_TRUE(items().RemoveEntry(n, s, bob->Id));
  EXPECT_EQ(m().Query<TAuditLog>().OrderBy("Id", false).Take(1).List().front()->EntityType, aetNote);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files") + count("SELECT COUNT(*) FROM DataValues"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM LabEntries WHERE ItemID = ?", {qint64(s->Id)}), 0);
}

// A caller that words the audit row itself (the MCP server) gets the
// operation's own sentence and its text is what is stored, for the user it
// names; a refused operation never asks for it.
TEST_P(ItemModel, CallersWordTheAuditRow) {
  QStringList asked;
  const TAuditText viaApi = [&](const QString &own) {
    asked << own;
    return "Via API: " + own;
  };
  auto beta = addProject("Beta", ada);
  struct Case {
    const char *own;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {"Created item \"Made\"",
       [&] {
         return bool(items().AddItem(TItemType::Other, "Made", TItemLevel::Item, 0, "", nullptr, nullptr, bob->Id, "", viaApi));
       }},
      {"Added value to item \"Sample\"",
       [&] { return bool(items().AddValue(temperature, TRecType::TEST_RESULT, 1.5, bob->Id, sample, 0, "", viaApi)); }},
      {"Created project \"Gamma\"", [&] { return bool(projects().AddProject("Gamma", "", ada, bob->Id, viaApi)); }},
      {"Moved folder \"Runs\"", [&] { return projects().MoveFolder(runs, alloy->Id, beta->Id, 0, bob->Id, viaApi); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.own);
    asked.clear();
    ASSERT_TRUE(c.run());
    EXPECT_EQ(asked, QStringList{c.own});
    EXPECT_EQ(lastAudit(), QString("Via API: ") + c.own);
    EXPECT_EQ(count("SELECT UserId FROM AuditLog ORDER BY Id DESC LIMIT 1"), bob->Id);
  }
  ASSERT_TRUE(signatures().SignItem(sample, ada, "pw-ada", "Approved", "", qortest::UnstoredDigests(*sample)));
  asked.clear();
  const qint64 audits = auditRows();
  EXPECT_FALSE(items().AddValue(temperature, TRecType::TEST_RESULT, 2, bob->Id, sample, 0, "", viaApi));
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(auditRows(), audits);
}

// Into another project a procedure's stored files move with it, below the
// new project's folder; one that cannot move sends the others back and
// leaves the rows where they were. A file whose bytes cannot be stored
// leaves no row.
TEST_P(ItemModel, StoredFilesFollowTheirItemsIntoAnotherProject) {
  qortest::TempDir dir;
  const QDir root(QString::fromStdString(dir.path().string()));
  TLocalFileStore store(root.path());
  const auto onDisk = [&](const QString &relative) { return QFile::exists(root.filePath(relative)); };
  const auto put = [&](const QString &relative) {
    QDir().mkpath(QFileInfo(root.filePath(relative)).absolutePath());
    QFile f(root.filePath(relative));
    return f.open(QIODevice::WriteOnly);
  };
  auto beta = addProject("Beta", ada);
  auto scan = items().AddFile(tif, "scan", ada->Id, sample), map = items().AddFile(tif, "map", ada->Id, step);
  // Where each file lies in either project.
  const auto place = [&](const std::shared_ptr<TProject> &p, const std::shared_ptr<TItem> &i, const std::shared_ptr<TFile> &f) {
    return StoredFilePath(TStoreLayout::Local, p->FileFolder, i->FolderName(), f->FullName());
  };
  const QString scanA = place(alloy, sample, scan), mapA = place(alloy, step, map);
  const QString scanB = place(beta, sample, scan), mapB = place(beta, step, map);
  ASSERT_TRUE(put(scanA) && put(mapA));

  // The second file's new place is taken: the first goes back, no row moves.
  ASSERT_TRUE(put(mapB));
  const QString before = contentDump();
  EXPECT_THROW(items().MoveProc(proc, beta->Id, -1, ada->Id, {}, &store), EFileMoveFailed);
  EXPECT_EQ(contentDump(), before);
  EXPECT_TRUE(onDisk(scanA));
  EXPECT_FALSE(onDisk(scanB));

  QFile::remove(root.filePath(mapB));
  m().Clear();
  ASSERT_TRUE(items().MoveProc(items().GetItem(proc->Id), beta->Id, -1, ada->Id, {}, &store));
  EXPECT_TRUE(onDisk(scanB) && onDisk(mapB));
  EXPECT_FALSE(onDisk(scanA) || onDisk(mapA));

  // Bytes stored for a new file take its row's name with the row; a row
  // that is not written leaves no bytes behind.
  const qint64 audits = auditRows();
  const QString otherFolder = QFileInfo(root.filePath(place(alloy, other, scan))).absolutePath();
  const auto kept = items().AddFile(tif, "kept", ada->Id, items().GetItem(other->Id), *landedBytes(store, other, "kept bytes"));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(onDisk(place(alloy, other, kept)));
  EXPECT_EQ(QDir(otherFolder).entryList(QDir::Files | QDir::Hidden), QStringList{kept->FullName()});
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files WHERE Title = 'kept' AND Hash = ?",
                  {QString::fromLatin1(QCryptographicHash::hash("kept bytes", QCryptographicHash::Md5).toHex())}),
            1);
  EXPECT_EQ(auditRows(), audits + 1);
  const auto toSign = items().GetItem(other->Id);
  ASSERT_TRUE(signatures().SignItem(toSign, ada, "pw-ada", "Approved", "", qortest::UnstoredDigests(*toSign)));
  EXPECT_FALSE(items().AddFile(tif, "lost", ada->Id, items().GetItem(other->Id), *landedBytes(store, other)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files WHERE Title = 'lost'"), 0);
  EXPECT_EQ(QDir(otherFolder).entryList(QDir::Files | QDir::Hidden), QStringList{kept->FullName()});
}

// A store on disk that lets another writer act once, right before or after
// its first move, as if that writer's change had landed at that moment.
class TInterleavedStore : public TLocalFileStore {
 public:
  TInterleavedStore(const QString &Root, bool Before, std::function<void()> Meanwhile)
      : TLocalFileStore(Root), FBefore(Before), FMeanwhile(std::move(Meanwhile)) {}
  bool MoveFile(const QString &From, const QString &To) override {
    if (FBefore) meanwhile();
    const bool moved = TLocalFileStore::MoveFile(From, To);
    meanwhile();
    return moved;
  }

 private:
  void meanwhile() {
    if (auto once = std::exchange(FMeanwhile, nullptr)) once();
  }
  bool FBefore;
  std::function<void()> FMeanwhile;
};

// A file renamed (its bytes take the new name in the item's folder) while
// another writer renames its item (the item's folder takes the new title):
// whichever way the two meet, one is refused (as a conflict where the other
// one's change is stored by then) and every file row keeps its bytes where it
// names them, with none left elsewhere.
TEST_P(ItemModel, AFileAndItsItemRenamedAtOnceKeepEveryRowWithItsBytes) {
  auto otherModule = db->connect();
  TDataModel other(*otherModule);
  ASSERT_TRUE(other.Login("ada", "pw-ada"));
  enum TOutcome { Stored, Conflict, NotMoved };
  struct TCase {
    const char *what;
    bool itemFirst;   // the item's rename moves first, the file's runs whole meanwhile; else the other way round
    bool before;      // meanwhile is before the first move, else after it
    bool movedFirst;  // the file renamed is the one the item's rename moves first
    TOutcome file, item;
  };
  const TCase cases[] = {
      {"the item renamed before the file's bytes took the new name", false, true, false, Conflict, Stored},
      {"the item renamed while the file's bytes took the new name", false, false, false, Conflict, Stored},
      {"the file renamed while the item's other file moved", true, false, false, Stored, Conflict},
      // Its bytes are gone and its row still names them: the file's rename cannot tell why.
      {"the file renamed after its bytes went with the item", true, false, true, NotMoved, Stored},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    qortest::TempDir dir;
    const QDir root(QString::fromStdString(dir.path().string()));
    const QString itemTitle = QStringLiteral("Sample %1").arg(++n);
    const qint32 itemId = addItem(itemTitle, TItemLevel::Item, proc->Id)->Id;
    const auto item = items().GetItem(itemId);
    // The item's rename moves them in this order.
    const auto first = items().AddFile(tif, "map", ada->Id, item), second = items().AddFile(tif, "scan", ada->Id, item);
    const std::vector<qint32> files{first->Id, second->Id};
    const auto named = [&] {
      QStringList paths;
      for (qint32 id : files) paths << StoredPathNow(*db->raw(), id, TStoreLayout::Local);
      paths.sort();
      return paths;
    };
    for (const QString &path : named()) {
      QDir().mkpath(QFileInfo(root.filePath(path)).absolutePath());
      QFile f(root.filePath(path));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    m().Clear();
    const auto renamed = items().GetItem(itemId)->Files[c.movedFirst ? 0 : 1];
    const QString fileTitle = renamed->Title;

    std::optional<TOutcome> fileGot, itemGot;  // set once each writer is done
    const auto outcome = [](const std::function<void()> &Write) {
      try {
        Write();
        return Stored;
      } catch (const EOptimisticLock &) {
        return Conflict;
      } catch (const EFileMoveFailed &) {
        return NotMoved;
      }
    };
    const auto renameFile = [&](IFileStore &Store) {
      fileGot = outcome([&] { ASSERT_TRUE(items().RenameFile(renamed, "renamed", nullptr, ada->Id, {}, &Store)); });
    };
    const auto renameItem = [&](IFileStore &Store) {
      itemGot = outcome([&] {
        const auto theirs = other.Items().GetItem(itemId);
        theirs->Title = "Renamed";
        ASSERT_TRUE(other.Items().UpdateItem(theirs, ada->Id, &Store));
      });
    };
    TLocalFileStore plain(root.path());
    if (c.itemFirst) {
      TInterleavedStore store(root.path(), c.before, [&] { renameFile(plain); });
      renameItem(store);
    } else {
      TInterleavedStore store(root.path(), c.before, [&] { renameItem(plain); });
      renameFile(store);
    }
    ASSERT_TRUE(fileGot && itemGot);
    EXPECT_EQ(*fileGot, c.file);
    EXPECT_EQ(*itemGot, c.item);
    const bool itemRenamed = c.item == Stored;
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM Items WHERE ID = ? AND Title = ?", {qint64(itemId), itemRenamed ? "Renamed" : itemTitle}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Files WHERE Id = ? AND Title = ?",
                    {qint64(renamed->Id), itemRenamed ? fileTitle : "renamed"}),
              1);
    QStringList stored;
    for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      stored << root.relativeFilePath(it.next());
    stored.sort();
    EXPECT_EQ(stored, named());
    m().Clear();
    other.Manager().Clear();
  }
}

// Two renames of one file at the same moment: the second finds the stored
// bytes gone while the first has moved them and not yet stored its row. It
// waits for that row and is told the other writer's conflict, not that the
// store failed; the file keeps the first's name and its bytes.
TEST_P(ItemModel, TheSecondOfTwoRenamesOfOneFileAtOnceIsToldAConflict) {
  qortest::TempDir dir;
  const QDir root(QString::fromStdString(dir.path().string()));
  TLocalFileStore store(root.path());
  const qint32 fileId = items().AddFile(tif, "scan", ada->Id, items().GetItem(sample->Id))->Id;
  const auto storedAt = [&] { return StoredPathNow(*db->raw(), fileId, TStoreLayout::Local); };
  QDir().mkpath(QFileInfo(root.filePath(storedAt())).absolutePath());
  {
    QFile f(root.filePath(storedAt()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bytes");
  }
  m().Clear();
  const auto mine = items().GetItem(sample->Id)->Files[0];
  // The other writer, whose row waits at its commit while this one renames.
  auto otherModule = db->connect();
  auto held = std::make_shared<qortest::TCommitHook>(otherModule->DBConnection());
  TObjectManager otherManager(held, m().Schema());
  TItemModel theirs(otherManager);
  std::future<std::string> second;
  held->BeforeCommit = [&] {
    second = std::async(std::launch::async, [&]() -> std::string {
      try {
        items().RenameFile(mine, "mine", nullptr, ada->Id, {}, &store);
        return "stored";
      } catch (const EOptimisticLock &) {
        return "conflict";
      } catch (const EFileMoveFailed &) {
        return "the store failed";
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  EXPECT_TRUE(theirs.RenameFile(otherManager.Find<TFile>(fileId), "theirs", nullptr, ada->Id, {}, &store));
  EXPECT_EQ(second.get(), "conflict");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files WHERE Id = ? AND Title = 'theirs'", {qint64(fileId)}), 1);
  QStringList stored;
  for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) stored << root.relativeFilePath(it.next());
  EXPECT_EQ(stored, QStringList{storedAt()});
}

// A file edit a failed save left is forgotten at the reconnect; the item's
// file list then names the stored file, so a later rename of the item takes
// its bytes to the item's new folder (they stayed under the former name).
TEST_P(ItemModel, AnItemRenamedAfterAReconnectForgotAFileEditTakesTheStoredBytes) {
  qortest::TempDir dir;
  const QDir root(QString::fromStdString(dir.path().string()));
  TLocalFileStore store(root.path());
  const auto item = items().GetItem(sample->Id);
  const auto scan = items().AddFile(tif, "scan", ada->Id, item);
  ASSERT_TRUE(scan);
  const QString before = StoredFilePath(TStoreLayout::Local, alloy->FileFolder, item->FolderName(), scan->FullName());
  QDir().mkpath(QFileInfo(root.filePath(before)).absolutePath());
  {
    QFile f(root.filePath(before));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bytes");
  }
  // The tree holds the item's files; the file's dialog changed one, its save failed.
  const auto listed = item->Files.Items();
  ASSERT_EQ(listed.size(), 1u);
  listed[0]->Title = "never stored";
  EXPECT_GE(m().EvictUnsavedEdits(), 1u);

  item->Title = "Sample renamed";
  ASSERT_TRUE(items().UpdateItem(item, ada->Id, &store));
  const auto file = items().GetItem(sample->Id)->Files.Items();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0]->Title.toStdString(), "scan");
  const QString after = StoredFilePath(TStoreLayout::Local, alloy->FileFolder, item->FolderName(), file[0]->FullName());
  EXPECT_NE(after, before);
  EXPECT_TRUE(QFile::exists(root.filePath(after))) << after.toStdString();
  EXPECT_FALSE(QFile::exists(root.filePath(before))) << before.toStdString();
}

TEST_P(ItemModel, MovingAFileChangesItsOwnerAndKeepsTheRow) {
  auto file = items().AddFile(tif, "scan", ada->Id, sample);
  EXPECT_FALSE(items().MoveFile(file, 999999, ada->Id));
  EXPECT_EQ(count("SELECT ItemID FROM Files WHERE Id = ?", {qint64(file->Id)}), sample->Id);
  ASSERT_TRUE(items().MoveFile(file, step->Id, bob->Id));
  EXPECT_EQ(lastAudit(), QString("Moved file \"scan\" to \"Step\""));
  m().Flush();  // the old item's list must not delete the moved file
  EXPECT_EQ(count("SELECT ItemID FROM Files WHERE Id = ?", {qint64(file->Id)}), step->Id);
  EXPECT_EQ(items().GetItem(step->Id)->Files.Count(), 1u);
  EXPECT_EQ(items().GetItem(sample->Id)->Files.Count(), 0u);
}

TEST_P(ItemModel, ReparentingNeverMakesAnItemItsOwnAncestor) {
  const QString before = contentDump();
  struct Case {
    std::shared_ptr<TItem> item, parent;
    const char *what;
  };
  for (const Case &c :
       {Case{proc, step, "under its grandchild"}, Case{proc, sample, "under its child"}, Case{sample, sample, "under itself"}}) {
    SCOPED_TRACE(c.what);
    const QString title = c.item->Title;
    c.item->Parent = c.parent->Id;
    c.item->Title = "changed";
    EXPECT_FALSE(items().UpdateItem(c.item, ada->Id));
    EXPECT_EQ(c.item->Title, title);  // the refused edit is dropped
    m().Flush();
    EXPECT_EQ(contentDump(), before);
  }
  step->Parent = proc->Id;  // a legal move up
  EXPECT_TRUE(items().UpdateItem(step, ada->Id));
  EXPECT_EQ(count("SELECT ParentID FROM Items WHERE ID = ?", {qint64(step->Id)}), proc->Id);
}

TEST_P(ItemModel, ReorderingRecentItemsAndBatchedLoads) {
  auto list = items().List();
  ASSERT_EQ(list.size(), 4u);
  std::reverse(list.begin(), list.end());
  items().ReorderItems(list);
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(count("SELECT SortOrder FROM Items WHERE ID = ?", {qint64(list[i]->Id)}), qint64(i * 10));

  // Modified procedures first (latest first), never modified ones after them.
  ASSERT_TRUE(items().UpdateItem(other, ada->Id));
  auto recent = items().GetRecentItems(ada->Id, 10);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]->Id, other->Id);
  EXPECT_EQ(recent[1]->Id, proc->Id);
  EXPECT_EQ(items().GetRecentItems(ada->Id, 1).size(), 1u);
  // Since a date: changed then, a never modified one by its creation.
  EXPECT_EQ(items().GetRecentItems(0, TDateTime::FromParts(2000, 1, 1), 10).size(), 2u);
  EXPECT_TRUE(items().GetRecentItems(0, TDateTime(TDateTime::Now().Ms + TDateTime::MsPerDay), 10).empty());
  EXPECT_TRUE(items().GetRecentItems(bob->Id, 10).empty());
}

// Recent procedures since a date are read in two ranges (modified since,
// then never modified and created since); they are the list one statement
// over the whole condition gives, in its order (ties by key, NULL last).
TEST_P(ItemModel, RecentItemsSinceADateAreTheChangedNewestFirstThenTheNeverModified) {
  using namespace qor::orm;
  exec("UPDATE Items SET CreatedDate = '2025-06-01 00:00:00.000', ModifiedDate = NULL");
  struct TRow {
    const char *Title;
    const char *Modified, *Created;  // Modified null: never modified
    TItemLevel Level = TItemLevel::Proc;
    bool Deleted = false, ByBob = false;
  };
  const TRow rows[] = {
      {"a", "2026-01-12 00:00:00.000", "2026-01-01 00:00:00.000"},
      {"b", "2026-01-15 00:00:00.000", "2026-01-01 00:00:00.000"},
      {"c", "2026-01-12 00:00:00.000", "2026-01-01 00:00:00.000"},  // a's time: by key
      {"d", "2026-01-05 00:00:00.000", "2026-01-01 00:00:00.000"},  // changed before
      {"e", nullptr, "2026-01-11 00:00:00.000"},
      {"f", nullptr, "2026-01-20 00:00:00.000"},
      {"g", nullptr, "2026-01-02 00:00:00.000"},                     // made before
      {"h", "2026-01-16 00:00:00.000", "2026-01-01 00:00:00.000", TItemLevel::Proc, true},
      {"i", "2026-01-17 00:00:00.000", "2026-01-01 00:00:00.000", TItemLevel::Proc, false, true},
      {"j", "2026-01-18 00:00:00.000", "2026-01-01 00:00:00.000", TItemLevel::Item},
  };
  for (const TRow &r : rows) {
    const auto i = addItem(r.Title, r.Level, r.Level == TItemLevel::Proc ? 0 : proc->Id);
    exec(QString("UPDATE Items SET ModifiedDate = %1, CreatedDate = '%2', IsDeleted = %3, CreatedBy = %4 WHERE ID = ?")
             .arg(r.Modified ? QString("'%1'").arg(r.Modified) : QString("NULL"), r.Created)
             .arg(r.Deleted ? 1 : 0)
             .arg(r.ByBob ? bob->Id : ada->Id),
         {qint64(i->Id)});
  }
  const TDateTime from = TDateTime::FromParts(2026, 1, 10);
  const TItemDictionary d;
  const auto titles = [](const std::vector<std::shared_ptr<TItem>> &List) {
    QStringList out;
    for (const auto &i : List) out << i->Title;
    return out.join(' ');
  };
  for (const qint32 user : {qint32(0), qint32(ada->Id)})
    for (const int n : {1, 3, 4, 5, 6, 20}) {
      SCOPED_TRACE(QString("user %1, %2 rows").arg(user).arg(n).toStdString());
      TCondition c = Eq(d.Level(), TItemLevel::Proc) && Eq(d.IsDeleted(), false) && TItemModel::ChangedSince(from);
      if (user > 0) c = c && Eq(d.CreatedBy(), user);
      const auto whole = m().Query<TItem>().Where(c).OrderBy(d.ModifiedDate(), false).OrderBy(d.ID(), false).Take(n).List();
      EXPECT_EQ(titles(items().GetRecentItems(user, from, n)), titles(whole));
    }
  EXPECT_EQ(titles(items().GetRecentItems(0, from, 20)), "i b c a f e");
  EXPECT_EQ(titles(items().GetRecentItems(ada->Id, from, 4)), "b c a f");
}

TEST_P(ItemModel, LoadingAFolderTakesTheSameNumberOfStatementsForAnySize) {
  auto statementsFor = [&](int n) {
    items().AssignProject(alloy->Id, projects().AddFolder(QString::number(n), "", alloy->Id, 0)->Id);
    for (int i = 0; i < n; ++i) {
      auto it = addItem("i" + QString::number(i), TItemLevel::Proc);
      items().AddFile(tif, "f", ada->Id, it);
      items().AddValue(temperature, TRecType::EXP_CONDITION, i, ada->Id, it, 0, "");
      items().AddNote("n", "x", ada->Id, it);
    }
    auto counting = std::make_shared<db::CountingConnection>(module->DBConnection());
    TObjectManager fresh(counting, m().Schema());
    TItemModel model(fresh);
    model.AssignProject(items().ProjectId(), items().FolderId());
    auto loaded = model.List();
    model.LoadContents(loaded);
    EXPECT_EQ(loaded.size(), size_t(n));
    const quint64 before = counting->executed();
    for (const auto &i : loaded) {  // everything is in memory now
      EXPECT_EQ(i->Files[0]->FullName().right(4), QString(".tif"));
      EXPECT_EQ(i->Values[0]->ValueType->Symbol, QString("T"));
      EXPECT_EQ(i->Entries.Count(), 1u);
    }
    EXPECT_EQ(counting->executed(), before);
    return counting->executed();
  };
  EXPECT_EQ(statementsFor(3), statementsFor(30));
}

// Callers do not always hand in the manager's own object: AddItem returns a
// detached item, an evicted one is detached too, another manager has its own
// copy. The item itself must be written, not only its descendants.
TEST_P(ItemModel, ItemsTheManagerDoesNotHoldAreWrittenThemselves) {
  auto beta = addProject("Beta", ada);
  auto target = projects().AddFolder("Target", "", beta->Id, 0);
  TObjectManager elsewhere(module->DBConnection(), m().Schema());
  struct Source {
    const char *what;
    std::function<std::shared_ptr<TItem>(const QString &)> make;
  };
  const Source sources[] = {
      {"as AddItem returns it",
       [&](const QString &t) {
         return items().AddItem(TItemType::Treatment, t, TItemLevel::Proc, 0, "", nullptr, nullptr, ada->Id, "");
       }},
      {"evicted",
       [&](const QString &t) {
         auto i = addItem(t, TItemLevel::Proc);
         m().Evict(i);
         return i;
       }},
      {"of another manager", [&](const QString &t) { return elsewhere.Find<TItem>(addItem(t, TItemLevel::Proc)->Id); }},
  };
  auto column = [&](const char *c, const std::shared_ptr<TItem> &i) {
    return count(QStringLiteral("SELECT %1 FROM Items WHERE ID = ?").arg(c), {qint64(i->Id)});
  };
  for (const Source &src : sources) {
    SCOPED_TRACE(src.what);
    items().AssignProject(alloy->Id, runs->Id);
    auto moved = src.make("Moved");
    auto child = addItem("Child", TItemLevel::Item, moved->Id);
    ASSERT_TRUE(items().MoveProc(moved, beta->Id, target->Id, ada->Id));
    for (const auto &i : {moved, child}) {
      EXPECT_EQ(column("ProjectID", i), beta->Id) << i->Title.toStdString();
      EXPECT_EQ(column("FolderID", i), target->Id) << i->Title.toStdString();
    }

    auto gone = src.make("Gone");
    const qint64 audits = auditRows();
    ASSERT_TRUE(items().SoftDeleteItemTree(gone, bob->Id));
    EXPECT_EQ(column("IsDeleted", gone), 1);
    EXPECT_EQ(column("DeletedBy", gone), bob->Id);
    EXPECT_EQ(auditRows(), audits + 1);

    auto first = src.make("First"), second = src.make("Second");
    items().ReorderItems({second, first});
    EXPECT_EQ(column("SortOrder", second), 0);
    EXPECT_EQ(column("SortOrder", first), 10);

    // A detached copy shows what was written; another manager's copy is left
    // to that manager, whose next flush must still go through.
    if (!moved->Manager()) {
      EXPECT_EQ(moved->ProjectID, beta->Id);
      EXPECT_TRUE(gone->IsDeleted);
      EXPECT_EQ(first->SortOrder, 10);
    }
    EXPECT_NO_THROW(elsewhere.Flush());
  }
  // Never saved: nothing to move or delete.
  auto unsaved = std::make_shared<TItem>();
  EXPECT_FALSE(items().MoveProc(unsaved, beta->Id, target->Id, ada->Id));
  EXPECT_FALSE(items().SoftDeleteItemTree(unsaved, ada->Id));
}

// A flush that fails for any reason but a conflict must not leave its new
// rows pending: the next write on the same manager goes through. Texts are
// measured against the columns before writing, so both backends refuse the
// same input with the same message.
TEST_P(ItemModel, AFailedWriteLeavesTheManagerUsable) {
  const QString tooLong(256, QLatin1Char('x'));
  QString emoji;
  for (int i = 0; i < 255; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
  struct Case {
    const char *what;
    std::function<void()> write;
    const char *message;  // nullptr: the driver's own error
  };
  const Case refused[] = {
      {"a note title longer than its column", [&] { items().AddNote(tooLong, "", ada->Id, sample); },
       "Protocol Title is too long: 256 characters, at most 255 allowed."},
      {"a value without its required type", [&] { items().AddValue(nullptr, TRecType::TEST_RESULT, 1, ada->Id, sample, 0, ""); },
       nullptr},
      {"a file title longer than its column", [&] { items().AddFile(tif, tooLong, ada->Id, sample); },
       "File Title is too long: 256 characters, at most 255 allowed."},
      {"an item title longer than its column",
       [&] {
         sample->Title = tooLong;
         items().UpdateItem(sample, ada->Id);
       },
       "Item Title is too long: 256 characters, at most 255 allowed."},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    try {
      c.write();
      ADD_FAILURE() << "accepted";
    } catch (const std::exception &e) {
      if (c.message) EXPECT_EQ(QString::fromUtf8(e.what()), QString(c.message));
    }
    EXPECT_NO_THROW(m().Flush());
    sample = items().GetItem(sample->Id);
    ASSERT_TRUE(items().AddNote(c.what, "", ada->Id, sample));
  }
  // Only the notes written after each failure are there, in the lists too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM LabEntries"), qint64(std::size(refused)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files") + count("SELECT COUNT(*) FROM DataValues"), 0);
  EXPECT_EQ(sample->Entries.Count(), std::size(refused));
  EXPECT_EQ(sample->Values.Count() + sample->Files.Count(), 0u);
  m().Clear();
  EXPECT_EQ(items().GetItem(sample->Id)->Title, QString("Sample"));

  // Characters, not UTF-16 units: 255 characters outside the BMP fit.
  auto wide = items().AddNote(emoji, "", ada->Id, items().GetItem(sample->Id));
  ASSERT_TRUE(wide);
  m().Clear();
  EXPECT_EQ(std::dynamic_pointer_cast<TProtocol>(m().Find<TLabEntry>(wide->Id))->Title, emoji);
}

// Tree-wide soft delete and move write every row in one set update: rows the
// manager holds are checked against their version, the rest are written as
// they stand, and held entities end up as a flush would leave them.
TEST_P(ItemModel, TreeWideWritesCheckHeldRowsAndUpdateThem) {
  auto beta = addProject("Beta", ada);
  auto target = projects().AddFolder("Target", "", beta->Id, 0);
  struct Op {
    const char *what;
    std::function<bool(TItemModel &, const std::shared_ptr<TItem> &)> run;
    QString changed;  // the column that shows the write
    qint64 value;
    QString audit;
  };
  const Op ops[] = {
      {"soft delete", [&](TItemModel &im, const std::shared_ptr<TItem> &p) { return im.SoftDeleteItemTree(p, bob->Id); },
       "DeletedBy", qint64(bob->Id), "Moved item \"Proc\" and descendants to recycle bin"},
      {"move", [&](TItemModel &im, const std::shared_ptr<TItem> &p) { return im.MoveProc(p, beta->Id, target->Id, ada->Id); },
       "FolderID", qint64(target->Id), QStringLiteral("Moved procedure \"Proc\" to folder \"Target\" of project \"Beta\"")},
  };
  const auto version = [&](const std::shared_ptr<TItem> &i) {
    return count("SELECT Version FROM Items WHERE ID = ?", {qint64(i->Id)});
  };
  const auto column = [&](const QString &c, const std::shared_ptr<TItem> &i) {
    return count(QStringLiteral("SELECT %1 FROM Items WHERE ID = ?").arg(c), {qint64(i->Id)});
  };
  for (const Op &op : ops) {
    SCOPED_TRACE(op.what);
    auto counting = std::make_shared<db::CountingConnection>(module->DBConnection());
    TObjectManager fresh(counting, m().Schema());
    TItemModel model(fresh);
    auto ownProc = fresh.Find<TItem>(proc->Id), ownStep = fresh.Find<TItem>(step->Id);

    // A held row someone else changed: nothing is written, the stale copy goes.
    exec("UPDATE Items SET Title = 'elsewhere', Version = Version + 1 WHERE ID = ?", {qint64(step->Id)});
    const QString before = contentDump();
    EXPECT_THROW(op.run(model, ownProc), EOptimisticLock);
    EXPECT_EQ(contentDump(), before);
    EXPECT_FALSE(fresh.IsAttached(*ownStep));

    // Fresh again: held and not held rows change, versions go up by one.
    ownStep = fresh.Find<TItem>(step->Id);
    const qint64 procVersion = version(proc), sampleVersion = version(sample), stepVersion = version(step);
    const qint64 audits = auditRows();
    ASSERT_TRUE(op.run(model, ownProc));
    for (const auto &i : {proc, sample, step}) EXPECT_EQ(column(op.changed, i), op.value) << i->Title.toStdString();
    EXPECT_NE(column(op.changed, other), op.value);
    EXPECT_EQ(version(proc), procVersion + 1);
    EXPECT_EQ(version(sample), sampleVersion + 1);
    EXPECT_EQ(version(step), stepVersion + 1);
    EXPECT_EQ(auditRows(), audits + 1);
    EXPECT_EQ(lastAudit(), op.audit);
    // The held ones show what was written and have nothing left to write.
    for (const auto &i : {ownProc, ownStep}) {
      EXPECT_EQ(i->Version, version(i));
      EXPECT_EQ(db::toInt(orm::classOf(*i).field(op.changed)->get(*i)), op.value);
      EXPECT_FALSE(fresh.HasChanges(i));
    }
    const quint64 statements = counting->executed();
    fresh.Flush();
    EXPECT_EQ(counting->executed(), statements);
    // Back for the next operation.
    exec("UPDATE Items SET IsDeleted = 0, DeletedBy = NULL, DeletedDate = NULL, ProjectID = ?, FolderID = ?",
         {qint64(alloy->Id), qint64(runs->Id)});
  }
}

// A refused save raises the conflict, which says which record it was and
// whether the other session changed it, deleted it or put it in the
// recycle bin.
TEST_P(ItemModel, AConflictIsDescribedAsChangedOrDeleted) {
  struct TCase {
    const char *what;
    QString otherSession;  // applied to the item's row between reading and saving
    bool gone;
  };
  const TCase cases[] = {
      {"changed", "UPDATE Items SET Title = 'elsewhere', Version = Version + 1 WHERE ID = ?", false},
      {"in the recycle bin", "UPDATE Items SET IsDeleted = 1, Version = Version + 1 WHERE ID = ?", true},
      {"deleted", "DELETE FROM Items WHERE ID = ?", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto item = items().AddItem(TItemType::Other, "Edited", TItemLevel::Item, 0, "", nullptr, nullptr, ada->Id, "");
    auto held = items().GetItem(item->Id);
    exec(c.otherSession, {qint64(item->Id)});
    held->Title = "my edit";
    try {
      items().UpdateItem(held, ada->Id);
      ADD_FAILURE() << "stored over the other session";
    } catch (const EOptimisticLock &e) {
      const TConflictInfo told = DescribeConflict(m(), e);
      EXPECT_EQ(told.ClassName, "TItem");
      EXPECT_EQ(told.EntityId, item->Id);
      EXPECT_EQ(told.RowGone, c.gone);
    }
  }
  auto fine =
      items().GetItem(items().AddItem(TItemType::Other, "Fine", TItemLevel::Item, 0, "", nullptr, nullptr, ada->Id, "")->Id);
  fine->Title = "saved";
  EXPECT_TRUE(items().UpdateItem(fine, ada->Id));
}

// Read after another seat moved it to the recycle bin: a move of the item,
// of its file or of a file into it raises the conflict about a deleted
// record, and nothing is written or audited.
TEST_P(ItemModel, CommandsOnAnItemAnotherSeatDeletedAreConflicts) {
  struct TCase {
    const char *what;
    std::function<bool(const std::shared_ptr<TItem> &Gone, const std::shared_ptr<TFile> &Its,
                       const std::shared_ptr<TFile> &Incoming)>
        command;
  };
  const TCase cases[] = {
      {"re-parented",
       [&](const auto &gone, const auto &, const auto &) {
         gone->Parent = other->Id;
         return items().UpdateItem(gone, ada->Id);
       }},
      {"moved to another folder", [&](const auto &gone, const auto &, const auto &) { return items().MoveProc(gone, alloy->Id, 0, ada->Id); }},
      {"its file moved out", [&](const auto &, const auto &its, const auto &) { return items().MoveFile(its, other->Id, ada->Id); }},
      {"a file moved into it",
       [&](const auto &gone, const auto &, const auto &incoming) { return items().MoveFile(incoming, gone->Id, ada->Id); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    const auto made = items().AddItem(TItemType::Other, "Binned", TItemLevel::Proc, 0, "", nullptr, nullptr, ada->Id, "");
    items().AddFile(tif, "scan", ada->Id, items().GetItem(made->Id));
    items().AddFile(tif, "incoming", ada->Id, items().GetItem(other->Id));
    exec("UPDATE Items SET IsDeleted = 1, DeletedBy = ?, Version = Version + 1 WHERE ID = ?", {qint64(bob->Id), qint64(made->Id)});
    m().Clear();  // the command reads the row as it is now
    const QString before = contentDump();
    const auto gone = items().GetItem(made->Id);
    std::shared_ptr<TFile> incoming;
    for (const auto &f : items().GetItem(other->Id)->Files.Items()) incoming = f;
    try {
      c.command(gone, gone->Files.Items().front(), incoming);
      ADD_FAILURE() << "no conflict";
    } catch (const EOptimisticLock &e) {
      const TConflictInfo told = DescribeConflict(m(), e);
      EXPECT_EQ(told.ClassName, "TItem");
      EXPECT_TRUE(told.RowGone);
    }
    EXPECT_EQ(contentDump(), before);
    m().Clear();
  }
}

// A cycle in the parent links ends the walk: every item of it is written
// once. No item of a cycle stands at the top level, so none moves alone.
TEST_P(ItemModel, TreeWideWritesEndOnACycleOfParents) {
  auto beta = addProject("Beta", ada);
  exec("UPDATE Items SET ParentID = ? WHERE ID = ?", {qint64(step->Id), qint64(proc->Id)});
  m().Clear();
  EXPECT_FALSE(items().MoveProc(items().GetItem(proc->Id), beta->Id, -1, ada->Id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE ProjectID = ?", {qint64(beta->Id)}), 0);
  const db::Params cycle{qint64(proc->Id), qint64(step->Id), qint64(sample->Id)};
  const qint64 versions = count("SELECT SUM(Version) FROM Items WHERE ID IN (?, ?, ?)", cycle);
  ASSERT_TRUE(items().SoftDeleteItemTree(items().GetItem(sample->Id), bob->Id));
  EXPECT_EQ(count("SELECT SUM(Version) FROM Items WHERE ID IN (?, ?, ?)", cycle), versions + 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE IsDeleted = 1"), 3);
}

QOR_BOTH_BACKENDS(ItemModel);

}  // namespace
