// One command, one unit of work: a change and its audit row are stored
// together or not at all; a failed COMMIT ends the transaction; a conflict
// the server finds is a conflict; a failed command leaves nothing pending.
#include <gtest/gtest.h>

#include <functional>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "CommitHook.h"
#include "NotebookFixture.h"
#include "db/ForwardingConnection.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_TagModel.h"
#include "unit_DataLog.h"
#include "unit_DataModel.h"
#include "unit_FileStore.h"

using namespace qor;
using qortest::Backend;
using qortest::NotebookFixture;

namespace {

using SabotagedCommit = qortest::TCommitHook;

class UnitOfWork : public NotebookFixture {
 protected:
  void SetUp() override {
    NotebookFixture::SetUp();
    if (!dm) return;
    proc = addItem("Proc", TItemLevel::Proc);
    sample = addItem("Sample", TItemLevel::Item, proc->Id);
  }
  // Counted by another connection: only what was committed.
  qint64 committed(const QString &sql, const db::Params &p = {}) {
    return db::toInt(db->raw()->scalar(sql, p, db::ValueType::Integer));
  }
  // Makes the next COMMIT on the connection fail: a deferred foreign key
  // left broken (SQLite), the session killed by the server (MariaDB).
  std::function<void()> commitFails() {
    auto c = module->DBConnection();
    if (GetParam() == Backend::SQLite)
      return [c, id = sample->Id] {
        c->exec("PRAGMA defer_foreign_keys = ON");
        c->exec("UPDATE Items SET ActionType = 999999 WHERE ID = ?", {qint64(id)});
      };
    const qint64 session = db::toInt(c->scalar("SELECT CONNECTION_ID()", {}, db::ValueType::Integer));
    return [this, session] { db->raw()->exec(QStringLiteral("KILL CONNECTION %1").arg(session)); };
  }
  // A refusal of every audit row, as a server rule would.
  void auditRowsFail() {
    if (GetParam() == Backend::SQLite)
      db->raw()->exec("CREATE TRIGGER NoAudit BEFORE INSERT ON AuditLog BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    else
      db->raw()->exec("CREATE TRIGGER NoAudit BEFORE INSERT ON AuditLog FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
           "'audit refused'");
  }

  std::shared_ptr<TItem> proc, sample;
};

// A failed COMMIT is a failed write: rolled back, the transaction ended; the
// next change runs (and commits) in a transaction of its own.
TEST_P(UnitOfWork, AFailedCommitEndsTheTransactionAndTheNextChangeIsStored) {
  auto sabotaged = std::make_shared<SabotagedCommit>(module->DBConnection());
  TObjectManager manager(sabotaged, m().Schema());
  TItemModel model(manager);
  model.AssignProject(alloy->Id, runs->Id);
  auto held = manager.Find<TItem>(sample->Id);
  const qint64 audits = committed("SELECT COUNT(*) FROM AuditLog");

  sabotaged->BeforeCommit = commitFails();
  held->Title = "edited";
  EXPECT_ANY_THROW(model.UpdateItem(held, ada->Id));
  EXPECT_FALSE(module->DBConnection()->inTransaction());
  // Nothing of it stays pending: the held row shows what is stored.
  EXPECT_EQ(held->Title, QString("Sample"));
  EXPECT_EQ(manager.WrittenCount(), 0u);
  if (GetParam() == Backend::MariaDB) ASSERT_TRUE(module->Reconnect());

  const auto kept = model.AddItem(TItemType::Other, "Kept", TItemLevel::Proc, 0, "", nullptr, nullptr, ada->Id, "");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(module->DBConnection()->inTransaction());
  EXPECT_EQ(committed("SELECT COUNT(*) FROM Items WHERE Title = 'Kept'"), 1);
  EXPECT_EQ(committed("SELECT COUNT(*) FROM Items WHERE Title = 'edited'"), 0);
  EXPECT_EQ(committed("SELECT COUNT(*) FROM Items WHERE ActionType = 999999"), 0);
  EXPECT_EQ(committed("SELECT COUNT(*) FROM AuditLog"), audits + 1);
}

// A store on disk that can refuse to give stored bytes another name, and
// lets the test look while it does.
class TNamingStore : public TLocalFileStore {
 public:
  using TLocalFileStore::TLocalFileStore;
  bool RefuseMoves = false;
  std::function<void()> WhileNaming;
  bool MoveFile(const QString &From, const QString &To) override {
    if (auto look = std::exchange(WhileNaming, nullptr)) look();
    return !RefuseMoves && TLocalFileStore::MoveFile(From, To);
  }
  // Every file held, by its store-relative path.
  QStringList Held() const {
    QStringList held;
    for (QDirIterator it(Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
      held << QDir(Root()).relativeFilePath(it.next());
    held.sort();
    return held;
  }
};

QString md5Of(const QByteArray &Bytes) { return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex()); }

// A new file's bytes are stored before its unit of work opens; the row,
// their hash, their move to the row's name and the audit row then commit
// together, and nobody sees the row before. A failure at any step leaves
// neither the row nor the bytes (bytes whose commit the server may have
// taken after all wait for the row to tell), and the next file is added whole.
TEST_P(UnitOfWork, ANewFileIsStoredWithItsBytesOrNotAtAll) {
  TNamingStore store(QString::fromStdString(db->dir().file("store").string()));
  struct TOwed {
    QString Path, Md5;
    qint32 FileId = 0;
  };
  std::vector<TOwed> owed;
  TStoreDebts debts;
  debts.TakeBack = [&](const QString &Path, const QString &Md5, qint32 FileId) { owed.push_back({Path, Md5, FileId}); };
  const auto rows = [&](const QString &Title) { return committed("SELECT COUNT(*) FROM Files WHERE Title = ?", {Title}); };
  const auto audits = [&] { return committed("SELECT COUNT(*) FROM AuditLog"); };
  auto sabotaged = std::make_shared<SabotagedCommit>(module->DBConnection());
  TObjectManager manager(sabotaged, m().Schema());
  TItemModel model(manager);
  const auto held = [&] { return manager.Find<TItem>(sample->Id); };

  qint64 seen = -1;
  store.WhileNaming = [&] { seen = rows("first"); };
  const qint64 auditsBefore = audits();
  const auto first = model.AddFile(tif, "first", ada->Id, held(), *landedBytes(store, sample, "first bytes", debts));
  ASSERT_TRUE(first);
  EXPECT_EQ(seen, 0) << "the row was committed before its bytes had its name";
  const QString firstPath = StoredFilePath(TStoreLayout::Local, alloy->FileFolder, sample->FolderName(), first->FullName());
  EXPECT_EQ(store.Held(), QStringList{firstPath});
  EXPECT_EQ(committed("SELECT COUNT(*) FROM Files WHERE ID = ? AND Hash = ?", {qint64(first->Id), md5Of("first bytes")}), 1);
  EXPECT_EQ(audits(), auditsBefore + 1);

  auto frozen = addItem("Frozen", TItemLevel::Proc);
  ASSERT_TRUE(signatures().SignItem(frozen, ada, "pw-ada", "Approved", ""));
  const QString tooLong(256, QLatin1Char('x'));
  const bool mariaDb = GetParam() == Backend::MariaDB;
  struct TCase {
    const char *Name;
    QString Title;
    std::function<void()> Before, After;
    std::shared_ptr<TItem> Item = nullptr;
  };
  const std::vector<TCase> cases{
      {"the store refuses the name", "refused name", [&] { store.RefuseMoves = true; }, [&] { store.RefuseMoves = false; }},
      {"the row is refused", tooLong, {}, {}},
      {"the item is signed", "signed", {}, {}, frozen},
      {"the audit row is refused", "no audit", [&] { auditRowsFail(); }, [&] { exec("DROP TRIGGER NoAudit"); }},
      {"the commit fails", "no commit", [&] { sabotaged->BeforeCommit = commitFails(); },
       [&] {
         if (mariaDb) ASSERT_TRUE(module->Reconnect());
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto item = c.Item ? manager.Find<TItem>(c.Item->Id) : held();
    const QStringList before = store.Held();
    const qint64 auditsNow = audits();
    owed.clear();
    if (c.Before) c.Before();
    std::shared_ptr<TFile> added;
    try {
      added = model.AddFile(tif, c.Title, ada->Id, item, *landedBytes(store, c.Item ? c.Item : sample, "lost bytes", debts));
    } catch (...) {
      qor::log::Caught(lcData, QStringLiteral("Adding a file meant to fail"));
    }
    if (c.After) c.After();
    EXPECT_FALSE(added);
    EXPECT_EQ(rows(c.Title), 0);
    EXPECT_EQ(audits(), auditsNow);
    EXPECT_EQ(manager.WrittenCount(), 0u);
    if (mariaDb && std::string(c.Name) == "the commit fails") {
      // The COMMIT's answer was lost: its bytes wait for the row to say that it was not stored.
      ASSERT_EQ(owed.size(), 1u);
      EXPECT_EQ(owed[0].Md5, md5Of("lost bytes"));
      EXPECT_EQ(committed("SELECT COUNT(*) FROM Files WHERE ID = ?", {qint64(owed[0].FileId)}), 0);
      EXPECT_EQ(store.Held(), QStringList(before) << owed[0].Path);
      QFile::remove(store.Root() + "/" + owed[0].Path);
    } else {
      EXPECT_TRUE(owed.empty());
      EXPECT_EQ(store.Held(), before) << "bytes of a file that was not added stay in the store";
    }
  }
  const auto after = model.AddFile(tif, "after", ada->Id, held(), *landedBytes(store, sample, "after bytes", debts));
  ASSERT_TRUE(after);
  EXPECT_EQ(rows("after"), 1);
  EXPECT_TRUE(store.Held().contains(StoredFilePath(TStoreLayout::Local, alloy->FileFolder, sample->FolderName(), after->FullName())));
}

// A change is stored with its audit row or not at all, whatever command made it.
TEST_P(UnitOfWork, AChangeWithoutItsAuditRowIsNotStored) {
  auto beta = addProject("Beta", ada);
  struct Case {
    const char *what;
    std::function<void()> command;
  };
  const Case cases[] = {
      {"add item", [&] { items().AddItem(TItemType::Other, "New", TItemLevel::Proc, 0, "", nullptr, nullptr, ada->Id, ""); }},
      {"add note", [&] { items().AddNote("Note", "text", ada->Id, sample); }},
      {"add value", [&] { items().AddValue(temperature, TRecType::TEST_RESULT, 1.5, ada->Id, sample, 0, ""); }},
      {"update item",
       [&] {
         sample->Title = "Renamed";
         items().UpdateItem(sample, ada->Id);
       }},
      {"move procedure", [&] { items().MoveProc(proc, beta->Id, 0, ada->Id); }},
      {"soft delete", [&] { items().SoftDeleteItemTree(proc, ada->Id); }},
      {"add folder", [&] { projects().AddFolder("Folder", "", alloy->Id, 0); }},
      {"add project", [&] { projects().AddProject("Gamma", "", ada); }},
  };
  auditRowsFail();
  const QString before = contentDump();
  const qint64 projectRows = count("SELECT COUNT(*) FROM Projects");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ANY_THROW(c.command());
    EXPECT_EQ(contentDump(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Projects"), projectRows);
    EXPECT_EQ(m().WrittenCount(), 0u);
    EXPECT_FALSE(module->DBConnection()->inTransaction());
  }
  // What the failed commands made is not held; the trees read what is stored.
  EXPECT_EQ(sample->Title, QString("Sample"));
  EXPECT_FALSE(sample->IsDeleted);
  EXPECT_EQ(sample->Entries.Count() + sample->Values.Count(), 0u);
  EXPECT_EQ(proc->ProjectID, alloy->Id);
}

// A conflict ends the command whole; the next, unrelated command stores only
// itself (nothing of the failed one rides along) with its audit row.
TEST_P(UnitOfWork, NothingOfAFailedCommandRidesAlongWithTheNext) {
  auto first = addItem("First", TItemLevel::Proc);
  auto folder = projects().AddFolder("Moved", "", alloy->Id, 0);
  ASSERT_TRUE(folder);
  // Another session changes the folder the user is moving.
  exec("UPDATE Folders SET Title = 'theirs', Version = Version + 1 WHERE ID = ?", {qint64(folder->Id)});
  first->SortOrder = 42;  // an edit the failed command carries
  const QString before = contentDump();
  EXPECT_THROW(projects().MoveFolder(folder, alloy->Id, alloy->Id, runs->Id, ada->Id), EOptimisticLock);
  EXPECT_EQ(contentDump(), before);
  EXPECT_EQ(first->SortOrder, 0);
  EXPECT_EQ(m().WrittenCount(), 0u);

  const qint64 audits = auditRows();
  auto fresh = projects().AddFolder("Fresh", "", alloy->Id, 0);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(count("SELECT SortOrder FROM Items WHERE ID = ?", {qint64(first->Id)}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Folders WHERE Title = 'theirs' AND ParentFolderID = 0"), 1);
  EXPECT_EQ(auditRows(), audits + 1);
  EXPECT_EQ(committed("SELECT COUNT(*) FROM Folders WHERE ID = ?", {qint64(fresh->Id)}), 1);
}

// A write that hangs from a row another session moved, renamed or deleted
// since this one read it (the window a plain read leaves between two
// writers) is a conflict, with nothing of it stored and no bytes sent.
TEST_P(UnitOfWork, AWriteHangingFromARowAnotherSessionChangedMeanwhileIsAConflict) {
  auto otherModule = db->connect();
  TDataModel other(*otherModule);
  ASSERT_TRUE(other.Login("ada", "pw-ada"));
  const qint32 elsewhere = addProject("Elsewhere", ada)->Id;
  const qint32 tag = dm->Tags().AddTag("checked", "#336699", ada->Id)->Id;
  // What this session read before the other one wrote.
  struct TRead {
    std::shared_ptr<TFolder> Folder;
    std::shared_ptr<TItem> Proc, Loose;
    std::shared_ptr<TFile> LooseFile;
  } read;
  const auto moveFolder = [&] {
    ASSERT_TRUE(other.Projects().MoveFolder(other.Manager().Find<TFolder>(read.Folder->Id), alloy->Id, elsewhere, 0, ada->Id, {},
                                            nullptr));
  };
  const auto moveProc = [&] {
    ASSERT_TRUE(other.Items().MoveProc(other.Items().GetItem(read.Proc->Id), elsewhere, 0, ada->Id, {}, nullptr));
  };
  const auto renameProc = [&] {
    const auto i = other.Items().GetItem(read.Proc->Id);
    i->Title = "Renamed meanwhile";
    ASSERT_TRUE(other.Items().UpdateItem(i, ada->Id));
  };
  const auto deleteProc = [&] { ASSERT_TRUE(other.Items().SoftDeleteItemTree(other.Items().GetItem(read.Proc->Id), ada->Id)); };
  // Bytes stored for a new file (here: nowhere); a step that would give
  // them the row's name is recorded.
  bool bytesSent = false;
  std::unique_ptr<TNewFileBytes> landed;
  const auto bytes = [&]() -> TNewFileBytes & {
    landed = std::make_unique<TNewFileBytes>(TStoreLayout::Local, [&](const QString &, bool Undoing, const auto &) {
      bytesSent = bytesSent || !Undoing;
      return true;
    });
    landed->Landed("Projects/x/y/z", "0123456789abcdef0123456789abcdef");
    return *landed;
  };
  struct TCase {
    const char *Name;
    std::function<void()> Meanwhile, Write;
  };
  const std::vector<TCase> cases{
      {"an item into a folder moved to another project", moveFolder,
       [&] {
         items().AssignProject(alloy->Id, read.Folder->Id);
         addItem("New", TItemLevel::Proc);
       }},
      {"a subfolder into a folder moved to another project", moveFolder,
       [&] { projects().AddFolder("Sub", "", alloy->Id, read.Folder->Id); }},
      {"an item moved into a folder moved to another project", moveFolder,
       [&] { items().MoveProc(read.Loose, alloy->Id, read.Folder->Id, ada->Id, {}, nullptr); }},
      {"a child under an item moved to another project", moveProc,
       [&] {
         items().AssignProject(alloy->Id, read.Folder->Id);
         addItem("Child", TItemLevel::Item, read.Proc->Id);
       }},
      {"a child put under an item moved to another project", moveProc,
       [&] {
         const auto loose = items().GetItem(read.Loose->Id);
         loose->Parent = read.Proc->Id;
         loose->FolderID = read.Folder->Id;
         items().UpdateItem(loose, ada->Id);
       }},
      {"a value of an item moved to another project", moveProc,
       [&] { items().AddValue(temperature, TRecType::TEST_RESULT, 1.5, ada->Id, read.Proc, 0, ""); }},
      {"a note of an item deleted", deleteProc, [&] { items().AddNote("Note", "text", ada->Id, read.Proc); }},
      {"a file of an item renamed (its bytes' folder)", renameProc, [&] { items().AddFile(tif, "scan", ada->Id, read.Proc, bytes()); }},
      {"a file of an item moved to another project", moveProc, [&] { items().AddFile(tif, "scan", ada->Id, read.Proc, bytes()); }},
      {"a file moved to an item moved to another project", moveProc,
       [&] { items().MoveFile(read.LooseFile, read.Proc->Id, ada->Id); }},
      {"a file moved from an item renamed (its bytes' folder)", renameProc,
       [&] {
         const auto file = items().GetItem(read.Proc->Id)->Files[0];
         items().MoveFile(file, read.Loose->Id, ada->Id);
       }},
      {"a note edited of an item moved to another project", moveProc,
       [&] {
         const auto note = std::dynamic_pointer_cast<TProtocol>(items().GetItem(read.Proc->Id)->Entries[0]);
         note->FormData = "edited";
         items().UpdateEntry(note, ada->Id);
       }},
      {"a note removed from an item moved to another project", moveProc,
       [&] {
         const auto held = items().GetItem(read.Proc->Id);
         items().RemoveEntry(held->Entries[0], held, ada->Id);
       }},
      {"a value removed from an item moved to another project", moveProc,
       [&] {
         const auto held = items().GetItem(read.Proc->Id);
         items().RemoveValue(held->Values[0], held, ada->Id);
       }},
      {"a file renamed of an item moved to another project", moveProc,
       [&] {
         const auto file = items().GetItem(read.Proc->Id)->Files[0];
         file->Title = "renamed";
         items().UpdateFile(file, ada->Id);
       }},
      {"a file removed from an item renamed (its bytes' folder)", renameProc,
       [&] {
         const auto held = items().GetItem(read.Proc->Id);
         items().RemoveFile(held->Files[0], held, ada->Id);
       }},
      {"a tag by the right on the project an item was moved from", moveProc,
       [&] { dm->Tags().AssignTag(read.Proc->Id, tag, ada->Id, alloy->Id); }},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    read.Folder = projects().AddFolder(QStringLiteral("Folder %1").arg(++n), "", alloy->Id, 0);
    items().AssignProject(alloy->Id, read.Folder->Id);
    read.Proc = addItem(QStringLiteral("Proc %1").arg(n), TItemLevel::Proc);
    read.Proc = items().GetItem(read.Proc->Id);
    items().AssignProject(alloy->Id, 0);
    read.Loose = addItem(QStringLiteral("Loose %1").arg(n), TItemLevel::Proc);
    read.Loose = items().GetItem(read.Loose->Id);
    read.LooseFile = items().AddFile(tif, "loose", ada->Id, read.Loose);
    items().AddFile(tif, "kept", ada->Id, read.Proc);
    items().AddNote("Kept note", "text", ada->Id, read.Proc);
    items().AddValue(temperature, TRecType::TEST_RESULT, 0.5, ada->Id, read.Proc, 0, "");
    bytesSent = false;
    c.Meanwhile();
    const QString before = contentDump();
    EXPECT_THROW(c.Write(), EOptimisticLock);
    EXPECT_EQ(contentDump(), before) << "stored although what it hangs from changed";
    EXPECT_FALSE(bytesSent) << "bytes sent to the store";
    EXPECT_EQ(m().WrittenCount(), 0u);
    m().Clear();
  }
}

// Writes that hang from an item or folder (a value, note, file, tag or child;
// an item or folder put in a folder) leave the row itself as it is: another
// session's edit of its own fields, begun before them, is stored with them,
// and so are the session's own later edits. A unit that rolls back leaves
// the copies it held as stored.
TEST_P(UnitOfWork, AnEditIsStoredWithTheWritesAnotherSessionHungFromTheRowMeanwhile) {
  auto otherModule = db->connect();
  TDataModel other(*otherModule);
  ASSERT_TRUE(other.Login("ada", "pw-ada"));
  // The other session's dialogs opened before the writes.
  const auto theirs = other.Items().GetItem(proc->Id);
  const auto theirFolder = other.Manager().Find<TFolder>(runs->Id);
  const qint32 tag = dm->Tags().AddTag("checked", "#336699", ada->Id)->Id;
  const auto beta = addProject("Beta", ada);
  const auto stored = [&](const char *Table, qint32 Id) {
    return count(QStringLiteral("SELECT Version FROM %1 WHERE ID = ?").arg(QLatin1String(Table)), {qint64(Id)});
  };
  auto held = items().GetItem(proc->Id);
  auto folder = m().Find<TFolder>(runs->Id);
  const qint64 itemVersion = held->Version, folderVersion = folder->Version;
  ASSERT_TRUE(items().AddValue(temperature, TRecType::TEST_RESULT, 1.5, ada->Id, held, 0, ""));
  ASSERT_TRUE(items().AddNote("Note", "text", ada->Id, held));
  TLocalFileStore store(QString::fromStdString(db->dir().file("store").string()));
  ASSERT_TRUE(items().AddFile(tif, "scan", ada->Id, held, *landedBytes(store, held)));
  dm->Tags().AssignTag(held->Id, tag, ada->Id, alloy->Id);
  items().AssignProject(alloy->Id, runs->Id);
  ASSERT_TRUE(addItem("Child", TItemLevel::Item, held->Id));
  ASSERT_TRUE(addItem("Into runs", TItemLevel::Proc));
  ASSERT_TRUE(projects().AddFolder("Sub", "", alloy->Id, runs->Id));
  EXPECT_EQ(held->Version, itemVersion);
  EXPECT_EQ(folder->Version, folderVersion);
  EXPECT_EQ(stored("Items", held->Id), itemVersion);
  EXPECT_EQ(stored("Folders", runs->Id), folderVersion);

  theirs->Description = "Edited while the values came";
  EXPECT_TRUE(other.Items().UpdateItem(theirs, ada->Id));
  theirFolder->Title = "Runs, edited";
  EXPECT_TRUE(other.Folders().Update(theirFolder, ada->Id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE ID = ? AND Description = 'Edited while the values came'", {qint64(proc->Id)}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Folders WHERE Id = ? AND Title = 'Runs, edited'", {qint64(runs->Id)}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?", {qint64(proc->Id)}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM LabEntries WHERE ItemID = ?", {qint64(proc->Id)}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {qint64(proc->Id)}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ItemTags WHERE ItemId = ?", {qint64(proc->Id)}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE ParentID = ? AND Title = 'Child'", {qint64(proc->Id)}), 1);
  // This session's copies are older than those edits now: its own edits conflict.
  held->Title = "Edited";
  EXPECT_THROW(items().UpdateItem(held, ada->Id), EOptimisticLock);
  m().Clear();
  held = items().GetItem(proc->Id);
  sample = items().GetItem(sample->Id);

  // Rolled back after its hanging write, or after the move wrote the rows.
  auditRowsFail();
  EXPECT_ANY_THROW(items().AddValue(temperature, TRecType::TEST_RESULT, 2.5, ada->Id, held, 0, ""));
  EXPECT_ANY_THROW(items().MoveProc(held, beta->Id, 0, ada->Id));
  exec("DROP TRIGGER NoAudit");
  for (const auto &i : {held, sample}) {
    EXPECT_EQ(i->Version, stored("Items", i->Id)) << i->Title.toStdString();
    EXPECT_EQ(i->ProjectID, alloy->Id) << i->Title.toStdString();
  }
  EXPECT_EQ(m().WrittenCount(), 0u);
  held->Title = "Edited again";
  EXPECT_TRUE(items().UpdateItem(held, ada->Id));
  sample->Title = "Sample edited";
  EXPECT_TRUE(items().UpdateItem(sample, ada->Id));
  EXPECT_TRUE(items().MoveProc(held, beta->Id, 0, ada->Id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE ProjectID = ? AND ID IN (?, ?)",
                  {qint64(beta->Id), qint64(proc->Id), qint64(sample->Id)}),
            2);
}

QOR_BOTH_BACKENDS(UnitOfWork);

// Conflicts the server finds (here a lock another session holds until the
// wait runs out) are conflicts, not raw server text; nothing stays pending.
class UnitOfWorkMariaDB : public UnitOfWork {};

TEST_P(UnitOfWorkMariaDB, ALockWaitThatRunsOutIsAConflict) {
  module->DBConnection()->exec("SET SESSION innodb_lock_wait_timeout = 1");
  auto other = db->raw();
  other->begin();
  other->exec("UPDATE Items SET Description = 'theirs' WHERE ID = ?", {qint64(sample->Id)});

  sample->Title = "mine";
  const QString before = contentDump();
  try {
    items().UpdateItem(sample, ada->Id);
    ADD_FAILURE() << "stored through another session's lock";
  } catch (const EOptimisticLock &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Concurrent change")) << e.what();
    EXPECT_EQ(e.EntityId(), sample->Id);
  }
  other->rollback();
  EXPECT_FALSE(module->DBConnection()->inTransaction());
  EXPECT_EQ(contentDump(), before);
  EXPECT_EQ(m().WrittenCount(), 0u);
  // Read again, the record takes the next edit.
  auto again = items().GetItem(sample->Id);
  EXPECT_EQ(again->Title, QString("Sample"));
  again->Title = "second";
  EXPECT_TRUE(items().UpdateItem(again, ada->Id));
  EXPECT_EQ(committed("SELECT COUNT(*) FROM Items WHERE Title = 'second'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, UnitOfWorkMariaDB, ::testing::Values(Backend::MariaDB), ::qortest::backendName);

}  // namespace
