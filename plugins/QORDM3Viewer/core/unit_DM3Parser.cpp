#include "unit_DM3Parser.h"

#include "ParallelRows.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <type_traits>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Tag value types of the file format.
enum : uint32_t {
  kInt16 = 2,
  kInt32 = 3,
  kUInt16 = 4,  // also the character type of text arrays
  kUInt32 = 5,
  kFloat = 6,
  kDouble = 7,
  kBool = 8,
  kChar = 9,
  kOctet = 10,
  kInt64 = 11,
  kUInt64 = 12,
  kStruct = 15,
  kString = 18,
  kArray = 20,
};

constexpr uint8_t kGroupTag = 20;
constexpr uint8_t kDataTag = 21;
constexpr int kMaxDepth = 128;  // real files nest about a dozen levels
constexpr uint32_t kMaxTextChars = 10000;

// Ends the tag reading without an error: the data ran out or its structure
// cannot be followed any further.
struct EndOfTags {};

// Bytes one element takes in size sums; 0 for types whose size the infos of a
// field or array element do not give (structures, strings, arrays).
int64_t ElementSize(uint32_t type) {
  switch (type) {
    case kInt16:
    case kUInt16:
      return 2;
    case kInt32:
    case kUInt32:
    case kFloat:
      return 4;
    case kDouble:
    case kInt64:
    case kUInt64:
      return 8;
    case kBool:
    case kChar:
    case kOctet:
      return 1;
    case kStruct:
    case kString:
    case kArray:
      return 0;
    default:
      return 1;
  }
}

}  // namespace

int DM3PixelDepth(int dataType) {
  switch (dataType) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 6:
      return 1;
    case 7:
      return 4;
    case 9:
      return 1;
    case 10:
      return 2;
    case 11:
      return 4;
    case 12:
      return 8;
    case 23:
      return 4;
    default:
      return 0;
  }
}

// Bounded cursor over the file's bytes. Structure fields are big-endian;
// values follow the header's byte order.
class TDM3File::Reader {
 public:
  Reader(const uint8_t *data, int64_t size, bool littleEndian) : p_(data), size_(size), le_(littleEndian) {}

  int64_t pos() const { return pos_; }
  int64_t remaining() const { return size_ - pos_; }
  const uint8_t *at(int64_t pos) const { return p_ + pos; }

  void need(int64_t n) const {
    if (n < 0 || n > remaining()) throw EndOfTags{};
  }
  void skip(int64_t n) {
    need(n);
    pos_ += n;
  }
  void seek(int64_t pos) { pos_ = pos; }
  const uint8_t *take(int64_t n) {
    need(n);
    const uint8_t *q = p_ + pos_;
    pos_ += n;
    return q;
  }
  uint8_t u8() { return *take(1); }
  uint16_t be16() {
    const uint8_t *q = take(2);
    return uint16_t((q[0] << 8) | q[1]);
  }
  uint32_t be32() {
    const uint8_t *q = take(4);
    return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
  }
  // An unsigned value of n bytes in the value byte order.
  uint64_t value(int n) {
    const uint8_t *q = take(n);
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(q[le_ ? i : n - 1 - i]) << (8 * i);
    return v;
  }
  bool littleEndian() const { return le_; }

 private:
  const uint8_t *p_;
  int64_t size_;
  int64_t pos_ = 0;
  bool le_;
};

void TDM3File::ParseFromFile(const QString &fileName) {
  FFileName = fileName;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EDM3Error("Cannot open file \"" + fileName.toStdString() + "\": " + file.errorString().toStdString());
  // One read straight into an uninitialised buffer: large images are tens of
  // megabytes, and a zero-filled vector would touch every byte twice.
  const qint64 size = std::max<qint64>(file.size(), 0);
  TByteBuffer buffer = AllocateBytes(size_t(size));
  qint64 got = 0;
  while (got < size) {
    const qint64 n = file.read(reinterpret_cast<char *>(buffer.get()) + got, size - got);
    if (n < 0) throw EDM3Error("Cannot read file \"" + fileName.toStdString() + "\": " + file.errorString().toStdString());
    if (n == 0) break;  // the file shrank while being read
    got += n;
  }
  FOwnedStream = {};
  FOwnedBuffer = std::move(buffer);
  Parse(FOwnedBuffer.get(), got);
}

