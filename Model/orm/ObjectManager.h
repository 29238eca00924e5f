#pragma once
// The object manager: an identity map of entities (one object per row, held
// by std::shared_ptr) over one connection, with immediate inserts, deletes,
// dirty tracking and a transactional Flush. Entities tell their manager when
// a member is written (orm/Tracked.h); a flush compares only those with the
// snapshot of what was last read or written, so its cost follows what
// changed, not what the manager holds.
//
//   auto m = ConnectionModule->GetManager();
//   auto item = m->Find<TItem>(7);                      // nullptr when no row
//   item->Title = "Run 2";
//   m->Flush();                                         // UPDATE of Title (and Version)
//   auto list = m->Query<TItem>()
//                  .Where(Eq("ProjectID", 3) && Eq("IsDeleted", false))
//                  .OrderBy("SortOrder").List();
//
// Ownership: entities loaded or saved belong to the manager (it keeps them
// alive until Evict/Clear); callers may keep their shared_ptr. Lazy TRef and
// TList members load through the manager that holds their owner.
//
// Concurrency: one thread; no locking.
#include <QHash>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "orm/Criteria.h"
#include "orm/Entity.h"
#include "orm/Mapping.h"
#include "unit_Validation.h"

// A flush, update or delete of a versioned row found the row changed or
// deleted by someone else since it was read.
class EOptimisticLock : public std::runtime_error {
 public:
  EOptimisticLock(const QString &className, const QString &table, qint64 id, qint64 expectedVersion);
  // The server gave up the transaction for another writer's (deadlock,
  // cluster certification, lock wait): the same for the user. The record is
  // the one being written when known (id 0 otherwise).
  EOptimisticLock(const QString &className, qint64 id, const qor::db::EDatabaseError &serverConflict);
  const QString &ClassName() const { return FClassName; }
  qint64 EntityId() const { return FId; }
  // The server gave up the transaction (the second form), rather than a
  // version or place being found changed.
  bool ByServer() const { return FByServer; }

 private:
  QString FClassName;
  qint64 FId;
  bool FByServer = false;
};

// A text is longer than its column allows. Checked before writing, so both
// backends refuse the same input with the same message.
class ETextTooLong : public EValidation {
 public:
  ETextTooLong(const QString &className, const QString &column, qsizetype length, int limit);
};

// The refusal ETextTooLong would give for the first text member of Entity
// longer than its column allows; empty when every text fits. Lets a dialog
// refuse the value before anything is stored.
QString TextTooLong(const TEntity &Entity);

// A query's result did not fit the request (UniqueResult with a second row),
// or a path names no member.
class EQueryError : public std::runtime_error {
 public:
  explicit EQueryError(const QString &m) : std::runtime_error(m.toStdString()) {}
};

template <class T>
class TCriteria;

class TObjectManager {
 public:
  TObjectManager(std::shared_ptr<qor::db::Connection> connection, const qor::orm::Schema &schema);
  ~TObjectManager();
  TObjectManager(const TObjectManager &) = delete;
  TObjectManager &operator=(const TObjectManager &) = delete;

  qor::db::Connection &Connection() const { return *FConn; }
  // For opening a second connection to the same database (a worker's).
  std::shared_ptr<qor::db::Connection> SharedConnection() const { return FConn; }
  const qor::orm::Schema &Schema() const { return FSchema; }
  // By key: the held object, else the row read now; nullptr when there is none.
  template <class T>
  std::shared_ptr<T> Find(qint32 id) {
    return std::static_pointer_cast<T>(FindEntity(FSchema.of<T>(), qint64(id)));
  }
  // By text key (DBSettings).
  template <class T>
  std::shared_ptr<T> Find(const QString &key) {
    return std::static_pointer_cast<T>(FindEntity(FSchema.of<T>(), key));
  }
  // A criteria query over T (and its subclasses).
  template <class T>
  TCriteria<T> Query() {
    return TCriteria<T>(*this);
  }

