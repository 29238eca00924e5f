// Search, the data-quality audit and the audit-log query on generated
// notebooks, on SQLite and (with QOR_TEST_MARIADB_* set) MariaDB:
// - a search phrase pass over 100,000 items (each with a lab entry, two
//   files and three values) beside the same five statements run alone;
// - RunAudit of a 10,000-item project;
// - GetLogs of one day among 1,000,000 audit rows.
// The CTest run makes each a hundredth of that size or less.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QStringList>
#include <functional>
#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_AuditModel.h"
#include "models/unit_SearchModel.h"
#include "orm/Mapping.h"
#include "unit_DataModel.h"

using namespace qorbench;
namespace db = qor::db;

namespace {

// Multi-row INSERTs of `rows` rows in batches, in one transaction; fill binds
// one row's values in column order.
void bulk(db::Connection &c, const QString &table, const QStringList &columns, int rows,
          const std::function<void(int, db::Params &)> &fill) {
  const int batch = 400;
  const QString one = "(" + QStringList(columns.size(), "?").join(", ") + ")";
  db::Transaction tx(c);
  std::unique_ptr<db::Statement> full;
  for (int done = 0; done < rows; done += batch) {
    const int n = std::min(batch, rows - done);
    auto sql = "INSERT INTO " + table + " (" + columns.join(", ") + ") VALUES " + QStringList(n, one).join(", ");
    std::unique_ptr<db::Statement> part;
    db::Statement *st;
    if (n == batch) {
      if (!full) full = c.prepare(sql);
      st = full.get();
    } else {
      part = c.prepare(sql);
      st = part.get();
    }
    db::Params p;
    for (int k = done; k < done + n; ++k) fill(k, p);
    st->bindAll(p);
    st->execute();
  }
  tx.commit();
}

// A notebook of `items` actions in 10 folders of project 1, each with a lab
// entry, two files (types 1, 2) and three values (types 1..3), every tenth
// tagged; titles carry "run <k>". Action type 1 on equipment 1 everywhere.
void generateNotebook(db::Connection &c, int items) {
  const db::Value now = TDateTime::Now();
  c.exec("INSERT INTO Users (Id, Username, Password, Role, CreatedDate, IsArchived, SortOrder) VALUES (1, 'u', 'x', 4, ?, 0, 0)",
         {now});
  c.exec(
      "INSERT INTO Projects (Id, Title, FileFolder, CreatedDate, Expanded, IsArchived, SortOrder, Version, OwnerId) "
      "VALUES (1, 'Alloys', '[00001]Alloys', ?, 1, 0, 0, 0, 1)",
      {now});
  bulk(c, "Folders", {"Id", "ParentFolderID", "Title", "CreatedDate", "Expanded", "SortOrder", "Version", "ProjectID"}, 10,
       [&](int k, db::Params &p) {
         p.insert(p.end(),
                  {qint64(k + 1), qint64(0), QString("Folder %1").arg(k), now, qint64(1), qint64(0), qint64(0), qint64(1)});
       });
  c.exec("INSERT INTO EquipmentTypes (Id, Type, CreatedDate) VALUES (1, 'Oven', ?)", {now});
  c.exec(
      "INSERT INTO Equipments (Id, Model, Manufacturer, Location, CreatedDate, EquipmentTypeId) VALUES (1, 'M', 'X', 'L', ?, 1)",
      {now});
  c.exec("INSERT INTO ActionTypes (Id, Kind, ItemType, Title, CreatedDate, EquipmentId) VALUES (1, 0, 0, 'Anneal', ?, 1)", {now});
  for (int t = 1; t <= 3; ++t) {
    c.exec("INSERT INTO FileTypes (Id, Ext, Description, CreatedDate) VALUES (?, ?, ?, ?)",
           {qint64(t), QString(".t%1").arg(t), QString("Type %1").arg(t), now});
    c.exec("INSERT INTO ValueTypes (Id, Symbol, Title, Units, CatID, CreatedDate) VALUES (?, 'v', ?, 'K', 0, ?)",
           {qint64(t), QString("Value %1").arg(t), now});
  }
  bulk(c, "Items",
       {"ID", "ProjectID", "FolderID", "Level", "Type", "Title", "Description", "Properties", "ParentID", "ActionType",
        "EquipmentId", "CreatedDate", "Expanded", "IsDeleted", "Version"},
       items, [&](int k, db::Params &p) {
         p.insert(p.end(), {qint64(k + 1), qint64(1), qint64(1 + k % 10), qint64(2), qint64(0), QString("Anneal run %1").arg(k),
                            QString("heated %1").arg(k), QString("substrate steel, sample %1").arg(k), qint64(0), qint64(1),
                            qint64(1), now, qint64(0), qint64(k % 50 == 0 ? 1 : 0), qint64(0)});
       });
  bulk(c, "LabEntries", {"ID", "EntryType", "Title", "CreatedDate", "Version", "ItemID", "ProtocolType", "ValidationStatus"},
       items, [&](int k, db::Params &p) {
         p.insert(p.end(), {qint64(k + 1), QString("Protocol"), QString("Protocol run %1").arg(k), now, qint64(0), qint64(k + 1),
                            qint64(0), qint64(0)});
       });
  bulk(c, "Files", {"Id", "Title", "Hash", "CreatedDate", "TypeID", "ItemID", "Version"}, 2 * items, [&](int k, db::Params &p) {
    p.insert(p.end(), {qint64(k + 1), QString("scan run %1 %2").arg(k / 2).arg(k % 2), QString(), now, qint64(1 + k % 2),
                       qint64(k / 2 + 1), qint64(0)});
  });
  bulk(c, "DataValues", {"Id", "TypeID", "RecType", "Value", "Description", "CreatedDate", "Version", "ItemID"}, 3 * items,
       [&](int k, db::Params &p) {
         // Every seventh item lacks its third value, for the audit's rule.
         const int item = k / 3, type = 1 + k % 3;
         p.insert(p.end(), {qint64(k + 1), qint64(type == 3 && item % 7 == 0 ? 1 : type), qint64(0), double(k),
                            QString("reading run %1 %2").arg(item).arg(k % 3), now, qint64(0), qint64(item + 1)});
       });
  c.exec("INSERT INTO Tags (Id, Name, Color, CreatedBy, CreatedDate) VALUES (1, 'run batch', '#0000FF', 1, ?)", {now});
  bulk(c, "ItemTags", {"Id", "ItemId", "TagId", "CreatedDate"}, items / 10, [&](int k, db::Params &p) {
    p.insert(p.end(), {qint64(k + 1), qint64(k * 10 + 1), qint64(1), now});
  });
}

struct Notebook {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
};

// One generated notebook per backend and size, kept for all iterations.
Notebook *notebook(Backend b, int items) {
  // The mapping first: it outlives the notebooks, whose data models use it as they go at exit.
  (void)qor::orm::Schema::get();
  static std::map<std::pair<int, int>, Notebook> cache;
  auto key = std::make_pair(int(b), items);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.db ? &it->second : nullptr;
  Notebook &nb = cache[key];
  nb.db = BenchDatabase::create(b, QString("ref%1").arg(items));
  if (!nb.db) return nullptr;
  nb.module = nb.db->connect();
  generateNotebook(*nb.module->DBConnection(), items);
  nb.dm = std::make_unique<TDataModel>(*nb.module);
  return &nb;
}

Backend backendOf(const benchmark::State &s) { return s.range(0) == 0 ? Backend::SQLite : Backend::MariaDB; }

// "run 4242" matches 11 items in titles, entries, files and values (of the full size).
const QString Term = QStringLiteral("run 4242");
const int SearchItems = qorbench::Size(100000, 1000), AuditItems = qorbench::Size(10000, 100),
          LogRows = qorbench::Size(1000000, 10000);

void BM_SearchPhrasePass(benchmark::State &state) {
  Notebook *nb = notebook(backendOf(state), SearchItems);
  if (!nb) return state.SkipWithError(qorbench::NoMariaDb);
  size_t hits = 0;
  for (auto _ : state) hits = nb->dm->Search().Search(Term).size();
  state.counters["hits"] = double(hits);
}

void BM_SearchStatementsAlone(benchmark::State &state) {
  Notebook *nb = notebook(backendOf(state), SearchItems);
  if (!nb) return state.SkipWithError(qorbench::NoMariaDb);
  auto &c = *nb->module->DBConnection();
  const QStringList sql = nb->dm->Search().PassStatements();
  const QString pattern = "%" + Term + "%";
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (int s = 0; s < sql.size(); ++s) {
      auto st = c.prepare(sql[s]);
      for (int k = 1; k <= (s == 0 ? 3 : 1); ++k) st->bind(k, pattern);
      st->execute();
      while (st->next()) ++rows;
    }
  }
  state.counters["rows"] = double(rows);
}

