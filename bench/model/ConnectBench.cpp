// Connect + validate + update on a database with the schema and no rows, and
// on one with 100,000 items, beside the statements of the sequence run alone.
#include <benchmark/benchmark.h>

#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "orm/SchemaTools.h"

using namespace qorbench;

namespace {

BenchDatabase *database(Backend b, int items) {
  static std::map<std::pair<Backend, int>, std::unique_ptr<BenchDatabase>> cache;
  auto key = std::make_pair(b, items);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  auto d = BenchDatabase::create(b, QString("connect%1").arg(items));
  if (d) {
    d->connect();
    if (items) d->addItems(items);
    // Folded into the search index once, before the connects measured.
    d->connect();
  }
  return (cache[key] = std::move(d)).get();
}

void ConnectSequence(benchmark::State &state, Backend b) {
  BenchDatabase *d = database(b, int(state.range(0)));
  if (!d) return state.SkipWithError(qorbench::NoMariaDb);
  for (auto _ : state) benchmark::DoNotOptimize(d->connect());
}

// The same work without the module: version read, catalogue read, version
// row update and the equipment fix-up as plain statements on an open connection.
void StatementsAlone(benchmark::State &state, Backend b) {
  BenchDatabase *d = database(b, int(state.range(0)));
  if (!d) return state.SkipWithError(qorbench::NoMariaDb);
  auto c = d->raw();
  const auto &schema = qor::orm::Schema::get();
  for (auto _ : state) {
    c->scalar("SELECT SettingValue FROM DBSettings WHERE SettingKey = ?", {QString("SCHEMA_VERSION")});
    benchmark::DoNotOptimize(qor::orm::SchemaTools(*c, schema).Introspect());
    c->exec("UPDATE DBSettings SET SettingValue = ? WHERE SettingKey = ?", {QString("1"), QString("SCHEMA_VERSION")});
    c->exec(
        "UPDATE Items SET EquipmentId = (SELECT EquipmentId FROM ActionTypes WHERE ActionTypes.Id = Items.ActionType) "
        "WHERE ActionType IS NOT NULL AND EquipmentId IS NULL");
  }
}

// The filled notebook: 100,000 items, 1,000 in the CTest run.
const int Filled = qorbench::Size(100000, 1000);
BENCHMARK_CAPTURE(ConnectSequence, SQLite, Backend::SQLite)->Arg(0)->Arg(Filled)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StatementsAlone, SQLite, Backend::SQLite)->Arg(0)->Arg(Filled)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConnectSequence, MariaDB, Backend::MariaDB)->Arg(0)->Arg(Filled)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StatementsAlone, MariaDB, Backend::MariaDB)->Arg(0)->Arg(Filled)->Unit(benchmark::kMillisecond);

}  // namespace
