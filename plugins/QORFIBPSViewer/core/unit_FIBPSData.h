#pragma once
// Reader of optical-profilometer height maps (".fibps"): an XML measurement
// recipe followed by a binary block of single-precision heights.

#include "LargeBlocks.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

// Leaves new elements uninitialised, so a grid read from a file is written
// once rather than zero-filled first; large grids live in pool blocks that
// the next file reuses.
template <typename T>
struct TUninitAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = TUninitAllocator<U>;
  };
  TUninitAllocator() = default;
  template <typename U>
  TUninitAllocator(const TUninitAllocator<U> &) noexcept {}
  T *allocate(size_t n) {
    if (n >= kLargeBlockMin / sizeof(T)) {
      if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
      if (void *p = AcquireLargeBlock(n * sizeof(T))) return static_cast<T *>(p);
      throw std::bad_alloc();
    }
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T *p, size_t n) noexcept {
    if (n >= kLargeBlockMin / sizeof(T))
      ReleaseLargeBlock(p);
    else
      std::allocator<T>::deallocate(p, n);
  }
  template <typename U>
  void construct(U *p) noexcept {
    ::new (static_cast<void *>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U *p, A &&...a) {
    ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
  }
};

// The eight recipe texts the viewer shows; each is the trimmed text of one XML
// element, empty when the element is missing.
struct TFIBPSRecipe {
  QString BackscanMicrons;
  QString ScanLengthMicrons;
  QString ScanSpeedPct;
  QString ScanAverages;
  QString ObjectiveType;
  QString AnalysisMethod;
  QString MeasPurpose;
  QString AuthorName;

  void Clear() { *this = TFIBPSRecipe(); }
  bool operator==(const TFIBPSRecipe &) const = default;
};

// Raised for a file that is not a readable height map; what() is the message
// the viewer shows (UTF-8).
class EFIBPSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFIBPSData {
 public:
  QString FFileName;
  TFIBPSRecipe FRecipe;
  uint32_t PixW = 0;  // columns
  uint32_t PixH = 0;  // rows
  float PhysW = 0;    // scanned width, micrometres
  float PhysH = 0;    // scanned height, micrometres
  float MinH = 0;     // smallest height that is a number
  float MaxH = 0;     // largest height that is a number
  // PixW x PixH heights in micrometres, row by row; NaN marks a pixel without
  // a measurement.
  std::vector<float, TUninitAllocator<float>> Heights;

  // Reads the whole file; throws EFIBPSError on a damaged or foreign file.
  void ParseFromFile(const QString &fileName);
  // Same as ParseFromFile on bytes already in memory (FFileName is kept).
  void ParseFromBytes(const uint8_t *data, size_t size);
  void ParseRecipeXml(const QString &xml);

  // NaN outside the grid.
  float HeightAt(int64_t x, int64_t y) const;
  // Physical position in micrometres: pixel 0 at 0, the last pixel at the
  // full physical size; 0 for a map one pixel wide (high).
  float PhysXAt(int64_t x) const;
  float PhysYAt(int64_t y) const;

  bool IsEmpty() const { return PixW == 0 || PixH == 0 || Heights.empty(); }

 private:
  struct Layout;
  void Reset();
  Layout Locate(const uint8_t *data, int64_t size, int64_t fileSize);
  void Allocate(const Layout &g);
  void Finish();
};
