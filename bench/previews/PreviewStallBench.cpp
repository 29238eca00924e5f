// What the window does while pictures and large files are made, measured as
// the user meets it: the longest time the event loop did not come round
// (a 1 ms timer's lateness) and the time until the result is on screen.
// The pieces are the program's own (preview wiring and queue with the
// content viewer's router, the thumbnail strip, the file-open road, the
// shipped viewer packages), local mode, the queue without its pause between
// files.
//
//   bench_preview_stalls [--only ROW] [--timeout SECONDS]
//
// Rows:
//   strip100   the strip shows an item of 100 files that have pictures
//   strip1000  the same with 1,000 files
//   queue1000  1,000 files pictured while the strip shows them
//   tsv50pic   a 50 MB tab-separated file (".dat", 1.3 M rows, 4 columns) pictured
//   tsv50show  the same file clicked: shown in its viewer
//   tsv200show a 200 MB tab-separated file (5.2 M rows, 4 columns) clicked
//   csv10show  a 10 MB CSV file (340,000 rows) clicked: shown in its viewer
//   download1g a 1 GB file opened from the WebDAV test server (remote mode):
//              fetched whole by the downloader with its progress panel
//              (source build/services/webdav.env first)
//
// A file shown counts as done when its chart holds what it draws; the window
// is watched one second longer for the stalls that follow, and the note
// gives the resident memory the file added beside one copy of its numbers.
// The note splits the longest stall into the window's thread working and
// waiting for a core (the rest it was blocked); QOR_BENCH_STALL_AT=1 prints
// when it began on the monotonic clock (perf record -k CLOCK_MONOTONIC).
//
// Each row runs in a process of its own; one that does not finish within
// the time-out is stopped and shown as such.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <qcustomplot.h>

#include "QorChart.h"
#include "QorPluginManager.h"
#include "folders/QorProgramFolders.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_ContentViewerLogic.h"
#include "files/unit_FileOpenRoad.h"
#include "LoopStalls.h"
#include "files/unit_PreviewFiles.h"
#include "files/unit_PreviewQueue.h"
#include "files/unit_QORThumbnailList.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "unit_PreviewWiring.h"

