// Subtree walks and folder loads of the item model beside one equivalent
// statement run alone: soft delete and move of a 10,000-item procedure tree,
// also by a manager that holds a folder of 5,000 items with their files,
// entries and 20 values each (as the window's manager does), and loading
// that folder as the item tree does (items, files and entries as entities,
// values as rows) and with its values as entities, and a folder of 5,000
// items with one value each, all as entities. The "statements" counter
// shows that the models' round trips do not grow with the number of items.
#include <benchmark/benchmark.h>

#include <chrono>
#include <tuple>
#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "db/CountingConnection.h"
#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "orm/ObjectManager.h"

using namespace qorbench;
using namespace qor;

namespace {

// In the CTest run a few hundred: that every benchmark runs to its end.
const int TreeSize = qorbench::Size(10000, 300);  // 1 procedure, 99 items, the rest actions
const int FolderSize = qorbench::Size(5000, 100);  // procedures, each with a file, 20 values and a note
constexpr int ValuesPerItem = 20;
constexpr qint64 TreeFolder = 1, LoadFolder = 2, OneValueFolder = 4, Project = 1;

struct Fixture {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  qint64 procId = 0;
};

// Rows written straight with multi-row INSERTs, keys assigned here.
void fill(db::Connection &c) {
  const TDateTime now = TDateTime::Now();
  c.exec("INSERT INTO FileTypes (Id, Ext, CreatedDate) VALUES (1, '.tif', ?)", {now});
  c.exec("INSERT INTO ValueTypes (Id, Symbol, Title, Units, CreatedDate) VALUES (1, 'T', 'Temperature', 'K', ?)", {now});
  // The projects and folders the items lie in and move to: a move is
  // refused into a folder the notebook does not hold.
  c.exec("INSERT INTO Projects (Id, Title, FileFolder, Description, CreatedDate, Expanded, IsArchived, SortOrder, Version) "
         "VALUES (1, 'Source', '[00001]Source', '', ?, 0, 0, 0, 0), (2, 'Target', '[00002]Target', '', ?, 0, 0, 1, 0)",
         {now, now});
  c.exec("INSERT INTO Folders (Id, ParentFolderID, Title, Description, CreatedDate, Expanded, SortOrder, Version, ProjectID) "
         "VALUES (?, 0, 'Tree', '', ?, 0, 0, 0, ?), (?, 0, 'Load', '', ?, 0, 1, 0, ?), (3, 0, 'Target', '', ?, 0, 0, 0, 2), "
         "(?, 0, 'One value', '', ?, 0, 2, 0, ?)",
         {TreeFolder, now, Project, LoadFolder, now, Project, now, OneValueFolder, now, Project});
  db::Transaction tx(c);
  auto insertMany = [&](const QString &head, const QString &row, int n, const std::function<void(int, db::Params &)> &bind) {
    const int batch = 250;
    for (int done = 0; done < n; done += batch) {
      const int k = std::min(batch, n - done);
      QStringList rows;
      db::Params p;
      for (int i = 0; i < k; ++i) {
        rows << row;
        bind(done + i, p);
      }
      c.exec(head + rows.join(", "), p);
    }
  };
  const QString items =
      "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, ParentID, CreatedDate, Expanded, "
      "SortOrder, IsDeleted, Version) VALUES ";
  const QString itemRow = "(?, ?, ?, ?, 0, ?, ?, ?, 0, 0, 0, 0)";
  // The tree: key 1 is the procedure, keys 2..100 its items, the rest actions.
  insertMany(items, itemRow, TreeSize, [&](int i, db::Params &p) {
    const qint64 id = i + 1;
    const qint64 parent = id == 1 ? 0 : id <= 100 ? 1 : 2 + (id - 101) % 99;
    const qint64 level = id == 1 ? 0 : id <= 100 ? 1 : 2;
    p.insert(p.end(), {id, Project, TreeFolder, level, QString("T%1").arg(id), parent, now});
  });
  // Two folders of 5,000 procedures, each with a file and a note: 20 values
  // each, and one.
  for (const auto &[folder, values, first] :
       {std::tuple{LoadFolder, ValuesPerItem, qint64(TreeSize + 1)}, std::tuple{OneValueFolder, 1, qint64(TreeSize + FolderSize + 1)}}) {
    insertMany(items, itemRow, FolderSize, [&, folder = folder, first = first](int i, db::Params &p) {
      p.insert(p.end(), {first + i, Project, folder, qint64(0), QString("P%1").arg(i), qint64(0), now});
    });
    insertMany("INSERT INTO Files (Title, Hash, CreatedDate, TypeID, ItemID, Version) VALUES ", "(?, '', ?, 1, ?, 0)",
               FolderSize, [&, first = first](int i, db::Params &p) {
                 p.insert(p.end(), {QString("f%1").arg(i), now, first + i});
               });
    insertMany("INSERT INTO DataValues (TypeID, RecType, Value, CreatedDate, ItemID, Version) VALUES ", "(1, 0, ?, ?, ?, 0)",
               FolderSize * values, [&, first = first, values = values](int i, db::Params &p) {
                 p.insert(p.end(), {double(i) / 4, now, first + i / values});
               });
    insertMany(
        "INSERT INTO LabEntries (EntryType, Title, CreatedDate, ItemID, Version, FormData, ProtocolType, "
        "ValidationStatus) VALUES ",
        "('Protocol', 'n', ?, ?, 0, 'x', 6, 0)", FolderSize, [&, first = first](int i, db::Params &p) {
          p.insert(p.end(), {now, first + i});
        });
  }
  tx.commit();
}

Fixture *fixture(Backend b) {
  static std::map<Backend, std::unique_ptr<Fixture>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->db = BenchDatabase::create(b, "items");
    if (!slot->db) return nullptr;
    slot->module = slot->db->connect();
    fill(*slot->module->DBConnection());
    slot->procId = 1;
  }
  return slot->db ? slot.get() : nullptr;
}

