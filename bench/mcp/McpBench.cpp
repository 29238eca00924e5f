// The MCP server's costs on the MariaDB test service (source build/services/mariadb.env):
//   start-up to the first initialize reply (the real program),
//   1,000 sequential get_item calls through the request loop,
//   list_projects and query_values on 500 projects / 100,000 items, each beside
//   one SQL query that returns the same rows.
// The large notebook is built once and kept as database "qor_bench_mcp_large".
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NotebookBuilder.h"
#include "db/MariaDbConnection.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_MCPRequestLoop.h"
#include "unit_ManagerToolData.h"
#include "unit_ToolsNavigation.h"
#include "unit_ToolsValues.h"

extern char **environ;

using namespace qormcp;
using namespace qormcp::fixtures;

namespace {

constexpr int kProjects = 500, kItemsPerProject = 200;

TMariaDbServer Server() { return MariaDbFromEnvironment(); }

// A connected server side: module, manager, tools and loop, as RunServer builds them.
struct TServerSide {
  explicit TServerSide(const QString &database) {
    module.ConnectMySQL(Settings(Server(), database));
    manager = module.GetManager();
    data = std::make_unique<TManagerToolData>(*manager);
    TToolContext ctx;
    ctx.Data = data.get();
    ctx.Gates = data.get();
    ctx.AfterCall = [m = manager.get()] { m->Clear(); };
    registry = std::make_unique<TToolRegistry>(std::move(ctx));
    RegisterNavigationTools(*registry);
    RegisterValueTools(*registry);
    loop = std::make_unique<TMCPRequestLoop>(*registry, diag);
  }
  std::string Call(const std::string &tool, const std::string &args) {
    return *loop->HandleLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" +
                             args + "}}");
  }
  TConnectionModule module{qor::orm::ClassSet::McpServer};
  std::unique_ptr<TObjectManager> manager;
  std::unique_ptr<TManagerToolData> data;
  std::unique_ptr<TToolRegistry> registry;
  std::ostringstream diag;
  std::unique_ptr<TMCPRequestLoop> loop;
};

const QString &SmallDatabase() {
  static const QString name = [] {
    const QString n = QString("qor_bench_mcp_small_%1").arg(::getpid());
    CreateDatabase(Server(), n, true);
    TConnectionModule writer;
    writer.ConnectMySQL(Settings(Server(), n));
    BuildSmallNotebook(*writer.GetManager());
    return n;
  }();
  return name;
}

const QString &LargeDatabase() {
  static const QString name = [] {
    const QString n = "qor_bench_mcp_large";
    const bool created = CreateDatabase(Server(), n, false);
    TConnectionModule writer;
    writer.ConnectMySQL(Settings(Server(), n));
    auto m = writer.GetManager();
    if (created || m->Query<TItem>().Count() != kProjects * kItemsPerProject) {
      std::cerr << "bench_mcp: building " << kProjects << " projects / " << kProjects * kItemsPerProject << " items (once)..."
                << std::endl;
      m.reset();
      writer.Disconnect();
      CreateDatabase(Server(), n, true);
      writer.ConnectMySQL(Settings(Server(), n));
      BuildLargeNotebook(*writer.GetManager(), kProjects, kItemsPerProject);
    }
    return n;
  }();
  return name;
}

