// The preview queue: names, order, one render at a time, what a render that
// fails leaves behind, and the plug-in renderer's choice of viewer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

#include "files/frame_ContentViewer.h"
#include "files/unit_PreviewFiles.h"
#include "files/unit_PreviewQueue.h"
#include "unit_PreviewWiring.h"
#include "TestViewer.h"

namespace {

TEST(PreviewNames, LocalAndRemoteNamesPadBothKeysToFiveDigits) {
  const struct {
    qint32 item, file;
    QString name;
  } cases[] = {{42, 7, "00042_00007.png"}, {123456, 7, "123456_00007.png"}, {1, 100000, "00001_100000.png"}};
  for (const auto &c : cases) {
    EXPECT_EQ(LocalPreviewPath("/store/", c.item, c.file), "/store/Previews/[1000]/" + c.name);
    EXPECT_EQ(LocalPreviewPath("/store", c.item, c.file), "/store/Previews/[1000]/" + c.name);
    EXPECT_EQ(RemotePreviewPath(c.item, c.file), "previews/[1000]/" + c.name);
  }
}

// A renderer that records its calls and whether two ever overlapped.
struct TRecorder {
  std::mutex Lock;
  QStringList Calls;
  std::atomic<int> Running{0};
  std::atomic<int> MaxRunning{0};
  std::function<TPreviewRender(const TPreviewQueueItem &)> Answer = [](const TPreviewQueueItem &) {
    TPreviewRender r;
    r.Loaded = true;
    r.Picture = picture(Qt::red);
    return r;
  };
  TPreviewQueue::TRenderer Renderer() {
    return [this](const TPreviewQueueItem &Item, bool) {
      const int now = ++Running;
      int seen = MaxRunning;
      while (now > seen && !MaxRunning.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard<std::mutex> lock(Lock);
        Calls << QFileInfo(Item.FilePath).fileName();
      }
      QThread::msleep(5);  // gives an overlapping render the chance to show
      auto r = Answer(Item);
      --Running;
      return r;
    };
  }
};

class Queue : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString file(const QString &Name) {
    const QString p = dir.filePath(Name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    return p;
  }
  // Jobs of new files (ids are not used twice).
  std::vector<TPreviewQueueItem> items(const QStringList &Names) {
    std::vector<TPreviewQueueItem> out;
    for (const QString &n : Names) {
      out.push_back({nextId, 10, file(n), LocalPreviewPath(dir.path(), 10, nextId), ".tst"});
      ++nextId;
    }
    return out;
  }
  qint32 nextId = 1;
  QTemporaryDir dir;
  TRecorder recorder;
};

TEST_P(Queue, RendersInOrderOneAtATimeThenReportsTheEnd) {
  TPreviewQueue queue(recorder.Renderer(), GetParam());
  queue.SetInterval(0);
  QSignalSpy status(&queue, &TPreviewQueue::Status), updated(&queue, &TPreviewQueue::Updated),
      complete(&queue, &TPreviewQueue::Complete);
  const auto jobs = items({"a.tst", "b.tst", "c.tst"});
  queue.Start(jobs);
  EXPECT_TRUE(queue.IsRunning());
  ASSERT_TRUE(complete.wait(30000));
  EXPECT_FALSE(queue.IsRunning());
  EXPECT_EQ(recorder.Calls, QStringList({"a.tst", "b.tst", "c.tst"}));
  EXPECT_EQ(recorder.MaxRunning.load(), 1);
  QStringList texts;
  for (const auto &s : status) texts << s[0].toString();
  EXPECT_EQ(texts,
            QStringList({"Generating preview 1 of 3...", "Generating preview 2 of 3...", "Generating preview 3 of 3...", ""}));
  ASSERT_EQ(updated.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(updated[i][0].toInt(), jobs[i].FileId);
    EXPECT_EQ(updated[i][1].toString(), jobs[i].PreviewPath);
    EXPECT_FALSE(QImage(jobs[i].PreviewPath).isNull()) << jobs[i].PreviewPath.toStdString();
  }
  EXPECT_EQ(complete.size(), 1);
}

TEST_P(Queue, AFileThatCannotBeRenderedLeavesNoFileAndIsTriedOnce) {
  // Loaded but no picture; the viewer fails; the renderer throws; the picture
  // cannot be written (its folder is a file).
  recorder.Answer = [](const TPreviewQueueItem &Item) -> TPreviewRender {
    TPreviewRender r;
    r.Loaded = !Item.FilePath.endsWith("fail.tst");
    if (Item.FilePath.endsWith("throw.tst")) throw std::runtime_error("broken viewer");
    if (Item.FilePath.endsWith("nofolder.tst")) r.Picture = picture(Qt::blue);
    return r;
  };
  auto jobs = items({"nopic.tst", "fail.tst", "throw.tst", "nofolder.tst"});
  file("blocked");
  jobs[3].PreviewPath = dir.filePath("blocked/x.png");
  TPreviewQueue queue(recorder.Renderer(), GetParam());
  queue.SetInterval(0);
  QSignalSpy updated(&queue, &TPreviewQueue::Updated), complete(&queue, &TPreviewQueue::Complete);
  queue.Start(jobs);
  ASSERT_TRUE(complete.wait(30000));
  QTest::qWait(50);  // nothing starts again after the end
  EXPECT_EQ(recorder.Calls, QStringList({"nopic.tst", "fail.tst", "throw.tst", "nofolder.tst"}));
  EXPECT_EQ(updated.size(), 0);
  EXPECT_FALSE(queue.IsRunning());
  const QDir previews(dir.filePath("Previews/[1000]"));
  EXPECT_TRUE(previews.entryList(QDir::Files | QDir::Hidden).isEmpty()) << previews.entryList().join(",").toStdString();
}

TEST_P(Queue, KeyValuesWithoutAPictureReachTheOwnerButNoUpdate) {
  recorder.Answer = [](const TPreviewQueueItem &) {
    TPreviewRender r;
    r.Loaded = true;
    r.KeyValues = {{"Tmax", 500, "C", "", prCondition, true}};
    return r;
  };
  TPreviewQueue queue(recorder.Renderer(), GetParam());
  queue.SetInterval(0);
  queue.WantKeyValues = true;
  QSignalSpy keys(&queue, &TPreviewQueue::KeyValuesExtracted), updated(&queue, &TPreviewQueue::Updated),
      complete(&queue, &TPreviewQueue::Complete);
  auto jobs = items({"k.tst"});
  jobs[0].ExtractKeyValues = true;
  queue.Start(jobs);
  ASSERT_TRUE(complete.wait(30000));
  ASSERT_EQ(keys.size(), 1);
  EXPECT_EQ(keys[0][0].toInt(), 10);
  EXPECT_EQ(updated.size(), 0);
}

// However a file was queued (added, shown without a picture, asked for
// again), it is rendered once; its values are read only when it was added.
TEST_P(Queue, AFileQueuedTwiceIsRenderedOnceAndItsValuesReadOnlyWhenAdded) {
  recorder.Answer = [](const TPreviewQueueItem &) {
    TPreviewRender r;
    r.Loaded = true;
    r.Picture = picture(Qt::green);
    r.KeyValues = {{"H", 9.5, "GPa", "", prResult, true}};
    return r;
  };
  TPreviewQueue queue(recorder.Renderer(), GetParam());
  queue.SetInterval(0);
  queue.WantKeyValues = true;
  QSignalSpy keys(&queue, &TPreviewQueue::KeyValuesExtracted), complete(&queue, &TPreviewQueue::Complete);
  const auto shown = items({"a.tst", "b.tst", "c.tst"});
  auto added = shown;
  for (auto &j : added) j.ExtractKeyValues = true;
  // a shown first, then added; b added, then shown; c only shown.
  queue.Start({shown[0], added[1]});
  queue.Append({added[0], shown[1], shown[2], shown[2]});
  ASSERT_TRUE(complete.wait(30000));
  EXPECT_EQ(recorder.Calls, QStringList({"a.tst", "b.tst", "c.tst"}));
  EXPECT_EQ(keys.size(), 2);

  // A new queue started meanwhile keeps the files whose values are still to be read.
  recorder.Calls.clear();
  keys.clear();
  queue.Start({added[0]});
  queue.Start({shown[1]});
  ASSERT_TRUE(complete.wait(30000));
  EXPECT_EQ(recorder.Calls, QStringList({"b.tst", "a.tst"}));
  EXPECT_EQ(keys.size(), 1);
}

TEST_P(Queue, EmptyStartKeepsARunningQueueAndAppendKeepsWaitingFiles) {
  TPreviewQueue queue(recorder.Renderer(), GetParam());
  queue.SetInterval(0);
  QSignalSpy complete(&queue, &TPreviewQueue::Complete);
  queue.Start(items({"a.tst", "b.tst"}));
  queue.Start({});
  EXPECT_TRUE(queue.IsRunning());
  queue.Append(items({"c.tst"}));
  ASSERT_TRUE(complete.wait(30000));
  EXPECT_EQ(recorder.Calls, QStringList({"a.tst", "b.tst", "c.tst"}));
  EXPECT_EQ(complete.size(), 1);
}

TEST_P(Queue, StopDropsTheRestWithoutSignals) {
  TPreviewQueue queue(recorder.Renderer(), GetParam());
  queue.SetInterval(20);
  QSignalSpy complete(&queue, &TPreviewQueue::Complete), updated(&queue, &TPreviewQueue::Updated);
  queue.Start(items({"a.tst", "b.tst", "c.tst"}));
  queue.Stop();
  QTest::qWait(100);
  EXPECT_FALSE(queue.IsRunning());
  EXPECT_EQ(complete.size(), 0);
  EXPECT_EQ(updated.size(), 0);
}

// What the log says of a preview that fails: the stored file (not the copy
// read, which may be the user's original or a temporary copy) and the cause.
QStringList gLogged;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &Text) { gLogged << Text; }

