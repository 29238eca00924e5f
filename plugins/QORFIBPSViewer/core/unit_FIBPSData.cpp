#include "unit_FIBPSData.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRecipeEnd = "</PFRecipes>";
constexpr std::string_view kXmlDecl = "<?xml";
constexpr int64_t kMarkerWindow = 300;  // bytes after the recipe searched for the data marker
constexpr int64_t kGuidBlock = 37;      // "$" and a 36-character GUID
constexpr int64_t kHeaderSize = 17;     // two singles, two counts, one spare byte
constexpr uint32_t kMaxSide = 10000;

int64_t find(const uint8_t *data, int64_t size, std::string_view what, int64_t from, int64_t lastStart) {
  const int64_t n = static_cast<int64_t>(what.size());
  lastStart = std::min(lastStart, size - n);
  for (int64_t i = std::max<int64_t>(from, 0); i <= lastStart; ++i) {
    if (data[i] == static_cast<uint8_t>(what[0]) && std::memcmp(data + i, what.data(), what.size()) == 0) return i;
  }
  return -1;
}

uint32_t readLE32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float readLEFloat(const uint8_t *p) { return std::bit_cast<float>(readLE32(p)); }

// Removes every character up to and including the blank at both ends, as the
// recipe writer pads element texts with spaces and line breaks.
QString trimBlanks(const QString &s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s.at(b).unicode() <= 0x20) ++b;
  while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

QString elementText(const QString &xml, const QString &name) {
  const QString open = QLatin1Char('<') + name + QLatin1Char('>');
  const QString close = QLatin1String("</") + name + QLatin1Char('>');
  const qsizetype p1 = xml.indexOf(open);
  const qsizetype p2 = xml.indexOf(close);
  if (p1 < 0 || p2 < 0 || p1 + open.size() > p2) return {};
  return trimBlanks(xml.mid(p1 + open.size(), p2 - p1 - open.size()));
}

}  // namespace

void TFIBPSData::Reset() {
  PixW = PixH = 0;
  PhysW = PhysH = MinH = MaxH = 0;
  Heights.clear();
  Heights.shrink_to_fit();
  FRecipe.Clear();
}

// Where the grid lies and how large it is.
struct TFIBPSData::Layout {
  int64_t First = -1;  // -1: the bytes given end before the grid header
  int64_t Count = 0;
};

// Reads the recipe and the grid header from the first `size` bytes of a file
// of `fileSize` bytes. Returns First = -1 when those bytes are a prefix too
// short to tell.
TFIBPSData::Layout TFIBPSData::Locate(const uint8_t *data, int64_t len, int64_t fileSize) {
  const bool whole = len >= fileSize;
  const int64_t endTag = find(data, len, kRecipeEnd, 0, len);
  if (endTag < 0) {
    if (!whole) return {};
    throw EFIBPSError("Invalid FIBPS file: XML recipe block not found");
  }
  const int64_t recipeEnd = endTag + static_cast<int64_t>(kRecipeEnd.size());
  // The marker search and the header must lie wholly in the prefix.
  if (!whole && recipeEnd + kMarkerWindow + kGuidBlock + kHeaderSize > len) return {};

  int64_t recipeStart = find(data, len, kXmlDecl, 0, recipeEnd - 6);
  if (recipeStart < 0) recipeStart = 0;
  ParseRecipeXml(QString::fromUtf8(reinterpret_cast<const char *>(data + recipeStart), recipeEnd - recipeStart));

  // "$" followed by a GUID in 8-4-4-4-12 form; only the dashes are checked.
  int64_t marker = -1;
  const int64_t lastMarker = std::min(recipeEnd + kMarkerWindow, len - kGuidBlock);
  for (int64_t k = recipeEnd; k <= lastMarker; ++k) {
    if (data[k] == '$' && data[k + 9] == '-' && data[k + 14] == '-' && data[k + 19] == '-' && data[k + 24] == '-') {
      marker = k;
      break;
    }
  }
  if (marker < 0) throw EFIBPSError("Invalid FIBPS file: GUID marker not found");

  const int64_t d = marker + kGuidBlock;
  if (d + kHeaderSize > len) throw EFIBPSError("Invalid FIBPS file: insufficient height data");
  PhysW = readLEFloat(data + d);
  PhysH = readLEFloat(data + d + 4);
  const uint32_t w = readLE32(data + d + 8);
  const uint32_t h = readLE32(data + d + 12);
  if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide)
    throw EFIBPSError("Invalid FIBPS dimensions: " + std::to_string(w) + " x " + std::to_string(h));
  PixW = w;
  PixH = h;

  // The grid is sized only once the file is known to hold it.
  Layout g;
  g.Count = int64_t(w) * int64_t(h);
  g.First = d + kHeaderSize;
  if (fileSize - g.First < g.Count * 4) throw EFIBPSError("Invalid FIBPS file: insufficient height data");
  return g;
}