void TDM3File::ParseFromBytes(std::vector<uint8_t> bytes) {
  FOwnedStream = std::move(bytes);
  FOwnedBuffer.reset();
  Parse(FOwnedStream.data(), int64_t(FOwnedStream.size()));
}

void TDM3File::Parse(const uint8_t *data, int64_t size) {
  FData = data;
  FSize = size;
  FTags.clear();
  FTagValues.clear();
  FFirstIndex.clear();
  FMetadata.Clear();
  FMainImageOffset = FMainImageSize = FThumbImageOffset = FThumbImageSize = 0;
  FThumbWidth = FThumbHeight = FThumbDataType = 0;
  FVersion = FRootLength = 0;
  FLittleEndian = false;

  // Header: version, root length, byte order; a file too short for it is
  // not a tag file at all.
  Reader header(FData, FSize, false);
  try {
    FVersion = int(header.be32());
  } catch (const EndOfTags &) {
    throw EDM3Error("Not a DM3 file (version=0)");
  }
  if (FVersion != 3) throw EDM3Error("Not a DM3 file (version=" + std::to_string(FVersion) + ")");
  try {
    FRootLength = int(header.be32());
    FLittleEndian = header.be32() == 1;
  } catch (const EndOfTags &) {
    // The tags below find no data either.
  }

  Reader r(FData, FSize, FLittleEndian);
  r.seek(std::min<int64_t>(12, FSize));
  try {
    ParseTagGroup(r, QString(), 0);
  } catch (const EndOfTags &) {
    // Running out of data ends the tags; what was read stays.
  }
  FindImageData();
  ExtractMetadata();
}

void TDM3File::ParseTagGroup(Reader &r, const QString &path, int depth) {
  if (depth > kMaxDepth) throw EndOfTags{};
  r.skip(2);  // sorted and open flags
  const uint32_t n = r.be32();
  for (uint32_t i = 0; i < n; ++i) {
    if (r.remaining() < 7) return;
    const uint8_t kind = r.u8();
    const uint16_t nameLen = r.be16();
    QString name = QString::fromLatin1(reinterpret_cast<const char *>(r.take(nameLen)), nameLen);
    if (name.isEmpty()) name = QString::number(i);
    const QString tagPath = path.isEmpty() ? name : path + QLatin1Char('.') + name;
    if (kind == kGroupTag)
      ParseTagGroup(r, tagPath, depth + 1);
    else if (kind == kDataTag)
      ParseTagEntry(r, tagPath);
    else
      return;
  }
}

void TDM3File::ParseTagEntry(Reader &r, const QString &path) {
  if (std::memcmp(r.take(4), "%%%%", 4) != 0) throw EDM3Error("Missing %%%% marker at tag " + path.toStdString());
  const uint32_t k = r.be32();
  r.need(int64_t(k) * 4);  // the info list must lie in the file before it is allocated
  std::vector<uint32_t> infos(k);
  for (auto &v : infos) v = r.be32();
  ReadTagByInfo(r, path, infos);
}

namespace {

TDM3TagValue ReadTypedValue(uint32_t type, auto &r) {
  TDM3TagValue v;
  switch (type) {
    case kInt16:
      v.IntVal = int16_t(r.value(2));
      break;
    case kInt32:
      v.IntVal = int32_t(r.value(4));
      break;
    case kUInt16:
      v.IntVal = int64_t(r.value(2));
      break;
    case kUInt32:
      v.IntVal = int64_t(r.value(4));
      break;
    case kFloat:
      v.FloatVal = std::bit_cast<float>(uint32_t(r.value(4)));
      v.IsFloat = true;
      break;
    case kDouble:
      v.FloatVal = std::bit_cast<double>(r.value(8));
      v.IsFloat = true;
      break;
    case kBool:
    case kOctet:
      v.IntVal = int64_t(r.value(1));
      break;
    case kChar:
      v.IntVal = int8_t(r.value(1));
      break;
    case kInt64:
    case kUInt64:
      v.IntVal = int64_t(r.value(8));
      break;
    default: {
      // Unknown type: four bytes in stored order, taken as little-endian.
      const uint8_t *q = r.take(4);
      v.IntVal = int64_t(uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) | (uint32_t(q[3]) << 24));
      break;
    }
  }
  return v;
}

