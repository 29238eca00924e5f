// Flush of 1,000 reordered items beside the same UPDATE statements in one
// transaction; Login beside one libxcrypt hash at the same cost.
#include <benchmark/benchmark.h>

#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "BenchRun.h"
#include "Bcrypt.h"
#include "BenchSupport.h"
#include "entities/Entities.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"

using namespace qorbench;

namespace {

// Everything one backend's benchmarks share: the database, the connection module, the manager and
// the items it loaded.
struct Loaded {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TObjectManager> manager;
  // Ordered by Id like the SELECT in updatesAlone, so index i names the same row in both, and both
  // give it the same SortOrder for a given round.
  std::vector<std::shared_ptr<TItem>> items;
};

// Built once per backend. If the database cannot be created the empty slot stays, so later calls
// return null at once.
Loaded *loaded(Backend b) {
  static std::map<Backend, std::unique_ptr<Loaded>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Loaded>();
    slot->db = BenchDatabase::create(b, "flush");
    if (!slot->db) return nullptr;
    slot->db->connect();
    slot->db->addItems(1000);
    slot->module = slot->db->connect();
    slot->manager = slot->module->GetManager();
    slot->items = slot->manager->Query<TItem>().OrderBy("Id").List();
  }
  return slot->db ? slot.get() : nullptr;
}

// The flush's UPDATE statements alone, one transaction per round; returns
// the seconds of the rounds. The manager's copies are stale afterwards:
// reload() reads them again.
double updatesAlone(Loaded &l, int rounds) {
  auto c = l.module->DBConnection();
  std::vector<qint64> ids, versions;
  auto st = c->prepare("SELECT ID, Version FROM Items ORDER BY ID");
  st->execute();
  while (st->next()) {
    ids.push_back(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)));
    versions.push_back(qor::db::toInt(st->value(1, qor::db::ValueType::Integer)));
  }
  auto upd = c->prepare("UPDATE Items SET SortOrder = ?, Version = ? WHERE ID = ? AND (Version = ?)");
  const auto start = std::chrono::steady_clock::now();
  // Static, so the orders keep moving across calls: each call's first round continues where the
  // last call stopped.
  static int next = 1000;  // new orders each round
  for (int k = 0; k < rounds; ++k) {
    const int round = next++;
    qor::db::Transaction tx(*c);
    const int n = int(ids.size());
    for (int i = 0; i < n; ++i) {
      // With n = 1000 the values are a reshuffle of 0 to 9990 in steps of 10; for i = 3 and round
      // 1000 the value is (21 + 1000) % 1000 * 10 = 210.
      upd->bind(1, qint64(((i * 7 + round) % n) * 10));
      upd->bind(2, versions[size_t(i)] + 1);
      upd->bind(3, ids[size_t(i)]);
      upd->bind(4, versions[size_t(i)]);
      upd->execute();
      // Keeps the local version equal to the stored one; otherwise the next round's WHERE would
      // match no row.
      ++versions[size_t(i)];
    }
    tx.commit();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reload(Loaded &l) {
  l.manager->Clear();
  l.items = l.manager->Query<TItem>().OrderBy("Id").List();
}

// "x_sql": the flush's time over that of its statements alone, same run.
void FlushReorder(benchmark::State &state, Backend b) {
  Loaded *l = loaded(b);
  if (!l) return state.SkipWithError(qorbench::NoMariaDb);
  int round = 0;
  double flushSeconds = 0;
  for (auto _ : state) {
    ++round;
    const int n = int(l->items.size());
    const auto start = std::chrono::steady_clock::now();
    // Uses the same formula as updatesAlone. One more round moves every value one step modulo n,
    // so with n above 1 every item changes and the flush writes them all.
    for (int i = 0; i < n; ++i) l->items[size_t(i)]->SortOrder = ((i * 7 + round) % n) * 10;
    l->manager->Flush();
    flushSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // After the timed rounds: timed by hand.
  const int sqlRounds = int(std::min<benchmark::IterationCount>(state.iterations(), 200));
  const double sqlPerRound = updatesAlone(*l, sqlRounds) / sqlRounds;
  reload(*l);
  state.counters["sql_ms"] = sqlPerRound * 1000;
  // Flush time per round over statement time per round: 30 ms against 10 ms gives 3. It is 0 when
  // the statements took no measurable time.
  state.counters["x_sql"] = sqlPerRound > 0 ? flushSeconds / double(state.iterations()) / sqlPerRound : 0;
}

void UpdatesAlone(benchmark::State &state, Backend b) {
  Loaded *l = loaded(b);
  if (!l) return state.SkipWithError(qorbench::NoMariaDb);
  // Here the benchmark's own timer also covers the SELECT that updatesAlone reads the versions
  // with, which the seconds it returns leave out.
  for (auto _ : state) benchmark::DoNotOptimize(updatesAlone(*l, 1));
  // The rounds raised the stored versions, so the manager's items are read again before another
  // benchmark flushes them.
  reload(*l);
}

BENCHMARK_CAPTURE(FlushReorder, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UpdatesAlone, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FlushReorder, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UpdatesAlone, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);

void Login(benchmark::State &state) {
  static auto db = BenchDatabase::create(Backend::SQLite, "login");
  static auto module = db->connect();
  static TDataModel dm(*module);
  // The function may be called more than once, so the user is added only on the first call.
  static bool added = false;
  if (!added) {
    dm.Users().AddUser("ada", "Ada", "L", "secret", dbUser);
    added = true;
  }
  for (auto _ : state) benchmark::DoNotOptimize(dm.Users().Login("ada", "secret"));
  state.SetLabel("cost " + std::to_string(TBCrypt::DefaultCost()));
}

void CryptAlone(benchmark::State &state) {
  const QByteArray setting = TBCrypt::HashPassword("secret").toLatin1();
  crypt_data data;
  for (auto _ : state) {
    std::memset(&data, 0, sizeof data);
    // Given a whole stored hash as its setting, crypt_rn takes the salt and cost from it, so each
    // round does the same work as one password check.
    benchmark::DoNotOptimize(crypt_rn("secret", setting.constData(), &data, int(sizeof data)));
  }
  state.SetLabel("cost " + std::to_string(TBCrypt::DefaultCost()));
}

BENCHMARK(Login)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(5));
BENCHMARK(CryptAlone)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(5));

}  // namespace
