/*
 * Splits row loops into contiguous bands: the caller and bands - 1 pool tasks pull band indices
 * from a shared atomic counter until none are left, and the caller then waits on a condition
 * variable until every band's work has returned.
 */
#include "ParallelRows.h"

#include <QThreadPool>

#include "QorViewerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

int RowBandsFor(int rows, int64_t pixels) {
  constexpr int64_t kBandPixels = int64_t(2) << 20;
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  // A 4000 x 3000 picture has 12 million pixels, five bands' worth, cut to four on a four-core
  // machine; hardware_concurrency reporting 0 counts as one core.
  return int(std::clamp<int64_t>(pixels / kBandPixels, 1, std::min<int64_t>({cores, 8, std::max(rows, 1)})));
}

namespace {

// Shared with pool tasks that may start after ForRowBands has returned; they
// then find no band left and touch nothing else.
struct Bands {
  std::atomic<int> Next{0};
  int Left = 0;
  std::mutex Lock;
  std::condition_variable AllDone;
};

void takeBands(Bands &b, int rows, int bands, const std::function<void(int, int, int)> &work) {
  for (int k; (k = b.Next.fetch_add(1)) < bands;) {
    // 64-bit products keep rows * k from overflowing; 10 rows in 3 bands give rows 0-3, 3-6 and
    // 6-10.
    const int first = int(int64_t(rows) * k / bands);
    const int end = int(int64_t(rows) * (k + 1) / bands);
    work(k, first, end - first);
    std::lock_guard lock(b.Lock);
    if (--b.Left == 0) b.AllDone.notify_all();
  }
}

}  // namespace

void ForRowBands(int rows, int bands, const std::function<void(int, int, int)> &work) {
  if (bands <= 1) {
    work(0, 0, rows);
    return;
  }
  auto b = std::make_shared<Bands>();
  b->Left = bands;
  const std::function<void(int, int, int)> *w = &work;
  QThreadPool *pool = &QorViewerPool();
  for (int k = 1; k < bands; ++k) pool->start([b, rows, bands, w] { takeBands(*b, rows, bands, *w); });
  takeBands(*b, rows, bands, work);
  std::unique_lock lock(b->Lock);
  // Left is decremented under this same lock, so the last notify cannot slip in between the check
  // and the wait.
  b->AllDone.wait(lock, [&] { return b->Left == 0; });
}