int64_t checkedProduct(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) throw EndOfTags{};
  return out;
}

}  // namespace

void TDM3File::ReadTagByInfo(Reader &r, const QString &path, const std::vector<uint32_t> &infos) {
  const size_t k = infos.size();
  if (k == 0) return;
  const uint32_t type = infos[0];

  // A block whose size the infos give: recorded by offset and size, then
  // skipped; the block must lie inside the file.
  auto skipBlock = [&](int64_t size, TDM3TagValue value) {
    value.DataOffset = r.pos();
    value.DataSize = size;
    r.skip(size);
    AddTag(path, std::move(value));
  };
  // Sum of the field sizes of a structure whose f field types sit at every
  // second info from `first`, all before index `limit`.
  auto fieldSum = [&](size_t first, uint32_t fields, size_t limit) {
    if (fields > 0 && first + 2 * (size_t(fields) - 1) >= limit) throw EndOfTags{};
    int64_t sum = 0;
    for (uint32_t f = 0; f < fields; ++f) {
      const int64_t s = ElementSize(infos[first + 2 * f]);
      if (s == 0) throw EndOfTags{};
      sum += s;
    }
    return sum;
  };
  auto readText = [&](uint32_t count, int64_t stride) {
    TDM3TagValue v;
    const int64_t chars = std::min<int64_t>(count, r.remaining() / stride);
    const uint8_t *q = r.at(r.pos());
    QString s;
    s.reserve(qsizetype(chars));
    for (int64_t i = 0; i < chars; ++i) {
      const uint8_t *c = q + i * stride;
      const uint16_t ch = r.littleEndian() ? uint16_t(c[0] | (c[1] << 8)) : uint16_t((c[0] << 8) | c[1]);
      if (ch == 0) break;
      s.append(QChar(ch));
    }
    v.StrVal = s;
    v.IsString = true;
    return v;
  };

  if (k == 1) {
    AddTag(path, ReadTypedValue(type, r));
  } else if (type == kStruct) {
    if (k < 3) throw EndOfTags{};
    skipBlock(fieldSum(4, infos[2], k), {});
  } else if (type == kArray && k >= 4 && infos[1] == kStruct) {
    const uint32_t fields = infos[3];
    const uint32_t count = infos[k - 1];
    const int64_t elem = fieldSum(5, fields, k - 1);  // the count is the last info
    const int64_t size = checkedProduct(elem, count);
    TDM3TagValue v;
    if (fields == 1 && infos[5] == kUInt16 && count < kMaxTextChars) v = readText(count, 2);
    skipBlock(size, std::move(v));
  } else if (type == kArray && k >= 3) {
    const uint32_t elemType = infos[1];
    const uint32_t count = infos[k - 1];
    const int64_t elem = ElementSize(elemType);
    if (elem == 0) throw EndOfTags{};
    const int64_t size = checkedProduct(elem, count);
    TDM3TagValue v;
    if (elemType == kUInt16 && count < kMaxTextChars) v = readText(count, 2);
    skipBlock(size, std::move(v));
  } else if (type == kArray) {
    // An array without element type and count: nothing to record.
  } else if (type == kString) {
    const uint32_t len = infos[1];
    r.need(len);
    TDM3TagValue v;
    v.StrVal = QString::fromLatin1(reinterpret_cast<const char *>(r.at(r.pos())), qsizetype(len));
    if (const qsizetype z = v.StrVal.indexOf(QChar(0)); z >= 0) v.StrVal.truncate(z);
    v.IsString = true;
    skipBlock(len, std::move(v));
  } else {
    AddTag(path, ReadTypedValue(type, r));
  }
}

void TDM3File::AddTag(const QString &path, TDM3TagValue value) {
  if (!FFirstIndex.contains(path)) FFirstIndex.insert(path, int(FTags.size()));
  FTags.append(path);
  FTagValues.push_back(std::move(value));
}

