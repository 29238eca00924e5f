// The analysis chart over 1,000 procedures holding 100,000 values: each
// procedure has one temperature condition and an action with 99 hardness
// results. Measured: the value query alone (items, values and their types),
// the query with the points and trend built, the window shown (its values
// read on a worker meanwhile), the window filled, the window's first plot
// with the chart rendered offscreen (from the opening, and alone once
// filled), a plot again with nothing changed, and the question whether
// anything changed alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

#include <QElapsedTimer>

#include <map>

#include "BenchRun.h"
#include "BenchSupport.h"
#include "QorChart.h"
#include "entities/Entities.h"
#include "values/frm_Analysis.h"
#include "models/unit_ItemModel.h"
#include "orm/ObjectManager.h"
#include "values/unit_AnalysisLogic.h"
#include "unit_DataModel.h"

using namespace qorbench;
using namespace qor;

namespace {

constexpr int kProcs = 1000;
constexpr int kResultsPerProc = 99;

struct Fixture {
  std::unique_ptr<BenchDatabase> db;
  std::unique_ptr<TConnectionModule> module;
};

// Procedure i is item 2i+1, its action item 2i+2.
void fill(db::Connection &c) {
  const TDateTime now = TDateTime::Now();
  db::Transaction tx(c);
  c.exec(
      "INSERT INTO Users (Id, Username, Password, FirstName, LastName, Role, CreatedDate, IsArchived, SortOrder) VALUES "
      "(1, 'olga', 'x', 'Olga', 'Owner', 1, ?, 0, 0)",
      {now});
  c.exec(
      "INSERT INTO Projects (Id, Title, FileFolder, Description, CreatedDate, Expanded, IsArchived, SortOrder, Version, "
      "OwnerId) VALUES (1, 'Lab', '[1]Lab', '', ?, 1, 0, 0, 0, 1)",
      {now});
  c.exec(
      "INSERT INTO ValueTypes (Id, Symbol, Title, Units, Description, CatID, CreatedDate) VALUES "
      "(1, 'T', 'Temperature', 'K', '', 0, ?), (2, 'H', 'Hardness', 'GPa', '', 4, ?)",
      {now, now});
  InsertMany(c,
             "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, Description, Properties, ParentID, CreatedDate, "
             "Expanded, SortOrder, IsDeleted, Version) VALUES ",
             "(?, 1, -1, ?, 3, ?, '', '', ?, ?, 1, ?, 0, 0)", 2 * kProcs, [&](int i, db::Params &p) {
               const bool proc = i % 2 == 0;
               p.insert(p.end(), {qint64(i + 1), qint64(proc ? 0 : 2), QString("Run %1").arg(i / 2), qint64(proc ? 0 : i), now,
                                  qint64(i)});
             });
  const int perProc = kResultsPerProc + 1;
  InsertMany(c,
             "INSERT INTO DataValues (Id, TypeID, RecType, Value, Tolerance, Description, CreatedDate, Version, ItemID) "
             "VALUES ",
             "(?, ?, ?, ?, 0, '', ?, 0, ?)", kProcs * perProc, [&](int i, db::Params &p) {
               const int proc = i / perProc, k = i % perProc;
               if (k == 0)  // the condition, on the procedure
                 p.insert(p.end(), {qint64(i + 1), qint64(1), qint64(0), double(250 + proc % 200), now, qint64(2 * proc + 1)});
               else
                 p.insert(p.end(), {qint64(i + 1), qint64(2), qint64(1), 8.0 + (proc % 200) * 0.01 + k * 0.001, now,
                                    qint64(2 * proc + 2)});
             });
  tx.commit();
}

Fixture *fixture(Backend b) {
  static std::map<Backend, std::unique_ptr<Fixture>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->db = BenchDatabase::create(b, QStringLiteral("analysis"));
    if (!slot->db) return nullptr;
    slot->module = slot->db->connect();
    fill(*slot->module->DBConnection());
  }
  return slot->db ? slot.get() : nullptr;
}

// A fresh data model per round: every row is read from the database.
void ValueQuery(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dm = std::make_unique<TDataModel>(*f->module);
    state.ResumeTiming();
    items = TAnalysisLogic::ReadItems(dm->Items(), 1, -1).Items.size();
    state.PauseTiming();
    dm.reset();
    state.ResumeTiming();
  }
  state.counters["items"] = double(items);
}

void QueryAndSeries(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  size_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dm = std::make_unique<TDataModel>(*f->module);
    state.ResumeTiming();
    const auto items = TAnalysisLogic::ReadItems(dm->Items(), 1, -1);
    const auto fill = TAnalysisLogic::Fill(items);
    QSet<qint32> checked;
    for (const auto &p : fill.Procs) checked.insert(p.Id);
    const auto plotted = TAnalysisLogic::Plot(items, checked, fill.XTypes.at(0)->Id, fill.YTypes.at(0)->Id);
    benchmark::DoNotOptimize(TAnalysisLogic::Trend(plotted));
    points = plotted.size();
    state.PauseTiming();
    dm.reset();
    state.ResumeTiming();
  }
  if (points != size_t(kProcs)) state.SkipWithError("not one point per procedure");
  state.counters["points"] = double(points);
}

