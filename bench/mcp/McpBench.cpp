// The MCP server's costs, each beside the SQL alone timed in the same run, on
// SQLite and, when the test service is described (source
// build/services/mariadb.env), on MariaDB:
//   start-up to the first initialize reply (the real program, MariaDB only),
//   1,000 sequential get_item calls through the request loop,
//   list_projects and query_values on 500 projects / 100,000 items,
//   Login on 100,000 items beside Login on an empty notebook,
//   package import of 1,000 items beside the same rows written by SQL.
// Counters: "sql_ms" the SQL alone, "x_sql" the figure over it; "statements"
// per call; "own_sql_ms" the time inside the call's own statements and
// "overhead_ms" the rest (parse, gates, manager clear, rows, JSON).
// The large MariaDB notebook is built once and kept as database
// "qor_bench_mcp_large"; the SQLite one is built per run in a temporary folder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchRun.h"
#include "Bcrypt.h"
#include "NotebookBuilder.h"
#include "../model/RunRecords.h"
#include "db/ForwardingConnection.h"
#include "db/MariaDbConnection.h"
#include "entities/Entities.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "templates/unit_PackageExport.h"
#include "templates/unit_PackageImport.h"
#include "unit_DataModel.h"
#include "unit_MCPRequestLoop.h"
#include "unit_MCPServer.h"
#include "unit_ManagerToolData.h"
#include "unit_ToolsNavigation.h"
#include "unit_ToolsValues.h"
#include "TreePath.h"

extern char **environ;

using namespace qormcp;
using namespace qormcp::fixtures;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItemsPerProject = 200;
// 1,000 (100 in the CTest run).
const int kPackageItems = qorbench::Size(1000, 100);
// 500 (5 in the CTest run); QOR_BENCH_MCP_PROJECTS=5 builds a notebook small
// enough to profile query_values under callgrind (its first 1,000 values are
// the same).
const int kProjects = qEnvironmentVariableIntValue("QOR_BENCH_MCP_PROJECTS") > 0
                          ? qEnvironmentVariableIntValue("QOR_BENCH_MCP_PROJECTS")
                          : qorbench::Size(500, 5);
const char *const kLoginUser = "login";
const char *const kLoginPassword = "login-pw";

enum class Backend { SQLite, MariaDB };

TMariaDbServer Server() { return MariaDbFromEnvironment(); }
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Forwards to another connection, counting statements and timing their
// execution and row fetches: the call's own SQL.
class TimingConnection : public qor::db::ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;
  quint64 Statements = 0;
  double SqlSeconds = 0;
  // Off while the call itself is timed: two clock reads per row are not free.
  bool Timing = true;
  void Reset() {
    Statements = 0;
    SqlSeconds = 0;
  }

  std::unique_ptr<qor::db::Statement> prepare(const QString &sql) override {
    const auto start = Clock::now();
    auto st = std::make_unique<Timed>(FInner->prepare(sql), *this);
    SqlSeconds += Seconds(start);
    return st;
  }

 private:
  class Timed : public qor::db::ForwardingStatement {
   public:
    Timed(std::unique_ptr<Statement> s, TimingConnection &c) : ForwardingStatement(std::move(s)), FConn(c) {}
    void execute() override {
      ++FConn.Statements;
      if (!FConn.Timing) return FStmt->execute();
      const auto start = Clock::now();
      FStmt->execute();
      FConn.SqlSeconds += Seconds(start);
    }
    bool next() override {
      if (!FConn.Timing) return FStmt->next();
      const auto start = Clock::now();
      const bool more = FStmt->next();
      FConn.SqlSeconds += Seconds(start);
      return more;
    }

   private:
    TimingConnection &FConn;
  };
};

// One notebook on one backend: a SQLite file or a MariaDB database.
class Notebook {
 public:
  Notebook(Backend b, QString name) : FBackend(b), FName(std::move(name)) {}
  // Drops what was there; true when the notebook is new.
  bool Create(bool fresh) {
    if (FBackend == Backend::MariaDB) return CreateDatabase(Server(), FName, fresh);
    const QString path = Path();
    const bool existed = QFile::exists(path);
    if (fresh) QFile::remove(path);
    return fresh || !existed;
  }
  std::unique_ptr<TConnectionModule> Connect(qor::orm::ClassSet classes = qor::orm::ClassSet::Desktop) const {
    auto m = std::make_unique<TConnectionModule>(classes);
    if (FBackend == Backend::MariaDB)
      m->ConnectMySQL(Settings(Server(), FName));
    else
      m->ConnectSQLite(Path());
    return m;
  }
  Backend Kind() const { return FBackend; }