  // Inserts at once (assigning the key), with new entities reachable through
  // cascading associations and lists; the entity is then held.
  void Save(const TEntityPtr &entity);
  // Save for a new entity; Update for one with a key that is not held.
  void SaveOrUpdate(const TEntityPtr &entity);
  // Holds an entity read elsewhere; all its columns are written at the next flush.
  void Update(const TEntityPtr &entity);
  // Deletes at once (with the members of lists that delete with it); a
  // versioned row is matched by its version (EOptimisticLock otherwise).
  void Remove(const TEntityPtr &entity);
  // Writes every change of held entities in one transaction: inserts of new
  // cascaded entities, updates of changed columns only (versioned rows
  // matched by version and increased), deletes of orphaned list members.
  // On any failure everything is rolled back and nothing the flush carried
  // stays pending: its new entities leave the manager and the lists they
  // were added to (keys back to 0), the written entities take their stored
  // values again. On a conflict (a stale version, or one the server found)
  // the conflicting entity is evicted too (the next read sees the other
  // user's row) and EOptimisticLock is raised; a changed entity with a text
  // too long for its column is evicted before anything is written
  // (ETextTooLong).
  void Flush();
  void Flush(const TEntityPtr &entity);
  bool HasChanges(const TEntityPtr &entity) const;
  // Column members whose value differs from the one last read or written.
  std::vector<QString> ChangedMembers(const TEntityPtr &entity) const;
  // A column member's value as last read or written (NULL when not held).
  qor::db::Value StoredValue(const TEntityPtr &entity, const QString &member) const;
  // Forgets an entity (and the loaded members of its lists).
  void Evict(const TEntityPtr &entity);
  // Forgets the held rows of versioned tables whose columns differ from what
  // was last read or written: what a save that failed (and said so) left in
  // them must not go out with a later flush. The next read gets the stored
  // row. Rows of other tables (a user's history, kept for later) stay.
  size_t EvictUnsavedEdits();
  // Forgets every entity.
  void Clear();
  // Reads the row again, dropping local changes; False (and evicted) when the
  // row is gone.
  bool Refresh(const TEntityPtr &entity);
  // Puts a held entity's columns back to what was last read or written,
  // without a statement (the server may be gone): what a failed save left in
  // it does not go out with a later flush.
  void Revert(const TEntityPtr &entity);
  bool IsAttached(const TEntity &entity) const;
  size_t HeldCount() const { return FHeld; }
  // Held entities written since they were last read or written (what the
  // next Flush looks at), those whose changes a failed flush left pending
  // included.
  size_t WrittenCount() const;

  // A command's unit of work (TUnitOfWork). The outermost one opens a
  // transaction that every save, flush, removal and set update joins;
  // CommitWork flushes and commits. A unit that fails or ends without a
  // commit rolls back and leaves the manager as it was when it began: the
  // entities saved in it leave the manager (keys back to 0), those written
  // take their stored values again. Nested units join the outer one.
  void BeginWork();
  void CommitWork();
  void AbandonWork() noexcept;
  bool InWork() const { return FWorkDepth > 0; }

  // Mapping-layer internals: a member of a held entity was written.
  void NoteWritten(TEntity &entity);

  // The entity of that key this manager holds, without reading; nullptr when none.
  TEntityPtr FindHeld(const qor::orm::ClassDef &cls, const qor::db::Value &key);
  // Untyped forms used by criteria, lazy members and models.
  TEntityPtr FindEntity(const qor::orm::ClassDef &cls, const qor::db::Value &key);
  std::vector<TEntityPtr> List(const qor::orm::ClassDef &cls, const qor::orm::QuerySpec &spec);
  qint64 Count(const qor::orm::ClassDef &cls, const qor::orm::QuerySpec &spec);
  void LoadList(TEntity &owner, const qor::orm::FieldDef &list);
  // Loads the list member of many held owners with one query per
  // BatchKeys owners (join column IN (...)); lists already loaded stay.
  void LoadLists(const std::vector<TEntityPtr> &owners, const QString &listMember);
  template <class T>
  void LoadLists(const std::vector<std::shared_ptr<T>> &owners, const QString &listMember) {
    LoadLists(std::vector<TEntityPtr>(owners.begin(), owners.end()), listMember);
  }
  static constexpr size_t BatchKeys = 20000;