void resetTree(Fixture &f) {
  f.module->DBConnection()->exec(
      "UPDATE Items SET IsDeleted = 0, DeletedDate = NULL, DeletedBy = NULL, ProjectID = ?, "
      "FolderID = ? WHERE ID <= ?",
      {Project, TreeFolder, qint64(TreeSize)});
}

// The same effects as one statement each, for scale.
struct Sql {
  QString text;
  db::Params params;
};
Sql softDeleteSql() {
  return {
      "UPDATE Items SET IsDeleted = 1, DeletedDate = ?, DeletedBy = 1, Version = Version + 1 "
      "WHERE ProjectID = ? AND FolderID = ?",
      {TDateTime::Now(), Project, TreeFolder}};
}
Sql moveSql() {
  return {"UPDATE Items SET ProjectID = 2, FolderID = 3, Version = Version + 1 WHERE ProjectID = ? AND FolderID = ?",
          {Project, TreeFolder}};
}
Sql loadSql(qint64 Folder = LoadFolder) {
  return {
      "SELECT i.*, f.*, v.*, e.* FROM Items i LEFT JOIN Files f ON f.ItemID = i.ID "
      "LEFT JOIN DataValues v ON v.ItemID = i.ID LEFT JOIN LabEntries e ON e.ItemID = i.ID "
      "WHERE i.ProjectID = ? AND i.FolderID = ? AND i.IsDeleted = 0 ORDER BY i.SortOrder, i.ID",
      {Project, Folder}};
}

// Runs the statement, reading every row (a function of its own, so a
// profiler can count it alone).
[[gnu::noinline]] void runSql(db::Connection &c, const Sql &sql) {
  auto st = c.prepare(sql.text);
  st->bindAll(sql.params);
  st->execute();
  qint64 rows = 0;
  while (st->columnCount() > 0 && st->next()) ++rows;
  benchmark::DoNotOptimize(rows);
}

// Runs the statement on a reset tree; returns its seconds.
double timeSql(Fixture &f, const Sql &sql) {
  resetTree(f);
  const auto start = std::chrono::steady_clock::now();
  runSql(*f.module->DBConnection(), sql);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder of 5,000 items as the window's manager holds it.
void holdFolder(TObjectManager &m) {
  TItemModel model(m);
  model.AssignProject(Project, LoadFolder);
  model.LoadContents(model.List());
}

// One model operation on a fresh manager per round (holding the big folder
// first, untimed, when asked); statements counted. The equivalent statement
// runs as often after the rounds, so "x_sql" (the model's time over the
// statement's) comes out of the same run.
template <class Op>
void runModel(benchmark::State &state, Backend b, const Sql &sql, Op op, bool holding = false) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  quint64 statements = 0;
  double modelSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetTree(*f);
    auto counting = std::make_shared<db::CountingConnection>(f->module->DBConnection());
    auto manager = std::make_unique<TObjectManager>(counting, f->module->GetManager()->Schema());
    TItemModel model(*manager);
    if (holding) holdFolder(*manager);
    counting->reset();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      op(model, *manager);
    } catch (const std::exception &e) {
      // Said as this benchmark's error: the ones after it still run.
      state.SkipWithError(e.what());
      break;
    }
    modelSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    statements = counting->executed();
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  if (state.error_occurred()) return;
  // After the timed rounds: timed by hand.
  double sqlSeconds = 0;
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) sqlSeconds += timeSql(*f, sql);
  resetTree(*f);
  state.counters["statements"] = double(statements);
  state.counters["sql_ms"] = sqlSeconds * 1000 / double(state.iterations());
  state.counters["x_sql"] = sqlSeconds > 0 ? modelSeconds / sqlSeconds : 0;
}