namespace {

// Runs the event loop until Done holds (checked every turn and every 5 ms).
bool runUntil(const std::function<bool()> &Done, int TimeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

struct TResult {
  double StallMs = -1;
  double DoneMs = -1;
  QString Note;
};

void print(const char *Row, const TResult &R) {
  std::printf("%s\t%.1f\t%.1f\t%s\n", Row, R.StallMs, R.DoneMs, qPrintable(R.Note));
  std::fflush(stdout);
}

// The program's pieces: viewer packages, content viewer, strip, wiring.
struct TRig {
  QorPluginManager Plugins;
  TframeContentViewer Viewer;
  TQORThumbnailList Strip;
  QTemporaryDir Root;
  std::unique_ptr<TPreviewWiring> Wiring;

  TRig() {
    Viewer.Init(Plugins);
    Plugins.setPluginFolder(qor::folders::LibraryFolder() + "/Plugins");
    Plugins.LoadPlugins();
    Viewer.resize(1000, 700);
    Viewer.show();
    Strip.resize(900, 200);
    Strip.show();
    TPreviewPorts ports;
    ports.Strip = &Strip;
    ports.Viewer = &Viewer;
    const QString root = Root.path();
    ports.Setup = [root] {
      TPreviewSetup s;
      s.StorageRoot = root + '/';
      return s;
    };
    Wiring = std::make_unique<TPreviewWiring>(ports, ContentViewerRouter(Viewer));
    Wiring->Queue().SetInterval(0);
  }
  ~TRig() { Wiring->Shutdown(); }

  int Pictured() const {
    int n = 0;
    for (const TQORFilePreview *t : Strip.Images()) n += t->HasPicture() ? 1 : 0;
    return n;
  }
};

QString dataFile(const QString &Folder, const char *Name) { return QDir(Folder).filePath(QString::fromLatin1(Name)); }

// Numbers of a smooth signal with noise, as instruments write them.
void writeColumns(const QString &Path, int Rows, int Columns, char Delimiter, const char *Header) {
  if (QFileInfo(Path).isFile()) return;
  QFile f(Path);
  if (!f.open(QIODevice::WriteOnly)) return;
  QByteArray block;
  f.write(Header);
  QRandomGenerator random(42);
  for (int r = 0; r < Rows; ++r) {
    const double x = r * 0.001;
    block += QByteArray::number(x, 'f', 4);
    for (int c = 1; c < Columns; ++c) {
      block += Delimiter;
      block += QByteArray::number(std::sin(x * c) * 100 + random.generateDouble(), 'f', 5);
    }
    block += '\n';
    if (block.size() > (1 << 20)) {
      f.write(block);
      block.clear();
    }
  }
  f.write(block);
}

TResult stripOf(TRig &Rig, int Count) {
  std::vector<TPreviewTile> tiles;
  QRandomGenerator random(7);
  for (int i = 1; i <= Count; ++i) {
    // A picture like a chart preview: lines over a light ground, 400 x 300.
    QImage picture(400, 300, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    for (int l = 0; l < 6; ++l) {
      p.setPen(QPen(QColor::fromHsv((l * 60 + i) % 360, 200, 180), 2));
      QPointF last(0, 150);
      for (int x = 4; x < 400; x += 4) {
        const QPointF next(x, 150 + 120 * std::sin(x * 0.02 * (l + 1) + i) + random.bounded(10));
        p.drawLine(last, next);
        last = next;
      }
    }
    p.end();
    const QString path = LocalPreviewPath(Rig.Root.path() + '/', 1, i);
    QDir().mkpath(QFileInfo(path).absolutePath());
    picture.save(path, "PNG");
    tiles.push_back({i, 1, QStringLiteral("file %1").arg(i)});
  }
  TLoopStalls gaps;
  QElapsedTimer t;
  gaps.Start();
  t.start();
  Rig.Wiring->ShowTiles(tiles);
  TResult r;
  const bool done = runUntil([&] { return Rig.Pictured() == Count; }, 60000);
  r.DoneMs = double(t.nsecsElapsed()) / 1e6;
  r.StallMs = gaps.StopMs();
  r.Note = done ? QStringLiteral("%1 tiles pictured").arg(Count) : QStringLiteral("%1 of %2 tiles pictured").arg(Rig.Pictured()).arg(Count);
  return r;
}

TResult queue1000(TRig &Rig) {
  QStringList demo;
  for (QDirIterator it(qor::folders::DataFolder() + "/DemoFiles", QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    if (Rig.Viewer.FindPlugin(FileExtension(path))) demo << path;
  }
  demo.sort();
  std::vector<TPreviewTile> tiles;
  std::vector<TPreviewJob> jobs;
  for (int i = 1; i <= 1000; ++i) {
    const QString file = demo[(i - 1) % demo.size()];
    tiles.push_back({i, 1, QFileInfo(file).fileName()});
    jobs.push_back({i, 1, file, QString(), QFileInfo(file).suffix()});
  }
  Rig.Wiring->ShowTiles(tiles);
  // The strip is laid out and painted before the pictures are made.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  bool complete = false;
  QObject::connect(&Rig.Wiring->Queue(), &TPreviewQueue::Complete, [&] { complete = true; });
  TLoopStalls gaps;
  QElapsedTimer t;
  gaps.Start();
  t.start();
  Rig.Wiring->QueueJobs(jobs);
  TResult r;
  const bool done = runUntil([&] { return complete && Rig.Pictured() == 1000; }, 600000);
  r.DoneMs = double(t.nsecsElapsed()) / 1e6;
  r.StallMs = gaps.StopMs();
  r.Note = QStringLiteral("%1 of 1000 tiles pictured%2 (%3 demo files)")
               .arg(Rig.Pictured())
               .arg(done ? QString() : QStringLiteral(", unfinished"))
               .arg(demo.size());
  return r;
}

TResult tsv50pic(TRig &Rig, const QString &Data) {
  const QString file = dataFile(Data, "big.dat");
  Rig.Wiring->ShowTiles({{1, 1, QStringLiteral("big.dat")}});
  bool updated = false;
  QObject::connect(&Rig.Wiring->Queue(), &TPreviewQueue::Updated, [&] { updated = true; });
  TLoopStalls gaps;
  QElapsedTimer t;
  gaps.Start();
  t.start();
  Rig.Wiring->QueueJobs({{1, 1, file, QString(), QStringLiteral("dat")}});
  TResult r;
  const bool done = runUntil([&] { return updated && Rig.Pictured() == 1; }, 600000);
  r.DoneMs = double(t.nsecsElapsed()) / 1e6;
  r.StallMs = gaps.StopMs();
  r.Note = (done ? QStringLiteral("pictured; ") : QStringLiteral("no picture; ")) + QStringLiteral("longest stall: ") + gaps.Split();
  return r;
}

// The file-open road of the program for one stored file, local or remote.
TFileOpenPorts roadTo(TRig &Rig, const TFileOpenSetup &Setup, const TStoredFileRef &Ref) {
  TFileOpenPorts ports;
  ports.Display = &Rig.Viewer;
  ports.Setup = [Setup] { return Setup; };
  ports.FileRef = [Ref](qint32) { return Ref; };
  ports.MayChange = [](qint32) { return true; };  // the user's own file: opened as it is
  return ports;
}

// Resident memory of the process in MB.
double residentMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

// Every chart of the card holds the drawn points of its series, and the
// pictures of its dense curves are made.
bool chartsDrawn(QWidget *Card) {
  if (!Card) return false;
  const QList<QorChart *> charts = Card->findChildren<QorChart *>();
  for (const QorChart *chart : charts) {
    if (!chart->settled()) return false;
    for (const QorSeries *s : chart->allSeries())
      if (s->count() > 0 && s->plottable()->dataCount() == 0) return false;
  }
  return !charts.isEmpty();
}

TResult shown(TRig &Rig, const QString &File, qint64 Numbers) {
  TFileOpenSetup setup;
  setup.StorageRoot = QFileInfo(File).absolutePath();
  TStoredFileRef ref;
  ref.LocalRelative = QFileInfo(File).fileName();
  TFileOpenRoad road(roadTo(Rig, setup, ref));
  // The window is on the screen and painted before the click, as a user's is.
  QElapsedTimer painted;
  painted.start();
  while (painted.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const double before = residentMb();
  TLoopStalls gaps;
  QElapsedTimer t;
  gaps.Start();
  t.start();
  road.ImageClick(7);
  TResult r;
  const bool done = runUntil(
      [&] {
        if (Rig.Viewer.CurrentFileId() != 7) return false;
        // On screen: the viewer's card painted with its chart.
        QWidget *card = Rig.Viewer.ActiveCard();
        if (!chartsDrawn(card)) return false;
        card->repaint();
        return true;
      },
      600000);
  r.DoneMs = double(t.nsecsElapsed()) / 1e6;
  // The stalls that follow the first picture (layout, the next paints).
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  r.StallMs = gaps.StopMs();
  gaps.SayWhenAsked();
  const double added = residentMb() - before, numbers = double(Numbers) * 8 / (1024 * 1024);
  r.Note = QStringLiteral("%1; memory +%2 MB, %3x the numbers' %4 MB")
               .arg(done ? QStringLiteral("shown") : QStringLiteral("not shown"))
               .arg(added, 0, 'f', 0)
               .arg(added / numbers, 0, 'f', 2)
               .arg(numbers, 0, 'f', 0);
  r.Note += QStringLiteral("; ") + QStringLiteral("longest stall: ") + gaps.Split();
  road.Shutdown();
  return r;
}

TResult download1g(TRig &Rig) {
  TResult r;
  const QString url = qEnvironmentVariable("QOR_TEST_WEBDAV_URL"), root = qEnvironmentVariable("QOR_TEST_WEBDAV_ROOT");
  if (url.isEmpty() || root.isEmpty()) {
    r.Note = QStringLiteral("no WebDAV test service");
    return r;
  }
  const QString name = QStringLiteral("bench-stalls-1g.bin");
  {
    // One MiB of data, then sparse up to 1 GiB.
    QFile f(QDir(root).filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return r;
    f.write(QByteArray(1 << 20, 'x'));
    f.resize(qint64(1) << 30);
    f.setPermissions(f.permissions() | QFileDevice::ReadOther);
  }
  TFileOpenSetup setup;
  setup.Remote = true;
  setup.WebDAVUrl = url;
  setup.WebDAVUser = qEnvironmentVariable("QOR_TEST_WEBDAV_USER");
  setup.WebDAVPassword = qEnvironmentVariable("QOR_TEST_WEBDAV_PASSWORD");
  setup.PreviewMode = rpmFullFile;
  TStoredFileRef ref;
  ref.RemotePath = name;
  TFileOpenPorts ports = roadTo(Rig, setup, ref);
  QString opened;
  ports.Open = [&opened](const QString &Path) {
    opened = Path;
    return true;
  };
  TFileOpenRoad road(ports);
  TLoopStalls gaps;
  QElapsedTimer t;
  gaps.Start();
  t.start();
  road.ImageDblClick(999998);
  const bool done = runUntil([&] { return !opened.isEmpty(); }, 600000);
  r.DoneMs = double(t.nsecsElapsed()) / 1e6;
  r.StallMs = gaps.StopMs();
  r.Note = done && QFileInfo(opened).size() == (qint64(1) << 30) ? QStringLiteral("downloaded") : QStringLiteral("FAILED");
  r.Note += QStringLiteral("; ") + QStringLiteral("longest stall: ") + gaps.Split();
  gaps.SayWhenAsked();
  QFile::remove(QDir(root).filePath(name));
  if (!opened.isEmpty()) QFile::remove(opened);
  road.Shutdown();
  return r;
}

const char *const kRows[] = {"strip100", "strip1000", "queue1000", "tsv50pic", "tsv50show", "tsv200show", "csv10show", "download1g"};

int runRow(const QString &Row, const QString &Data) {
  TRig rig;
  TResult r;
  if (Row == "strip100") r = stripOf(rig, 100);
  else if (Row == "strip1000") r = stripOf(rig, 1000);
  else if (Row == "queue1000") r = queue1000(rig);
  else if (Row == "tsv50pic") r = tsv50pic(rig, Data);
  else if (Row == "tsv50show") r = shown(rig, dataFile(Data, "big.dat"), 1300000LL * 4);
  else if (Row == "tsv200show") r = shown(rig, dataFile(Data, "huge.dat"), 5200000LL * 4);
  else if (Row == "csv10show") r = shown(rig, dataFile(Data, "medium.csv"), 340000LL * 3);
  else if (Row == "download1g") r = download1g(rig);
  else return 2;
  print(qPrintable(Row), r);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const auto option = [&](const QString &Name) {
    const qsizetype i = args.indexOf(Name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
  };
  if (const QString row = option("--row"); !row.isEmpty()) {
    const int code = runRow(row, option("--data"));
    std::_Exit(code);  // the packages' teardown is not measured
  }

  // --only a,b: those rows alone, and only the files they read are written.
  const QStringList only = option("--only").split(QLatin1Char(','), Qt::SkipEmptyParts);
  const auto wanted = [&](const char *Row) { return only.isEmpty() || only.contains(QLatin1String(Row)); };
  const int timeout = option("--timeout").isEmpty() ? 300 : option("--timeout").toInt();
  QTemporaryDir data;
  if (wanted("tsv50pic") || wanted("tsv50show"))
    writeColumns(dataFile(data.path(), "big.dat"), 1300000, 4, '\t', "time\tforce\tdepth\tstiffness\n");
  if (wanted("tsv200show"))
    writeColumns(dataFile(data.path(), "huge.dat"), 5200000, 4, '\t', "time\tforce\tdepth\tstiffness\n");
  if (wanted("csv10show")) writeColumns(dataFile(data.path(), "medium.csv"), 340000, 3, ',', "time,load,depth\n");
  std::printf("%-10s  %16s  %14s  %s\n", "row", "longest stall ms", "done after ms", "note");
  // A row that fails or does not finish fails the run: a broken row is seen.
  int failed = 0;
  for (const char *row : kRows) {
    if (!wanted(row)) continue;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(app.applicationFilePath(), {"--row", row, "--data", data.path()});
    if (!child.waitForFinished(timeout * 1000)) {
      child.kill();
      child.waitForFinished();
      std::printf("%-10s  %16s  %14s  stopped after %d s\n", row, "-", "-", timeout);
      std::fflush(stdout);
      ++failed;
      continue;
    }
    const QStringList f = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split('\t');
    if (f.size() < 4) {
      std::printf("%-10s  failed (exit %d)\n", row, child.exitCode());
      ++failed;
      continue;
    }
    std::printf("%-10s  %16s  %14s  %s\n", row, qPrintable(f[1]), qPrintable(f[2]), qPrintable(f[3]));
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
