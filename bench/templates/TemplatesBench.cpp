// Package export and import of 1,000 items (each with a protocol on a shared
// template, a value and a file record), the CSV import of the shipped
// reference data, and the demo data fill of a fresh local database.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "BenchRun.h"
#include "folders/QorProgramFolders.h"
#include "Bcrypt.h"
#include "BenchSupport.h"
#include "RunRecords.h"
#include "entities/Entities.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "templates/unit_DemoData.h"
#include "templates/unit_PackageExport.h"
#include "templates/unit_PackageImport.h"
#include "templates/unit_ServiceImporter.h"
#include "unit_DataModel.h"

using namespace qorbench;

namespace {


// Shared source database for the export and import benchmarks. items holds the exported items, and
// package is a path inside dir.
struct Source {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  std::vector<std::shared_ptr<TItem>> items;
  QTemporaryDir dir;
  QString package;
};

Source &source() {
  // Never destroyed: it outlives the mapping registry at exit otherwise.
  static Source *s = nullptr;
  if (!s) {
    s = new Source();
    s->db = BenchDatabase::create(Backend::SQLite, "pkg");
    s->db->connect();
    s->db->addItems(1000);
    s->module = s->db->connect();
    s->dm = std::make_unique<TDataModel>(*s->module);
    auto &m = s->dm->Manager();
    // Only rows with Parent 0, ordered by Id, are exported. The item count reported by the export
    // and checked by the import is the size of this list.
    s->items = m.Query<TItem>().Where(qor::orm::Eq(qor::orm::TProp("Parent"), 0)).OrderBy("Id").List();
    AddRunRecords(m, s->items);
    // Every export writes to this same path, overwriting the previous package.
    s->package = s->dir.filePath("bench.qorpkg");
  }
  return *s;
}

void BM_ExportPackage1000(benchmark::State &state) {
  Source &s = source();
  for (auto _ : state) {
    TQORPackageExporter(s.dm->Manager()).ExportItems(s.items, s.package, "bench", {});
  }
  state.counters["items"] = double(s.items.size());
}
BENCHMARK(BM_ExportPackage1000)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

void BM_ImportPackage1000(benchmark::State &state) {
  Source &s = source();
  // Exported once, untimed, so the package exists even when the export benchmark was not run
  // first.
  TQORPackageExporter(s.dm->Manager()).ExportItems(s.items, s.package, "bench", {});
  auto target = BenchDatabase::create(Backend::SQLite, "pkgin");
  auto module = target->connect();
  TDataModel dm(*module);
  const auto into = qorbench::AddImportTarget(dm);
  const auto &admin = into.Admin;
  const auto &project = into.Project;
  for (auto _ : state) {
    auto r = TQORPackageImporter(dm).ImportPackage(s.package, project->Id, -1, admin->Id);
    // The run fails unless the import succeeds and reports exactly as many items as were exported.
    if (!r.Success || r.ItemCount != int(s.items.size())) state.SkipWithError(r.ErrorMessage.toStdString().c_str());
    state.PauseTiming();
    // The manager is cleared untimed. The imported rows stay, so each iteration imports into a
    // project that already holds the earlier copies.
    dm.Manager().Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportPackage1000)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

void BM_CsvImportShipped(benchmark::State &state) {
  int rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh database for each iteration, built untimed, so every import starts on empty tables.
    auto db = BenchDatabase::create(Backend::SQLite, "csv");
    auto module = db->connect();
    auto m = module->GetManager();
    state.ResumeTiming();
    auto r = TServiceImporter(*m).ImportAll(qor::folders::DataFolder() + "/CSV");
    // Reset each iteration, so the counter reports the rows inserted by the last iteration only.
    rows = 0;
    for (auto &e : r.Results) rows += e.Inserted;
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_CsvImportShipped)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

void BM_DemoDataFill(benchmark::State &state) {
  TBCrypt::CostOverride = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = BenchDatabase::create(Backend::SQLite, "demo");
    auto module = db->connect();
    TDataModel dm(*module);
    // A fresh storage folder for each fill. It is removed when the iteration's scope ends.
    QTemporaryDir storage;
    state.ResumeTiming();
    TDemoDataGenerator::PopulateDatabase(dm, qor::folders::DataFolder() + "/CSV", storage.path(), {});
  }
}
BENCHMARK(BM_DemoDataFill)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

}  // namespace
