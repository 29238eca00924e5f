// Rows: QOR_BENCH_USERS (default 1000). Runs once each; the cost is the one
// the program picks on this machine (TBCrypt::DefaultCost).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "Bcrypt.h"
#include "entities/Entities.h"
#include "models/unit_UserModel.h"
#include "unit_DataModel.h"
#include "shared/unit_Prompter.h"
#include "masterdata/unit_UserEditorLogic.h"

namespace {

// Any value of QOR_BENCH_USERS that is unset, not a number or not above zero gives 1000 rows,
// because qEnvironmentVariableIntValue returns 0 in those cases.
int rows() {
  return qEnvironmentVariableIntValue("QOR_BENCH_USERS") > 0 ? qEnvironmentVariableIntValue("QOR_BENCH_USERS") : 1000;
}

// Builds the import text: a header, then one semicolon-separated line per row. For example, row 7
// becomes "First7;Last7;u7@lab;User".
QString csv() {
  QString t = QStringLiteral("FirstName;LastName;Email;Role\n");
  for (int i = 0; i < rows(); ++i) t += QStringLiteral("First%1;Last%1;u%1@lab;User\n").arg(i);
  return t;
}

// Discards every message, and Ask answers with the default button it is given, so the import runs
// without stopping for input.
class TSilent : public IPrompter {
 public:
  void Inform(const QString &, const QString &) override {}
  void Warn(const QString &, const QString &) override {}
  void Error(const QString &, const QString &) override {}
  Button Ask(const QString &, Buttons, Button d, const QString &) override { return d; }
};

// Hashes rows() generated passwords one after another at the machine's default cost. DoNotOptimize
// keeps each hash from being dropped as unused.
void BM_HashesOneThread(benchmark::State &state) {
  const int cost = TBCrypt::DefaultCost();
  for (auto _ : state)
    for (int i = 0; i < rows(); ++i) benchmark::DoNotOptimize(TBCrypt::HashPassword(GeneratePassword(), cost));
  state.counters["cost"] = cost;
  state.counters["rows"] = rows();
}

// The plan is filled before the timed loop, each row with a fresh generated password, so only
// HashPasswords is measured.
void BM_HashesAllCores(benchmark::State &state) {
  TUserImportPlan plan;
  for (int i = 0; i < rows(); ++i) plan.Rows.push_back({i, "u", "", "", "", GeneratePassword(), "", dbUser});
  for (auto _ : state) TUserEditorLogic::HashPasswords(plan);
  state.counters["rows"] = rows();
}

// An admin is added and set as the acting user before the logic is built. Each round plans, hashes
// and commits the whole CSV text.
void BM_WholeImport(benchmark::State &state) {
  auto db = qorbench::BenchDatabase::create(qorbench::Backend::SQLite, "userimport");
  auto module = db->connect();
  TDataModel dm(*module);
  auto admin = dm.Users().AddUser("admin", "A", "Admin", "admin-password", dbAdmin);
  dm.SetUser(admin);
  TSilent prompter;
  TUserEditorLogic logic(dm, prompter, false);
  const QString text = csv();
  int created = 0;
  for (auto _ : state) {
    auto plan = logic.PlanImport(text);
    TUserEditorLogic::HashPasswords(plan);
    // Only the last round's imported count survives into the counter.
    created = logic.Commit(plan).Summary.Imported;
  }
  state.counters["created"] = created;
}

}  // namespace

// UseRealTime reports wall-clock time instead of the main thread's CPU time, so work done on other
// threads is counted.
BENCHMARK(BM_HashesOneThread)->Iterations(qorbench::Rounds(1))->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HashesAllCores)->Iterations(qorbench::Rounds(1))->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WholeImport)->Iterations(qorbench::Rounds(1))->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