int TDM3File::FindTag(const QString &path) const { return FFirstIndex.value(path, -1); }

int64_t TDM3File::GetTagInt(const QString &path, int64_t def) const {
  const int i = FindTag(path);
  if (i < 0) return def;
  const TDM3TagValue &v = FTagValues[size_t(i)];
  if (!v.IsFloat) return v.IntVal;
  const double r = std::nearbyint(v.FloatVal);
  if (std::isnan(r)) return 0;
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

double TDM3File::GetTagFloat(const QString &path, double def) const {
  const int i = FindTag(path);
  if (i < 0) return def;
  const TDM3TagValue &v = FTagValues[size_t(i)];
  return v.IsFloat ? v.FloatVal : double(v.IntVal);
}

QString TDM3File::GetTagStr(const QString &path, const QString &def) const {
  const int i = FindTag(path);
  if (i < 0 || !FTagValues[size_t(i)].IsString) return def;
  return FTagValues[size_t(i)].StrVal;
}

namespace {
int toInt(int64_t v) { return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())); }
}  // namespace

void TDM3File::FindImageData() {
  static const QString kList = QStringLiteral("ImageList.");
  static const QString kData = QStringLiteral("ImageData.Data");
  int mainIdx = -1, thumbIdx = -1;
  // Acquisition software keeps the colour thumbnail at list position 0 and
  // the image at position 1, whichever block is larger: a small image has a
  // larger thumbnail. The calibration is read from position 1 as well.
  const int listed = FindTag(QStringLiteral("ImageList.1.ImageData.Data"));
  if (listed >= 0 && FTagValues[size_t(listed)].DataSize > 0) {
    mainIdx = listed;
    const int thumb = FindTag(QStringLiteral("ImageList.0.ImageData.Data"));
    if (thumb >= 0 && FTagValues[size_t(thumb)].DataSize > 0) thumbIdx = thumb;
  } else {
    // No image at position 1: the largest block is the image.
    int64_t mainSize = 0;
    for (int i = 0; i < FTags.size(); ++i) {
      const QString &p = FTags.at(i);
      if (!p.endsWith(kData) || !p.contains(kList)) continue;
      const int64_t size = FTagValues[size_t(i)].DataSize;
      if (size > mainSize) {
        if (mainIdx >= 0) thumbIdx = mainIdx;
        mainIdx = i;
        mainSize = size;
      } else if (thumbIdx < 0 || size < FTagValues[size_t(thumbIdx)].DataSize) {
        thumbIdx = i;
      }
    }
  }
  auto prefixOf = [&](int i) { return FTags.at(i).left(FTags.at(i).size() - kData.size()); };
  if (mainIdx >= 0) {
    FMainImageOffset = FTagValues[size_t(mainIdx)].DataOffset;
    FMainImageSize = FTagValues[size_t(mainIdx)].DataSize;
    const QString pre = prefixOf(mainIdx);
    FMetadata.Width = toInt(GetTagInt(pre + QStringLiteral("ImageData.Dimensions.0"), 0));
    FMetadata.Height = toInt(GetTagInt(pre + QStringLiteral("ImageData.Dimensions.1"), 0));
    FMetadata.DataType = toInt(GetTagInt(pre + QStringLiteral("ImageData.DataType"), 0));
    FMetadata.ImageName = GetTagStr(pre + QStringLiteral("Name"), QString());
  }
  if (thumbIdx >= 0) {
    FThumbImageOffset = FTagValues[size_t(thumbIdx)].DataOffset;
    FThumbImageSize = FTagValues[size_t(thumbIdx)].DataSize;
    const QString pre = prefixOf(thumbIdx);
    FThumbWidth = toInt(GetTagInt(pre + QStringLiteral("ImageData.Dimensions.0"), 0));
    FThumbHeight = toInt(GetTagInt(pre + QStringLiteral("ImageData.Dimensions.1"), 0));
    FThumbDataType = toInt(GetTagInt(pre + QStringLiteral("ImageData.DataType"), 0));
  }
  FMetadata.PixelDepth = DM3PixelDepth(FMetadata.DataType);
}

