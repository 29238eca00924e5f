// A partial fetch runs on a worker: the window keeps turning while the store
// answers, a click that came meanwhile wins, and nothing waits for the store.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "TempDir.h"
#include "files/unit_FileOpenRoad.h"

namespace {

struct TShownFiles : IFileDisplay {
  QStringList Shown, Busy;
  bool AcceptsPartial(const QString &) override { return true; }
  void DisplayFile(const QString &Path, qint32) override { Shown << Path; }
  void ShowPartialNotice(const QString &) override {}
  std::function<void()> PrepareDisplay(const QString &) override { return {}; }
  void ShowDownloadProgress(const QString &) override {}
  void ShowBusy(const QString &Text) override { Busy << Text; }
  void UpdateDownloadProgress(int) override {}
  void ShowDashboard() override {}
  void ShowMessage(const QString &) override {}
};

TEST(PartialFetch, RunsOnAWorkerWhileTheWindowTurnsAndTheLatestClickWins) {
  qortest::TempDir dir;
  TShownFiles display;
  TFileOpenPorts ports;
  ports.Display = &display;
  ports.Setup = [] {
    TFileOpenSetup s;
    s.Remote = true;
    s.WebDAVUrl = "http://127.0.0.1:9/qor/";
    return s;
  };
  ports.FileRef = [](qint32 Id) { return TStoredFileRef{"", QStringLiteral("files/scan%1.mit").arg(Id), "", Id}; };
  TFileOpenRoad road(ports);
  std::atomic<bool> release{false};
  std::atomic<bool> onMainThread{false};
  QThread *const main = QThread::currentThread();
  road.FetchPartial = [&](const TFileOpenSetup &, const QString &, qint64, qint32 FileId, bool &Truncated,
                          const std::function<bool()> &Stopped) -> QString {
    onMainThread = onMainThread || QThread::currentThread() == main;
    // A stalled store: it answers when released, or gives up when no longer wanted.
    while (!release && !Stopped()) QThread::msleep(2);
    const QString copy = QString::fromStdString(dir.file(QStringLiteral("scan%1.mit").arg(FileId).toStdString()).string());
    QFile f(copy);
    f.open(QIODevice::WriteOnly);
    f.write("head");
    Truncated = true;
    return copy;
  };
  road.ImageClick(1);
  road.ImageClick(2);
  EXPECT_EQ(display.Busy, QStringList({"Fetching scan1.mit...", "Fetching scan2.mit..."}));
  // The event loop comes round while both fetches wait on the store (a held
  // loop would not turn at all; a loaded machine turns it slowly).
  int turns = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
  tick.start(5);
  QElapsedTimer held;
  held.start();
  while (turns < 10 && held.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_GE(turns, 10);
  EXPECT_TRUE(display.Shown.isEmpty());
  release = true;
  const QDeadlineTimer guard(10000);
  while (display.Shown.isEmpty() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
  ASSERT_EQ(display.Shown.size(), 1) << "only the latest click is shown";
  EXPECT_TRUE(display.Shown[0].endsWith("scan2.mit"));
  EXPECT_FALSE(onMainThread);
  road.Shutdown();
}

}  // namespace
