// Queues previews of 1,000 demo files (every demo file in turn) and renders
// them with the shipped viewer packages, as the program does after a large
// "Add File": once with every viewer on the main thread, once as the program
// routes them (viewers that declare a worker renderer read on the queue's
// worker). Prints for each the time to the last tile, the renderers' time
// summed, and the event loop's latency (a 5 ms timer's lateness, max and p99).
//
//   bench_previews [count=1000] [interval ms=0]
//
// The program's queue waits 200 ms between files; interval 0 shows the cost
// of the rendering itself.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "folders/QorProgramFolders.h"
#include "QorPluginManager.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_ContentViewerLogic.h"
#include "files/unit_PreviewFiles.h"
#include "files/unit_PreviewQueue.h"
#include "unit_PreviewWiring.h"
#include "files/unit_QORThumbnailList.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const int count = argc > 1 ? atoi(argv[1]) : 1000;
  const int interval = argc > 2 ? atoi(argv[2]) : 0;

  QorPluginManager plugins;
  TframeContentViewer viewer;
  viewer.Init(plugins);
  const QString pluginDir = qor::folders::LibraryFolder() + "/Plugins";
  plugins.setPluginFolder(pluginDir);
  plugins.LoadPlugins();

  QStringList demo;
  for (QDirIterator it(qor::folders::DataFolder() + "/DemoFiles", QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    if (viewer.FindPlugin(FileExtension(path))) demo << path;
  }
  demo.sort();
  if (demo.isEmpty()) {
    std::fprintf(stderr, "no demo file has a viewer (plug-ins in %s)\n", qPrintable(pluginDir));
    return 1;
  }
  QTemporaryDir root;
  std::vector<TPreviewQueueItem> items;
  for (int i = 0; i < count; ++i) {
    const QString file = demo[i % demo.size()];
    items.push_back({i + 1, 1 + i / 10, file, LocalPreviewPath(root.path(), 1 + i / 10, i + 1), FileExtension(file)});
  }

  // Two runs: every viewer on the main thread with the objects the user sees
  // (the program before viewers declared worker renderers), then the
  // program's routing (worker renderers read on the queue's worker; the main
  // thread only paints what needs widgets).
  struct TRun {
    const char *Name;
    TPreviewQueue::TRouter Router;
  };
  const auto onMain = ContentViewerRenderer(viewer);
  const TRun runs[] = {
      {"main thread",
       [onMain](const TPreviewQueueItem &) {
         return TPreviewQueue::TRoute{onMain, false};
       }},
      {"worker renderers", ContentViewerRouter(viewer)},
  };
  std::printf("files queued            %d (%lld demo files, %d plug-ins, interval %d ms)\n", count,
              static_cast<long long>(demo.size()), plugins.PluginCount(), interval);
  for (const TRun &run : runs) {
    std::atomic<qint64> renderNs{0};
    TPreviewQueue queue([&run, &renderNs](const TPreviewQueueItem &Item) {
      TPreviewQueue::TRoute route = run.Router(Item);
      if (!route.Render) return route;
      route.Render = [render = route.Render, &renderNs](const TPreviewQueueItem &I, bool Keys) {
        QElapsedTimer t;
        t.start();
        TPreviewRender r = render(I, Keys);
        renderNs += t.nsecsElapsed();
        return r;
      };
      return route;
    });
    queue.SetInterval(interval);
    queue.WantKeyValues = true;

    TQORThumbnailList strip;
    strip.resize(800, 200);
    for (const auto &i : items) strip.AddEmpty(i.FileId, QFileInfo(i.FilePath).fileName());
    int tiles = 0;
    qint64 lastTileMs = 0;
    QElapsedTimer clock;
    QObject::connect(&queue, &TPreviewQueue::Updated, &strip, [&](qint32 Id, const QString &Path) {
      strip.Update(Id, Path);
      ++tiles;
      lastTileMs = clock.elapsed();
    });

    // Event-loop latency: how late a 5 ms timer fires while the queue runs.
    std::vector<double> lateMs;
    QElapsedTimer probe;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      lateMs.push_back(std::max(0.0, probe.nsecsElapsed() / 1e6 - 5.0));
      probe.restart();
    });
    QObject::connect(&queue, &TPreviewQueue::Complete, &app, &QCoreApplication::quit);

    clock.start();
    probe.start();
    sampler.start();
    queue.Start(std::vector<TPreviewQueueItem>(items));
    app.exec();
    sampler.stop();
    const qint64 totalMs = clock.elapsed();

    std::sort(lateMs.begin(), lateMs.end());
    const double maxLate = lateMs.empty() ? 0 : lateMs.back();
    const double p99 = lateMs.empty() ? 0 : lateMs[std::min(lateMs.size() - 1, size_t(lateMs.size() * 0.99))];
    std::printf("-- %s\n", run.Name);
    std::printf("tiles with a picture    %d\n", tiles);
    std::printf("time to last tile       %lld ms (queue done after %lld ms)\n", static_cast<long long>(lastTileMs),
                static_cast<long long>(totalMs));
    std::printf("renderers' time         %lld ms summed (reading; worker renderers' pictures drawn later)\n",
                static_cast<long long>(renderNs / 1000000));
    std::printf("event-loop latency      max %.1f ms, p99 %.1f ms (%zu samples)\n", maxLate, p99, lateMs.size());
    std::fflush(stdout);
    QDir(root.path()).removeRecursively();
  }
  // The figures are out; the packages' own teardown at exit is not measured here.
  std::_Exit(0);
}