TEST_P(Queue, AFailedPreviewNamesTheStoredFileAndTheCause) {
  const QString blocker = file("not a folder");
  const struct {
    const char *what;
    std::function<TPreviewRender(const TPreviewQueueItem &)> answer;
    QString previewPath;  // empty: the job's own
    QString said;
  } cases[] = {
      {"no picture", [](const TPreviewQueueItem &) { return TPreviewRender{true, {}, {}, {}}; }, {},
       "could not be written to %1: its viewer drew no picture of it"},
      {"unreadable", [](const TPreviewQueueItem &) -> TPreviewRender { throw std::runtime_error("Not a scan file"); }, {},
       "No preview of %2: its viewer could not read the file (Not a scan file)"},
      {"no folder", recorder.Answer, blocker + "/p.png", "could not be written to %1: the folder %3 cannot be made"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    recorder.Answer = c.answer;
    TPreviewQueue queue(recorder.Renderer(), GetParam());
    queue.SetInterval(0);
    QSignalSpy complete(&queue, &TPreviewQueue::Complete);
    auto jobs = items({"original.tst"});
    jobs[0].StoredFile = QStringLiteral("Projects/[00001]Run/[0007]scan.tst");
    if (!c.previewPath.isEmpty()) jobs[0].PreviewPath = c.previewPath;
    gLogged.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepMessage);
    queue.Start(jobs);
    const bool done = complete.wait(30000);
    qInstallMessageHandler(before);
    ASSERT_TRUE(done);
    const QString expected = QString(c.said)
                                 .replace("%1", jobs[0].PreviewPath)
                                 .replace("%2", jobs[0].StoredFile)
                                 .replace("%3", blocker);
    const QStringList lines = gLogged.filter(expected);
    ASSERT_EQ(lines.size(), 1) << gLogged.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(jobs[0].StoredFile));
    EXPECT_FALSE(gLogged.join('\n').contains(jobs[0].FilePath)) << "the file read is named, not the stored file";
  }
}

