// Dashboard refresh for a supervisor over 30 days on a notebook with 100,000
// audit rows and 10,000 items (and on one a tenth of that size), beside the
// same SQL statements run alone on the connection. The "statements" counter
// is the same at both sizes: a refresh's statements do not grow with the rows.
// The same for an ordinary user who may read half of the projects (the
// third argument 1), whose protocols and activity pass the access rule.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <random>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "db/ForwardingConnection.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_UserModel.h"
#include "mainwindow/unit_Dashboard.h"
#include "unit_DataModel.h"

namespace {

using namespace qor;

// Forwards to another connection and keeps each executed statement with its
// bound values, so they can be run again without the mapping layer.
class RecordingConnection : public db::ForwardingConnection {
 public:
  struct Run {
    QString sql;
    std::map<int, db::Value> params;
  };
  using ForwardingConnection::ForwardingConnection;
  std::vector<Run> runs;

  std::unique_ptr<db::Statement> prepare(const QString &sql) override {
    return std::make_unique<Recorded>(FInner->prepare(sql), sql, runs);
  }

 private:
  class Recorded : public db::ForwardingStatement {
   public:
    Recorded(std::unique_ptr<db::Statement> s, QString sql, std::vector<Run> &runs)
        : ForwardingStatement(std::move(s)), FSql(std::move(sql)), FRuns(runs) {}
    void bind(int i, const db::Value &v) override {
      FParams[i] = v;
      FStmt->bind(i, v);
    }
    void execute() override {
      FRuns.push_back({FSql, FParams});
      FStmt->execute();
    }

   private:
    QString FSql;
    std::map<int, db::Value> FParams;
    std::vector<Run> &FRuns;
  };
};

constexpr int kUsers = 12, kProjects = 10, kProtocols = 400, kDaysSpread = 60;

struct Notebook {
  QTemporaryDir dir;
  std::unique_ptr<TConnectionModule> module;
  qint32 supervisor = 0;
  qint32 user = 0;  // reads half of the projects
  QDateTime now = QDateTime::currentDateTime();
};

// Users, the supervisor's projects, items and audit rows spread over 60 days
// (so the 30-day window holds about half), protocols in review and drafts.
std::unique_ptr<Notebook> build(int auditRows, int items) {
  auto n = std::make_unique<Notebook>();
  TBCrypt::CostOverride = 4;
  n->module = std::make_unique<TConnectionModule>();
  n->module->ConnectSQLite(n->dir.filePath("bench.db"));
  TDataModel dm(*n->module);
  TObjectManager &m = dm.Manager();
  std::mt19937 rng(7);
  auto ago = [&](double days) { return TDateTime::FromQDateTime(n->now.addMSecs(qint64(-days * 86400000))); };
  std::uniform_real_distribution<double> spread(0, kDaysSpread);

  db::Transaction tx(m.Connection());
  std::vector<qint32> users;
  auto sue = dm.Users().AddUser("sue", "Sue", "Super", "secret1", dbSuper);
  n->supervisor = sue->Id;
  for (int i = 0; i < kUsers; ++i)
    users.push_back(dm.Users().AddUser(QString("user%1").arg(i), "User", QString::number(i), "secret1", dbUser)->Id);
  m.Flush();
  std::vector<std::shared_ptr<TProject>> projects;
  for (int i = 0; i < kProjects; ++i) projects.push_back(dm.Projects().AddProject(QString("Project %1").arg(i), "", sue));
  n->user = users.front();
  for (int i = 0; i < kProjects; i += 2)
    dm.ProjectPermissions().GrantAccess(projects[size_t(i)], dm.Users().GetUser(n->user), alReadOnly, sue->Id);
  std::shared_ptr<TItem> anyItem;
  for (int i = 0; i < items; ++i) {
    auto it = std::make_shared<TItem>();
    it->Title = QString("Item %1").arg(i);
    it->ProjectID = projects[size_t(i % kProjects)]->Id;
    it->FolderID = -1;
    it->Level = i % 4 == 0 ? TItemLevel::Proc : TItemLevel::Action;
    it->Type_ = TItemType::Measurement;
    it->Expanded = true;
    it->IsDeleted = false;
    it->CreatedDate = ago(kDaysSpread + 1);
    it->CreatedBy = users[size_t(i % kUsers)];
    it->ModifiedDate = ago(spread(rng));
    m.Save(it);
    if (!anyItem) anyItem = it;
  }
  for (int i = 0; i < kProtocols; ++i) {
    auto p = std::make_shared<TProtocol>();
    p->Title = QString("Protocol %1").arg(i);
    p->ProtocolType = ptMeasurement;
    p->ValidationStatus = i % 2 ? vsInReview : vsDraft;
    p->CreatedDate = ago(spread(rng));
    p->CreatedBy = users[size_t(i % kUsers)];
    anyItem->Entries.Add(p);
  }
  m.Flush();
  for (int i = 0; i < auditRows; ++i) {
    auto a = std::make_shared<TAuditLog>();
    a->EntityType = aetItem;
    a->EntityId = i;
    a->Operation = TAuditOperation(i % 3);
    a->UserId = users[size_t(i % kUsers)];
    a->Timestamp = ago(spread(rng));
    a->Description = QString("Changed item %1").arg(i);
    m.Save(a);
  }
  m.Flush();
  tx.commit();
  return n;
}

Notebook &notebook(int auditRows, int items) {
  static std::map<int, std::unique_ptr<Notebook>> built;  // kept to the end of the process
  auto &n = built[auditRows];
  if (!n) n = build(auditRows, items);
  return *n;
}

struct Refresh {
  std::unique_ptr<TObjectManager> manager;
  std::unique_ptr<TItemModel> items;
  std::unique_ptr<TProtocolStatusModel> protocols;
  std::unique_ptr<TProjectsModel> projects;
  std::unique_ptr<TUserModel> users;
  std::unique_ptr<TAuditLogModel> audit;
  std::unique_ptr<TProjectPermissionModel> permissions;
  std::unique_ptr<TDashboard> dashboard;
};

// A dashboard of the supervisor (or the user) on a fresh object manager.
std::unique_ptr<Refresh> makeRefresh(Notebook &n, const std::shared_ptr<db::Connection> &connection, bool asUser) {
  auto r = std::make_unique<Refresh>();
  r->manager = std::make_unique<TObjectManager>(connection, n.module->Schema());
  r->items = std::make_unique<TItemModel>(*r->manager);
  r->protocols = std::make_unique<TProtocolStatusModel>(*r->manager);
  r->projects = std::make_unique<TProjectsModel>(*r->manager);
  r->users = std::make_unique<TUserModel>(*r->manager);
  r->audit = std::make_unique<TAuditLogModel>(*r->manager);
  r->permissions = std::make_unique<TProjectPermissionModel>(*r->manager);
  const qint32 who = asUser ? n.user : n.supervisor;
  r->projects->AssignUser(who, asUser ? dbUser : dbSuper);
  r->projects->SetPermissionModel(r->permissions.get());
  Refresh *raw = r.get();
  r->dashboard = std::make_unique<TDashboard>(
      [raw, who] {
        return TDashboardSource{raw->manager.get(), raw->items.get(), raw->protocols.get(), raw->projects.get(),
                                raw->users.get(),   raw->audit.get(),  who,                  "Someone"};
      },
      nullptr, 96.0, [&n] { return n.now; });
  return r;
}

void DashboardRefresh(benchmark::State &state) {
  Notebook &n = notebook(int(state.range(0)), int(state.range(1)));
  quint64 statements = 0;
  int activity = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto recording = std::make_shared<RecordingConnection>(n.module->DBConnection());
    const bool asUser = state.range(2) != 0;
    auto r = makeRefresh(n, recording, asUser);
    state.ResumeTiming();
    if (asUser) {
      r->dashboard->LoadData(dbUser);  // a week of activity, no filters
    } else {
      r->dashboard->LoadData(dbSuper);     // "1 Week" on a first load
      r->dashboard->SetTimeRangeIndex(1);  // "1 Month": the refresh measured with the first
    }
    state.PauseTiming();
    statements = recording->runs.size();
    activity = r->dashboard->List(TDashboardList::Activity)->rowCount();
    r.reset();
    state.ResumeTiming();
  }
  state.counters["statements"] = double(statements);
  state.counters["activity_rows"] = activity;
}