void TFIBPSData::Allocate(const Layout &g) { Heights.resize(static_cast<size_t>(g.Count)); }

namespace {

// Folds heights [i, end) into the lanes; returns where it stopped. Lanes in
// locals: the compiler cannot keep them in registers when they might alias
// the heights.
size_t feedLanes(const float *p, size_t i, size_t end, bool last, float *lanesLo, float *lanesHi) {
  constexpr size_t L = 8;
  float l[L], h[L];
  std::copy_n(lanesLo, L, l);
  std::copy_n(lanesHi, L, h);
  for (; i + L <= end; i += L)
    for (size_t k = 0; k < L; ++k) {
      l[k] = p[i + k] < l[k] ? p[i + k] : l[k];
      h[k] = h[k] < p[i + k] ? p[i + k] : h[k];
    }
  if (last)
    for (; i < end; ++i) {
      l[0] = p[i] < l[0] ? p[i] : l[0];
      h[0] = h[0] < p[i] ? p[i] : h[0];
    }
  std::copy_n(l, L, lanesLo);
  std::copy_n(h, L, lanesHi);
  return i;
}

// The same loop for wider vector units, chosen at run time.
[[gnu::flatten, gnu::target("avx512f,avx512bw,avx512dq,avx512vl")]] size_t feedLanesAvx512(
    const float *p, size_t i, size_t end, bool last, float *lanesLo, float *lanesHi) {
  return feedLanes(p, i, end, last, lanesLo, lanesHi);
}

[[gnu::flatten, gnu::target("avx2")]] size_t feedLanesAvx2(const float *p, size_t i, size_t end, bool last,
                                                          float *lanesLo, float *lanesHi) {
  return feedLanes(p, i, end, last, lanesLo, lanesHi);
}

size_t feed(const float *p, size_t i, size_t end, bool last, float *lanesLo, float *lanesHi) {
  static const int level = [] {
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
      return 2;
    return __builtin_cpu_supports("avx2") ? 1 : 0;
  }();
  if (level == 2) return feedLanesAvx512(p, i, end, last, lanesLo, lanesHi);
  if (level == 1) return feedLanesAvx2(p, i, end, last, lanesLo, lanesHi);
  return feedLanes(p, i, end, last, lanesLo, lanesHi);
}

// Smallest and largest height of a grid fed in pieces, each put in host order
// first. NaN fails every comparison and so is skipped; eight independent
// lanes let the compiler keep the loop in vector registers. Pieces start at a
// multiple of eight heights, so each height meets the same lane however the
// grid was read.
class TRangeFinder {
 public:
  static constexpr size_t L = 8;

  // Takes heights [done, end) of the grid, end a multiple of L unless last.
  void Feed(float *grid, size_t end, bool last) {
    if constexpr (std::endian::native == std::endian::big) {
      for (size_t i = done_; i < end; ++i) grid[i] = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(grid[i])));
    }
    done_ = feed(grid, done_, end, last, l_, h_);
  }
  size_t Done() const { return done_; }
  void Result(float &lo, float &hi) const {
    lo = l_[0];
    hi = h_[0];
    for (size_t k = 1; k < L; ++k) {
      lo = l_[k] < lo ? l_[k] : lo;
      hi = hi < h_[k] ? h_[k] : hi;
    }
  }

 private:
  float l_[L] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
  float h_[L] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
  size_t done_ = 0;
};

}  // namespace

// Puts the little-endian heights in host order and finds their range.
void TFIBPSData::Finish() {
  TRangeFinder range;
  range.Feed(Heights.data(), Heights.size(), true);
  range.Result(MinH, MaxH);
}

