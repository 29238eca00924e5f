#pragma once
// Memory for large file buffers and pictures of the instrument readers. A
// viewer opens large files one after another; fresh memory for each costs a
// page fault and a zero-fill per page, more than copying the file from the
// page cache. Large blocks therefore come in 2 MB-aligned huge pages and are
// kept, a bounded few, for the next file once released.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

// Blocks from this size on come from the pool; smaller ones from the heap.
inline constexpr size_t kLargeBlockMin = size_t(8) << 20;

// A block of at least `size` bytes, contents undefined; nullptr when the
// system has no memory for it.
void *AcquireLargeBlock(size_t size);
// Gives a block from AcquireLargeBlock back.
void ReleaseLargeBlock(void *block);
// Unmaps the kept blocks (memory pressure, tests).
void TrimLargeBlocks();
// Bytes held in kept blocks.
size_t IdleLargeBlockBytes();

struct TByteBufferRelease {
  bool Large = false;
  void operator()(uint8_t *p) const;
};
using TByteBuffer = std::unique_ptr<uint8_t[], TByteBufferRelease>;

// Uninitialised bytes, from the pool when large; throws std::bad_alloc.
TByteBuffer AllocateBytes(size_t size);

// A picture whose pixels are not yet set, over a pool block when large; a
// null image when there is no memory for it.
QImage NewLargeImage(int width, int height, QImage::Format format);