 private:
  QString Path() const {
    static QTemporaryDir dir;
    return dir.filePath(FName + ".db");
  }
  Backend FBackend;
  QString FName;
};

bool Unavailable(benchmark::State &state, Backend b) {
  if (b == Backend::SQLite || Server().Port != 0) return false;
  state.SkipWithError(qorbench::NoMariaDb);
  return true;
}

QString Key(Backend b) { return b == Backend::SQLite ? "sqlite" : "mariadb"; }

// A user who can log in (cheap hash: the figure is the data, not bcrypt).
void AddLoginUser(TObjectManager &m) {
  TBCrypt::CostOverride = 4;
  TUserDictionary U;
  if (!m.Query<TUser>().Where(qor::orm::Eq(U.Username(), QString(kLoginUser))).List().empty()) return;
  TUserModel(m).AddUser(kLoginUser, "L", "U", kLoginPassword, dbAdmin);
}

const Notebook &Small(Backend b) {
  static std::map<Backend, std::unique_ptr<Notebook>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Notebook>(b, QString("qor_bench_mcp_small_%1").arg(::getpid()));
    slot->Create(true);
    auto writer = slot->Connect();
    BuildSmallNotebook(*writer->GetManager());
  }
  return *slot;
}

const Notebook &Empty(Backend b) {
  static std::map<Backend, std::unique_ptr<Notebook>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Notebook>(b, QString("qor_bench_mcp_empty_%1").arg(::getpid()));
    slot->Create(true);
    AddLoginUser(*slot->Connect()->GetManager());
  }
  return *slot;
}

const Notebook &Large(Backend b) {
  static std::map<Backend, std::unique_ptr<Notebook>> cache;
  auto &slot = cache[b];
  if (!slot) {
    slot = std::make_unique<Notebook>(b, kProjects == 500 ? QString("qor_bench_mcp_large")
                                                          : QString("qor_bench_mcp_large_%1").arg(kProjects));
    const bool created = slot->Create(b == Backend::SQLite);
    auto writer = slot->Connect();
    auto m = writer->GetManager();
    if (created || m->Query<TItem>().Count() != kProjects * kItemsPerProject) {
      std::cerr << "bench_mcp: building " << kProjects << " projects / " << kProjects * kItemsPerProject << " items on "
                << Key(b).toStdString() << "..." << std::endl;
      m.reset();
      writer.reset();
      slot->Create(true);
      writer = slot->Connect();
      m = writer->GetManager();
      BuildLargeNotebook(*m, kProjects, kItemsPerProject);
    }
    AddLoginUser(*m);
  }
  return *slot;
}

// A connected server side as RunServer builds it, its statements timed.
struct TServerSide {
  explicit TServerSide(const Notebook &notebook) : module(notebook.Connect(qor::orm::ClassSet::McpServer)) {
    timing = std::make_shared<TimingConnection>(module->DBConnection());
    manager = std::make_unique<TObjectManager>(timing, module->GetManager()->Schema());
    data = std::make_unique<TManagerToolData>(*manager);
    TToolContext ctx;
    ctx.Manager = manager.get();
    ctx.Data = data.get();
    ctx.Gates = data.get();
    ctx.AfterCall = [m = manager.get()] { m->Clear(); };
    // The tools read for an acting user, as the server's start-up names one.
    AddLoginUser(*manager);
    const TUserDictionary U;
    for (const auto &u : manager->Query<TUser>().Where(qor::orm::Eq(U.Username(), QString(kLoginUser))).List()) ctx.UserId = u->Id;
    manager->Clear();
    registry = std::make_unique<TToolRegistry>(std::move(ctx));
    RegisterNavigationTools(*registry);
    RegisterValueTools(*registry);
    loop = std::make_unique<TMCPRequestLoop>(*registry, diag);
  }
  std::string Call(const std::string &tool, const std::string &args) {
    auto reply = *loop->HandleLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                                   R"(","arguments":)" + args + "}}");
    if (reply.find("\"isError\":true") != std::string::npos) throw std::runtime_error(reply);
    return reply;
  }
  qor::db::Connection &Raw() { return *module->DBConnection(); }
  std::unique_ptr<TConnectionModule> module;
  std::shared_ptr<TimingConnection> timing;
  std::unique_ptr<TObjectManager> manager;
  std::unique_ptr<TManagerToolData> data;
  std::unique_ptr<TToolRegistry> registry;
  std::ostringstream diag;
  std::unique_ptr<TMCPRequestLoop> loop;
};