void TDM3File::ExtractMetadata() {
  FMetadata.ScaleX = GetTagFloat(QStringLiteral("ImageList.1.ImageData.Calibrations.Dimension.0.Scale"), 0);
  FMetadata.ScaleY = GetTagFloat(QStringLiteral("ImageList.1.ImageData.Calibrations.Dimension.1.Scale"), 0);
  FMetadata.Units = GetTagStr(QStringLiteral("ImageList.1.ImageData.Calibrations.Dimension.0.Units"), QString());

  struct Rule {
    const char *suffix;
    double TDM3Metadata::*number;
    QString TDM3Metadata::*text;
  };
  static const Rule rules[] = {
      {"Microscope Info.Voltage", &TDM3Metadata::Voltage, nullptr},
      {"Microscope Info.Actual Magnification", &TDM3Metadata::ActualMagnification, nullptr},
      {"Microscope Info.Indicated Magnification", &TDM3Metadata::IndicatedMagnification, nullptr},
      {"Microscope Info.Microscope", nullptr, &TDM3Metadata::Microscope},
      {"Microscope Info.Cs(mm)", &TDM3Metadata::Cs, nullptr},
      {"Microscope Info.Illumination Mode", nullptr, &TDM3Metadata::IlluminationMode},
      {"Microscope Info.Operation Mode", nullptr, &TDM3Metadata::OperationMode},
      {"Microscope Info.Beam Current (A)", &TDM3Metadata::BeamCurrent, nullptr},
      {"Microscope Info.Beam Current", &TDM3Metadata::BeamCurrent, nullptr},
      {"Microscope Info.Convergence Angle (mrad)", &TDM3Metadata::ConvergenceAngle, nullptr},
      {"Microscope Info.Convergence Angle", &TDM3Metadata::ConvergenceAngle, nullptr},
      {"Microscope Info.Alpha Tilt (deg)", &TDM3Metadata::AlphaTilt, nullptr},
      {"Microscope Info.Alpha Tilt", &TDM3Metadata::AlphaTilt, nullptr},
      {"Microscope Info.Beta Tilt (deg)", &TDM3Metadata::BetaTilt, nullptr},
      {"Microscope Info.Beta Tilt", &TDM3Metadata::BetaTilt, nullptr},
      {"Microscope Info.Defocus (nm)", &TDM3Metadata::Defocus, nullptr},
      {"Microscope Info.Defocus", &TDM3Metadata::Defocus, nullptr},
      {"Microscope Info.STEM Camera Length", &TDM3Metadata::STEMCameraLength, nullptr},
      {"Microscope Info.Probe Size (nm)", &TDM3Metadata::ProbeSize, nullptr},
      {"Microscope Info.Probe Size", &TDM3Metadata::ProbeSize, nullptr},
      {"Acquisition.Device.Name", nullptr, &TDM3Metadata::CameraName},
      {"DataBar.Acquisition Date", nullptr, &TDM3Metadata::AcquisitionDate},
      {"DataBar.Acquisition Time", nullptr, &TDM3Metadata::AcquisitionTime},
      {"Acquisition.Parameters.High Level.Exposure (s)", &TDM3Metadata::ExposureTime, nullptr},
  };
  // Acquisition software often writes the microscope name only under
  // "Session Info", or as "Name" of "Microscope Info": they stand in, in
  // this order, when "Microscope Info.Microscope" is missing or empty.
  static const QLatin1String kSessionMicroscope("Session Info.Microscope");
  static const QLatin1String kMicroscopeName("Microscope Info.Name");
  QString sessionMicroscope, microscopeName;
  for (int i = 0; i < FTags.size(); ++i) {
    const QString &p = FTags.at(i);
    if (!p.contains(QLatin1String("Info.")) && !p.contains(QLatin1String("Acqui"))) continue;  // cheap pre-filter
    if (p.endsWith(kSessionMicroscope) || p.endsWith(kMicroscopeName)) {
      const TDM3TagValue &v = FTagValues[size_t(FindTag(p))];
      (p.endsWith(kSessionMicroscope) ? sessionMicroscope : microscopeName) = v.IsString ? v.StrVal : QString();
      continue;
    }
    for (const Rule &rule : rules) {
      if (!p.endsWith(QLatin1String(rule.suffix))) continue;
      const TDM3TagValue &v = FTagValues[size_t(FindTag(p))];
      if (rule.number)
        FMetadata.*rule.number = v.IsFloat ? v.FloatVal : double(v.IntVal);
      else
        FMetadata.*rule.text = v.IsString ? v.StrVal : QString();
      break;
    }
  }
  if (FMetadata.Microscope.isEmpty()) FMetadata.Microscope = sessionMicroscope;
  if (FMetadata.Microscope.isEmpty()) FMetadata.Microscope = microscopeName;
}

