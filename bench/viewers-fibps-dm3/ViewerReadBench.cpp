// Opening a large microscope image to its grey picture and a large height map
// to its colour picture, each beside plainly reading the same file's bytes
// (one read into a reused buffer: page-cache speed, the floor for any reader)
// and, when python3-hyperspy is installed, the image beside its hs.load.
#include "BenchRun.h"
#include "DM3Writer.h"
#include "FIBPSMeasure.h"
#include "FIBPSWriter.h"
#include "unit_DM3Parser.h"
#include "unit_FIBPSData.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QTemporaryDir &tempDir() {
  static QTemporaryDir dir;
  return dir;
}

QString writeOnce(const char *name, const QByteArray &bytes) {
  const QString path = tempDir().filePath(QString::fromLatin1(name));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  // Written back before any figure is taken: reading pages still under
  // writeback on a busy disk made the raw read ten times slower.
  f.flush();
  ::fsync(f.handle());
  return path;
}

const QString &dm3File() {
  static const QString path = [] {
    TDM3Sample s;
    TDM3ImageSpec img;
    img.Width = img.Height = 4096;
    img.DataType = 2;
    img.Pixel = [](int x, int y) { return std::sin(0.01 * x) * std::cos(0.013 * y); };
    s.Images = {img};
    return writeOnce("large.dm3", WriteDM3(s));
  }();
  return path;
}

const QString &fibpsFile() {
  static const QString path = writeOnce("large.fibps", WriteFIBPS(SyntheticSurface(2048, 2048)));
  return path;
}

void ReadBytes(benchmark::State &state, const QString &path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  const qint64 size = f.size();
  const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(size));
  // One read before timing: the buffer is a reused one, so its first-touch
  // page faults (very slow on some virtual machines) are not the read's cost.
  f.read(buffer.get(), size);
  for (auto _ : state) {
    f.seek(0);
    const qint64 got = f.read(buffer.get(), size);
    benchmark::DoNotOptimize(buffer.get());
    state.SetBytesProcessed(state.bytes_processed() + got);
  }
}

void BM_DM3_ReadBytes_4096_Float(benchmark::State &state) { ReadBytes(state, dm3File()); }

void BM_DM3_OpenToGreyImage_4096_Float(benchmark::State &state) {
  const qint64 size = QFileInfo(dm3File()).size();
  for (auto _ : state) {
    TDM3File f;
    f.ParseFromFile(dm3File());
    QImage img = f.GetBitmap();
    benchmark::DoNotOptimize(img.constBits());
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
}

void BM_FIBPS_ReadBytes_2048(benchmark::State &state) { ReadBytes(state, fibpsFile()); }

void BM_FIBPS_OpenToColourImage_2048(benchmark::State &state) {
  const qint64 size = QFileInfo(fibpsFile()).size();
  const TColorRamp ramp = BuildColorRamp();
  for (auto _ : state) {
    TFIBPSData d;
    d.ParseFromFile(fibpsFile());
    QImage img = RenderHeightMap(d, ramp);
    benchmark::DoNotOptimize(img.constBits());
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
}

// hs.load of the same file and a sum over every pixel, timed inside Python
// so that starting the interpreter is left out. Empty when hyperspy is absent.
// Debian's python3-hyperspy belongs to the system interpreter, which a
// per-user Python on PATH would hide.
const QString kPython = QStringLiteral("/usr/bin/python3");

std::vector<double> hyperspyLoadSeconds(const QString &path, int runs) {
  static const char *script =
      "import sys, time\n"
      "import hyperspy.api as hs\n"
      "path, runs = sys.argv[1], int(sys.argv[2])\n"
      "hs.load(path)\n"
      "for _ in range(runs):\n"
      "    t = time.perf_counter()\n"
      "    s = hs.load(path)\n"
      "    float(s.data.sum())\n"
      "    print(time.perf_counter() - t)\n";
  QProcess p;
  p.start(kPython, {QStringLiteral("-c"), QString::fromLatin1(script), path, QString::number(runs)});
  if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  std::vector<double> out;
  for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
    bool ok = false;
    const double v = line.trimmed().toDouble(&ok);
    if (ok) out.push_back(v);
  }
  return out;
}

bool hyperspyInstalled() {
  QProcess p;
  p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import hyperspy.api")});
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_DM3_HyperSpyLoad_4096_Float(benchmark::State &state) {
  const qint64 size = QFileInfo(dm3File()).size();
  const std::vector<double> seconds = hyperspyLoadSeconds(dm3File(), int(state.max_iterations));
  if (seconds.empty()) {
    state.SkipWithError("hs.load failed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    state.SetIterationTime(seconds[i++ % seconds.size()]);
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
}

}  // namespace

BENCHMARK(BM_DM3_ReadBytes_4096_Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DM3_OpenToGreyImage_4096_Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FIBPS_ReadBytes_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FIBPS_OpenToColourImage_2048)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (hyperspyInstalled())
    benchmark::RegisterBenchmark("BM_DM3_HyperSpyLoad_4096_Float", BM_DM3_HyperSpyLoad_4096_Float)
        ->Iterations(qorbench::Rounds(5))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  else
    std::fprintf(stderr, "python3-hyperspy not installed: no hs.load figure\n");
  const int code = qorbench::RunBenchmarks();
  return code;
}