// Runs a statement and reads its rows to the end.
void RunSql(qor::db::Connection &c, const QString &sql, const qor::db::Params &params = {}) {
  auto st = c.prepare(sql);
  st->bindAll(params);
  st->execute();
  int rows = 0;
  while (st->columnCount() > 0 && st->next()) ++rows;
  benchmark::DoNotOptimize(rows);
}

// Tool calls per round, then the SQL alone as many rounds: ratio, statements
// and the call's own SQL beside the rest, all from the same run.
void MeasureTool(benchmark::State &state, TServerSide &server, int callsPerRound, const std::function<void()> &call,
                 const std::function<void(qor::db::Connection &)> &sqlAlone) {
  call();  // warm: prepared schema SQL, first page of the server's caches
  server.timing->Timing = false;
  server.timing->Reset();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < callsPerRound; ++i) call();
    seconds += Seconds(start);
  }
  const double calls = double(state.iterations()) * callsPerRound;
  const double statements = double(server.timing->Statements) / calls;
  // The call's own statements, timed in as many rounds again.
  server.timing->Timing = true;
  server.timing->Reset();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
    for (int k = 0; k < callsPerRound; ++k) call();
  const double ownSql = server.timing->SqlSeconds / calls;
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
    for (int k = 0; k < callsPerRound; ++k) sqlAlone(server.Raw());
  const double sql = Seconds(start) / calls;
  state.counters["statements"] = statements;
  state.counters["own_sql_ms"] = ownSql * 1000;
  state.counters["overhead_ms"] = (seconds / calls - ownSql) * 1000;
  state.counters["sql_ms"] = sql * 1000;
  state.counters["x_sql"] = sql > 0 ? seconds / calls / sql : 0;
}