// Copies made only to render from (a remote file's) do not stay in the
// temporary folder: each goes once it was rendered, whether that worked or
// not, and the waiting ones go with a queue that is stopped or replaced.
TEST_P(Queue, CopiesToRenderFromGoOnceRenderedOrDropped) {
  const auto copies = [&](const QStringList &Names) {
    auto jobs = items(Names);
    for (auto &j : jobs) j.DropFile = true;
    return jobs;
  };
  const auto gone = [](const std::vector<TPreviewQueueItem> &Jobs) {
    for (const auto &j : Jobs)
      if (QFile::exists(j.FilePath)) return false;
    return true;
  };
  recorder.Answer = [](const TPreviewQueueItem &Item) {
    TPreviewRender r;
    r.Loaded = !Item.FilePath.contains("bad");
    r.Picture = picture(Qt::red);
    return r;
  };
  TPreviewQueue queue(recorder.Renderer(), GetParam());
  queue.SetInterval(0);
  QSignalSpy complete(&queue, &TPreviewQueue::Complete);
  const auto rendered = copies({"a.tst", "bad.tst"});
  queue.Start(rendered);
  ASSERT_TRUE(complete.wait(30000));
  // Removed on a worker (a large copy holds the disk a while).
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone(rendered); }, 10000));
  EXPECT_FALSE(QImage(rendered[0].PreviewPath).isNull()) << "the picture stays";
  // A file not to drop (the user's own) stays.
  const auto own = items({"own.tst"});
  queue.Start(own);
  ASSERT_TRUE(complete.wait(30000));
  EXPECT_TRUE(QFile::exists(own[0].FilePath));

  queue.SetInterval(60000);  // nothing is rendered meanwhile
  const auto waiting = copies({"c.tst", "d.tst"}), replacing = copies({"e.tst"});
  queue.Start(waiting);
  queue.Start(replacing);
  // On a worker too: a thousand copies with their folders hold the disk a while.
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone(waiting); }, 10000)) << "the copies of a replaced queue stay";
  EXPECT_FALSE(gone(replacing));
  // A second copy of a file already waiting goes; the waiting one stays.
  auto twice = copies({"e2.tst"});
  twice[0].FileId = replacing[0].FileId;
  twice[0].ItemId = replacing[0].ItemId;
  queue.Append(twice);
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone(twice); }, 10000));
  EXPECT_FALSE(gone(replacing));
  queue.Shutdown();
  EXPECT_TRUE(gone(replacing)) << "the copies of a stopped queue stay";
}

