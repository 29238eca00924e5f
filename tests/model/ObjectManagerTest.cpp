// The object manager on both backends: identity, lazy members, cascades,
// single-table storage, criteria paths, dirty tracking and conflicts.
#include <gtest/gtest.h>

#include <functional>

#include "ModelTestSupport.h"
#include "db/CountingConnection.h"
#include "db/ForwardingConnection.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_QORDB_Dictionary.h"

using namespace qor;
using namespace qor::orm;
using qortest::BothBackends;

namespace {

class ObjectManager : public BothBackends {
 protected:
  void SetUp() override {
    BothBackends::SetUp();
    if (!db) return;
    module = db->connect();
    m = module->GetManager();
    owner = std::make_shared<TUser>();
    owner->Username = "ada";
    owner->Password = "x";
    project = std::make_shared<TProject>();
    project->Title = "Alloy";
    project->Owner = owner;  // saved with the project (cascade)
    m->Save(project);
    auto et = std::make_shared<TEquipmentType>();
    et->Type_ = "Furnace";
    m->Save(et);
    anneal = std::make_shared<TActionType>();
    anneal->Title = "Anneal";
    m->Save(anneal);
    tif = std::make_shared<TFileType>();
    tif->Ext = ".tif";
    m->Save(tif);
  }
  std::shared_ptr<TItem> newItem(const QString &title, int sort = 0) {
    auto i = std::make_shared<TItem>();
    i->ProjectID = project->Id;
    i->Title = title;
    i->SortOrder = sort;
    m->Save(i);
    return i;
  }
  qint64 count(const QString &sql, const db::Params &p = {}) {
    return db::toInt(module->DBConnection()->scalar(sql, p, db::ValueType::Integer));
  }
  QString text(const QString &sql, const db::Params &p = {}) { return db::toText(module->DBConnection()->scalar(sql, p)); }

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TObjectManager> m;
  std::shared_ptr<TUser> owner;
  std::shared_ptr<TProject> project;
  std::shared_ptr<TActionType> anneal;
  std::shared_ptr<TFileType> tif;
};

TEST_P(ObjectManager, SaveAssignsKeysAndFindKeepsOneObjectPerRow) {
  EXPECT_GT(owner->Id, 0);
  EXPECT_GT(project->Id, 0);
  EXPECT_EQ(project->Version, 0);
  EXPECT_EQ(m->Find<TProject>(project->Id), project);
  EXPECT_EQ(m->Find<TProject>(project->Id + 100), nullptr);
  EXPECT_EQ(m->Find<TItem>(project->Id), nullptr);  // another table's key

  auto other = module->GetManager();
  auto p = other->Find<TProject>(project->Id);
  ASSERT_TRUE(p);
  EXPECT_NE(p, project);
  EXPECT_EQ(p->Title, QString("Alloy"));
  EXPECT_FALSE(p->Owner.IsLoaded());  // looked up when read
  ASSERT_TRUE(p->Owner.Get());
  EXPECT_EQ(p->Owner->Username, QString("ada"));
  EXPECT_EQ(p->Owner.Get(), other->Find<TUser>(owner->Id));

  // Evict forgets, Refresh re-reads, Clear forgets everything.
  other->Evict(p);
  EXPECT_NE(other->Find<TProject>(project->Id), p);
  auto again = other->Find<TProject>(project->Id);
  project->Title = "Alloy 2";
  m->Flush();
  EXPECT_EQ(again->Title, QString("Alloy"));
  EXPECT_TRUE(other->Refresh(again));
  EXPECT_EQ(again->Title, QString("Alloy 2"));
  other->Clear();
  EXPECT_EQ(other->HeldCount(), 0u);
}

TEST_P(ObjectManager, FlushWritesOnlyChangedColumns) {
  auto other = module->GetManager();
  auto mine = m->Find<TUser>(owner->Id);
  auto theirs = other->Find<TUser>(owner->Id);
  theirs->Email = "ada@example.org";
  other->Flush();
  mine->FirstName = "Ada";
  EXPECT_TRUE(m->HasChanges(mine));
  m->Flush();
  EXPECT_FALSE(m->HasChanges(mine));
  EXPECT_EQ(text("SELECT Email FROM Users WHERE Id = ?", {qint64(owner->Id)}), QString("ada@example.org"));
  EXPECT_EQ(text("SELECT FirstName FROM Users WHERE Id = ?", {qint64(owner->Id)}), QString("Ada"));
}

TEST_P(ObjectManager, ListsJoinCascadeAndDeleteOrphans) {
  // Folders: join column without a member, set from the owning project.
  auto f = std::make_shared<TFolder>();
  f->Title = "Runs";
  project->Folders.Add(f);
  m->Flush();
  EXPECT_GT(f->Id, 0);
  EXPECT_EQ(count("SELECT ProjectID FROM Folders WHERE Id = ?", {qint64(f->Id)}), project->Id);

  // Files delete with their item, and when taken out of the list.
  auto item = newItem("Run");
  for (const char *t : {"a", "b"}) {
    auto file = std::make_shared<TFile>();
    file->Title = t;
    file->FileType = tif;
    item->Files.Add(file);
  }
  m->Flush();
  ASSERT_EQ(count("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {qint64(item->Id)}), 2);
  auto other = module->GetManager();
  auto loaded = other->Find<TItem>(item->Id);
  ASSERT_EQ(loaded->Files.Count(), 2u);
  EXPECT_EQ(loaded->Files[0]->Item.Get(), loaded);
  EXPECT_EQ(loaded->Files[0]->FullName(), QString("[%1]a.tif").arg(loaded->Files[0]->Id, 4, 10, QChar('0')));
  loaded->Files.Remove(loaded->Files[0]);
  other->Flush();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {qint64(item->Id)}), 1);
  other->Remove(loaded);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Files"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE ID = ?", {qint64(item->Id)}), 0);

  // Audit rules take their required file and value rows with them.
  auto rule = std::make_shared<TAuditRule>();
  rule->Title = "R";
  rule->ActionType = anneal;
  auto eq = std::make_shared<TEquipment>();
  eq->Model = "M";
  eq->Manufacturer = "X";
  eq->Location = "L";
  eq->EquipmentType = m->Query<TEquipmentType>().UniqueResult();
  m->Save(eq);
  rule->Equipment = eq;
  auto rf = std::make_shared<TAuditRuleFile>();
  rf->FileType = tif;
  rule->RequiredFiles.Add(rf);
  m->Save(rule);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AuditRuleFiles WHERE AuditRuleID = ?", {qint64(rule->Id)}), 1);
  EXPECT_FALSE(rule->CreatedDate.has_value());
  m->Remove(rule);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AuditRuleFiles"), 0);
}

