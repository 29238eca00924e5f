// Report of 500 items with 1,000 previews: build time and document size, the
// pictures alone as Base64, and the document printed to PDF.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "BenchRun.h"
#include "ReportFixture.h"
#include "reports/unit_ReportBuilder.h"

using namespace qortest::report;

namespace {

// 20 in the CTest run.
const int kItems = qorbench::Size(500, 20);

// 500 items, two files each, each file with a 200 x 150 preview picture.
struct Notebook {
  // Saves 2 * kItems PNG previews under the temporary directory, then builds the kItems report
  // entries whose files point at them.
  Notebook() {
    // One image is redrawn for each file: red shifts with n and blue comes from a generator seeded
    // with 42, so pictures differ from each other but are the same in every run.
    QImage picture(200, 150, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int n = 0; n < 2 * kItems; ++n) {
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          picture.setPixel(x, y, qRgb((x + n) % 256, (y * 2) % 256, int(rng.bounded(32)) + 100));
      // Pictures 0 and 1 belong to item 1 as files 1 and 2, pictures 2 and 3 to item 2 as files 3
      // and 4, matching the 2 * i - 1 and 2 * i given to file() below.
      const qint32 itemId = 1 + n / 2, fileId = 1 + n;
      const QString path = root() + u'/' + StoredPreviewPath(TStoreLayout::Local, itemId, fileId);
      // The layout path may have sub-directories that must exist before save.
      QDir().mkpath(QFileInfo(path).absolutePath());
      picture.save(path, "PNG");
      // The size on disk of each saved PNG, reported as pictures_MB.
      pictureBytes += QFileInfo(path).size();
      paths << path;
    }
    for (int i = 1; i <= kItems; ++i) {
      auto it = item(i, QStringLiteral("Sample %1").arg(i), TItemLevel::Action, TItemType::Measurement);
      it->Description = QStringLiteral("Measured after anneal step %1").arg(i);
      it->Properties = QStringLiteral(R"({"operator":"J. Doe","run":%1})").arg(i);
      protocol(it, QStringLiteral("Run sheet"), std::nullopt, QStringLiteral("<p>Step <b>%1</b> done.</p>").arg(i));
      value(it, QStringLiteral("H"), QStringLiteral("GPa"), 4.0 + i / 1000.0, 0.05);
      file(it, 2 * i - 1, QStringLiteral("scan %1a").arg(i), QStringLiteral(".tif"));
      file(it, 2 * i, QStringLiteral("scan %1b").arg(i), QStringLiteral(".tif"));
      TReportItemData d = data(it);
      // The same root the previews were saved under in the loop above.
      d.StorageRoot = root();
      d.Tags = {tag(QStringLiteral("batch"), QStringLiteral("#C04000"))};
      items.push_back(d);
    }
  }
  QString root() const { return dir.path(); }
  // QTemporaryDir removes the directory and the previews when the notebook is destroyed at exit.
  QTemporaryDir dir;
  std::vector<TReportItemData> items;
  QStringList paths;
  qint64 pictureBytes = 0;
};

Notebook &notebook() {
  // Built on first use and then shared by all three benchmarks.
  static Notebook n;
  return n;
}

void BM_BuildReport500Items1000Previews(benchmark::State &state) {
  Notebook &n = notebook();
  QString html;
  for (auto _ : state) {
    html = TReportBuilder::BuildReport(n.items, {});
    benchmark::DoNotOptimize(html.size());
  }
  // Size in UTF-8 bytes of the last round's report.
  state.counters["report_MB"] = double(html.toUtf8().size()) / 1e6;
  state.counters["pictures_MB"] = double(n.pictureBytes) / 1e6;
}
BENCHMARK(BM_BuildReport500Items1000Previews)->Unit(benchmark::kMillisecond);

void BM_Base64Of1000PreviewsAlone(benchmark::State &state) {
  Notebook &n = notebook();
  qint64 bytes = 0;
  for (auto _ : state) {
    QByteArray all;
    // Each round reads the files again, so disk reads are part of the time; a file that fails to
    // open is skipped.
    for (const QString &p : n.paths) {
      QFile f(p);
      if (f.open(QIODevice::ReadOnly)) all += TReportBuilder::Base64Lines(f.readAll());
    }
    bytes = all.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["base64_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_Base64Of1000PreviewsAlone)->Unit(benchmark::kMillisecond);

void BM_PdfOfTheSameReport(benchmark::State &state) {
  Notebook &n = notebook();
  const QString page = n.root() + QStringLiteral("/report.html"), pdf = n.root() + QStringLiteral("/report.pdf");
  {
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the page");
      return;
    }
    f.write(TReportBuilder::BuildReport(n.items, {}).toUtf8());
  }
  QWebEngineView view;
  view.resize(1000, 800);
  view.show();
  bool ok = true;
  for (auto _ : state) {
    QEventLoop loop;
    // A good load starts the print; a failed load ends the round at once with ok cleared.
    QObject::connect(&view, &QWebEngineView::loadFinished, &loop, [&](bool loaded) {
      if (!loaded) {
        ok = false;
        loop.quit();
        return;
      }
      view.page()->printToPdf(pdf);
    });
    QObject::connect(view.page(), &QWebEnginePage::pdfPrintingFinished, &loop, [&](const QString &, bool printed) {
      ok = ok && printed;
      loop.quit();
    });
    // Removed first, so the size read after the loop comes from the last round's print.
    QFile::remove(pdf);
    view.setUrl(QUrl::fromLocalFile(page));
    // Caps a round at 600,000 ms (ten minutes).
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(&view, nullptr, &loop, nullptr);
    QObject::disconnect(view.page(), nullptr, &loop, nullptr);
  }
  if (!ok) state.SkipWithError("loading or printing failed");
  state.counters["pdf_MB"] = double(QFileInfo(pdf).size()) / 1e6;
}
// A fixed count of rounds rather than one the library picks.
BENCHMARK(BM_PdfOfTheSameReport)->Unit(benchmark::kMillisecond)->Iterations(qorbench::Rounds(2));

}  // namespace

int main(int argc, char **argv) {
  // Qt WebEngine needs shared OpenGL contexts, and the attribute must be set before the
  // application object is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
