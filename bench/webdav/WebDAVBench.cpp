// Verified upload and download of a 100 MB file through the WebDAV client,
// beside the curl command line doing the same PUT and GET. Each run happens
// in a child process so that its peak resident memory can be read (wait4).
// Needs the test WebDAV server: tools/services/webdav-start, then source
// build/services/webdav.env. Without it every benchmark is skipped.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchRun.h"
#include "webdav/unit_WebDAVClient.h"

namespace {

constexpr size_t kFileSize = 100u << 20;

struct Setup {
  std::string url, user, password;
  std::filesystem::path dir, source;
  bool ok = false;
  std::string why;
};

std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

Setup &setup() {
  static Setup s = [] {
    Setup s;
    s.url = env("QOR_TEST_WEBDAV_URL");
    s.user = env("QOR_TEST_WEBDAV_USER");
    s.password = env("QOR_TEST_WEBDAV_PASSWORD");
    if (s.url.empty()) {
      s.why = qorbench::NoWebDav;
      return s;
    }
    if (s.url.back() != '/') s.url += '/';
    char tmpl[] = "/tmp/qor-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      s.why = "no temporary folder";
      return s;
    }
    s.dir = tmpl;
    s.source = s.dir / "source.bin";
    std::ofstream out(s.source, std::ios::binary);
    std::mt19937_64 gen(42);
    std::string block(1 << 20, '\0');
    for (size_t written = 0; written < kFileSize; written += block.size()) {
      for (size_t i = 0; i < block.size(); i += 8) {
        const uint64_t v = gen();
        std::memcpy(&block[i], &v, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    s.ok = static_cast<bool>(out);
    if (!s.ok) s.why = "could not write the source file";
    return s;
  }();
  return s;
}

// Runs Work in a child process; false when it failed. PeakKb: the child's maximum resident set.
template <typename F>
bool inChild(F work, long &peakKb) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return false;
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runCurl(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp("curl", argv.data());
  return false;
}

// Times Work (run in a child per iteration) and reports throughput and peak memory.
template <typename F>
void measure(benchmark::State &state, const char *failure, F work) {
  Setup &s = setup();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    for (auto _ : state) {
    }
    return;
  }
  long peakKb = 0;
  for (auto _ : state)
    if (!inChild([&] { return work(s); }, peakKb)) state.SkipWithError(failure);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}

TWebDAVClient client(const Setup &s) {
  return TWebDAVClient(QString::fromStdString(s.url), QString::fromStdString(s.user), QString::fromStdString(s.password));
}

void BM_ClientVerifiedUpload(benchmark::State &state) {
  measure(state, "upload failed",
          [](const Setup &s) { return client(s).UploadFile(QString::fromStdString(s.source.string()), "bench/client.bin"); });
}

void BM_ClientDownload(benchmark::State &state) {
  measure(state, "download failed", [](const Setup &s) {
    return client(s).DownloadFile("bench/client.bin", QString::fromStdString((s.dir / "client-back.bin").string()));
  });
}

void BM_CurlPut(benchmark::State &state) {
  measure(state, "curl PUT failed", [](const Setup &s) {
    return runCurl(
        {"curl", "-sf", "-o", "/dev/null", "-u", s.user + ":" + s.password, "-T", s.source.string(), s.url + "bench/curl.bin"});
  });
}

void BM_CurlGet(benchmark::State &state) {
  measure(state, "curl GET failed", [](const Setup &s) {
    return runCurl(
        {"curl", "-sf", "-u", s.user + ":" + s.password, "-o", (s.dir / "curl-back.bin").string(), s.url + "bench/curl.bin"});
  });
}

void makeFolder() {
  Setup &s = setup();
  if (!s.ok) return;
  client(s).EnsureCollections("bench/x");
}

}  // namespace

// Order matters: each download reads what the upload before it stored.
BENCHMARK(BM_ClientVerifiedUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));
BENCHMARK(BM_ClientDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));
BENCHMARK(BM_CurlPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));
BENCHMARK(BM_CurlGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  makeFolder();
  const int code = qorbench::RunBenchmarks();
  if (!setup().dir.empty()) std::filesystem::remove_all(setup().dir);
  return code;
}