TEST_P(ObjectManager, ProtocolsShareTheLabEntriesTable) {
  auto item = newItem("Run");
  auto p = std::make_shared<TProtocol>();
  p->Title = "Note";
  p->ProtocolType = ptNote;
  p->FormData = "text";
  item->Entries.Add(p);
  m->Flush();
  EXPECT_EQ(text("SELECT EntryType FROM LabEntries WHERE ID = ?", {qint64(p->Id)}), QString("Protocol"));
  EXPECT_EQ(count("SELECT ItemID FROM LabEntries WHERE ID = ?", {qint64(p->Id)}), item->Id);

  auto other = module->GetManager();
  auto entries = other->Query<TLabEntry>().List();
  ASSERT_EQ(entries.size(), 1u);
  auto asProtocol = std::dynamic_pointer_cast<TProtocol>(entries[0]);
  ASSERT_TRUE(asProtocol);
  EXPECT_EQ(asProtocol->ProtocolType, std::optional<TProtocolType>(ptNote));
  EXPECT_EQ(asProtocol->ValidationStatus, vsDraft);
  EXPECT_EQ(other->Find<TProtocol>(p->Id), asProtocol);
  EXPECT_EQ(other->Find<TItem>(item->Id)->Entries[0], entries[0]);
  TProtocolDictionary d;
  EXPECT_EQ(other->Query<TProtocol>().Where(Eq(d.ProtocolType(), ptNote) && Eq(d.Title(), "Note")).Count(), 1);
}