  // Set operations (ObjectManagerBulk.cpp). Sets the same members to the same
  // values on every row of the keys (and, with onlyWhere, only where those
  // members hold those values) with one UPDATE whose key list is one bound
  // parameter. Pending changes are flushed first. A held row whose
  // version differs from the database (or that is gone) fails the whole call
  // with nothing of it written: EOptimisticLock, that entity evicted. Rows
  // not held are updated as they stand. Versions increase as in a flush;
  // held entities take the new values, version and snapshot.
  void BulkUpdate(const qor::orm::ClassDef &cls, const std::vector<qint64> &keys,
                  const std::vector<std::pair<QString, qor::db::Value>> &members,
                  const std::vector<std::pair<QString, qor::db::Value>> &onlyWhere = {});
  // Writes a row's version where the row still holds the Holding values
  // (member, value), else EOptimisticLock (changed or gone meanwhile), the
  // held copy let go. A held copy that had the row's version keeps up with
  // it. For a change that must meet every edit of the row (a signature).
  void Touch(const qor::orm::ClassDef &cls, qint64 key, const std::vector<std::pair<QString, qor::db::Value>> &holding);
  template <class T>
  void Touch(qint64 key, const std::vector<std::pair<QString, qor::db::Value>> &holding) {
    Touch(FSchema.of<T>(), key, holding);
  }

  // Place stamps: where an item or folder stands for the writes that hang
  // from it (a file, value, note, tag or child of an item; an item or folder
  // in a folder). Place: its project, folder, parent, being deleted or
  // signed; Path: also its title, where stored paths follow it.
  enum class TPlace { Place = 1, Path = 2, Both = 3 };
  // A write that hangs from the row, in the change's transaction: writes
  // this server node's stamp of the kind, then checks with a locking read
  // that the row still holds the Holding values (member, value), else
  // EOptimisticLock (moved, renamed or deleted meanwhile, or gone), the held
  // copy let go. Two writes under one row never write the same stamp on two
  // nodes of a cluster (a cluster compares only rows both write), and the
  // row's own fields and version are left alone: an edit of it and the
  // session's own copies are not touched by its children.
  void HoldPlace(const qor::orm::ClassDef &cls, qint64 key, const std::vector<std::pair<QString, qor::db::Value>> &holding,
                 TPlace kind);
  template <class T>
  void HoldPlace(qint64 key, const std::vector<std::pair<QString, qor::db::Value>> &holding, TPlace kind) {
    HoldPlace(FSchema.of<T>(), key, holding, kind);
  }
  // A change of the rows' place (moves, deletes, restores, signatures; with
  // Path alone, renames): writes every node's stamps of the kinds, so that a
  // write hanging from any of the rows at the same moment, on any node,
  // meets it. First in the change's transaction: what hangs from the rows
  // is read after it.
  void MovePlaces(const qor::orm::ClassDef &cls, const std::vector<qint64> &keys, TPlace kinds);
  template <class T>
  void MovePlaces(const std::vector<qint64> &keys, TPlace kinds) {
    MovePlaces(FSchema.of<T>(), keys, kinds);
  }
  // What makes a SELECT read the rows as committed now and keep them so
  // until the transaction ends (empty where the backend has one writer).
  QString LockingRead() const;
  // Runs statements of a model on this manager's connection (its own SQL, or
  // the manager's queries): a conflict the server found there (another
  // writer's transaction won, a cluster node ended this one) raises
  // EOptimisticLock as a write's does, and inside a unit of work the unit fails.
  template <class F>
  auto Statements(F &&Work) -> decltype(Work()) {
    try {
      return Work();
    } catch (const qor::db::EDatabaseError &e) {
      if (!e.isConflict()) throw;
      writeFailed();
      raiseServerConflict(e, QString(), 0);
      throw;
    }
  }
  // One read for a build that asks for the same list in several places (the
  // window after a login): while a TSharedReads of this manager lives, a
  // criteria list asked again with the same statement and values gets the
  // rows the first read gave, until this manager writes, lets an entity go or
  // begins or ends a unit of work. Held rows are not read again by a second
  // query either, so only which rows match could differ: another writer's
  // rows added or removed meanwhile are seen by the next read after the
  // scope (a refresh). For builds that write only through this manager.
  class TSharedReads {
   public:
    explicit TSharedReads(TObjectManager &Manager) : FManager(Manager) { ++FManager.FSharedDepth; }
    ~TSharedReads() {
      if (--FManager.FSharedDepth == 0) FManager.forgetShared();
    }
    TSharedReads(const TSharedReads &) = delete;
    TSharedReads &operator=(const TSharedReads &) = delete;