void TFIBPSData::ParseFromFile(const QString &fileName) {
  FFileName = fileName;
  Reset();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFIBPSError("Cannot open file \"" + fileName.toStdString() + "\": " + file.errorString().toStdString());
  auto readError = [&] {
    return EFIBPSError("Cannot read file \"" + fileName.toStdString() + "\": " + file.errorString().toStdString());
  };
  // The recipe and header come first and are small: read them, then the grid
  // straight into its place. A recipe too long for the first read sends the
  // whole file through the in-memory parser.
  constexpr qint64 kPrefix = 1 << 20;
  const qint64 fileSize = file.size();
  const QByteArray head = file.read(std::min(fileSize, kPrefix));
  if (file.error() != QFileDevice::NoError) throw readError();
  const auto *h = reinterpret_cast<const uint8_t *>(head.constData());
  if (head.size() < fileSize) {
    const Layout g = Locate(h, head.size(), fileSize);
    if (g.First >= 0) {
      Allocate(g);
      auto *dst = reinterpret_cast<char *>(Heights.data());
      const qint64 want = g.Count * 4;
      const qint64 inHead = std::clamp<qint64>(head.size() - g.First, 0, want);
      std::memcpy(dst, head.constData() + g.First, size_t(inHead));
      if (inHead < want && !file.seek(g.First + inHead)) throw readError();
      // Read in pieces that stay in the processor cache while their range is
      // taken, rather than a second pass over the whole grid from memory.
      constexpr qint64 kPiece = 256 << 10;
      TRangeFinder range;
      qint64 got = inHead;
      range.Feed(Heights.data(), size_t(got / 4) & ~(TRangeFinder::L - 1), false);
      while (got < want) {
        const qint64 n = file.read(dst + got, std::min(kPiece, want - got));
        if (n < 0) {
          Reset();
          throw readError();
        }
        if (n == 0) {  // the file shrank while being read
          Reset();
          throw EFIBPSError("Invalid FIBPS file: insufficient height data");
        }
        got += n;
        if (got < want) range.Feed(Heights.data(), size_t(got / 4) & ~(TRangeFinder::L - 1), false);
      }
      range.Feed(Heights.data(), Heights.size(), true);
      range.Result(MinH, MaxH);
      return;
    }
    Reset();
    if (!file.seek(0)) throw readError();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw readError();
    ParseFromBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    return;
  }
  ParseFromBytes(h, static_cast<size_t>(head.size()));
}

void TFIBPSData::ParseFromBytes(const uint8_t *data, size_t size) {
  Reset();
  const int64_t len = static_cast<int64_t>(size);
  const Layout g = Locate(data, len, len);
  Allocate(g);
  std::memcpy(Heights.data(), data + g.First, static_cast<size_t>(g.Count) * 4);
  Finish();
}

void TFIBPSData::ParseRecipeXml(const QString &xml) {
  FRecipe.Clear();
  FRecipe.BackscanMicrons = elementText(xml, QStringLiteral("BackscanMicrons"));
  FRecipe.ScanLengthMicrons = elementText(xml, QStringLiteral("ScanLengthMicrons"));
  FRecipe.ScanSpeedPct = elementText(xml, QStringLiteral("UserSpecifiedScanSpeedPercentage"));
  FRecipe.ScanAverages = elementText(xml, QStringLiteral("ScanAverages"));
  FRecipe.ObjectiveType = elementText(xml, QStringLiteral("ObjectiveType"));
  FRecipe.AnalysisMethod = elementText(xml, QStringLiteral("VSIAnalysisMethod"));
  FRecipe.MeasPurpose = elementText(xml, QStringLiteral("MeasPurpose"));
  FRecipe.AuthorName = elementText(xml, QStringLiteral("AuthorName"));
}

float TFIBPSData::HeightAt(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= int64_t(PixW) || y >= int64_t(PixH) || Heights.empty())
    return std::numeric_limits<float>::quiet_NaN();
  return Heights[static_cast<size_t>(x + y * int64_t(PixW))];
}

float TFIBPSData::PhysXAt(int64_t x) const {
  if (PixW < 2) return 0;
  return float(x) * PhysW / float(PixW - 1);
}

float TFIBPSData::PhysYAt(int64_t y) const {
  if (PixH < 2) return 0;
  return float(y) * PhysH / float(PixH - 1);
}