void BM_StartToFirstInitializeReply(benchmark::State &state) {
  if (Unavailable(state, Backend::MariaDB)) return;
  QTemporaryDir config;
  QDir().mkpath(config.path() + "/Brask QOR3");
  const TMariaDbServer s = Server();
  const QString smallDb = QString("qor_bench_mcp_small_%1").arg(::getpid());
  Small(Backend::MariaDB);
  {
    std::ofstream ini((config.path() + "/Brask QOR3/Settings.ini").toStdString());
    ini << "[Settings]\nDBMode=1\nRemoteServer=" << s.Host.toStdString() << "\nRemotePort=" << s.Port
        << "\nRemoteDatabase=" << smallDb.toStdString() << "\nRemoteUser=" << s.User.toStdString()
        << "\nRemotePassword=" << s.Password.toStdString() << "\nLogin.LastUsername=alice\n";
  }
  const std::string xdg = "XDG_CONFIG_HOME=" + config.path().toStdString();
  std::vector<std::string> envText{xdg, "QT_QPA_PLATFORM=offscreen", "HOME=" + config.path().toStdString()};
  std::vector<char *> env;
  for (auto &e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                              "\n";
  for (auto _ : state) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return state.SkipWithError("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    static const std::string server = qortest::TreePathStd(QOR_MCP_SERVER_BIN);
    char *argv[] = {const_cast<char *>(server.c_str()), nullptr};
    pid_t pid;
    posix_spawn(&pid, server.c_str(), &fa, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    (void)!write(in[1], request.data(), request.size());
    std::string reply;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') reply += c;
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    if (reply.find("2024-11-05") == std::string::npos) return state.SkipWithError("no initialize reply");
  }
}
BENCHMARK(BM_StartToFirstInitializeReply)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(10));

// Per round 1,000 calls; the figures are per call. The SQL alone: the item,
// its children, files, values with their types and entries, one statement each.
void BM_GetItem1000Sequential(benchmark::State &state, Backend b) {
  if (Unavailable(state, b)) return;
  TServerSide server(Small(b));
  auto &c = server.Raw();
  auto q = [&c](const char *n) { return c.quote(n); };
  const qor::db::Params item{qint64(1)};
  const QString itemSql = "SELECT * FROM " + q("Items") + " WHERE " + q("ID") + " = ?";
  const QString childrenSql = "SELECT " + q("ID") + ", " + q("Title") + ", " + q("Level") + ", " + q("Type") + " FROM " +
                              q("Items") + " WHERE " + q("ParentID") + " = ? AND " + q("IsDeleted") + " = 0";
  const QString filesSql = "SELECT * FROM " + q("Files") + " WHERE " + q("ItemID") + " = ?";
  const QString valuesSql = "SELECT * FROM " + q("DataValues") + " v LEFT JOIN " + q("ValueTypes") + " t ON t." + q("Id") +
                            " = v." + q("TypeID") + " WHERE v." + q("ItemID") + " = ?";
  const QString entriesSql = "SELECT * FROM " + q("LabEntries") + " WHERE " + q("ItemID") + " = ?";
  MeasureTool(
      state, server, 1000, [&] { benchmark::DoNotOptimize(server.Call("get_item", R"({"item_id":1})")); },
      [&](qor::db::Connection &raw) {
        for (const QString *sql : {&itemSql, &childrenSql, &filesSql, &valuesSql, &entriesSql}) RunSql(raw, *sql, item);
      });
}
BENCHMARK_CAPTURE(BM_GetItem1000Sequential, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));
BENCHMARK_CAPTURE(BM_GetItem1000Sequential, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

// The SQL alone: one query with the projects, their owners and item counts.
void BM_ListProjectsLarge(benchmark::State &state, Backend b) {
  if (Unavailable(state, b)) return;
  TServerSide server(Large(b));
  auto &c = server.Raw();
  const QString sql = "SELECT p." + c.quote("Id") + ", p." + c.quote("Title") + ", p." + c.quote("Description") + ", u." +
                      c.quote("Username") + ", p." + c.quote("StartDate") + ", p." + c.quote("EndDate") + ", p." +
                      c.quote("IsArchived") + ", n.cnt FROM " + c.quote("Projects") + " p LEFT JOIN " + c.quote("Users") +
                      " u ON u." + c.quote("Id") + " = p." + c.quote("OwnerId") + " LEFT JOIN (SELECT " + c.quote("ProjectID") +
                      " AS pid, COUNT(*) AS cnt FROM " + c.quote("Items") + " WHERE " + c.quote("IsDeleted") +
                      " = 0 GROUP BY " + c.quote("ProjectID") + ") n ON n.pid = p." + c.quote("Id") + " WHERE p." +
                      c.quote("IsArchived") + " = 0";
  MeasureTool(
      state, server, 1, [&] { benchmark::DoNotOptimize(server.Call("list_projects", "{}")); },
      [&](qor::db::Connection &raw) { RunSql(raw, sql); });
}
BENCHMARK_CAPTURE(BM_ListProjectsLarge, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(5));
BENCHMARK_CAPTURE(BM_ListProjectsLarge, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(5));

// The SQL alone: the first 1,000 values with their items, types and projects.
void BM_QueryValuesLarge(benchmark::State &state, Backend b) {
  if (Unavailable(state, b)) return;
  TServerSide server(Large(b));
  auto &c = server.Raw();
  auto q = [&c](const char *n) { return c.quote(n); };
  const QString sql = "SELECT v." + q("Id") + ", i." + q("ID") + ", i." + q("Title") + ", i." + q("ProjectID") + ", p." +
                      q("Title") + ", t." + q("Symbol") + ", t." + q("Title") + ", t." + q("Units") + ", v." + q("Value") +
                      ", v." + q("Tolerance") + ", v." + q("RecType") + ", v." + q("CreatedDate") + " FROM " + q("Items") +
                      " i JOIN " + q("DataValues") + " v ON v." + q("ItemID") + " = i." + q("ID") + " LEFT JOIN " +
                      q("ValueTypes") + " t ON t." + q("Id") + " = v." + q("TypeID") + " LEFT JOIN " + q("Projects") +
                      " p ON p." + q("Id") + " = i." + q("ProjectID") + " WHERE i." + q("IsDeleted") + " = 0 LIMIT 1000";
  MeasureTool(
      state, server, 1, [&] { benchmark::DoNotOptimize(server.Call("query_values", "{}")); },
      [&](qor::db::Connection &raw) { RunSql(raw, sql); });
}
BENCHMARK_CAPTURE(BM_QueryValuesLarge, SQLite, Backend::SQLite)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));
BENCHMARK_CAPTURE(BM_QueryValuesLarge, MariaDB, Backend::MariaDB)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

