// Opening documents: a 100-page PDF to its first page (read, page count,
// first page drawn at screen size), and a static HTML page loaded by the web
// engine until its load finishes.
#include "BenchRun.h"
#include "unit_OLEPlugin.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <stdexcept>

namespace {

// A function-local static, so the folder is made on the first call, and QTemporaryDir removes it
// and its contents at program exit. Both generated files therefore stay valid for every benchmark
// in the run.
QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

QString HundredPagePdf() {
  // The lambda writes the file once per process, on the first call, and later calls reuse the
  // path.
  static const QString path = [] {
    const QString file = Folder().filePath(QStringLiteral("hundred.pdf"));
    QPdfWriter writer(file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    for (int page = 1; page <= 100; ++page) {
      // A new page is started only between pages, so the loop yields exactly 100 pages, the count
      // checked after opening.
      if (page > 1) writer.newPage();
      for (int line = 0; line < 60; ++line)
        painter.drawText(QPoint(200, 300 + line * 220),
                         QStringLiteral("Page %1, line %2: sample 42 weighed 1.2345 g at 21.5 °C").arg(page).arg(line));
      // A frame inset 200 units on each side of the paintable area.
      painter.drawRect(QRect(200, 200, writer.width() - 400, writer.height() - 400));
    }
    return file;
  }();
  return path;
}

QString StaticPage() {
  static const QString path = [] {
    const QString file = Folder().filePath(QStringLiteral("page.html"));
    QFile out(file);
    // An uncaught throw ends the program instead of timing loads of a file that was never written.
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the page");
    out.write("<html><head><title>Report</title></head><body><h1>Report</h1><table>");
    for (int row = 0; row < 200; ++row)
      out.write(QStringLiteral("<tr><td>%1</td><td>sample</td><td>1.2345</td></tr>").arg(row).toUtf8());
    out.write("</table></body></html>");
    // The QFile closes when the lambda returns, so the page is complete before its path is handed
    // out.
    return file;
  }();
  return path;
}

void BM_Pdf100Pages_OpenToFirstPage(benchmark::State& state) {
  const QString file = HundredPagePdf();
  for (auto _ : state) {
    // A fresh plugin each iteration, so every timing includes reading and parsing the whole file.
    TQOROLEViewerPlugin plugin;
    if (!plugin.LoadFromFile(file)) throw std::runtime_error("PDF not opened");
    // The first page at the size a screen shows it.
    QImage page = plugin.GetPreview(900, 1273);
    benchmark::DoNotOptimize(page);
    // The page count must match the 100 pages the writer produced.
    if (page.isNull() || plugin.Document().PageCount() != 100) throw std::runtime_error("first page not drawn");
  }
}
BENCHMARK(BM_Pdf100Pages_OpenToFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

bool Load(QWebEnginePage& page, const QUrl& url) {
  QEventLoop loop;
  bool ok = false;
  // Connected before load so that a fast finish is not missed; ok takes the signal's success flag.
  const auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool finished) {
    ok = finished;
    loop.quit();
  });
  page.load(url);
  // After 30 seconds the loop quits with ok still false. The timer is tied to the loop, so it
  // cannot fire after Load returns.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  // Disconnected so that a later load on the same page, as the reused page below does, cannot call
  // a lambda whose loop and flag no longer exist.
  QObject::disconnect(connection);
  return ok;
}

// The first page of the process: includes starting the engine.
void BM_WebEngine_FirstStaticPage(benchmark::State& state) {
  const QUrl url = QUrl::fromLocalFile(StaticPage());
  for (auto _ : state) {
    // A new page each iteration, so engine and page setup fall inside the timing.
    QWebEnginePage page;
    if (!Load(page, url)) throw std::runtime_error("page did not load");
  }
}
// The iteration count comes from qorbench::Rounds(1) instead of the library's own choice.
BENCHMARK(BM_WebEngine_FirstStaticPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qorbench::Rounds(1));

// Later pages, the engine running.
void BM_WebEngine_LoadStaticPage(benchmark::State& state) {
  const QUrl url = QUrl::fromLocalFile(StaticPage());
  // One page is kept across iterations, so only loading is timed, not creating the page.
  QWebEnginePage page;
  for (auto _ : state) {
    if (!Load(page, url)) throw std::runtime_error("page did not load");
  }
}
BENCHMARK(BM_WebEngine_LoadStaticPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Qt WebEngine needs this attribute to be set before the application object is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int code = qorbench::RunBenchmarks();
  return code;
}