INSTANTIATE_TEST_SUITE_P(Threads, Queue, ::testing::Values(false, true),
                         [](const auto &Info) { return Info.param ? "OffThread" : "MainThread"; });

TEST(ContentViewerRenderer, UsesTheClaimingViewerNeverTheCatchAll) {
  QTemporaryDir dir;
  TframeContentViewer viewer;
  TTestViewer tst("1", ".tst"), all("2", "");
  viewer.RegisterViewer(&all);
  viewer.RegisterViewer(&tst);
  const auto render = ContentViewerRenderer(viewer);
  const QString good = dir.filePath("good.tst"), bad = dir.filePath("bad.tst"), other = dir.filePath("x.xyz");
  const struct {
    QString path, ext;
    bool loaded, picture;
  } cases[] = {{good, ".tst", true, true}, {bad, ".tst", false, false}, {other, ".xyz", false, false}};
  for (const auto &c : cases) {
    const TPreviewRender r = render({1, 1, c.path, dir.filePath("p.png"), c.ext}, true);
    EXPECT_EQ(r.Loaded, c.loaded) << c.path.toStdString();
    EXPECT_EQ(!r.Picture.isNull(), c.picture) << c.path.toStdString();
    EXPECT_LE(r.Picture.width(), TPreviewQueue::PreviewWidth);
    EXPECT_EQ(r.KeyValues.size(), c.loaded ? 1 : 0);
  }
  EXPECT_TRUE(all.Loaded.isEmpty());
}

}  // namespace