TEST_P(ObjectManager, CriteriaFollowAssociationAndListPaths) {
  auto a = newItem("a", 20), b = newItem("b", 10), c = newItem("c", 30);
  a->ActionType = anneal;
  c->ActionType = anneal;
  c->IsDeleted = true;
  auto file = std::make_shared<TFile>();
  file->Title = "scan";
  file->FileType = tif;
  b->Files.Add(file);
  m->Flush();

  auto other = module->GetManager();
  TItemDictionary d;
  auto titles = [](const std::vector<std::shared_ptr<TItem>> &v) {
    QStringList out;
    for (auto &i : v) out << i->Title;
    return out;
  };
  EXPECT_EQ(titles(other->Query<TItem>().Where(Eq(d.ActionType().Title(), "Anneal")).OrderBy(d.Title()).List()),
            QStringList({"a", "c"}));
  EXPECT_EQ(titles(other->Query<TItem>()
                       .CreateAlias("ActionType", "at")
                       .Where(Eq("at.Title", "Anneal") || IsNull(d.ActionType().Id()))
                       .Where(Eq(d.IsDeleted(), false))
                       .OrderBy(d.SortOrder(), false)
                       .List()),
            QStringList({"a", "b"}));
  EXPECT_EQ(titles(other->Query<TItem>().Where(Like("Files.Title", "SC%")).List()), QStringList({"b"}));
  EXPECT_EQ(titles(other->Query<TItem>().Where(Ge(d.SortOrder(), 20) && Le(d.SortOrder(), 30) && Ne(d.Title(), "c")).List()),
            QStringList({"a"}));
  EXPECT_EQ(other->Query<TItem>().OrderBy(d.SortOrder()).Take(1).List().front()->Title, QString("b"));
  EXPECT_EQ(other->Query<TItem>().Where(Eq(d.ProjectID(), project->Id)).Count(), 3);
  EXPECT_EQ(other->Query<TProject>().Where(Like(TProjectDictionary().Owner().Username(), "AD%")).Count(), 1);
  EXPECT_THROW(other->Query<TItem>().UniqueResult(), EQueryError);
  EXPECT_EQ(other->Query<TItem>().Where(Eq(d.Title(), "zzz")).UniqueResult(), nullptr);
  EXPECT_THROW(other->Query<TItem>().Where(Eq("NoSuchMember", 1)).List(), EQueryError);
}

TEST_P(ObjectManager, ConcurrentUpdateOrDeleteIsAConflictAndLeavesTheOtherValues) {
  auto item = newItem("Run");
  auto other = module->GetManager();
  auto theirs = other->Find<TItem>(item->Id);

  // update / update
  theirs->Title = "Theirs";
  other->Flush();
  EXPECT_EQ(theirs->Version, 1);
  item->Description = "mine";
  EXPECT_THROW(m->Flush(), EOptimisticLock);
  EXPECT_EQ(text("SELECT Title FROM Items WHERE ID = ?", {qint64(item->Id)}), QString("Theirs"));
  EXPECT_EQ(text("SELECT Description FROM Items WHERE ID = ?", {qint64(item->Id)}), QString(""));
  // The manager stays usable: the conflicting item is read again.
  auto fresh = m->Find<TItem>(item->Id);
  EXPECT_NE(fresh, item);
  EXPECT_EQ(fresh->Title, QString("Theirs"));
  fresh->Description = "mine";
  EXPECT_NO_THROW(m->Flush());
  EXPECT_EQ(count("SELECT Version FROM Items WHERE ID = ?", {qint64(item->Id)}), 2);

  // update / delete
  auto gone = other->Find<TItem>(item->Id);
  other->Refresh(gone);
  other->Remove(gone);
  fresh->Title = "late";
  EXPECT_THROW(m->Flush(), EOptimisticLock);
  EXPECT_EQ(m->Find<TItem>(item->Id), nullptr);

  // delete of a stale row
  auto stale = newItem("Stale");
  auto theirs2 = other->Find<TItem>(stale->Id);
  theirs2->Title = "changed";
  other->Flush();
  EXPECT_THROW(m->Remove(stale), EOptimisticLock);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE ID = ?", {qint64(stale->Id)}), 1);
}

