// A procedure of 200 items created from an experiment template, beside the
// same 200 rows inserted directly in one transaction (the floor the model's
// per-item work, audit rows and flushes are measured against); also by a
// manager that holds a folder of 5,000 items with 20 values each, as the
// window's manager does when the template is applied there.
#include <benchmark/benchmark.h>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "db/TDateTime.h"
#include "entities/Entities.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"

using namespace qorbench;

namespace {

// Per-backend fixture that is built once by setup(). The ids are those of the rows it creates:
// user, project, the target folder, the template and the held folder.
struct Setup {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  qint32 user = 0, project = 0, folder = 0, templateId = 0, heldFolder = 0;
};

Setup &setup(Backend B) {
  // Indexed by int(B), one slot per backend. Each Setup is created on first use and never freed.
  static Setup *s[2] = {nullptr, nullptr};
  Setup *&x = s[int(B)];
  if (!x) {
    x = new Setup();
    x->db = BenchDatabase::create(B, "exptpl");
    // If no database can be created, the Setup stays with a null dm. Later calls see x already set
    // and return the same empty Setup, so every benchmark checks s.dm before running.
    if (!x->db) return *x;
    x->module = x->db->connect();
    x->dm = std::make_unique<TDataModel>(*x->module);
    auto u = x->dm->Users().AddUser("bench", "B", "U", "pw-bench", dbUser);
    // Flushed before u->Id is read and passed to the project, the folders and the template below.
    x->dm->Manager().Flush();
    x->user = u->Id;
    auto p = x->dm->Projects().AddProject("Bench", "", u);
    x->project = p->Id;
    x->folder = x->dm->Projects().AddFolder("F", "", p->Id, 0, u->Id)->Id;
    x->templateId = x->dm->ExperimentTemplates().AddTemplate("Big", "", "", ExperimentTemplate200(), u->Id)->Id;
    x->heldFolder = x->dm->Projects().AddFolder("Held", "", p->Id, 0, u->Id)->Id;
    // Written through the raw connection, not the model. It fills the held folder with 5,000 items
    // of 20 values each.
    FillFolder(*x->db->raw(), x->project, x->heldFolder, 1000000, 5000, 20);
  }
  return *x;
}

void BM_ApplyTemplate200(benchmark::State &State, Backend B) {
  Setup &s = setup(B);
  if (!s.dm) {
    State.SkipWithError(qorbench::NoMariaDb);
    return;
  }
  for (auto _ : State) {
    auto root = s.dm->ExperimentTemplates().ApplyTemplate(s.templateId, s.project, s.folder, s.user, "Run");
    if (!root) State.SkipWithError("template not applied");
    // Each iteration starts from an empty manager, so only the apply itself is timed. The rows
    // each iteration inserts stay in the database.
    s.dm->Manager().Clear();
  }
  State.SetItemsProcessed(State.iterations() * 200);
}

void BM_ApplyTemplate200HoldingAFolder(benchmark::State &State, Backend B) {
  Setup &s = setup(B);
  if (!s.dm) {
    State.SkipWithError(qorbench::NoMariaDb);
    return;
  }
  // The held folder is loaded once before the loop and not cleared inside it. Every apply then
  // runs while the manager holds that folder. The Clear after the loop leaves the manager empty
  // for the next benchmark.
  s.dm->Manager().Clear();
  s.dm->Items().AssignProject(s.project, s.heldFolder);
  s.dm->Items().LoadContents(s.dm->Items().List());
  State.counters["held"] = double(s.dm->Manager().HeldCount());
  for (auto _ : State) {
    auto root = s.dm->ExperimentTemplates().ApplyTemplate(s.templateId, s.project, s.folder, s.user, "Run");
    if (!root) State.SkipWithError("template not applied");
  }
  s.dm->Manager().Clear();
  State.SetItemsProcessed(State.iterations() * 200);
}

void BM_DirectInsert200(benchmark::State &State, Backend B) {
  Setup &s = setup(B);
  if (!s.dm) {
    State.SkipWithError(qorbench::NoMariaDb);
    return;
  }
  auto c = s.db->raw();
  for (auto _ : State) {
    const TDateTime now = TDateTime::Now();
    // One transaction per iteration, committed at the end, as the opening comment's floor
    // requires.
    qor::db::Transaction tx(*c);
    // Prepared once per iteration and reused for all 200 rows. Expanded, IsDeleted and Version are
    // bound as literal 0.
    auto st = c->prepare(
        "INSERT INTO Items (ProjectID, FolderID, Level, Type, Title, ParentID, CreatedDate, CreatedBy, Expanded, SortOrder, "
        "IsDeleted, Version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, 0)");
    auto insert = [&](int Level, int Type, const QString &Title, qint64 Parent, int Sort) {
      // Placeholders are 1-based. The nine values are bound in the order of the column list.
      int p = 1;
      for (const qor::db::Value &v :
           {qor::db::Value(qint64(s.project)), qor::db::Value(qint64(s.folder)), qor::db::Value(qint64(Level)),
            qor::db::Value(qint64(Type)), qor::db::Value(Title), qor::db::Value(Parent), qor::db::Value(now),
            qor::db::Value(qint64(s.user)), qor::db::Value(qint64(Sort))})
        st->bind(p++, v);
      st->execute();
      // The new row's key, passed as Parent to the rows below it.
      return st->lastInsertId();
    };
    const qint64 root = insert(0, 0, "Run", 0, 0);
    // Row count: 1 root, plus 19 items, plus 10 children for each of items 0 to 17 (the i < 18
    // test gives item 18 none). That is 1 + 19 + 180 = 200, matching SetItemsProcessed.
    for (int i = 0; i < 19; ++i) {
      const qint64 item = insert(1, 6, QString("Sample %1").arg(i), root, i);
      for (int a = 0; i < 18 && a < 10; ++a) insert(2, 3, QString("S%1").arg(a), item, a);
    }
    tx.commit();
  }
  State.SetItemsProcessed(State.iterations() * 200);
}

BENCHMARK_CAPTURE(BM_ApplyTemplate200, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
// The held-folder variant runs a fixed iteration count from qorbench::Rounds instead of the
// library's automatic count.
BENCHMARK_CAPTURE(BM_ApplyTemplate200HoldingAFolder, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(10));
BENCHMARK_CAPTURE(BM_DirectInsert200, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyTemplate200, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyTemplate200HoldingAFolder, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(10));
BENCHMARK_CAPTURE(BM_DirectInsert200, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);

}  // namespace
