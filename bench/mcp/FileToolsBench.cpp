// extract_file_data on a 100 MB columnar file, the whole server path
// (database row, WebDAV download into the private folder, the columnar viewer
// package), beside the plain way: the curl program fetches the file and the
// columnar reader parses it in-process.
// Needs the MariaDB and WebDAV test services (source build/services/*.env).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <iostream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>

#include "BenchRun.h"
#include "folders/QorProgramFolders.h"
#include "ColumnarDataWriter.h"
#include "FileStoreBuilder.h"
#include "NotebookBuilder.h"
#include "orm/ObjectManager.h"
#include "unit_ColumnarDataParser.h"
#include "unit_DataModel.h"
#include "unit_ManagerFileData.h"
#include "unit_ManagerToolData.h"
#include "entities/Entities.h"
#include "unit_PluginHost.h"
#include "unit_ToolsFiles.h"
#include "webdav/unit_WebDAVClient.h"

// Handed to posix_spawnp, so curl runs with this process's environment, including PATH.
extern char **environ;

using namespace qormcp;
using namespace qormcp::fixtures;

namespace {

// An unset variable gives an empty string, which the service check below relies on.
QString Env(const char *name) { return qEnvironmentVariable(name); }

// The constructor does all the preparation in order: it checks the services, makes a fresh
// database, writes and uploads the file, adds an acting user, builds the tool registry and writes
// the curl config. Any failure throws, and main reports it.
struct TBenchSetup {
  TBenchSetup() : module(qor::orm::ClassSet::McpServer) {
    const TMariaDbServer server = MariaDbFromEnvironment();
    // A port of 0 from MariaDbFromEnvironment means no MariaDB service was described.
    if (server.Port == 0 || Env("QOR_TEST_WEBDAV_URL").isEmpty())
      throw std::runtime_error("start the MariaDB and WebDAV test services and source their env files");
    CreateDatabase(server, "qor_bench_mcp_files", true);
    module.ConnectMySQL(Settings(server, "qor_bench_mcp_files"));
    dm = std::make_unique<TDataModel>(module);
    dav =
        std::make_unique<TWebDAVClient>(Env("QOR_TEST_WEBDAV_URL"), Env("QOR_TEST_WEBDAV_USER"), Env("QOR_TEST_WEBDAV_PASSWORD"));
    // About 100 MB of tab-separated curves (4 MB in the CTest run).
    TColumnarContent content;
    content.Header = {"t", "a", "b", "c"};
    // 2,600,000 rows of four columns, or 100,000 under qorbench::Size's small setting.
    content.Rows = MakeCurveRows(qorbench::Size(2'600'000, 100'000), 4);
    const std::string text = ColumnarText(content);
    local = tmp.filePath("curves.txt");
    QFile out(local);
    // A partial write counts as a failure, so both benchmarks always see the full file.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()))
      throw std::runtime_error("cannot write the columnar file");
    out.close();
    std::cerr << "columnar file: " << text.size() / 1e6 << " MB" << std::endl;
    // The stored record gives the Id the tool call uses and the RemotePath curl downloads.
    file = StoreFile(*dm, dav.get(), AddFileProject(*dm, "bench_mcp_files"), "curves", ".txt", local);

    host = std::make_unique<TPluginHost>(qor::folders::LibraryFolder() + "/Plugins", log);
    data = std::make_unique<TManagerFileData>(*dm);
    // The tools read for an acting user: a supervisor, who sees every project.
    auto reader = std::make_shared<TUser>();
    reader->Username = "sue";
    reader->Password = "!";
    reader->Role = dbSuper;
    reader->CreatedDate = TDateTime::Now();
    dm->Manager().Save(reader);
    rows = std::make_unique<TManagerToolData>(dm->Manager());
    TToolContext ctx;
    ctx.Data = rows.get();
    ctx.Gates = rows.get();
    ctx.UserId = reader->Id;
    ctx.Files = data.get();
    ctx.DAV = dav.get();
    ctx.PluginHost = host.get();
    // Empties the object manager after every tool call, so each round starts without objects
    // cached by the previous one.
    ctx.AfterCall = [m = &dm->Manager()] { m->Clear(); };
    registry = std::make_unique<TToolRegistry>(std::move(ctx));
    RegisterFileTools(*registry);

    // curl reads the credentials from a private config file, not its command line.
    curlConfig = tmp.filePath("curl.cfg");
    QFile cfg(curlConfig);
    if (!cfg.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the curl config");
    // Restricts the file to its owner before the credentials are written into it.
    cfg.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    cfg.write(("user = \"" + Env("QOR_TEST_WEBDAV_USER") + ":" + Env("QOR_TEST_WEBDAV_PASSWORD") + "\"\n").toUtf8());
  }
  // The destructor body runs before any member is destroyed, so dav is still usable here to delete
  // the uploaded project folder.
  ~TBenchSetup() { dav->DeleteResource("files/Projects/bench_mcp_files/"); }

  // tmp is declared first, so it is built before the constructor body uses it and is destroyed
  // after every other member.
  QTemporaryDir tmp;
  QString local, curlConfig;
  TConnectionModule module;
  std::unique_ptr<TDataModel> dm;
  std::unique_ptr<TWebDAVClient> dav;
  TStoredFile file;
  std::ostringstream log;
  std::unique_ptr<TPluginHost> host;
  std::unique_ptr<TManagerFileData> data;
  std::unique_ptr<TManagerToolData> rows;
  std::unique_ptr<TToolRegistry> registry;
};

// Points at the setup owned by main only while RunBenchmarks runs.
TBenchSetup *Setup = nullptr;

void BM_ExtractFileData(benchmark::State &state) {
  const Json args = {{"file_id", Setup->file.Id}};
  for (auto _ : state) {
    const Json r = Setup->registry->Execute("extract_file_data", &args);
    if (r.contains("error")) state.SkipWithError(r["error"].get<std::string>().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Both benchmarks count the local file's size per iteration, so their throughput figures compare
  // directly.
  state.SetBytesProcessed(state.iterations() * QFile(Setup->local).size());
}
BENCHMARK(BM_ExtractFileData)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

void BM_CurlDownloadThenParse(benchmark::State &state) {
  const std::string url = Setup->dav->RequestUrl(Setup->file.RemotePath).toStdString();
  const std::string target = Setup->tmp.filePath("fetched.txt").toStdString();
  const std::string config = Setup->curlConfig.toStdString();
  for (auto _ : state) {
    // -s silences progress output, -f turns HTTP errors into a non-zero exit, -K reads the
    // credentials file, and -o writes to target.
    std::vector<std::string> argv = {"curl", "-sf", "-K", config, "-o", target, url};
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    // posix_spawnp needs the argument array to end with a null pointer.
    cargv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    // A failed spawn, a failed wait or any non-zero exit status skips the benchmark and stops the
    // loop.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, cargv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 || status != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    TColumnarData parsed;
    parsed.LoadFromFile(target);
    benchmark::DoNotOptimize(parsed.RowCount());
  }
  state.SetBytesProcessed(state.iterations() * QFile(Setup->local).size());
}
BENCHMARK(BM_CurlDownloadThenParse)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3));

}  // namespace

int main(int argc, char **argv) {
  // Without a platform set, the offscreen one lets QApplication start with no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  int code = 0;
  try {
    // A missing service throws here, and the handler exits with 1 before any benchmark runs.
    TBenchSetup setup;
    Setup = &setup;
    code = qorbench::RunBenchmarks();
    Setup = nullptr;
  } catch (const std::exception &e) {
    std::cerr << "bench_mcp_files: " << e.what() << std::endl;
    return 1;
  }
  return code;
}