// Login of an administrator on 100,000 items, each round on a fresh data
// model; "empty_ms" is the same on a notebook with that user alone.
void BM_LoginLarge(benchmark::State &state, Backend b) {
  if (Unavailable(state, b)) return;
  TBCrypt::CostOverride = 4;
  auto timeLogin = [](const Notebook &n) {
    auto module = n.Connect();
    auto dm = std::make_unique<TDataModel>(*module);
    const auto start = Clock::now();
    if (!dm->Login(kLoginUser, kLoginPassword)) throw std::runtime_error("login refused");
    const double s = Seconds(start);
    dm.reset();
    return s;
  };
  const Notebook &large = Large(b), &empty = Empty(b);
  timeLogin(large);
  timeLogin(empty);
  double largeSeconds = 0, emptySeconds = 0;
  for (auto _ : state) {
    const double s = timeLogin(large);
    state.SetIterationTime(s);
    largeSeconds += s;
  }
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) emptySeconds += timeLogin(empty);
  const double n = double(state.iterations());
  state.counters["empty_ms"] = emptySeconds / n * 1000;
  state.counters["x_empty"] = emptySeconds > 0 ? largeSeconds / emptySeconds : 0;
}
BENCHMARK_CAPTURE(BM_LoginLarge, SQLite, Backend::SQLite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(5));
BENCHMARK_CAPTURE(BM_LoginLarge, MariaDB, Backend::MariaDB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(5));

// A package of 1,000 items, each with a protocol on a shared template, a
// value and a file record, made once on SQLite.
const QString &Package() {
  static QTemporaryDir dir;
  static const QString path = [] {
    Notebook source(Backend::SQLite, "qor_bench_mcp_pkgsource");
    source.Create(true);
    auto module = source.Connect();
    auto m = module->GetManager();
    std::vector<std::shared_ptr<TItem>> items;
    m->Connection().begin();
    for (int k = 0; k < kPackageItems; ++k) {
      auto item = std::make_shared<TItem>();
      item->ProjectID = 1;
      item->Title = QString("Item %1").arg(k);
      item->CreatedDate = TDateTime::Now();
      m->Save(item);
      items.push_back(item);
    }
    m->Connection().commit();
    qorbench::AddRunRecords(*m, items);
    const QString p = dir.filePath("bench.qorpkg");
    TQORPackageExporter(*m).ExportItems(items, p, "bench", {});
    return p;
  }();
  return path;
}

