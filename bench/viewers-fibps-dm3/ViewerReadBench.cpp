// Opening a large microscope image to its grey picture and a large height map
// to its colour picture, each beside plainly reading the same file's bytes.
#include "DM3Writer.h"
#include "FIBPSMeasure.h"
#include "FIBPSWriter.h"
#include "unit_DM3Parser.h"
#include "unit_FIBPSData.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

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
  for (auto _ : state) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    benchmark::DoNotOptimize(bytes.data());
    state.SetBytesProcessed(state.bytes_processed() + bytes.size());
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

}  // namespace

BENCHMARK(BM_DM3_ReadBytes_4096_Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DM3_OpenToGreyImage_4096_Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FIBPS_ReadBytes_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FIBPS_OpenToColourImage_2048)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