   private:
    TObjectManager &FManager;
  };
  // The statements a TSharedReads answered without running them (for tests).
  size_t SharedAnswers() const { return FSharedAnswers; }

  // A subquery yielding the keys of KeyListParam as column k, for
  // "col IN (...)" with any number of keys in one parameter.
  QString KeyListSql() const;
  static qor::db::Value KeyListParam(const std::vector<qint64> &keys);

 private:
  // A row's place in the identity map: its table (numbered by name, so the
  // class descriptions of both schemas meet) and its key.
  struct Identity {
    int table = -1;
    bool isText = false;
    qint64 id = 0;
    QString text;  // text keys only
    bool operator==(const Identity &o) const {
      return table == o.table && id == o.id && isText == o.isText && (!isText || text == o.text);
    }
  };
  struct Entry {
    Identity key;
    TEntityPtr obj;
    const qor::orm::ClassDef *cls = nullptr;
    std::vector<qor::db::Value> snapshot;              // per field; List fields unused
    // Members of the loaded, non-empty lists, by field: a few lists at most.
    // Weak: a member taken out of a list may be gone by the next flush.
    using Members = std::vector<std::weak_ptr<TEntity>>;
    std::vector<std::pair<size_t, Members>> listSnapshot;
    Members &listMembers(size_t field) {
      for (auto &[f, members] : listSnapshot)
        if (f == field) return members;
      // Lists are loaded a few at a time: room for them at once.
      if (listSnapshot.empty()) listSnapshot.reserve(4);
      return listSnapshot.emplace_back(field, Members()).second;
    }
    const Members *listWas(size_t field) const {
      for (const auto &[f, members] : listSnapshot)
        if (f == field) return &members;
      return nullptr;
    }
    bool hasSnapshot = true;
    // Place in the list of written entities; npos when not in it.
    size_t writtenAt = npos;
    static constexpr size_t npos = size_t(-1);
  };
  struct ClassSql;
  // What one flush looks at and writes.
  struct FlushPlan {
    struct Update {
      Entry *entry;
      std::vector<size_t> fields;
      qint64 readVersion = 0;
    };
    Entry *only = nullptr;  // a flush of one entity
    std::vector<Entry *> entries;  // looked at; a whole flush adds list members it writes along
    std::vector<TEntityPtr> toInsert;
    std::vector<Update> updates;
    std::vector<TEntityPtr> orphans;
    std::vector<Entry *> resnap;  // snapshots taken again after the commit
  };

  const ClassSql &sqlFor(const qor::orm::ClassDef &cls);
  Identity identity(const ClassSql &s, const qor::db::Value &key) const;
  // The identity map: the entry of a row, nullptr when none is held; the
  // entry of a row made when there is none (second: made now); an entry let go.
  Entry *findEntry(const Identity &id) const;
  std::pair<Entry *, bool> placeEntry(Identity id);
  void eraseEntry(Entry &entry);
  // Room for n more rows of a table.
  void reserveEntries(int table, size_t n);
  TEntityPtr materialize(const qor::orm::ClassDef &queried, qor::db::Statement &st, int offset);
  Entry &attach(const TEntityPtr &e, const qor::orm::ClassDef &cls, bool loaded);
  Entry &attach(const TEntityPtr &e, const qor::orm::ClassDef &cls, bool loaded, Identity id);
  Entry &attachAt(Entry &entry, const TEntityPtr &e, const qor::orm::ClassDef &cls, bool loaded);
  void detach(TEntity &e);
  void takeSnapshot(Entry &entry);
  Entry *entryOf(const TEntity &e);
  const Entry *entryOf(const TEntity &e) const;
  // With a snapshot: the values read are also the entity's snapshot (List fields stay NULL).
  void readRow(TEntity &e, const qor::orm::ClassDef &cls, const ClassSql &s, qor::db::Statement &st, int offset,
               std::vector<qor::db::Value> *snapshot = nullptr);