// The comparison: the same rows from one statement, read to the end.
void RunSql(benchmark::State &state, qor::db::Connection &c, const QString &sql) {
  for (auto _ : state) {
    auto st = c.prepare(sql);
    st->execute();
    int rows = 0;
    while (st->next()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}

bool Skip(benchmark::State &state) {
  if (Server().Port != 0) return false;
  state.SkipWithError("MariaDB test service not started (source build/services/mariadb.env)");
  return true;
}

void BM_StartToFirstInitializeReply(benchmark::State &state) {
  if (Skip(state)) return;
  QTemporaryDir config;
  QDir().mkpath(config.path() + "/Brask QOR3");
  const TMariaDbServer s = Server();
  {
    std::ofstream ini((config.path() + "/Brask QOR3/Settings.ini").toStdString());
    ini << "[Settings]\nDBMode=1\nRemoteServer=" << s.Host.toStdString() << "\nRemotePort=" << s.Port
        << "\nRemoteDatabase=" << SmallDatabase().toStdString() << "\nRemoteUser=" << s.User.toStdString()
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
    char *argv[] = {const_cast<char *>(QOR_MCP_SERVER_BIN), nullptr};
    pid_t pid;
    posix_spawn(&pid, QOR_MCP_SERVER_BIN, &fa, nullptr, argv, env.data());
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
BENCHMARK(BM_StartToFirstInitializeReply)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GetItem1000Sequential(benchmark::State &state) {
  if (Skip(state)) return;
  TServerSide server(SmallDatabase());
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(server.Call("get_item", R"({"item_id":1})"));
}
BENCHMARK(BM_GetItem1000Sequential)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListProjectsLarge(benchmark::State &state) {
  if (Skip(state)) return;
  TServerSide server(LargeDatabase());
  for (auto _ : state) benchmark::DoNotOptimize(server.Call("list_projects", "{}"));
}
BENCHMARK(BM_ListProjectsLarge)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListProjectsLargeOneSql(benchmark::State &state) {
  if (Skip(state)) return;
  TServerSide server(LargeDatabase());
  auto &c = server.manager->Connection();
  const QString sql = "SELECT p." + c.quote("Id") + ", p." + c.quote("Title") + ", p." + c.quote("Description") + ", u." +
                      c.quote("Username") + ", p." + c.quote("StartDate") + ", p." + c.quote("EndDate") + ", p." +
                      c.quote("IsArchived") + ", (SELECT COUNT(*) FROM " + c.quote("Items") + " i WHERE i." +
                      c.quote("ProjectID") + " = p." + c.quote("Id") + " AND i." + c.quote("IsDeleted") + " = 0) FROM " +
                      c.quote("Projects") + " p LEFT JOIN " + c.quote("Users") + " u ON u." + c.quote("Id") + " = p." +
                      c.quote("OwnerId") + " WHERE p." + c.quote("IsArchived") + " = 0";
  RunSql(state, c, sql);
}
BENCHMARK(BM_ListProjectsLargeOneSql)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QueryValuesLarge(benchmark::State &state) {
  if (Skip(state)) return;
  TServerSide server(LargeDatabase());
  for (auto _ : state) benchmark::DoNotOptimize(server.Call("query_values", "{}"));
}
BENCHMARK(BM_QueryValuesLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QueryValuesLargeOneSql(benchmark::State &state) {
  if (Skip(state)) return;
  TServerSide server(LargeDatabase());
  auto &c = server.manager->Connection();
  auto q = [&c](const char *n) { return c.quote(n); };
  const QString sql = "SELECT v." + q("Id") + ", i." + q("ID") + ", i." + q("Title") + ", i." + q("ProjectID") + ", p." +
                      q("Title") + ", t." + q("Symbol") + ", t." + q("Title") + ", t." + q("Units") + ", v." + q("Value") +
                      ", v." + q("Tolerance") + ", v." + q("RecType") + ", v." + q("CreatedDate") + " FROM " + q("Items") +
                      " i JOIN " + q("DataValues") + " v ON v." + q("ItemID") + " = i." + q("ID") + " LEFT JOIN " +
                      q("ValueTypes") + " t ON t." + q("Id") + " = v." + q("TypeID") + " LEFT JOIN " + q("Projects") +
                      " p ON p." + q("Id") + " = i." + q("ProjectID") + " WHERE i." + q("IsDeleted") + " = 0 LIMIT 1000";
  RunSql(state, c, sql);
}
BENCHMARK(BM_QueryValuesLargeOneSql)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
