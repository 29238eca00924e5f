// Flush of 1,000 reordered items beside the same UPDATE statements in one
// transaction; Login beside one libxcrypt hash at the same cost.
#include <benchmark/benchmark.h>

#include <crypt.h>

#include <cstring>
#include <map>

#include "Bcrypt.h"
#include "BenchSupport.h"
#include "entities/Entities.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"

using namespace qorbench;

namespace {

struct Loaded {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TObjectManager> manager;
  std::vector<std::shared_ptr<TItem>> items;
};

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

void FlushReorder(benchmark::State &state, Backend b) {
  Loaded *l = loaded(b);
  if (!l) return state.SkipWithError("MariaDB not configured (QOR_TEST_MARIADB_*)");
  int round = 0;
  for (auto _ : state) {
    ++round;
    const int n = int(l->items.size());
    for (int i = 0; i < n; ++i) l->items[size_t(i)]->SortOrder = ((i * 7 + round) % n) * 10;
    l->manager->Flush();
  }
}

void UpdatesAlone(benchmark::State &state, Backend b) {
  Loaded *l = loaded(b);
  if (!l) return state.SkipWithError("MariaDB not configured (QOR_TEST_MARIADB_*)");
  auto c = l->module->DBConnection();
  std::vector<qint64> ids, versions;
  auto st = c->prepare("SELECT ID, Version FROM Items ORDER BY ID");
  st->execute();
  while (st->next()) {
    ids.push_back(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)));
    versions.push_back(qor::db::toInt(st->value(1, qor::db::ValueType::Integer)));
  }
  auto upd = c->prepare("UPDATE Items SET SortOrder = ?, Version = ? WHERE ID = ? AND (Version = ?)");
  int round = 1000;
  for (auto _ : state) {
    ++round;
    qor::db::Transaction tx(*c);
    const int n = int(ids.size());
    for (int i = 0; i < n; ++i) {
      upd->bind(1, qint64(((i * 7 + round) % n) * 10));
      upd->bind(2, versions[size_t(i)] + 1);
      upd->bind(3, ids[size_t(i)]);
      upd->bind(4, versions[size_t(i)]);
      upd->execute();
      ++versions[size_t(i)];
    }
    tx.commit();
  }
  // The manager's copies are stale now; read them again for later runs.
  l->manager->Clear();
  l->items = l->manager->Query<TItem>().OrderBy("Id").List();
}

BENCHMARK_CAPTURE(FlushReorder, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UpdatesAlone, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FlushReorder, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UpdatesAlone, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);

void Login(benchmark::State &state) {
  static auto db = BenchDatabase::create(Backend::SQLite, "login");
  static auto module = db->connect();
  static TDataModel dm(*module);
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
    benchmark::DoNotOptimize(crypt_rn("secret", setting.constData(), &data, int(sizeof data)));
  }
  state.SetLabel("cost " + std::to_string(TBCrypt::DefaultCost()));
}

BENCHMARK(Login)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(CryptAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
