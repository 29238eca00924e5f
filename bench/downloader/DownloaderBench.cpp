// A 1 GB file from the WebDAV server: the background downloader (four ranged
// parts at once), the client in one stream and the curl command line; then
// the file's MD5 beside md5sum. Every run happens in a child process so that
// its peak resident memory can be read (wait4): it must stay flat, whatever
// the file's size. Needs the test WebDAV server (tools/services/webdav-start,
// then source build/services/webdav.env); the file is made in the server's
// folder (QOR_TEST_WEBDAV_ROOT) at start and removed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchRun.h"
#include "util/unit_Md5.h"
#include "files/unit_ParallelDownloader.h"
#include "webdav/unit_WebDAVClient.h"

namespace {

// 1 GiB; 16 MiB in the CTest run.
const std::uintmax_t kFileSize = std::uintmax_t(qorbench::Size(1024, 16)) << 20;
constexpr const char *kRemote = "bench-1g.bin";

struct Setup {
  std::string url, user, password;
  std::filesystem::path served, dir;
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
    const std::string root = env("QOR_TEST_WEBDAV_ROOT");
    if (s.url.empty() || root.empty()) {
      s.why = qorbench::NoWebDav;
      return s;
    }
    if (s.url.back() != '/') s.url += '/';
    char tmpl[] = "/tmp/qor-bench-dl-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      s.why = "no temporary folder";
      return s;
    }
    s.dir = tmpl;
    // The downloader's private folder lands in the bench folder.
    ::setenv("TMPDIR", tmpl, 1);
    // Written quickly: one random MiB, then sparse up to the size (the tail reads as zeros).
    s.served = std::filesystem::path(root) / kRemote;
    {
      std::ofstream out(s.served, std::ios::binary | std::ios::trunc);
      std::mt19937_64 gen(7);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        const uint64_t v = gen();
        std::memcpy(&block[i], &v, 8);
      }
      out.write(block.data(), std::streamsize(block.size()));
      s.ok = static_cast<bool>(out);
    }
    std::error_code ec;
    std::filesystem::resize_file(s.served, kFileSize, ec);
    if (!s.ok || ec) {
      s.ok = false;
      s.why = "could not write the served file";
    }
    std::filesystem::permissions(s.served, std::filesystem::perms(0644), ec);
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

bool exec(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(args[0].c_str(), argv.data());
  return false;
}

bool sizeIsWhole(const std::filesystem::path &p) {
  std::error_code ec;
  return std::filesystem::file_size(p, ec) == kFileSize && !ec;
}

template <typename F>
void measure(benchmark::State &state, const char *failure, bool transfer, F work) {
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
  if (transfer) {
    std::error_code ec;
    for (const auto &e : std::filesystem::recursive_directory_iterator(s.dir, ec))
      if (e.is_regular_file()) std::filesystem::remove(e.path(), ec);
  }
}

QString q(const std::string &s) { return QString::fromStdString(s); }

void BM_DownloaderFourRanges(benchmark::State &state) {
  measure(state, "download failed", true, [](const Setup &s) {
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TParallelDownloader downloader(q(s.url), q(s.user), q(s.password));
    bool done = false, ok = false;
    QString path;
    QEventLoop loop;
    downloader.Download(kRemote, 1, QString(), {}, [&](bool Success, const QString &Path, int) {
      done = true;
      ok = Success;
      path = Path;
      loop.quit();
    });
    if (!done) loop.exec();
    return ok && sizeIsWhole(path.toStdString());
  });
}

void BM_ClientOneStream(benchmark::State &state) {
  measure(state, "download failed", true, [](const Setup &s) {
    TWebDAVClient client(q(s.url), q(s.user), q(s.password));
    const std::filesystem::path target = s.dir / "client.bin";
    return client.DownloadFile(kRemote, q(target.string())) && sizeIsWhole(target);
  });
}

void BM_CurlOneStream(benchmark::State &state) {
  measure(state, "curl failed", true, [](const Setup &s) {
    return exec({"curl", "-sf", "-u", s.user + ":" + s.password, "-o", (s.dir / "curl.bin").string(), s.url + kRemote});
  });
}

void BM_Md5OfTheFile(benchmark::State &state) {
  measure(state, "MD5 failed", false, [](const Setup &s) { return !TMd5::FileHex(q(s.served.string())).isEmpty(); });
}

void BM_Md5sum(benchmark::State &state) {
  measure(state, "md5sum failed", false, [](const Setup &s) {
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0) ::dup2(fd, STDOUT_FILENO);
    return exec({"md5sum", s.served.string()});
  });
}

}  // namespace

BENCHMARK(BM_DownloaderFourRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));
BENCHMARK(BM_ClientOneStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));
BENCHMARK(BM_CurlOneStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));
BENCHMARK(BM_Md5OfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(3));

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  setup();
  const int code = qorbench::RunBenchmarks();
  std::error_code ec;
  if (!setup().served.empty()) std::filesystem::remove(setup().served, ec);
  if (!setup().dir.empty()) std::filesystem::remove_all(setup().dir, ec);
  return code;
}