void softDelete(TItemModel &model, TObjectManager &m) {
  auto proc = m.Find<TItem>(1);
  if (!model.SoftDeleteItemTree(proc, 1)) throw std::runtime_error("soft delete failed");
}
void SoftDeleteTree(benchmark::State &state, Backend b) { runModel(state, b, softDeleteSql(), softDelete); }
void SoftDeleteTreeHoldingAFolder(benchmark::State &state, Backend b) { runModel(state, b, softDeleteSql(), softDelete, true); }

void move(TItemModel &model, TObjectManager &m) {
  auto proc = m.Find<TItem>(1);
  if (!model.MoveProc(proc, 2, 3, 1)) throw std::runtime_error("move failed");
}
void MoveTree(benchmark::State &state, Backend b) { runModel(state, b, moveSql(), move); }
void MoveTreeHoldingAFolder(benchmark::State &state, Backend b) { runModel(state, b, moveSql(), move, true); }

// As the item tree reads it, and all its values as rows (the tree reads only
// the values of the rows it shows).
void LoadFolderWithContents(benchmark::State &state, Backend b) {
  runModel(state, b, loadSql(), [](TItemModel &model, TObjectManager &) {
    model.AssignProject(Project, LoadFolder);
    auto items = model.List();
    model.LoadContents(items, false);
    std::vector<qint32> ids;
    for (const auto &i : items) ids.push_back(i->Id);
    const TItemValues values = model.ItemValues(ids);
    if (items.size() != size_t(FolderSize) || items.back()->Files.Count() != 1 ||
        values.ByItem.at(items.back()->Id).size() != size_t(ValuesPerItem))
      throw std::runtime_error("load failed");
    benchmark::DoNotOptimize(items.back()->Files[0]->FullName());
  });
}

void LoadFolderWithValueEntities(benchmark::State &state, Backend b) {
  runModel(state, b, loadSql(), [](TItemModel &model, TObjectManager &) {
    model.AssignProject(Project, LoadFolder);
    auto items = model.List();
    model.LoadContents(items);
    if (items.size() != size_t(FolderSize) || items.back()->Values.Count() != size_t(ValuesPerItem))
      throw std::runtime_error("load failed");
    benchmark::DoNotOptimize(items.back()->Files[0]->FullName());
  });
}

// Every item, file, value and note as an entity.
void LoadOneValueFolder(benchmark::State &state, Backend b) {
  runModel(state, b, loadSql(OneValueFolder), [](TItemModel &model, TObjectManager &) {
    model.AssignProject(Project, OneValueFolder);
    auto items = model.List();
    model.LoadContents(items);
    if (items.size() != size_t(FolderSize) || items.back()->Values.Count() != 1) throw std::runtime_error("load failed");
    benchmark::DoNotOptimize(items.back()->Files[0]->FullName());
  });
}

void SingleStatement(benchmark::State &state, Backend b, const Sql &sql) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  for (auto _ : state) {
    state.PauseTiming();
    resetTree(*f);
    state.ResumeTiming();
    auto c = f->module->DBConnection();
    auto st = c->prepare(sql.text);
    st->bindAll(sql.params);
    st->execute();
    qint64 rows = 0;
    while (st->columnCount() > 0 && st->next()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["statements"] = 1;
}

void SoftDeleteOneUpdate(benchmark::State &state, Backend b) { SingleStatement(state, b, softDeleteSql()); }
void MoveOneUpdate(benchmark::State &state, Backend b) { SingleStatement(state, b, moveSql()); }
void LoadOneJoin(benchmark::State &state, Backend b) { SingleStatement(state, b, loadSql()); }
void LoadOneValueOneJoin(benchmark::State &state, Backend b) { SingleStatement(state, b, loadSql(OneValueFolder)); }

#define ITEMS_BENCH(fn)                                                                         \
  BENCHMARK_CAPTURE(fn, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3)); \
  BENCHMARK_CAPTURE(fn, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

ITEMS_BENCH(SoftDeleteTree)
ITEMS_BENCH(SoftDeleteTreeHoldingAFolder)
ITEMS_BENCH(SoftDeleteOneUpdate)
ITEMS_BENCH(MoveTree)
ITEMS_BENCH(MoveTreeHoldingAFolder)
ITEMS_BENCH(MoveOneUpdate)
ITEMS_BENCH(LoadFolderWithContents)
ITEMS_BENCH(LoadFolderWithValueEntities)
ITEMS_BENCH(LoadOneJoin)
ITEMS_BENCH(LoadOneValueFolder)
ITEMS_BENCH(LoadOneValueOneJoin)

}  // namespace