namespace {

template <typename T>
T loadValue(const uint8_t *p, bool swap) {
  using U =
      std::conditional_t<sizeof(T) == 1, uint8_t,
                         std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  U u;
  std::memcpy(&u, p, sizeof u);
  if constexpr (sizeof(T) == 2) {
    if (swap) u = __builtin_bswap16(u);
  } else if constexpr (sizeof(T) == 4) {
    if (swap) u = __builtin_bswap32(u);
  } else if constexpr (sizeof(T) == 8) {
    if (swap) u = __builtin_bswap64(u);
  }
  return std::bit_cast<T>(u);
}

// Smallest and largest value; NaN is skipped as every comparison with it is
// false. Sixteen independent lanes let the compiler use vector registers.
template <typename T>
void minMax(const uint8_t *src, int64_t n, bool swap, T &lo, T &hi) {
  constexpr int L = 16;
  T l[L], h[L];
  for (int k = 0; k < L; ++k) {
    if constexpr (std::is_floating_point_v<T>) {
      l[k] = std::numeric_limits<T>::infinity();
      h[k] = -std::numeric_limits<T>::infinity();
    } else {
      l[k] = std::numeric_limits<T>::max();
      h[k] = std::numeric_limits<T>::lowest();
    }
  }
  int64_t i = 0;
  auto lanes = [&](auto swapped) {
    for (; i + L <= n; i += L)
      for (int k = 0; k < L; ++k) {
        const T v = loadValue<T>(src + (i + k) * int64_t(sizeof(T)), swapped);
        l[k] = v < l[k] ? v : l[k];
        h[k] = h[k] < v ? v : h[k];
      }
  };
  if (swap)
    lanes(std::true_type{});
  else
    lanes(std::false_type{});
  for (; i < n; ++i) {
    const T v = loadValue<T>(src + i * int64_t(sizeof(T)), swap);
    l[0] = v < l[0] ? v : l[0];
    h[0] = h[0] < v ? v : h[0];
  }
  lo = l[0];
  hi = h[0];
  for (int k = 1; k < L; ++k) {
    lo = l[k] < lo ? l[k] : lo;
    hi = hi < h[k] ? h[k] : hi;
  }
}

// (v - lo) * scale to 0..255, rounded half to even as nearbyint does; NaN
// goes to 0. Adding and taking away 2^52 rounds in the current (nearest)
// mode without a library call, so the loop stays in vector registers.
inline uint8_t grey(double t) {
  t = t > 0 ? t : 0;
  t = t < 255 ? t : 255;
  return uint8_t(int((t + 0x1p52) - 0x1p52));
}

template <typename T>
void stretchRows(const uint8_t *src, int w, int h, bool swap, double lo, double scale, uchar *dst, qsizetype stride) {
  for (int y = 0; y < h; ++y) {
    uchar *line = dst + y * stride;
    const uint8_t *row = src + int64_t(y) * w * int64_t(sizeof(T));
    if (swap)
      for (int x = 0; x < w; ++x) line[x] = grey((double(loadValue<T>(row + x * int64_t(sizeof(T)), true)) - lo) * scale);
    else
      for (int x = 0; x < w; ++x) line[x] = grey((double(loadValue<T>(row + x * int64_t(sizeof(T)), false)) - lo) * scale);
  }
}

// The loops above built for wider vector units as well, chosen at run time.
// The arithmetic is the same IEEE arithmetic (no fused multiply-add), so the
// pictures are bit for bit the same on every processor.
#define QOR_AVX512 "avx512f,avx512bw,avx512dq,avx512vl"

template <typename T>
[[gnu::flatten, gnu::target(QOR_AVX512)]] void minMaxAvx512(const uint8_t *src, int64_t n, bool swap, T &lo, T &hi) {
  minMax<T>(src, n, swap, lo, hi);
}
template <typename T>
[[gnu::flatten, gnu::target("avx2")]] void minMaxAvx2(const uint8_t *src, int64_t n, bool swap, T &lo, T &hi) {
  minMax<T>(src, n, swap, lo, hi);
}
template <typename T>
[[gnu::flatten, gnu::target(QOR_AVX512)]] void stretchRowsAvx512(const uint8_t *src, int w, int h, bool swap, double lo,
                                                                  double scale, uchar *dst, qsizetype stride) {
  stretchRows<T>(src, w, h, swap, lo, scale, dst, stride);
}
template <typename T>
[[gnu::flatten, gnu::target("avx2")]] void stretchRowsAvx2(const uint8_t *src, int w, int h, bool swap, double lo,
                                                           double scale, uchar *dst, qsizetype stride) {
  stretchRows<T>(src, w, h, swap, lo, scale, dst, stride);
}
#undef QOR_AVX512

// 2: AVX-512, 1: AVX2, 0: the baseline instruction set.
int vectorLevel() {
  static const int level = [] {
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
      return 2;
    return __builtin_cpu_supports("avx2") ? 1 : 0;
  }();
  return level;
}

template <typename T>
void minMaxBest(const uint8_t *src, int64_t n, bool swap, T &lo, T &hi) {
  switch (vectorLevel()) {
    case 2:
      return minMaxAvx512<T>(src, n, swap, lo, hi);
    case 1:
      return minMaxAvx2<T>(src, n, swap, lo, hi);
    default:
      return minMax<T>(src, n, swap, lo, hi);
  }
}

template <typename T>
void stretchRowsBest(const uint8_t *src, int w, int h, bool swap, double lo, double scale, uchar *dst, qsizetype stride) {
  switch (vectorLevel()) {
    case 2:
      return stretchRowsAvx512<T>(src, w, h, swap, lo, scale, dst, stride);
    case 1:
      return stretchRowsAvx2<T>(src, w, h, swap, lo, scale, dst, stride);
    default:
      return stretchRows<T>(src, w, h, swap, lo, scale, dst, stride);
  }
}

// Linear stretch of the first w x h values to 0..255.
template <typename T>
void stretch(const uint8_t *src, int w, int h, bool swap, QImage &img) {
  const int64_t n = int64_t(w) * h;
  const int64_t rowBytes = int64_t(w) * int64_t(sizeof(T));
  const int bands = RowBandsFor(h, n);
  // The range of each band, then of the whole: the picture does not depend on
  // the order the values are met in.
  std::vector<T> los(static_cast<size_t>(bands)), his(static_cast<size_t>(bands));
  ForRowBands(h, bands, [&](int k, int y, int rows) {
    minMaxBest<T>(src + y * rowBytes, int64_t(rows) * w, swap, los[size_t(k)], his[size_t(k)]);
  });
  T tlo = los[0], thi = his[0];
  for (size_t k = 1; k < size_t(bands); ++k) {
    tlo = los[k] < tlo ? los[k] : tlo;
    thi = thi < his[k] ? his[k] : thi;
  }
  double lo = double(tlo), hi = double(thi);
  double range = hi - lo;
  if (!(range >= 1e-10)) range = 1;  // constant image, or no number at all
  if (!std::isfinite(lo)) lo = 0;
  const double scale = 255.0 / range;
  uchar *dst = img.bits();
  const qsizetype stride = img.bytesPerLine();
  if constexpr (sizeof(T) <= 2) {
    // Few possible values: stretch each once, then look pixels up.
    if (n > 4 * (int64_t(1) << (8 * sizeof(T)))) {
      using U = std::make_unsigned_t<T>;
      std::array<uchar, size_t(1) << (8 * sizeof(T))> table;
      for (size_t u = 0; u < table.size(); ++u) table[u] = grey((double(T(U(u))) - lo) * scale);
      ForRowBands(h, bands, [&](int, int y0, int rows) {
        for (int y = y0; y < y0 + rows; ++y) {
          uchar *line = dst + y * stride;
          const uint8_t *row = src + y * rowBytes;
          for (int x = 0; x < w; ++x) line[x] = table[U(loadValue<T>(row + x * int64_t(sizeof(T)), swap))];
        }
      });
      return;
    }
  }
  ForRowBands(h, bands, [&](int, int y, int rows) {
    stretchRowsBest<T>(src + y * rowBytes, w, rows, swap, lo, scale, dst + y * stride, stride);
  });
}

}  // namespace

