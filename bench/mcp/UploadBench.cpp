// "upload_file" of a 100 MB file through the tool (file row, MD5 of the local
// file, PUT, read-back check, audit row) beside one plain PUT of the same file
// with libcurl, both to the WebDAV test service. Needs both test services
// (source build/services/mariadb.env and build/services/webdav.env).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <cstdio>
#include <unistd.h>

#include "BenchRun.h"
#include "NotebookBuilder.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_ManagerToolData.h"
#include "unit_ToolsWrite.h"
#include "webdav/unit_WebDAVClient.h"

using namespace qormcp;
using namespace qormcp::fixtures;

namespace {

// 100 MiB, 104,857,600 bytes, written as 100 blocks of 1 MiB.
constexpr qint64 kBytes = 100 * 1024 * 1024;

QByteArray Env(const char *name) { return qgetenv(name); }

struct TSetup {
  TSetup() {
    // The process id keeps concurrent runs apart; the same name serves as the database and the
    // WebDAV folder.
    const QString folder = QString("qor_bench_upload_%1").arg(::getpid());
    database = folder;
    CreateDatabase(MariaDbFromEnvironment(), database, true);
    {
      // A separate module, released at the end of this block, writes the fixture rows before the
      // measured module connects.
      TConnectionModule writer(qor::orm::ClassSet::Desktop);
      writer.ConnectMySQL(Settings(MariaDbFromEnvironment(), database));
      const auto owned = writer.GetManager();
      TObjectManager &m = *owned;
      notebook = BuildSmallNotebook(m);
      // A file type row whose Id becomes the tool's file_type_id argument.
      auto type = std::make_shared<TFileType>();
      type->Ext = ".bin";
      type->CreatedDate = TDateTime::Now();
      m.Save(type);
      fileTypeId = type->Id;
    }
    baseUrl = QString::fromUtf8(Env("QOR_TEST_WEBDAV_URL"));
    // The trailing slash lets folder names be appended to form collection URLs.
    if (!baseUrl.endsWith('/')) baseUrl += '/';
    root = std::make_unique<TWebDAVClient>(baseUrl, Env("QOR_TEST_WEBDAV_USER"), Env("QOR_TEST_WEBDAV_PASSWORD"));
    // A path under the run's folder, so that folder exists before dav, which is rooted at it, is
    // used; root stays for deleting the folder at the end.
    root->EnsureCollections(folder + "/x");
    storeFolder = folder;
    dav = std::make_unique<TWebDAVClient>(baseUrl + folder + "/", Env("QOR_TEST_WEBDAV_USER"), Env("QOR_TEST_WEBDAV_PASSWORD"));

    local = dir.filePath("payload.bin");
    QFile f(local);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < kBytes; done += block.size()) {
      // Fresh random data per block, 262,144 32-bit words each, so the payload does not repeat.
      QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
      f.write(block);
    }
    f.close();

    module.ConnectMySQL(Settings(MariaDbFromEnvironment(), database));
    manager = module.GetManager();
    data = std::make_unique<TManagerToolData>(*manager);
    TToolContext ctx;
    ctx.Manager = manager.get();
    ctx.Data = data.get();
    ctx.Gates = data.get();
    ctx.DAV = dav.get();
    ctx.UserId = notebook.PowerUserId;
    // The client shares the folder the payload is in.
    ctx.ClientRoots = std::vector<std::string>{dir.path().toStdString()};
    ctx.AfterCall = [m = manager.get()] { m->Clear(); };
    registry = std::make_unique<TToolRegistry>(std::move(ctx));
    RegisterWriteTools(*registry);
  }
  ~TSetup() {
    // Removes everything both benchmarks uploaded, then drops the database through the measured
    // module's connection.
    root->DeleteResource(storeFolder);
    module.DBConnection()->exec("DROP DATABASE " + module.DBConnection()->quote(database));
  }

  QString database, baseUrl, storeFolder, local;
  QTemporaryDir dir;
  TSmallNotebook notebook;
  qint32 fileTypeId = 0;
  std::unique_ptr<TWebDAVClient> root, dav;
  TConnectionModule module{qor::orm::ClassSet::McpServer};
  std::unique_ptr<TObjectManager> manager;
  std::unique_ptr<TManagerToolData> data;
  std::unique_ptr<TToolRegistry> registry;
};

TSetup &Setup() {
  // Built by the first benchmark that passes ServicesMissing, shared by both, destroyed at program
  // exit.
  static TSetup s;
  return s;
}

bool ServicesMissing(benchmark::State &state) {
  if (Env("QOR_TEST_MARIADB_PORT").isEmpty() || Env("QOR_TEST_WEBDAV_URL").isEmpty()) {
    state.SkipWithError(qorbench::NoServices);
    return true;
  }
  return false;
}

void BM_UploadFileTool(benchmark::State &state) {
  if (ServicesMissing(state)) return;
  TSetup &s = Setup();
  const Json args = {
      {"item_id", s.notebook.ProcId}, {"file_path", s.local.toStdString()}, {"file_type_id", s.fileTypeId}, {"title", "payload"}};
  for (auto _ : state) {
    // Each round uploads the same local file again for the same item.
    const Json r = s.registry->Execute("upload_file", &args);
    benchmark::DoNotOptimize(r);
  }
  // Three rounds report 300 MiB processed.
  state.SetBytesProcessed(state.iterations() * kBytes);
}
// Three rounds, one under QOR_BENCH_ONCE; real time, since most of the time is spent in the
// services.
BENCHMARK(BM_UploadFileTool)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3))->UseRealTime();

size_t ReadFile(char *buffer, size_t size, size_t count, void *file) {
  // Returns the items read; 0 at end of file ends the upload.
  return std::fread(buffer, size, count, static_cast<std::FILE *>(file));
}
// Claims the whole response consumed, since a shorter count makes libcurl abort the transfer.
size_t Discard(char *, size_t size, size_t count, void *) { return size * count; }

void BM_CurlPut(benchmark::State &state) {
  if (ServicesMissing(state)) return;
  TSetup &s = Setup();
  const QByteArray url = (s.baseUrl + s.storeFolder + "/plain.bin").toUtf8();
  const QByteArray auth = Env("QOR_TEST_WEBDAV_USER") + ":" + Env("QOR_TEST_WEBDAV_PASSWORD");
  // One handle for all rounds; curl_easy_reset clears the options but keeps its connections.
  CURL *curl = curl_easy_init();
  for (auto _ : state) {
    // Opened per round so each PUT reads from the start; plain.bin on the server is overwritten
    // each time.
    std::FILE *f = std::fopen(s.local.toLocal8Bit().constData(), "rb");
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERPWD, auth.constData());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFile);
    curl_easy_setopt(curl, CURLOPT_READDATA, f);
    // A known size lets libcurl send Content-Length rather than a chunked body.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    const CURLcode rc = curl_easy_perform(curl);
    std::fclose(f);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // "PUT failed" is no missing-service message, so RunBenchmarks counts it as a failure.
    if (rc != CURLE_OK || status >= 300) state.SkipWithError("PUT failed");
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_CurlPut)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(3))->UseRealTime();

}  // namespace