void BM_RunAudit10k(benchmark::State &state) {
  Notebook *nb = notebook(backendOf(state), AuditItems);
  if (!nb) return state.SkipWithError(qorbench::NoMariaDb);
  static std::map<int, bool> ruled;
  if (!ruled[int(state.range(0))]) {
    ruled[int(state.range(0))] = true;
    auto &c = *nb->module->DBConnection();
    c.exec("INSERT INTO AuditRules (Title, ActionTypeID, EquipmentID, Severity, IsActive, Version) VALUES ('R', 1, 1, 0, 1, 0)");
    c.exec("INSERT INTO AuditRuleFiles (AuditRuleID, FileTypeID) SELECT Id, 3 FROM AuditRules");
    c.exec("INSERT INTO AuditRuleValues (AuditRuleID, ValueTypeID) SELECT Id, 3 FROM AuditRules");
  }
  size_t findings = 0;
  for (auto _ : state) findings = nb->dm->AuditRules().RunAudit(1, 0).Violations.size();
  state.counters["findings"] = double(findings);
}

void BM_GetLogsOneDayOf1M(benchmark::State &state) {
  // The mapping first: it outlives the notebooks, whose data models use it as they go at exit.
  (void)qor::orm::Schema::get();
  static std::map<int, Notebook> cache;
  auto it = cache.find(int(state.range(0)));
  if (it == cache.end()) {
    Notebook nb;
    nb.db = BenchDatabase::create(backendOf(state), "audit");
    if (nb.db) {
      nb.module = nb.db->connect();
      // One row a minute over about 694 days from 2022-01-01.
      const qint64 start = TDateTime::FromParts(2022, 1, 1).Ms;
      bulk(*nb.module->DBConnection(), "AuditLog", {"EntityType", "EntityId", "Operation", "UserId", "Timestamp", "Description"},
           LogRows, [&](int k, db::Params &p) {
             p.insert(p.end(), {qint64(k % 8), qint64(k), qint64(k % 3), qint64(1 + k % 5), TDateTime(start + qint64(k) * 60000),
                                QString("Updated item \"Item %1\"").arg(k)});
           });
      nb.dm = std::make_unique<TDataModel>(*nb.module);
    }
    it = cache.emplace(int(state.range(0)), std::move(nb)).first;
  }
  if (!it->second.dm) return state.SkipWithError(qorbench::NoMariaDb);
  TDataModel &dm = *it->second.dm;
  // A whole day in the middle of the rows (1,440 of them).
  const QDate middle = QDate(2022, 1, 1).addDays(LogRows / 2 / 1440);
  const TDateTime day = TDateTime::FromParts(middle.year(), middle.month(), middle.day());
  size_t rows = 0;
  for (auto _ : state) {
    rows = dm.AuditLog().GetLogs(day, day, -1, -1, 0).size();
    state.PauseTiming();
    dm.Manager().Clear();  // each run reads the rows, not the identity map
    state.ResumeTiming();
  }
  state.counters["rows"] = double(rows);
}

}  // namespace

// Argument: 0 SQLite, 1 MariaDB.
BENCHMARK(BM_SearchPhrasePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchStatementsAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunAudit10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLogsOneDayOf1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