QImage TDM3File::NormalizeToGrayscale8(int width, int height, int dataType, int64_t size, int64_t offset) const {
  if (width <= 0 || height <= 0 || size <= 0) return {};
  const int depth = DM3PixelDepth(dataType);
  if (depth == 0 || dataType == 23) return {};
  // The block must lie in the file and hold every pixel.
  const int64_t fileSize = FSize;
  if (offset < 0 || offset > fileSize || size > fileSize - offset) return {};
  if (int64_t(width) * height > size / depth) return {};
  QImage img = NewLargeImage(width, height, QImage::Format_Grayscale8);
  if (img.isNull()) return {};
  const uint8_t *src = FData + offset;
  const bool swap = FLittleEndian != (std::endian::native == std::endian::little);
  switch (dataType) {
    case 1:
      stretch<int16_t>(src, width, height, swap, img);
      break;
    case 2:
      stretch<float>(src, width, height, swap, img);
      break;
    case 6:
      stretch<uint8_t>(src, width, height, swap, img);
      break;
    case 7:
      stretch<int32_t>(src, width, height, swap, img);
      break;
    case 9:
      stretch<int8_t>(src, width, height, swap, img);
      break;
    case 10:
      stretch<uint16_t>(src, width, height, swap, img);
      break;
    case 11:
      stretch<uint32_t>(src, width, height, swap, img);
      break;
    case 12:
      stretch<double>(src, width, height, swap, img);
      break;
    default:
      return {};
  }
  return img;
}

