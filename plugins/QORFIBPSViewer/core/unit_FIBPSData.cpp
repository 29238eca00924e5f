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

void TFIBPSData::ParseFromFile(const QString &fileName) {
  FFileName = fileName;
  Reset();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFIBPSError("Cannot open file \"" + fileName.toStdString() + "\": " + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EFIBPSError("Cannot read file \"" + fileName.toStdString() + "\": " + file.errorString().toStdString());
  ParseFromBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

void TFIBPSData::ParseFromBytes(const uint8_t *data, size_t size) {
  Reset();
  const int64_t len = static_cast<int64_t>(size);

  const int64_t endTag = find(data, len, kRecipeEnd, 0, len);
  if (endTag < 0) throw EFIBPSError("Invalid FIBPS file: XML recipe block not found");
  const int64_t recipeEnd = endTag + static_cast<int64_t>(kRecipeEnd.size());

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
  const int64_t count = int64_t(w) * int64_t(h);
  const int64_t first = d + kHeaderSize;
  if (len - first < count * 4) throw EFIBPSError("Invalid FIBPS file: insufficient height data");
  Heights.resize(static_cast<size_t>(count));
  std::memcpy(Heights.data(), data + first, static_cast<size_t>(count) * 4);
  if constexpr (std::endian::native == std::endian::big) {
    for (float &v : Heights) v = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(v)));
  }

  float lo = FLT_MAX, hi = -FLT_MAX;
  for (float v : Heights) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  MinH = lo;
  MaxH = hi;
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