// The rows the import writes for the package (a ".qorpkg" brings items and
// their protocols; values and file records stay behind) by multi-row INSERTs
// in one transaction.
void InsertPackageRows(qor::db::Connection &c, qint64 project) {
  auto q = [&c](const char *n) { return c.quote(n); };
  const TDateTime now = TDateTime::Now();
  // The key the import gave the template.
  auto first = [&](const char *column, const char *table) {
    return qor::db::toInt(c.scalar("SELECT MIN(" + q(column) + ") FROM " + q(table), {}, qor::db::ValueType::Integer));
  };
  const qint64 templateId = first("TemplateId", "LabEntries");
  const qint64 firstItem =
      qor::db::toInt(c.scalar("SELECT COALESCE(MAX(" + q("ID") + "), 0) + 1 FROM " + q("Items"), {}, qor::db::ValueType::Integer));
  qor::db::Transaction tx(c);
  auto many = [&](const QString &head, const QString &row, const std::function<void(int, qor::db::Params &)> &bind) {
    const int batch = 250;
    for (int done = 0; done < kPackageItems; done += batch) {
      QStringList rows;
      qor::db::Params p;
      for (int i = 0; i < std::min(batch, kPackageItems - done); ++i) {
        rows << row;
        bind(done + i, p);
      }
      c.exec(head + rows.join(", "), p);
    }
  };
  many("INSERT INTO " + q("Items") + " (" + q("ID") + ", " + q("ProjectID") + ", " + q("FolderID") + ", " + q("Level") + ", " +
           q("Type") + ", " + q("Title") + ", " + q("ParentID") + ", " + q("CreatedDate") + ", " + q("Expanded") + ", " +
           q("SortOrder") + ", " + q("IsDeleted") + ", " + q("Version") + ") VALUES ",
       "(?, ?, 0, 0, 0, ?, 0, ?, 0, 0, 0, 0)",
       [&](int i, qor::db::Params &p) { p.insert(p.end(), {firstItem + i, project, QString("Item %1").arg(i), now}); });
  many("INSERT INTO " + q("LabEntries") + " (" + q("EntryType") + ", " + q("Title") + ", " + q("CreatedDate") + ", " +
           q("ItemID") + ", " + q("Version") + ", " + q("FormData") + ", " + q("TemplateId") + ", " + q("ValidationStatus") +
           ") VALUES ",
       "('Protocol', 'Run record', ?, ?, 0, ?, ?, 0)",
       [&](int i, qor::db::Params &p) { p.insert(p.end(), {now, firstItem + i, QString(R"({"a":"value"})"), templateId}); });
  tx.commit();
}

// Each round imports the package into the project's top level.
void BM_ImportPackage1000(benchmark::State &state, Backend b) {
  if (Unavailable(state, b)) return;
  const QString &package = Package();
  Notebook target(b, QString("qor_bench_mcp_pkgtarget_%1").arg(::getpid()));
  target.Create(true);
  auto module = target.Connect();
  TDataModel dm(*module);
  const auto into = qorbench::AddImportTarget(dm);
  const auto &admin = into.Admin;
  const auto &project = into.Project;
  auto importOnce = [&] {
    auto r = TQORPackageImporter(dm).ImportPackage(package, project->Id, -1, admin->Id);
    if (!r.Success || r.ItemCount != kPackageItems) throw std::runtime_error(r.ErrorMessage.toStdString());
    dm.Manager().Clear();
  };
  importOnce();  // the template and types exist from here on, as the SQL alone assumes
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    importOnce();
    const double s = Seconds(start);
    state.SetIterationTime(s);
    seconds += s;
  }
  double sql = 0;
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    const auto start = Clock::now();
    InsertPackageRows(*module->DBConnection(), project->Id);
    sql += Seconds(start);
  }
  const double n = double(state.iterations());
  state.counters["sql_ms"] = sql / n * 1000;
  state.counters["x_sql"] = sql > 0 ? seconds / sql : 0;
  if (b == Backend::MariaDB) {
    try {
      qor::db::MariaDbConnection admin(Params(Server(), QString()));
      admin.execDirect("DROP DATABASE IF EXISTS " + admin.quote(QString("qor_bench_mcp_pkgtarget_%1").arg(::getpid())));
    } catch (...) {
    }
  }
}
BENCHMARK_CAPTURE(BM_ImportPackage1000, SQLite, Backend::SQLite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));
BENCHMARK_CAPTURE(BM_ImportPackage1000, MariaDB, Backend::MariaDB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

}  // namespace

int main(int argc, char **argv) {
  // As the server sets them at start.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  qormcp::KeepFreedMemoryForReuse();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  // The per-run MariaDB notebooks go; the large one is kept for the next run.
  if (Server().Port != 0) {
    try {
      qor::db::MariaDbConnection admin(Params(Server(), QString()));
      for (const char *n : {"qor_bench_mcp_small_%1", "qor_bench_mcp_empty_%1"})
        admin.execDirect("DROP DATABASE IF EXISTS " + admin.quote(QString(n).arg(::getpid())));
    } catch (...) {
    }
  }
  return code;
}
