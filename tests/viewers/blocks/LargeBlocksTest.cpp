// Pool memory for large file buffers and pictures, and pixel loops in bands
// of rows on the viewer pool of the plug-in core.
#include "LargeBlocks.h"
#include "ParallelRows.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include "QorPluginManager.h"
#include "QorViewerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t MB = size_t(1) << 20;

}  // namespace

TEST(LargeBlocks, ReleasedBlocksServeTheNextRequestWithinBounds) {
  TrimLargeBlocks();
  void *a = AcquireLargeBlock(64 * MB + 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (2 * MB), 0u);  // huge pages need aligned ranges
  std::memset(a, 0x5a, 64 * MB + 5);
  ReleaseLargeBlock(a);
  EXPECT_EQ(IdleLargeBlockBytes(), 66 * MB);
  // A smaller request takes the kept block; a larger one cannot.
  void *b = AcquireLargeBlock(10 * MB);
  EXPECT_EQ(b, a);
  EXPECT_EQ(IdleLargeBlockBytes(), 0u);
  void *c = AcquireLargeBlock(100 * MB);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  ReleaseLargeBlock(b);
  ReleaseLargeBlock(c);
  EXPECT_EQ(IdleLargeBlockBytes(), 166 * MB);

  // Kept memory stays bounded: the oldest blocks go first.
  std::vector<void *> many;
  for (int i = 0; i < 6; ++i) many.push_back(AcquireLargeBlock(90 * MB));
  for (void *p : many) ReleaseLargeBlock(p);
  EXPECT_LE(IdleLargeBlockBytes(), 256 * MB);
  EXPECT_GT(IdleLargeBlockBytes(), 0u);
  // A block larger than all that is kept is never kept.
  void *huge = AcquireLargeBlock(300 * MB);
  ASSERT_NE(huge, nullptr);
  const size_t before = IdleLargeBlockBytes();
  ReleaseLargeBlock(huge);
  EXPECT_EQ(IdleLargeBlockBytes(), before);
  ReleaseLargeBlock(nullptr);
  TrimLargeBlocks();
  EXPECT_EQ(IdleLargeBlockBytes(), 0u);
  EXPECT_EQ(AcquireLargeBlock(SIZE_MAX - 10), nullptr);
}

TEST(LargeBlocks, BytesComeFromThePoolOnlyWhenLarge) {
  TrimLargeBlocks();
  {
    TByteBuffer small = AllocateBytes(100);
    small[99] = 1;
    TByteBuffer empty = AllocateBytes(0);
    EXPECT_NE(empty.get(), nullptr);
  }
  EXPECT_EQ(IdleLargeBlockBytes(), 0u);
  { TByteBuffer large = AllocateBytes(kLargeBlockMin); }
  EXPECT_EQ(IdleLargeBlockBytes(), kLargeBlockMin);
  TrimLargeBlocks();
}

// Pictures over pool blocks have QImage's own layout, and the block returns
// to the pool only when the last copy of the picture is gone.
TEST(LargeBlocks, PicturesKeepTheirLayoutAndBlockWhileShared) {
  TrimLargeBlocks();
  struct Case {
    int w, h;
    QImage::Format format;
  } cases[] = {{4097, 2049, QImage::Format_Grayscale8}, {2051, 1500, QImage::Format_RGB888},
               {2048, 1100, QImage::Format_RGB32},       {33, 7, QImage::Format_RGB888},
               {0, 5, QImage::Format_Grayscale8}};
  for (const Case &c : cases) {
    QImage img = NewLargeImage(c.w, c.h, c.format);
    QImage own = c.w > 0 ? QImage(c.w, c.h, c.format) : QImage();
    ASSERT_EQ(img.isNull(), own.isNull()) << c.w;
    if (img.isNull()) continue;
    EXPECT_EQ(img.bytesPerLine(), own.bytesPerLine()) << c.w;
    EXPECT_EQ(img.format(), c.format);
    img.fill(Qt::red);
    own.fill(Qt::red);
    QImage copy = img;
    img = QImage();
    const bool large = size_t(own.sizeInBytes()) >= kLargeBlockMin;
    EXPECT_EQ(IdleLargeBlockBytes(), 0u) << c.w;
    EXPECT_EQ(copy, own) << c.w;
    copy = QImage();
    EXPECT_EQ(IdleLargeBlockBytes() > 0, large) << c.w;
    TrimLargeBlocks();
  }
}

TEST(RowBands, EveryRowOnceWhateverTheSplit) {
  EXPECT_EQ(RowBandsFor(1000, 1000), 1);
  EXPECT_EQ(RowBandsFor(3, int64_t(1) << 30), std::min(3, std::max(1, int(std::thread::hardware_concurrency()))));
  EXPECT_LE(RowBandsFor(100000, int64_t(1) << 40), 8);
  for (int rows : {1, 2, 7, 1000}) {
    for (int bands = 1; bands <= std::min(rows, 8); ++bands) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
      std::vector<std::atomic<int>> bandSeen(static_cast<size_t>(bands));
      ForRowBands(rows, bands, [&](int band, int first, int count) {
        ++bandSeen[size_t(band)];
        for (int r = first; r < first + count; ++r) ++seen[size_t(r)];
      });
      for (int r = 0; r < rows; ++r) EXPECT_EQ(seen[size_t(r)], 1) << rows << " rows, " << bands << " bands";
      for (int b = 0; b < bands; ++b) EXPECT_EQ(bandSeen[size_t(b)], 1) << rows << " rows, " << bands << " bands";
    }
  }
}

// Called from every thread of a saturated pool at once, the loops still end:
// each caller does the bands no pool thread takes.
TEST(RowBands, CallersOnPoolThreadsDoNotWaitOnEachOther) {
  QThreadPool *pool = &QorViewerPool();
  std::atomic<int64_t> total{0};
  const int callers = pool->maxThreadCount() * 2;
  for (int i = 0; i < callers; ++i)
    pool->start([&] {
      ForRowBands(800, 8, [&](int, int, int count) { total += count; });
    });
  ASSERT_TRUE(pool->waitForDone(60000));
  EXPECT_EQ(total, int64_t(callers) * 800);
}

// The bands handed to the pool may start after the loop has returned (every
// pool thread was busy and the caller did them all); they are code of the
// viewer package. Unloading the packages waits until none of them is left.
TEST(RowBands, UnloadingThePackagesWaitsForTheHandedOverBands) {
  QThreadPool &pool = QorViewerPool();
  std::atomic<bool> release{false};
  for (int i = 0; i < pool.maxThreadCount(); ++i)
    pool.start([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  int done = 0;
  ForRowBands(400, 4, [&](int, int, int count) { done += count; });
  EXPECT_EQ(done, 400) << "the caller did not do the bands the busy pool could not take";
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    release = true;
  });
  QElapsedTimer unloading;
  unloading.start();
  QorPluginManager().UnloadAll();
  EXPECT_GE(unloading.elapsed(), 250) << "the packages went while band tasks of theirs still waited to run";
  EXPECT_EQ(pool.activeThreadCount(), 0);
  releaser.join();
}
