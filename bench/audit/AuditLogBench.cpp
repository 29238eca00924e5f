// The audit log dialog's list over 1,000,000 entries (10,000 in the CTest
// run) spread over the last 30 days, all inside the dialog's default range: the time until the first
// rows can be shown, the time to scroll to the last entry (page by page, as
// the view asks), and GetLogs reading the whole range at once.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "models/unit_AuditLogModel.h"
#include "orm/ObjectManager.h"
#include "audit/unit_AuditLogVM.h"

using namespace qorbench;
using namespace qor;

namespace {

const int Entries = qorbench::Size(1000000, 10000);
constexpr int VisibleRows = 30;

struct Fixture {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
};

// Entries evenly over the 30 days before now, ten users, every kind and
// operation, in batches of 200 rows a statement.
void fill(db::Connection &c) {
  const qint64 end = TDateTime::Now().Ms, span = 30 * TDateTime::MsPerDay - 60000;
  db::Transaction tx(c);
  const int batch = 200;
  for (int done = 0; done < Entries; done += batch) {
    QStringList rows;
    db::Params p;
    for (int i = done; i < done + batch; ++i) {
      rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
      p.insert(p.end(), {qint64(i + 1), qint64(i % 8), qint64(i % 5000 + 1), qint64(i % 3), qint64(i % 10 + 1),
                         TDateTime(end - span + span * qint64(i) / Entries), QStringLiteral("Entry %1 changed").arg(i)});
    }
    c.exec("INSERT INTO AuditLog (Id, EntityType, EntityId, Operation, UserId, Timestamp, Description) VALUES " + rows.join(", "),
           p);
  }
  tx.commit();
}

Fixture *fixture(Backend b) {
  static std::map<Backend, std::unique_ptr<Fixture>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->db = BenchDatabase::create(b, QStringLiteral("auditlog"));
    if (!slot->db) return nullptr;
    slot->module = slot->db->connect();
    fill(*slot->module->DBConnection());
  }
  return slot->db ? slot.get() : nullptr;
}

std::vector<TAuditLogVM::TUserChoice> users() {
  std::vector<TAuditLogVM::TUserChoice> out;
  for (int i = 1; i <= 10; ++i) out.push_back({i, QStringLiteral("User %1").arg(i)});
  return out;
}

TAuditLogFilter lastThirtyDays(const TAuditLogVM &vm) {
  const QDate today = QDate::currentDate();
  return vm.FilterFor(today.addDays(-30), today, 0, 0, 0);
}

// Opening the dialog: the first page read and the rows a window shows
// formatted.
void OpenFirstRows(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  int shown = 0;
  for (auto _ : state) {
    TObjectManager manager(f->module->DBConnection(), f->module->Schema());
    TAuditLogModel log(manager);
    TAuditLogVM vm(log, users());
    vm.Load(lastThirtyDays(vm));
    shown = std::min(vm.rowCount(), VisibleRows);
    for (int r = 0; r < shown; ++r)
      for (int c = 0; c < TAuditLogVM::colCount; ++c) benchmark::DoNotOptimize(vm.index(r, c).data());
  }
  state.counters["rows"] = shown;
}

// Opening, then scrolling to the last entry: every page fetched as the view
// asks for it, the last rows formatted.
void ScrollToEnd(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  int rows = 0;
  for (auto _ : state) {
    TObjectManager manager(f->module->DBConnection(), f->module->Schema());
    TAuditLogModel log(manager);
    TAuditLogVM vm(log, users());
    vm.Load(lastThirtyDays(vm));
    while (vm.canFetchMore({})) vm.fetchMore({});
    rows = vm.rowCount();
    for (int r = std::max(0, rows - VisibleRows); r < rows; ++r)
      for (int c = 0; c < TAuditLogVM::colCount; ++c) benchmark::DoNotOptimize(vm.index(r, c).data());
  }
  if (rows != Entries) state.SkipWithError("the list does not hold every entry");
  state.counters["rows"] = rows;
}

// The model's GetLogs over the same range: every entry read into the object
// manager before the first could be shown.
void GetLogsAlone(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  size_t rows = 0;
  const QDate today = QDate::currentDate();
  const TDateTime from = TDateTime::FromParts(today.addDays(-30).year(), today.addDays(-30).month(), today.addDays(-30).day());
  const TDateTime to = TDateTime::FromParts(today.year(), today.month(), today.day());
  for (auto _ : state) {
    TObjectManager manager(f->module->DBConnection(), f->module->Schema());
    TAuditLogModel log(manager);
    rows = log.GetLogs(from, to, -1, -1, 0).size();
  }
  state.counters["rows"] = double(rows);
}

BENCHMARK_CAPTURE(OpenFirstRows, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScrollToEnd, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(1));
BENCHMARK_CAPTURE(GetLogsAlone, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(1));
BENCHMARK_CAPTURE(OpenFirstRows, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScrollToEnd, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(1));
BENCHMARK_CAPTURE(GetLogsAlone, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(1));

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