QImage TDM3File::ReadRGBA(int width, int height, int64_t size, int64_t offset) const {
  if (width <= 0 || height <= 0 || size <= 0) return {};
  const int64_t fileSize = FSize;
  if (offset < 0 || offset > fileSize || size > fileSize - offset) return {};
  if (int64_t(width) * height > size / 4) return {};
  QImage img = NewLargeImage(width, height, QImage::Format_RGB32);
  if (img.isNull()) return {};
  // Each pixel is one 32-bit word in the value byte order: red in bits 16-23,
  // green in 8-15, blue in 0-7; the top byte is unused (often 0), so the
  // picture is opaque.
  const uint8_t *src = FData + offset;
  const bool swap = FLittleEndian != (std::endian::native == std::endian::little);
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    const uint8_t *row = src + int64_t(y) * width * 4;
    for (int x = 0; x < width; ++x) line[x] = 0xff000000u | (loadValue<uint32_t>(row + x * 4, swap) & 0x00ffffffu);
  }
  return img;
}

QImage TDM3File::GetBitmap() const {
  const TDM3Metadata &m = FMetadata;
  if (m.DataType == 23) return ReadRGBA(m.Width, m.Height, FMainImageSize, FMainImageOffset);
  return NormalizeToGrayscale8(m.Width, m.Height, m.DataType, FMainImageSize, FMainImageOffset);
}

QImage TDM3File::GetThumbnail() const {
  if (FThumbImageOffset > 0 && FThumbWidth > 0 && FThumbHeight > 0) {
    QImage img = FThumbDataType == 23
                     ? ReadRGBA(FThumbWidth, FThumbHeight, FThumbImageSize, FThumbImageOffset)
                     : NormalizeToGrayscale8(FThumbWidth, FThumbHeight, FThumbDataType, FThumbImageSize, FThumbImageOffset);
    if (!img.isNull()) return img;
  }
  return GetBitmap();
}
