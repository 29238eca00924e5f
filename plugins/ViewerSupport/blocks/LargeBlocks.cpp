/*
 * Keeps a process-wide pool of huge-page-aligned anonymous mappings. AcquireLargeBlock reuses the
 * smallest idle block that fits or maps a new one. ReleaseLargeBlock keeps a returned block among
 * at most four idle blocks and 256 MB, evicting the oldest, and TrimLargeBlocks unmaps all idle
 * blocks. One mutex guards the pool, with mmap and munmap called outside it. AllocateBytes and
 * NewLargeImage send requests of 8 MB or more to the pool and smaller ones to the heap or QImage.
 */
#include "LargeBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Enough for the file and the picture of two large images; more would keep
// memory from the rest of the system for little gain.
constexpr size_t kMaxIdleBytes = size_t(256) << 20;
constexpr size_t kMaxIdleBlocks = 4;

struct Pool {
  std::mutex Lock;
  std::unordered_map<void *, size_t> Capacity;  // every block handed out or kept
  std::vector<void *> Idle;                     // kept blocks, oldest first
  size_t IdleBytes = 0;
};

Pool &pool() {
  static Pool *p = new Pool;  // outlives static pictures released at exit
  return *p;
}

// Whole huge pages on a huge-page boundary: madvise only backs aligned 2 MB
// ranges with huge pages.
void *mapBlock(size_t capacity) {
  // Mapping one extra huge page guarantees an aligned range inside. If mmap returns 1 MB past a
  // boundary, that first 1 MB is unmapped as head and the 1 MB after aligned + capacity as tail;
  // an already aligned result loses only a 2 MB tail.
  const size_t span = capacity + kHugePage;
  void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = aligned + capacity;
  if (start + span > end) munmap(reinterpret_cast<void *>(end), start + span - end);
  void *block = reinterpret_cast<void *>(aligned);
  madvise(block, capacity, MADV_HUGEPAGE);
  return block;
}

}  // namespace

void *AcquireLargeBlock(size_t size) {
  // Refusing sizes this close to SIZE_MAX keeps both the rounding below and mapBlock's capacity +
  // kHugePage from wrapping.
  if (size > SIZE_MAX - 2 * kHugePage) return nullptr;
  // Rounded up to whole huge pages, at least one: 9 MB becomes 10 MB, 0 becomes 2 MB.
  const size_t capacity = std::max<size_t>((size + kHugePage - 1) & ~(kHugePage - 1), kHugePage);
  Pool &p = pool();
  {
    std::lock_guard lock(p.Lock);
    // The smallest kept block that holds the request.
    auto best = p.Idle.end();
    for (auto it = p.Idle.begin(); it != p.Idle.end(); ++it)
      if (p.Capacity[*it] >= capacity && (best == p.Idle.end() || p.Capacity[*it] < p.Capacity[*best])) best = it;
    // A reused block may be larger than asked; its Capacity entry stays, so a later release still
    // knows its full length.
    if (best != p.Idle.end()) {
      void *block = *best;
      p.IdleBytes -= p.Capacity[block];
      p.Idle.erase(best);
      return block;
    }
  }
  // Mapped without the lock held so other threads are not stalled by the system call; the block is
  // recorded only afterwards.
  void *block = mapBlock(capacity);
  if (!block) return nullptr;
  std::lock_guard lock(p.Lock);
  p.Capacity.emplace(block, capacity);
  return block;
}

void ReleaseLargeBlock(void *block) {
  if (!block) return;
  Pool &p = pool();
  std::vector<std::pair<void *, size_t>> unmap;
  {
    std::lock_guard lock(p.Lock);
    const auto found = p.Capacity.find(block);
    // Pointers the pool never handed out are ignored.
    if (found == p.Capacity.end()) return;
    const size_t capacity = found->second;
    // A block too large ever to be kept is unmapped at once; pushing it would evict every other
    // kept block before itself.
    if (capacity > kMaxIdleBytes) {
      unmap.emplace_back(block, capacity);
      p.Capacity.erase(found);
    } else {
      p.Idle.push_back(block);
      p.IdleBytes += capacity;
      // The oldest kept blocks go first.
      while (p.IdleBytes > kMaxIdleBytes || p.Idle.size() > kMaxIdleBlocks) {
        void *old = p.Idle.front();
        p.Idle.erase(p.Idle.begin());
        const size_t c = p.Capacity[old];
        p.IdleBytes -= c;
        p.Capacity.erase(old);
        unmap.emplace_back(old, c);
      }
    }
  }
  for (const auto &[b, c] : unmap) munmap(b, c);
}

void TrimLargeBlocks() {
  Pool &p = pool();
  std::vector<std::pair<void *, size_t>> unmap;
  {
    std::lock_guard lock(p.Lock);
    for (void *b : p.Idle) {
      unmap.emplace_back(b, p.Capacity[b]);
      p.Capacity.erase(b);
    }
    p.Idle.clear();
    p.IdleBytes = 0;
  }
  for (const auto &[b, c] : unmap) munmap(b, c);
}

size_t IdleLargeBlockBytes() {
  Pool &p = pool();
  std::lock_guard lock(p.Lock);
  return p.IdleBytes;
}

void TByteBufferRelease::operator()(uint8_t *p) const {
  if (Large)
    ReleaseLargeBlock(p);
  else
    delete[] p;
}

TByteBuffer AllocateBytes(size_t size) {
  if (size < kLargeBlockMin) return TByteBuffer(new uint8_t[size], TByteBufferRelease{false});
  void *block = AcquireLargeBlock(size);
  if (!block) throw std::bad_alloc();
  return TByteBuffer(static_cast<uint8_t *>(block), TByteBufferRelease{true});
}

QImage NewLargeImage(int width, int height, QImage::Format format) {
  if (width <= 0 || height <= 0) return {};
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  // Lines padded to 32 bits, as QImage lays out its own pictures.
  const qsizetype stride = ((qsizetype(width) * depth + 31) >> 5) << 2;
  // Width 1001 at 24 bits is 24024 bits, rounded up to 24032, so 3004 bytes a line; the division
  // test rejects any stride * height beyond qsizetype.
  if (stride > std::numeric_limits<qsizetype>::max() / height) return {};
  const size_t bytes = size_t(stride) * size_t(height);
  if (bytes < kLargeBlockMin) return QImage(width, height, format);
  void *block = AcquireLargeBlock(bytes);
  if (!block) return {};
  // QImage calls the cleanup once the last image sharing these pixels is gone, which returns the
  // block to the pool.
  return QImage(static_cast<uchar *>(block), width, height, stride, format, [](void *b) { ReleaseLargeBlock(b); }, block);
}