// The statements of the same two loads, run straight on the connection with
// every row stepped through and every column read.
void SqlAlone(benchmark::State &state) {
  Notebook &n = notebook(int(state.range(0)), int(state.range(1)));
  auto recording = std::make_shared<RecordingConnection>(n.module->DBConnection());
  {
    auto r = makeRefresh(n, recording, state.range(2) != 0);
    if (state.range(2) != 0) {
      r->dashboard->LoadData(dbUser);
    } else {
      r->dashboard->LoadData(dbSuper);
      r->dashboard->SetTimeRangeIndex(1);
    }
  }
  const std::vector<RecordingConnection::Run> runs = recording->runs;
  db::Connection &c = *n.module->DBConnection();
  qint64 rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const auto &run : runs) {
      auto st = c.prepare(run.sql);
      for (const auto &[i, v] : run.params) st->bind(i, v);
      st->execute();
      while (st->next()) {
        ++rows;
        for (int col = 0; col < st->columnCount(); ++col) benchmark::DoNotOptimize(st->value(col, db::ValueType::Text));
      }
    }
  }
  state.counters["statements"] = double(runs.size());
  state.counters["rows"] = double(rows);
}

BENCHMARK(DashboardRefresh)
    ->Args({10000, 1000, 0})
    ->Args({100000, 10000, 0})
    ->Args({10000, 1000, 1})
    ->Args({100000, 10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SqlAlone)
    ->Args({10000, 1000, 0})
    ->Args({100000, 10000, 0})
    ->Args({10000, 1000, 1})
    ->Args({100000, 10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