// A forgotten row leaves the loaded lists that held it: the owner reads the
// list again, so neither a forgotten edit nor a second object of one row is
// handed out (an update of that object met the row read again; a rename of
// the item moved the files the list named, not the stored ones).
TEST_P(ObjectManager, AForgottenRowLeavesTheListsThatHeldIt) {
  struct Case {
    const char *name;
    std::function<void(TObjectManager &, const std::shared_ptr<TFile> &)> forget;
  };
  const std::vector<Case> cases{
      {"an unsaved edit forgotten after a reconnect",
       [](TObjectManager &M, const std::shared_ptr<TFile> &F) {
         F->Title = "discarded";
         EXPECT_EQ(M.EvictUnsavedEdits(), 1u);
       }},
      {"a conflict on the row",
       [this](TObjectManager &M, const std::shared_ptr<TFile> &F) {
         auto other = module->GetManager();
         other->Find<TFile>(F->Id)->Description = "theirs";
         other->Flush();
         F->Title = "discarded";
         EXPECT_THROW(M.Flush(), EOptimisticLock);
       }},
      {"an eviction of the row alone", [](TObjectManager &M, const std::shared_ptr<TFile> &F) { M.Evict(F); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto item = newItem(c.name);
    for (const char *t : {"a", "b"}) {
      auto file = std::make_shared<TFile>();
      file->Title = t;
      file->FileType = tif;
      item->Files.Add(file);
    }
    m->Flush();
    const auto held = item->Files.Items();
    ASSERT_EQ(held.size(), 2u);
    const auto forgotten = held[0];
    c.forget(*m, forgotten);
    EXPECT_FALSE(m->IsAttached(*forgotten));
    // Read again: the stored row, one object for it, every file still listed.
    const auto files = item->Files.Items();
    ASSERT_EQ(files.size(), 2u);
    for (const auto &f : files) {
      EXPECT_TRUE(m->IsAttached(*f));
      EXPECT_TRUE(m->Find<TFile>(f->Id) == f);
      EXPECT_EQ(f->Title.toStdString(), text("SELECT Title FROM Files WHERE ID = ?", {qint64(f->Id)}).toStdString());
    }
    EXPECT_EQ(files[0]->Id, forgotten->Id);
    EXPECT_TRUE(files[1] == held[1]);
    // A change of a listed file goes out as any other.
    files[0]->Title = "renamed";
    EXPECT_NO_THROW(m->Flush());
    EXPECT_EQ(text("SELECT Title FROM Files WHERE ID = ?", {qint64(forgotten->Id)}), QString("renamed"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Files WHERE ItemID = ?", {qint64(item->Id)}), 2);
  }
}

// A list whose read fails (the server gone for a moment) is read again when
// next asked, instead of showing no members from then on.
TEST_P(ObjectManager, AListWhoseReadFailedIsReadAgain) {
  class Outage : public db::ForwardingConnection {
   public:
    using ForwardingConnection::ForwardingConnection;
    bool down = false;
    std::unique_ptr<db::Statement> prepare(const QString &sql) override {
      if (down) throw db::EDatabaseError(QStringLiteral("Server has gone away"));
      return FInner->prepare(sql);
    }
  };
  auto item = newItem("XRD");
  for (const char *t : {"scan", "fit"}) {
    auto file = std::make_shared<TFile>();
    file->Title = t;
    file->FileType = tif;
    item->Files.Add(file);
  }
  m->Flush();
  struct Case {
    const char *name;
    std::function<void(TObjectManager &, const std::shared_ptr<TItem> &)> read;
  };
  const std::vector<Case> cases{
      {"its members", [](TObjectManager &, const std::shared_ptr<TItem> &i) { (void)i->Files.Items(); }},
      {"its count", [](TObjectManager &, const std::shared_ptr<TItem> &i) { (void)i->Files.Count(); }},
      {"the lists of several owners", [](TObjectManager &M, const std::shared_ptr<TItem> &i) { M.LoadLists({i}, "Files"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto outage = std::make_shared<Outage>(module->DBConnection());
    TObjectManager held(outage, m->Schema());
    const auto mine = held.Find<TItem>(item->Id);
    ASSERT_TRUE(mine);
    outage->down = true;
    EXPECT_THROW(c.read(held, mine), db::EDatabaseError);
    EXPECT_FALSE(mine->Files.IsLoaded());
    outage->down = false;
    const auto files = mine->Files.Items();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->Title, QString("scan"));
    EXPECT_EQ(files[1]->Title, QString("fit"));
  }
}

// Nothing a failed flush carried stays pending: the written entities show
// their stored values again and the new ones are not held, so the next
// flush writes nothing of it.
TEST_P(ObjectManager, ConflictRollsBackTheWholeFlushAndLeavesNothingPending) {
  auto i1 = newItem("1"), i2 = newItem("2"), i3 = newItem("3");
  auto other = module->GetManager();
  auto theirs = other->Find<TItem>(i2->Id);
  theirs->Title = "theirs";
  other->Flush();

  i1->SortOrder = 100;
  i2->SortOrder = 200;
  i3->SortOrder = 300;
  auto note = std::make_shared<TProtocol>();  // a new row in the same flush
  note->Title = "n";
  i3->Entries.Add(note);
  EXPECT_THROW(m->Flush(), EOptimisticLock);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE SortOrder >= 100"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM LabEntries"), 0);
  EXPECT_EQ(note->Id, 0);
  EXPECT_EQ(i1->Version, 0);
  EXPECT_EQ(i1->SortOrder, 0);
  EXPECT_EQ(i3->SortOrder, 0);
  EXPECT_FALSE(m->IsAttached(*note));
  EXPECT_EQ(i3->Entries.Count(), 0u);
  EXPECT_EQ(m->WrittenCount(), 0u);

  m->Flush();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE SortOrder >= 100"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM LabEntries"), 0);
  // What the user does again goes through.
  i1->SortOrder = 100;
  m->Flush();
  EXPECT_EQ(count("SELECT SortOrder FROM Items WHERE ID = ?", {qint64(i1->Id)}), 100);
  EXPECT_EQ(i1->Version, 1);
}

TEST_P(ObjectManager, EqualChangesRunAsOneStatementAndStillDetectAConflict) {
  std::vector<std::shared_ptr<TItem>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(newItem(QString::number(i)));
  for (auto &r : rows) r->IsDeleted = true;
  m->Flush();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE IsDeleted = 1 AND Version = 1"), 5);

  // Another user changes the middle row; the batch fails as a whole and names it.
  auto other = module->GetManager();
  other->Find<TItem>(rows[2]->Id)->Title = "theirs";
  other->Flush();
  for (auto &r : rows) r->FolderID = 9;
  try {
    m->Flush();
    FAIL() << "conflict expected";
  } catch (const EOptimisticLock &e) {
    EXPECT_EQ(e.EntityId(), rows[2]->Id);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE FolderID = 9"), 0);
  EXPECT_FALSE(m->IsAttached(*rows[2]));
  m->Flush();  // nothing of the failed flush is left to write
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE FolderID = 9"), 0);
  for (auto &r : rows) r->FolderID = 9;  // done again: the others go through
  m->Flush();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE FolderID = 9"), 4);
  EXPECT_EQ(text("SELECT Title FROM Items WHERE ID = ?", {qint64(rows[2]->Id)}), QString("theirs"));
}

// Entities a manager loaded or saved hold no one alive once the manager lets
// go of them: a file's item is a back reference, so an item and its files
// (saved, loaded, or new and never saved) go as soon as no caller holds them,
// whatever order the manager forgets them in.
TEST_P(ObjectManager, LoadedEntitiesDoNotKeepEachOtherAlive) {
  // File types are remembered where the manager lets go of them too (the
  // fixture holds its own).
  const auto rememberGraph = [this](const std::shared_ptr<TItem> &item, std::vector<std::weak_ptr<TEntity>> &seen,
                                    bool types = true) {
    seen.emplace_back(item);
    for (const auto &f : item->Files.Items()) {
      EXPECT_EQ(f->Item.Get(), item);
      seen.emplace_back(f);
      if (auto type = f->FileType.Get(); types && type != tif) seen.emplace_back(type);
    }
    for (const auto &v : item->Values.Items()) seen.emplace_back(v);
    for (const auto &e : item->Entries.Items()) seen.emplace_back(e);
  };
  auto hardness = std::make_shared<TValueType>();
  hardness->Symbol = "H";
  hardness->Title = "Hardness";
  hardness->Units = "GPa";
  m->Save(hardness);
  auto addContents = [&](const std::shared_ptr<TItem> &item) {
    for (const char *t : {"a", "b"}) {
      auto file = std::make_shared<TFile>();
      file->Title = t;
      file->FileType = tif;
      file->Item = item;
      item->Files.Add(file);
    }
    auto v = std::make_shared<TValue>();
    v->ValueType = hardness;
    item->Values.Add(v);
    auto note = std::make_shared<TLabEntry>();
    note->Title = "n";
    item->Entries.Add(note);
  };
  std::vector<qint32> keys;
  for (int i = 0; i < 20; ++i) {
    auto item = newItem(QString("Run %1").arg(i));
    addContents(item);
    keys.push_back(item->Id);
  }
  m->Flush();  // saved: the files' item references are set by the flush

  // Saved by this manager, then loaded by another and walked both ways;
  // each is let go by Clear, by Evict and by the manager's end.
  std::vector<std::weak_ptr<TEntity>> saved, cleared, evicted, ended;
  for (const auto &k : keys) rememberGraph(m->Find<TItem>(k), saved);
  m->Clear();
  auto other = module->GetManager();
  for (const auto &k : keys) rememberGraph(other->Find<TItem>(k), cleared);
  other->Clear();
  for (const auto &k : keys) {
    auto item = other->Find<TItem>(k);
    rememberGraph(item, evicted, false);
    other->Evict(item);
  }
  {
    auto last = module->GetManager();
    for (const auto &k : keys) rememberGraph(last->Find<TItem>(k), ended);
  }
  // New and never saved.
  std::vector<std::weak_ptr<TEntity>> unsaved;
  {
    auto item = std::make_shared<TItem>();
    addContents(item);
    unsaved.emplace_back(item);
    for (const auto &f : item->Files.Items()) unsaved.emplace_back(f);
  }
  const std::pair<const char *, const std::vector<std::weak_ptr<TEntity>> *> sets[] = {
      {"saved", &saved}, {"cleared", &cleared}, {"evicted", &evicted}, {"ended", &ended}, {"unsaved", &unsaved}};
  for (const auto &[name, set] : sets) {
    size_t alive = 0;
    for (const auto &w : *set) alive += w.expired() ? 0 : 1;
    EXPECT_EQ(alive, 0u) << name << ": of " << set->size();
  }
}

// A flush writes what was written since it was read: a write through any kind
// of member reaches the database; an entity only read, or given back its own
// value, costs no statement however many the manager holds; a copy of a
// member is a value of its own; an entity made by copying is tracked once saved.
TEST_P(ObjectManager, AWriteThroughAnyMemberIsFlushedAndNothingElseIs) {
  auto item = newItem("Run");
  auto elsewhere = newItem("Elsewhere");
  auto hardness = std::make_shared<TValueType>();
  hardness->Symbol = "H";
  hardness->Title = "Hardness";
  hardness->Units = "GPa";
  m->Save(hardness);
  auto value = std::make_shared<TValue>();
  value->ValueType = hardness;
  value->Value = 1;
  item->Values.Add(value);
  auto file = std::make_shared<TFile>();
  file->Title = "scan";
  file->FileType = tif;
  item->Files.Add(file);
  for (int i = 0; i < 30; ++i) newItem(QString("Bystander %1").arg(i));
  m->Flush();

  // Every item with its lists, held by a manager of its own.
  auto counting = std::make_shared<db::CountingConnection>(module->DBConnection());
  struct Held {
    std::unique_ptr<TObjectManager> m;
    std::shared_ptr<TItem> item;
    std::shared_ptr<TValue> value;
    std::shared_ptr<TFile> file;
  };
  const auto load = [&] {
    Held h{std::make_unique<TObjectManager>(counting, m->Schema()), nullptr, nullptr, nullptr};
    const auto all = h.m->Query<TItem>().List();
    for (const char *list : {"Files", "Values", "Entries"}) h.m->LoadLists(all, list);
    h.item = h.m->Find<TItem>(item->Id);
    h.value = h.m->Find<TValue>(value->Id);
    h.file = h.m->Find<TFile>(file->Id);
    return h;
  };
  const auto stored = [&](const QString &table, const QString &key, qint64 id, const QString &column, const db::Value &v) {
    if (db::isNull(v))
      return count("SELECT COUNT(*) FROM " + table + " WHERE " + key + " = ? AND " + column + " IS NULL", {id}) == 1;
    return count("SELECT COUNT(*) FROM " + table + " WHERE " + key + " = ? AND " + column + " = ?", {id, v}) == 1;
  };
  const TDateTime when = TDateTime::FromParts(2024, 3, 5, 14, 7, 9, 123);
  struct Case {
    const char *what;
    std::function<void(Held &)> write;
    QString table, column;
    bool onValue;  // the value's row, else the item's (the file's: onFile)
    bool onFile;
    db::Value expected;
  };
  const Case cases[] = {
      {"text", [](Held &h) { h.item->Title = "Renamed"; }, "Items", "Title", false, false, QString("Renamed")},
      {"text changed in place", [](Held &h) { h.item->Description.append(" and more"); }, "Items", "Description", false, false,
       QString(" and more")},
      {"text added to", [](Held &h) { h.item->Description += "tail"; }, "Items", "Description", false, false,
       QString(" and moretail")},
      {"integer", [](Held &h) { h.item->SortOrder = 7; }, "Items", "SortOrder", false, false, qint64(7)},
      {"integer stepped", [](Held &h) { ++h.item->SortOrder; }, "Items", "SortOrder", false, false, qint64(8)},
      {"integer added to", [](Held &h) { h.item->SortOrder += 10; }, "Items", "SortOrder", false, false, qint64(18)},
      {"flag", [](Held &h) { h.item->IsDeleted = true; }, "Items", "IsDeleted", false, false, qint64(1)},
      {"enumeration", [](Held &h) { h.item->Type_ = TItemType::Model; }, "Items", "Type", false, false,
       qint64(int(TItemType::Model))},
      {"optional number", [](Held &h) { h.item->DeletedBy = 4; }, "Items", "DeletedBy", false, false, qint64(4)},
      {"optional number emptied", [](Held &h) { h.item->DeletedBy.reset(); }, "Items", "DeletedBy", false, false, db::Value()},
      {"optional date-time", [&](Held &h) { h.item->DeletedDate = when; }, "Items", "DeletedDate", false, false, when},
      {"date-time", [&](Held &h) { h.item->CreatedDate = when; }, "Items", "CreatedDate", false, false, when},
      {"reference", [&](Held &h) { h.item->ActionType = h.m->Find<TActionType>(anneal->Id); }, "Items", "ActionType", false,
       false, qint64(anneal->Id)},
      {"reference cleared", [](Held &h) { h.item->ActionType.Clear(); }, "Items", "ActionType", false, false, db::Value()},
      {"real number", [](Held &h) { h.value->Value = 2.5; }, "DataValues", "Value", true, false, 2.5},
      {"real number multiplied", [](Held &h) { h.value->Value *= 3; }, "DataValues", "Value", true, false, 7.5},
      {"member moved to another list",
       [&](Held &h) {
         h.m->Find<TItem>(elsewhere->Id)->Values.Add(h.value);
         h.item->Values.Remove(h.value);
       },
       "DataValues", "ItemID", true, false, qint64(elsewhere->Id)},
      {"back reference", [&](Held &h) { h.file->Item = h.m->Find<TItem>(elsewhere->Id); }, "Files", "ItemID", false, true,
       qint64(elsewhere->Id)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Held h = load();
    c.write(h);
    counting->reset();
    h.m->Flush();
    EXPECT_GE(counting->executed(), 1u);
    EXPECT_EQ(h.m->WrittenCount(), 0u);
    const qint64 id = c.onValue ? value->Id : c.onFile ? file->Id : item->Id;
    EXPECT_TRUE(stored(c.table, c.table == "Items" ? "ID" : "Id", id, c.column, c.expected));
  }

  // Read, given back its own values, or copied out: nothing to write.
  Held h = load();
  EXPECT_EQ(h.m->WrittenCount(), 0u);
  for (const auto &i : h.m->Query<TItem>().List()) {
    const QString title = i->Title;
    i->Title = title;
    i->SortOrder = qint32(i->SortOrder);
    for (const auto &v : i->Values.Items()) v->Value = double(v->Value);
  }
  auto title = h.item->Title;
  title = "not stored";
  title.append("!");
  auto sort = h.item->SortOrder;
  sort = 99;
  ++sort;
  counting->reset();
  h.m->Flush();
  EXPECT_EQ(counting->executed(), 0u);
  EXPECT_EQ(h.m->WrittenCount(), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE SortOrder = 99 OR SortOrder = 100"), 0);

  // An entity made by copying another is tracked once it is saved.
  TItem proto;
  proto.ProjectID = project->Id;
  proto.Title = "Proto";
  auto copy = std::make_shared<TItem>(proto);
  h.m->Save(copy);
  copy->Title = "Copied";
  h.m->Flush();
  EXPECT_TRUE(stored("Items", "ID", copy->Id, "Title", QString("Copied")));
}

// Inside shared reads the same list is read once, until the manager writes,
// lets a row go or begins a unit of work: then it is read again (and shows
// what another writer added meanwhile).
TEST_P(ObjectManager, SharedReadsAnswerTheSameListOnceUntilAWrite) {
  newItem("A");
  auto counting = std::make_shared<db::CountingConnection>(module->DBConnection());
  TObjectManager mm(counting, m->Schema());
  const auto titles = [&] {
    QStringList t;
    for (const auto &i : mm.Query<TItem>().Where(Eq("ProjectID", project->Id)).OrderBy("Id").List()) t << i->Title;
    return t;
  };
  const auto held = [&](const QString &Title) { return mm.Query<TItem>().Where(Eq("Title", Title)).List().front(); };
  struct Case {
    const char *what;
    std::function<void()> change;
    QString shown, gone;  // a title the next read shows, one it does not
  };
  const Case cases[] = {
      {"a save",
       [&] {
         auto i = std::make_shared<TItem>();
         i->ProjectID = project->Id;
         i->Title = "B";
         mm.Save(i);
       },
       "B", ""},
      {"a removal", [&] { mm.Remove(held("B")); }, "A", "B"},
      {"a flush",
       [&] {
         held("A")->Title = "A2";
         mm.Flush();
       },
       "A2", "A"},
      {"an eviction", [&] { mm.Evict(held("A2")); }, "A2", ""},
      {"a unit of work", [&] { TUnitOfWork w(mm); }, "A2", ""},
  };
  TObjectManager::TSharedReads shared(mm);
  EXPECT_EQ(titles(), QStringList{"A"});
  counting->reset();
  EXPECT_EQ(titles(), QStringList{"A"});
  EXPECT_EQ(counting->executed(), 0u) << "the same list was read again";
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const QString other = QString("Other %1").arg(++n);
    newItem(other);  // another writer's
    counting->reset();
    const QStringList seen = titles();
    EXPECT_EQ(counting->executed(), 1u);
    EXPECT_TRUE(seen.contains(other)) << seen.join(",").toStdString();
    EXPECT_TRUE(seen.contains(c.shown)) << seen.join(",").toStdString();
    if (!c.gone.isEmpty()) EXPECT_FALSE(seen.contains(c.gone)) << seen.join(",").toStdString();
    counting->reset();
    EXPECT_EQ(titles(), seen);
    EXPECT_EQ(counting->executed(), 0u);
  }
}

// A list read under shared reads is read again once they end.
TEST_P(ObjectManager, SharedReadsEndWithTheirScope) {
  newItem("A");
  auto counting = std::make_shared<db::CountingConnection>(module->DBConnection());
  TObjectManager mm(counting, m->Schema());
  const auto read = [&] { return mm.Query<TItem>().Where(Eq("ProjectID", project->Id)).List().size(); };
  {
    TObjectManager::TSharedReads shared(mm);
    EXPECT_EQ(read(), 1u);
    newItem("B");  // another writer
    EXPECT_EQ(read(), 1u);
  }
  counting->reset();
  EXPECT_EQ(read(), 2u);
  EXPECT_EQ(counting->executed(), 1u);
}

QOR_BOTH_BACKENDS(ObjectManager);

// Rows written before the Version column existed hold NULL there; the first
// update matches them as version 0, a second stale one conflicts.
class OldRows : public BothBackends {};

TEST_P(OldRows, NullVersionMatchesZeroOnce) {
  db->raw()->exec(
      "CREATE TABLE Items (ID INTEGER NOT NULL PRIMARY KEY, ProjectID INT NOT NULL, FolderID INT NOT NULL, "
      "Title VARCHAR(255) NOT NULL, Version INT)");
  db->raw()->exec("INSERT INTO Items (ID, ProjectID, FolderID, Title, Version) VALUES (1, 1, 1, 'Old', NULL)");
  auto module = db->connect();
  auto a = module->GetManager(), b = module->GetManager();
  auto ia = a->Find<TItem>(1), ib = b->Find<TItem>(1);
  ASSERT_TRUE(ia && ib);
  EXPECT_EQ(ia->Version, 0);
  ia->Title = "A";
  a->Flush();
  EXPECT_EQ(db::toInt(db->raw()->scalar("SELECT Version FROM Items WHERE ID = 1", {}, db::ValueType::Integer)), 1);
  ib->Title = "B";
  EXPECT_THROW(b->Flush(), EOptimisticLock);
  EXPECT_EQ(db::toText(db->raw()->scalar("SELECT Title FROM Items WHERE ID = 1")), QString("A"));
}

QOR_BOTH_BACKENDS(OldRows);

TEST(QueryDictionaries, PathsAndAliases) {
  TItemDictionary item;
  EXPECT_EQ(item.ID().Path, QString("Id"));
  EXPECT_EQ(item.Type_().Path, QString("Type_"));
  EXPECT_EQ(item.ActionType().Title().Path, QString("ActionType.Title"));
  EXPECT_EQ(TValueDictionary().Tol().Path, QString("Tol"));
  EXPECT_EQ(TValueDictionary().Typeid().Units().Path, QString("ValueType.Units"));
  EXPECT_EQ(TFileDictionary().Itemid().Title().Path, QString("Item.Title"));
  EXPECT_EQ(TFileTypeLinkDictionary().FileType_().Ext().Path, QString("FileType.Ext"));
  EXPECT_EQ(TEquipmentDictionary().Equipmenttypeid().Type_().Path, QString("EquipmentType.Type_"));
  EXPECT_EQ(TUsersHistoryDictionary().LastChild().Path, QString("LastChild"));
  EXPECT_EQ(TUsersHistoryDictionary().UserID().Path, QString("UserID"));
  const auto nested = TProjectPermissionDictionary().Project().Owner();
  EXPECT_EQ(nested.Alias(), QString("Project.Owner"));
  EXPECT_EQ(nested.AssociationName(), QString("Owner"));
  EXPECT_EQ(nested.Id().Path, QString("Project.Owner.Id"));
  EXPECT_EQ(TProjectDictionary().Prefix(), QString());
  EXPECT_EQ(TProtocolDictionary().FormData().Path, QString("FormData"));
  EXPECT_EQ(TProtocolDictionary().CreatedBy().Path, QString("CreatedBy"));
}

}  // namespace

// Dialogs ask before storing: the refusal a write would give, or nothing.
TEST(TextTooLong, GivesTheWritesRefusalOrNothing) {
  QString emoji;
  for (int i = 0; i < 255; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
  struct Case {
    QString Title;
    const char *Refusal;
  } cases[] = {
      {QString(255, QLatin1Char('x')), ""},
      {QString(256, QLatin1Char('x')), "Item Title is too long: 256 characters, at most 255 allowed."},
      {emoji, ""},  // characters, not UTF-16 units
  };
  for (const Case &c : cases) {
    TItem item;
    item.Title = c.Title;
    EXPECT_EQ(TextTooLong(item), QString::fromLatin1(c.Refusal)) << c.Title.size();
  }
  TTemplate t;
  t.Name = QString(201, QLatin1Char('n'));
  t.FormSchema = QString(100000, QLatin1Char('{'));  // a large text has no limit
  EXPECT_EQ(TextTooLong(t), "Template Name is too long: 201 characters, at most 200 allowed.");
}