  void insertTree(const TEntityPtr &e, std::vector<TEntityPtr> &inserted, std::unordered_set<TEntity *> &visiting);
  void insertRow(TEntity &e, const qor::orm::ClassDef &cls);
  void collectNew(const TEntityPtr &e, std::vector<TEntityPtr> &out, std::unordered_set<TEntity *> &seen);
  // Flushes the written entities (only == nullptr) or one entity.
  void flushEntries(Entry *only);
  // The steps of a flush: list members take their owner's key, members
  // taken out of a list are let go (orphans deleted), changed columns are
  // planned, then the plan is written in one transaction (a failure puts
  // every entry back as stored and raises; deleted: the rows removed).
  void claimListMembers(FlushPlan &plan);
  void releaseListMembers(FlushPlan &plan);
  void writeAlong(TEntity &member, FlushPlan &plan);
  void planUpdates(FlushPlan &plan);
  void writePlan(FlushPlan &plan, std::vector<TEntity *> &deleted);
  void forgetFlushed(const std::vector<Entry *> &entries);
  void noteWritten(Entry &entry);
  void forgetWritten(Entry &entry);
  std::vector<std::vector<FlushPlan::Update *>> groupUpdates(std::vector<FlushPlan::Update> &updates);
  // An UPDATE's text follows from these; equal shapes share one statement.
  struct UpdateShape {
    const qor::orm::ClassDef *cls;
    std::vector<size_t> fields;
    size_t rows;
    bool versionZero;
    auto operator<=>(const UpdateShape &) const = default;
  };
  using StatementCache = std::map<UpdateShape, std::unique_ptr<qor::db::Statement>>;
  void updateRows(const std::vector<FlushPlan::Update *> &rows, std::vector<FlushPlan::Update *> *conflict,
                  StatementCache &prepared);
  Entry *conflictingEntry(const std::vector<FlushPlan::Update *> &rows);
  void deleteTree(TEntity &e, std::vector<TEntity *> &deleted);
  void deleteRow(TEntity &e, const qor::orm::ClassDef &cls, qint64 version);
  void rollbackInserted(const std::vector<TEntityPtr> &inserted);
  void dropFromLists(const std::vector<Entry *> &owners, const std::vector<TEntityPtr> &unsaved);
  void checkLength(const qor::orm::ClassDef &cls, const qor::orm::ColumnDef &column, const qor::db::Value &v) const;
  template <class F>
  void inTransaction(F &&work);
  // A write of this manager failed: inside a unit of work the unit fails too.
  void writeFailed() { FWorkFailed = FWorkFailed || FWorkDepth > 0; }
  // In a catch block of a write of the row (cls, key): the write failed; a
  // conflict lets the held copy go (the next read gets the row as it
  // stands), one the server found is raised as EOptimisticLock. Rethrows.
  [[noreturn]] void failedOn(const qor::orm::ClassDef &cls, qint64 key);
  // Raises a conflict the server found as EOptimisticLock naming the record
  // (id 0: none known); returns for other failures.
  void raiseServerConflict(const std::exception &failure, const QString &className, qint64 id);
  // Puts the written entity's stored values back (snapshot); lists that
  // differ from it are read again when next used.
  void revert(Entry &entry);
  void revertAll(const std::vector<Entry *> &entries);
  // The unit of work's memory of what it changed in the manager.
  struct WorkNote {
    std::weak_ptr<TEntity> obj;
    bool inserted = false;
    std::vector<qor::db::Value> snapshot;
    bool hasSnapshot = true;
    std::vector<std::pair<size_t, Entry::Members>> lists;
    bool fresh = false;  // held with no snapshot yet: let go, not reverted
  };
  void noteWork(Entry &entry, bool inserted);
  void restoreWork() noexcept;