// The window's read (on a worker) has ended.
bool filled(TfrmAnalysis &Frm) {
  QElapsedTimer t;
  t.start();
  while (!Frm.IsFilled() && t.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return Frm.IsFilled();
}

// Opening the window until it shows, drawn into a picture (the values still
// being read).
void WindowShown(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  for (auto _ : state) {
    state.PauseTiming();
    auto dm = std::make_unique<TDataModel>(*f->module);
    state.ResumeTiming();
    {
      TfrmAnalysis frm(*dm, 1, -1, nullptr);
      frm.resize(688, 520);
      benchmark::DoNotOptimize(frm.grab());
      state.PauseTiming();
      if (!filled(frm) || frm.clbProcs->count() != kProcs) state.SkipWithError("not one line per procedure");
    }
    dm.reset();
    state.ResumeTiming();
  }
}

// Opening the window until it is filled and drawn into a picture.
void WindowOpen(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  int procs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dm = std::make_unique<TDataModel>(*f->module);
    state.ResumeTiming();
    {
      TfrmAnalysis frm(*dm, 1, -1, nullptr);
      frm.resize(688, 520);
      filled(frm);
      benchmark::DoNotOptimize(frm.grab());
      procs = frm.clbProcs->count();
    }
    state.PauseTiming();
    dm.reset();
    state.ResumeTiming();
  }
  if (procs != kProcs) state.SkipWithError("not one line per procedure");
}

// Opening the window (fill), "Plot" and the chart drawn into a picture.
void WindowFirstPlot(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  int points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dm = std::make_unique<TDataModel>(*f->module);
    state.ResumeTiming();
    {
      TfrmAnalysis frm(*dm, 1, -1, nullptr);
      frm.resize(688, 520);
      filled(frm);
      frm.btnPlot->click();
      benchmark::DoNotOptimize(frm.chtMain->renderImage(640, 440));
      points = frm.serData->count();
    }
    state.PauseTiming();
    dm.reset();
    state.ResumeTiming();
  }
  if (points != kProcs) state.SkipWithError("not one point per procedure");
  state.counters["points"] = points;
}

// The first "Plot" alone, in a window just filled: what the click costs.
void FirstPlotOnceFilled(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  int points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dm = std::make_unique<TDataModel>(*f->module);
    auto frm = std::make_unique<TfrmAnalysis>(*dm, 1, -1, nullptr);
    frm->resize(688, 520);
    filled(*frm);
    state.ResumeTiming();
    frm->btnPlot->click();
    benchmark::DoNotOptimize(frm->chtMain->renderImage(640, 440));
    state.PauseTiming();
    points = frm->serData->count();
    frm.reset();
    dm.reset();
    state.ResumeTiming();
  }
  if (points != kProcs) state.SkipWithError("not one point per procedure");
}

// "Plot" again in an open window with nothing changed: the question whether
// anything did, the points and the chart drawn into a picture.
void WindowPlotAgain(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  auto dm = std::make_unique<TDataModel>(*f->module);
  TfrmAnalysis frm(*dm, 1, -1, nullptr);
  frm.resize(688, 520);
  filled(frm);
  for (auto _ : state) {
    frm.btnPlot->click();
    benchmark::DoNotOptimize(frm.chtMain->renderImage(640, 440));
  }
  if (frm.serData->count() != kProcs) state.SkipWithError("not one point per procedure");
}

// The question alone: has anything in the folder changed since a read.
void FolderStamp(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  auto dm = std::make_unique<TDataModel>(*f->module);
  const auto read = TAnalysisLogic::ReadItems(dm->Items(), 1, -1);
  for (auto _ : state)
    if (!(dm->Items().FolderStamp(1, -1) == read.Stamp)) state.SkipWithError("the stamp differs from the read's");
}

// The rows the analysis needs in one join, read to the end: its floor.
void StatementsAlone(benchmark::State &state, Backend b) {
  Fixture *f = fixture(b);
  if (!f) return state.SkipWithError(qorbench::NoMariaDb);
  auto c = f->module->DBConnection();
  for (auto _ : state) {
    auto st = c->prepare(
        "SELECT i.ID, i.Title, i.Level, i.ParentID, v.Id, v.TypeID, v.RecType, v.Value FROM Items i LEFT JOIN DataValues v "
        "ON v.ItemID = i.ID WHERE i.ProjectID = 1 AND i.FolderID = -1 AND i.IsDeleted = 0 ORDER BY i.SortOrder, i.ID, v.Id");
    st->execute();
    qint64 rows = 0;
    while (st->next()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}

BENCHMARK_CAPTURE(ValueQuery, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StatementsAlone, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StatementsAlone, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QueryAndSeries, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowShown, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowOpen, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowFirstPlot, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPlotOnceFilled, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowPlotAgain, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FolderStamp, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ValueQuery, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QueryAndSeries, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowShown, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowOpen, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowFirstPlot, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPlotOnceFilled, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowPlotAgain, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FolderStamp, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