  std::shared_ptr<qor::db::Connection> FConn;
  const qor::orm::Schema &FSchema;
  // Entries by key, per table (text keys apart). The entries live in blocks
  // (no allocation per row) and stay in place while held: entities point at theirs.
  std::vector<QHash<qint64, Entry *>> FByKey;
  QHash<std::pair<int, QString>, Entry *> FByText;
  size_t FHeld = 0;
  std::vector<std::unique_ptr<Entry[]>> FEntryBlocks;
  std::vector<Entry *> FFreeEntries;
  // The entries written since their last flush, in the order first written;
  // a slot is null once its entry left the list.
  std::vector<Entry *> FWritten;
  size_t FWrittenHoles = 0;
  QHash<QString, int> FTableIds;
  int FWorkDepth = 0;
  bool FWorkOwnsTransaction = false;
  bool FWorkFailed = false;
  std::vector<WorkNote> FWorkNotes;
  std::unordered_map<const TEntity *, size_t> FWorkIndex;
  std::unordered_map<const qor::orm::ClassDef *, std::unique_ptr<ClassSql>> FSql;
  // Lists read while a TSharedReads lives, by statement and values.
  struct SharedRead {
    const qor::orm::ClassDef *cls;
    QString sql;
    qor::db::Params params;
    std::vector<TEntityPtr> rows;
  };
  std::vector<SharedRead> FShared;
  int FSharedDepth = 0;
  size_t FSharedAnswers = 0;
  void forgetShared() { FShared.clear(); }
};

// One command's writes, stored whole or not at all: the change, what
// cascades from it and its audit row commit in one transaction.
//
//   TUnitOfWork work(Manager);
//   item->Title = "Run 2";
//   Manager.Flush();                     // joins the unit's transaction
//   WriteAuditLog(Manager, ...);         // staged in it
//   work.Commit();                       // flush and COMMIT
//
// Leaving the scope without Commit (an exception) rolls back and leaves the
// manager as it was before the unit. A failed Commit does the same and
// raises; a conflict the server found is raised as EOptimisticLock.
class TUnitOfWork {
 public:
  explicit TUnitOfWork(TObjectManager &Manager) : FManager(Manager) { FManager.BeginWork(); }
  ~TUnitOfWork() {
    if (!FDone) FManager.AbandonWork();
  }
  void Commit() {
    FDone = true;
    FManager.CommitWork();
  }
  TUnitOfWork(const TUnitOfWork &) = delete;
  TUnitOfWork &operator=(const TUnitOfWork &) = delete;

 private:
  TObjectManager &FManager;
  bool FDone = false;
};

template <class T>
class TCriteria {
 public:
  explicit TCriteria(TObjectManager &m) : FManager(m) {}
  // Conditions added are joined with AND.
  TCriteria &Where(const qor::orm::TCondition &c) {
    FSpec.Conditions.push_back(c);
    return *this;
  }
  TCriteria &Add(const qor::orm::TCondition &c) { return Where(c); }
  // Names an association or list path so conditions can use "alias.Member".
  TCriteria &CreateAlias(const QString &path, const QString &alias) {
    FSpec.Aliases.emplace_back(path, alias);
    return *this;
  }
  TCriteria &OrderBy(const qor::orm::TProp &p, bool ascending = true) {
    FSpec.Orders.push_back({p.Path, ascending});
    return *this;
  }
  TCriteria &Take(int maxRows) {
    FSpec.Limit = maxRows;
    return *this;
  }
  std::vector<std::shared_ptr<T>> List() {
    auto rows = FManager.List(FManager.Schema().template of<T>(), FSpec);
    std::vector<std::shared_ptr<T>> out;
    out.reserve(rows.size());
    for (auto &e : rows) out.push_back(std::static_pointer_cast<T>(std::move(e)));
    return out;
  }
  // The one matching entity, nullptr for none; EQueryError for a second row.
  std::shared_ptr<T> UniqueResult() {
    qor::orm::QuerySpec s = FSpec;
    s.Limit = 2;
    auto rows = FManager.List(FManager.Schema().template of<T>(), s);
    if (rows.size() > 1) throw EQueryError(QStringLiteral("Unique result expected, but the query returned more than one row"));
    return rows.empty() ? nullptr : std::static_pointer_cast<T>(rows.front());
  }
  qint64 Count() { return FManager.Count(FManager.Schema().template of<T>(), FSpec); }
  const qor::orm::QuerySpec &Spec() const { return FSpec; }

 private:
  TObjectManager &FManager;
  qor::orm::QuerySpec FSpec;
};
