/*
 * Turns a height map into pictures, measurements and text. RenderHeightMap maps each height
 * linearly from [MinH, MaxH] onto the 256-entry ramp of BuildColorRamp. It works in row bands,
 * with a vector path picked once from the CPU features, and MapColor gives the same colour for a
 * single height. The profile, detrend, region, roughness and distance routines work in micrometres
 * and skip NaN heights, and the result texts format through FormatH. The recipe and zoom helpers
 * keep no state.
 */
#include "FIBPSMeasure.h"

#include "LargeBlocks.h"
#include "ParallelRows.h"
#include "ViewerText.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr QRgb kMissingColor = 0xff404040;  // (64, 64, 64)
const QString kMicro = QStringLiteral("\u00b5");

// nearbyint rounds in the current rounding mode, ties to even by default, e.g. 251.015625 → 251.
int roundChannel(double v) { return static_cast<int>(std::nearbyint(v)); }

// Index into the ramp for a finite ratio, clamped; NaN goes to 0.
int clampIndex(double t) {
  // !(t > 0) also catches NaN, which fails every comparison.
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return static_cast<int>(std::nearbyint(t));
}

}  // namespace

TColorRamp BuildColorRamp() {
  TColorRamp ramp{};
  for (int i = 0; i < 256; ++i) {
    // f runs 0, 1/64 … 63/64 inside each run. So i = 0 gives (0, 0, 255), i = 63 gives (0, 251,
    // 255), and i = 64 starts the next run at (0, 255, 255).
    const double f = (i % 64) / 64.0;
    const int up = roundChannel(255 * f);
    const int down = roundChannel(255 * (1 - f));
    switch (i / 64) {
      case 0:
        ramp[i] = qRgb(0, up, 255);
        break;
      case 1:
        ramp[i] = qRgb(0, 255, down);
        break;
      case 2:
        ramp[i] = qRgb(up, 255, 0);
        break;
      default:
        ramp[i] = qRgb(255, down, 0);
        break;
    }
  }
  return ramp;
}

QRgb MapColor(float h, float minH, float maxH, const TColorRamp &ramp) {
  if (std::isnan(h)) return kMissingColor;
  // A flat map would divide by zero, so it takes the middle entry.
  if (maxH <= minH) return ramp[128];
  // Example: h = 5 with range 0..10 gives 127.5, which rounds to 128; heights outside the range
  // clamp to entry 0 or 255.
  return ramp[clampIndex((double(h) - minH) * 255.0 / (double(maxH) - minH))];
}

namespace {

// One band of rows of the picture: first the ramp index of a whole row, in a
// loop free of calls and branches the compiler can vectorise (the same
// rounding as clampIndex), then the colours, each written as one 32-bit word
// whose fourth byte the next pixel overwrites.
void renderRows(const float *src, uint32_t w, int rows, float lo, double scale, const uint32_t *rgb, uchar *dst,
                qsizetype stride, uint16_t *index) {
  // Index 256 marks a NaN height, one past the ramp, which is why the colour table has 257
  // entries.
  constexpr int kMissing = 256;
  for (int y = 0; y < rows; ++y, src += w) {
    for (uint32_t x = 0; x < w; ++x) {
      const float h = src[x];
      double t = (double(h) - lo) * scale;
      t = t > 0 ? t : 0;
      t = t < 255 ? t : 255;
      // Adding and subtracting 2^52 rounds t in [0, 255] to the nearest integer, ties to even, as
      // nearbyint does in the default rounding mode, without a call: 127.5 → 128 and 126.5 → 126.
      const int i = int((t + 0x1p52) - 0x1p52);
      // h != h holds only for NaN, giving a select without a branch.
      index[x] = uint16_t(h != h ? kMissing : i);
    }
    uchar *line = dst + qsizetype(y) * stride;
    // Each copy writes 4 bytes into a 3-byte pixel. Going left to right, the stray zero lands on
    // the next pixel's red byte, which that pixel's copy then overwrites.
    for (uint32_t x = 0; x + 1 < w; ++x) std::memcpy(line + 3 * x, &rgb[index[x]], 4);
    // The last pixel copies only 3 bytes, so nothing is written past the row's 3 × w bytes.
    std::memcpy(line + 3 * (w - 1), &rgb[index[w - 1]], 3);
  }
}

// The same loop for wider vector units, chosen at run time; the same IEEE
// arithmetic (no fused multiply-add), so the picture is the same everywhere.
[[gnu::flatten, gnu::target("avx512f,avx512bw,avx512dq,avx512vl")]] void renderRowsAvx512(
    const float *src, uint32_t w, int rows, float lo, double scale, const uint32_t *rgb, uchar *dst, qsizetype stride,
    uint16_t *index) {
  // flatten inlines renderRows here, so its loop is compiled with the AVX-512 instructions this
  // function's target allows.
  renderRows(src, w, rows, lo, scale, rgb, dst, stride, index);
}

[[gnu::flatten, gnu::target("avx2")]] void renderRowsAvx2(const float *src, uint32_t w, int rows, float lo, double scale,
                                                         const uint32_t *rgb, uchar *dst, qsizetype stride,
                                                         uint16_t *index) {
  renderRows(src, w, rows, lo, scale, rgb, dst, stride, index);
}

}  // namespace

QImage RenderHeightMap(const TFIBPSData &data, const TColorRamp &ramp) {
  if (data.IsEmpty()) return {};
  QImage img = NewLargeImage(int(data.PixW), int(data.PixH), QImage::Format_RGB888);
  // A null image, e.g. when the allocation could not be made, yields a null result.
  if (img.isNull()) return {};
  const float lo = data.MinH, hi = data.MaxH;
  const bool flat = hi <= lo;
  // For a flat map, scale 0 makes every t 0, and every table entry is ramp[128]. Each height that
  // is a number then gets the middle colour, as in MapColor.
  const double scale = flat ? 0 : 255.0 / (double(hi) - lo);
  // Colours as RGB bytes in memory order; entry 256 is the missing
  // measurement.
  uint32_t rgb[257];
  // The bytes go in memory order R, G, B, 0, so copying the first three bytes of a word writes one
  // RGB888 pixel.
  for (int i = 0; i <= 256; ++i) {
    const QRgb c = i == 256 ? kMissingColor : ramp[flat ? 128 : i];
    const uchar bytes[4] = {uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c)), 0};
    std::memcpy(&rgb[i], bytes, 4);
  }
  // A function-local static is initialised once and thread-safely, so the CPU is probed once per
  // process.
  static const int level = [] {
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
      return 2;
    return __builtin_cpu_supports("avx2") ? 1 : 0;
  }();
  const uint32_t w = data.PixW;
  const int h = int(data.PixH);
  uchar *bits = img.bits();
  const qsizetype stride = img.bytesPerLine();
  const int bands = RowBandsFor(h, int64_t(w) * h);
  std::vector<uint16_t> indices(size_t(w) * size_t(bands));  // one row for each band
  ForRowBands(h, bands, [&](int band, int y, int rows) {
    // Each band uses its own scratch row in indices, so bands rendered at once never share one.
    uint16_t *index = indices.data() + size_t(band) * w;
    const float *src = data.Heights.data() + size_t(y) * w;
    uchar *dst = bits + qsizetype(y) * stride;
    if (level == 2)
      renderRowsAvx512(src, w, rows, lo, scale, rgb, dst, stride, index);
    else if (level == 1)
      renderRowsAvx2(src, w, rows, lo, scale, rgb, dst, stride, index);
    else
      renderRows(src, w, rows, lo, scale, rgb, dst, stride, index);
  });
  return img;
}

QString FixedText(double v, int decimals) {
  // NaN and infinities are spelled out rather than left to the locale.
  if (std::isnan(v)) return QStringLiteral("NaN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  QLocale loc;
  // Without grouping, 12345.6 with 2 decimals reads "12345.60" and not "12,345.60".
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc.toString(v, 'f', decimals);
}

QString FormatH(double v) {
  // Below 1 µm in magnitude the value is shown in nanometres: 0.0125 → "12.50 nm", -0.5 → "-500.00
  // nm", 1.5 → "1.5000 µm".
  if (std::fabs(v) < 1) return FixedText(v * 1000, 2) + QStringLiteral(" nm");
  return FixedText(v, 4) + QLatin1Char(' ') + kMicro + QLatin1Char('m');
}

TProfile ExtractProfile(const TFIBPSData &data, int row, int col) {
  TProfile p;
  // The row wins when both are >= 0; when both are negative the profile is empty.
  if (row >= 0) {
    p.reserve(data.PixW);
    for (uint32_t i = 0; i < data.PixW; ++i) p.push_back({data.PhysXAt(i), data.HeightAt(i, row)});
  } else if (col >= 0) {
    p.reserve(data.PixH);
    for (uint32_t i = 0; i < data.PixH; ++i) p.push_back({data.PhysYAt(i), data.HeightAt(col, i)});
  }
  return p;
}

void RegionDetrend(TProfile &profile, const TStepRegion &region) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto &pt : profile) {
    if (pt.X < region.XMin || pt.X > region.XMax || std::isnan(pt.H)) continue;
    n += 1;
    sx += pt.X;
    sy += pt.H;
    sxx += pt.X * pt.X;
    sxy += pt.X * pt.H;
  }
  // With fewer than two points the profile is left unchanged.
  if (n < 2) return;
  const double den = n * sxx - sx * sx;
  // den is n² times the variance of X, zero when every X is equal; no line is fitted then.
  if (std::fabs(den) < 1e-30) return;
  // Least squares: a = (nΣxy − ΣxΣy)/den and b = (Σy − aΣx)/n. Points (0,1) and (1,3) give den 1,
  // a 2 and b 1, so both heights become 0.
  const double a = (n * sxy - sx * sy) / den;
  const double b = (sy - a * sx) / n;
  for (auto &pt : profile) pt.H -= a * pt.X + b;
}

void CalcRegionAverage(const TProfile &profile, TStepRegion &region) {
  double sum = 0;
  int count = 0;
  for (const auto &pt : profile) {
    if (pt.X < region.XMin || pt.X > region.XMax || std::isnan(pt.H)) continue;
    sum += pt.H;
    ++count;
  }
  region.Count = count;
  // An empty region gives AvgH 0 with Count 0, so Count tells it apart from a real zero mean.
  region.AvgH = count > 0 ? sum / count : 0;
}

QRect CornerRect(QPoint a, QPoint b) {
  // QRect(a, b).normalized() drops the outer row and column of a rectangle
  // dragged up or to the left.
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

TRoughness CalcRoughness(const TFIBPSData &data, const QRect &rect) {
  TRoughness r;
  // The inclusive bounds are clamped to the map. A rectangle wholly outside leaves x0 > x1 or y0 >
  // y1, the loops do not run, and an all-zero result is returned.
  const int64_t x0 = std::max<int64_t>(rect.left(), 0), y0 = std::max<int64_t>(rect.top(), 0);
  const int64_t x1 = std::min<int64_t>(rect.right(), int64_t(data.PixW) - 1);
  const int64_t y1 = std::min<int64_t>(rect.bottom(), int64_t(data.PixH) - 1);
  double sum = 0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
  int64_t n = 0;
  for (int64_t y = y0; y <= y1; ++y)
    for (int64_t x = x0; x <= x1; ++x) {
      const float h = data.HeightAt(x, y);
      if (std::isnan(h)) continue;
      sum += h;
      lo = std::min(lo, double(h));
      hi = std::max(hi, double(h));
      ++n;
    }
  if (n == 0) return r;
  // A second pass takes the deviations from the mean found in the first.
  const double m = sum / double(n);
  double sa = 0, sq = 0;
  for (int64_t y = y0; y <= y1; ++y)
    for (int64_t x = x0; x <= x1; ++x) {
      const float h = data.HeightAt(x, y);
      if (std::isnan(h)) continue;
      sa += std::fabs(h - m);
      sq += (h - m) * (h - m);
    }
  // Ra is the mean absolute deviation, Rq the root-mean-square deviation and Rz the peak-to-valley
  // span. Heights 1, 2, 3 give Ra 0.667, Rq 0.816 and Rz 2.
  r.Ra = sa / double(n);
  r.Rq = std::sqrt(sq / double(n));
  r.Rz = hi - lo;
  return r;
}

TDistance CalcDistance(const TFIBPSData &data, QPoint a, QPoint b) {
  TDistance d;
  const double dx = double(data.PhysXAt(b.x())) - data.PhysXAt(a.x());
  const double dy = double(data.PhysYAt(b.y())) - data.PhysYAt(a.y());
  d.XY = std::sqrt(dx * dx + dy * dy);
  // A NaN height at either end makes dH, and so D3, NaN. XY 3 with dH 4 gives D3 5.
  d.dH = double(data.HeightAt(b.x(), b.y())) - data.HeightAt(a.x(), a.y());
  d.D3 = std::sqrt(d.XY * d.XY + d.dH * d.dH);
  return d;
}

QString DistanceResultText(const TDistance &d) {
  return QStringLiteral("  Distance: XY = %1  |  dH = %2  |  3D = %3").arg(FormatH(d.XY), FormatH(d.dH), FormatH(d.D3));
}

QString StepHeightResultText(const TStepRegion &a, const TStepRegion &b) {
  // The step is the absolute difference of the two averages: 0.2 and 1.7 give "1.5000 µm".
  return QStringLiteral("  Step Height: %1  |  Region A: %2 (n=%3)  |  Region B: %4 (n=%5)")
      .arg(FormatH(std::fabs(b.AvgH - a.AvgH)), FormatH(a.AvgH), QString::number(a.Count), FormatH(b.AvgH),
           QString::number(b.Count));
}

QString RoughnessResultText(const TRoughness &r) {
  return QStringLiteral("  Roughness:  Ra = %1  |  Rq = %2  |  Rz = %3").arg(FormatH(r.Ra), FormatH(r.Rq), FormatH(r.Rz));
}

std::optional<double> RecipeNumber(const QString &text) {
  // Locale-independent, and "nan"/"inf" in any spelling are no numbers.
  double v = 0;
  if (!qortext::ReadDouble(text.toStdString(), v)) return std::nullopt;
  return v;
}

namespace {
// Parallel to kObjectiveMag, both indexed by objective code 0..6.
const char *const kObjectives[] = {"1x", "2.5x", "5x", "10x", "20x", "50x", "100x"};
const double kObjectiveMag[] = {1, 2.5, 5, 10, 20, 50, 100};

std::optional<int> intCode(const QString &text, int count) {
  const QByteArray s = text.toLatin1();
  int v = -1;
  const auto [p, ec] = std::from_chars(s.constData(), s.constData() + s.size(), v);
  // The whole text must be a decimal integer in [0, count). "3" gives 3, but "3.5", " 3", "+3" and
  // "-1" give nullopt.
  if (s.isEmpty() || text.size() != s.size() || ec != std::errc() || p != s.constData() + s.size() || v < 0 || v >= count)
    return std::nullopt;
  return v;
}
}  // namespace

std::optional<double> ObjectiveMagnification(const QString &objectiveType) {
  // A code wins over a number: "5" means code 5, i.e. 50×, not 5×. "7" and "2.5" are no codes and
  // come back from RecipeNumber as 7 and 2.5.
  if (const auto code = intCode(objectiveType, 7)) return kObjectiveMag[*code];
  return RecipeNumber(objectiveType);
}

QString FormatRecipeInfo(const TFIBPSRecipe &r) {
  static const char *const methods[] = {"VSI", "VSI (enhanced)", "PSI"};
  QStringList lines;
  if (!r.ObjectiveType.isEmpty()) {
    const auto code = intCode(r.ObjectiveType, 7);
    // An objective or method that is no known code is shown as its raw text.
    lines << QStringLiteral("Objective: ") + (code ? QString::fromLatin1(kObjectives[*code]) : r.ObjectiveType);
  }
  if (!r.AnalysisMethod.isEmpty()) {
    const auto code = intCode(r.AnalysisMethod, 3);
    lines << QStringLiteral("Method: ") + (code ? QString::fromLatin1(methods[*code]) : r.AnalysisMethod);
  }
  if (!r.ScanLengthMicrons.isEmpty()) lines << QStringLiteral("Scan length: ") + r.ScanLengthMicrons + QStringLiteral(" \u00b5m");
  if (!r.BackscanMicrons.isEmpty()) lines << QStringLiteral("Backscan: ") + r.BackscanMicrons + QStringLiteral(" \u00b5m");
  if (!r.ScanSpeedPct.isEmpty()) lines << QStringLiteral("Scan speed: ") + r.ScanSpeedPct + QLatin1Char('%');
  if (!r.ScanAverages.isEmpty()) lines << QStringLiteral("Averages: ") + r.ScanAverages;
  // Empty fields and the author "Unknown" add no line, so an empty recipe gives an empty string.
  if (!r.AuthorName.isEmpty() && r.AuthorName != QLatin1String("Unknown")) lines << QStringLiteral("Author: ") + r.AuthorName;
  return lines.join(QLatin1Char('\n'));
}

namespace {
// Four decimals in fixed notation, switching to exponent form beyond ten
// integer digits; the decimal separator is the one given.
void appendHeight(QString &out, double v, QChar dp) {
  if (std::isnan(v)) {
    out += QLatin1String("NAN");
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? QLatin1String("INF") : QLatin1String("-INF");
    return;
  }
  char buf[64];
  // From |v| >= 1e10 the exponent form is used: 1.5e10 → "1.500000000E+10", while 2.5 → "2.5000".
  const int n = std::fabs(v) >= 1e10 ? std::snprintf(buf, sizeof buf, "%.9E", v) : std::snprintf(buf, sizeof buf, "%.4f", v);
  QString s = QString::fromLatin1(buf, n);
  // Every "." becomes dp, so ',' turns "2.5000" into "2,5000".
  if (dp != QLatin1Char('.')) s.replace(QLatin1Char('.'), dp);
  out += s;
}
}  // namespace

QString HeightDataToText(const TFIBPSData &data, QChar dp) {
  QString out;
  // The reserve allows about ten characters per height plus 4096 for the header, capped at 2^28 so
  // that the int cast stays in range.
  out.reserve(int(std::min<int64_t>(int64_t(data.PixW) * data.PixH * 10 + 4096, 1 << 28)));
  auto fixed4 = [&](double v) {
    QString s;
    appendHeight(s, v, dp);
    return s;
  };
  // lastIndexOf gives -1 when there is no '/', so mid(0) keeps the whole name.
  const QString name = data.FFileName.mid(data.FFileName.lastIndexOf(QLatin1Char('/')) + 1);
  out += QStringLiteral("# FIBPS Height Data Export\n");
  out += QStringLiteral("# File: %1\n").arg(name);
  out += QStringLiteral("# Dimensions: %1 x %2 px\n").arg(data.PixW).arg(data.PixH);
  out += QStringLiteral("# Physical: %1 x %2 um\n").arg(fixed4(data.PhysW), fixed4(data.PhysH));
  out += QStringLiteral("# Height range: %1 .. %2 um\n").arg(fixed4(data.MinH), fixed4(data.MaxH));
  out += QStringLiteral("#\n");
  // A tab-separated grid follows: the header row holds "Y\X" and the X positions, and each later
  // row starts with its Y position.
  out += QStringLiteral("Y\\X");
  for (uint32_t x = 0; x < data.PixW; ++x) {
    out += QLatin1Char('\t');
    appendHeight(out, data.PhysXAt(x), dp);
  }
  out += QLatin1Char('\n');
  for (uint32_t y = 0; y < data.PixH; ++y) {
    appendHeight(out, data.PhysYAt(y), dp);
    for (uint32_t x = 0; x < data.PixW; ++x) {
      out += QLatin1Char('\t');
      appendHeight(out, data.HeightAt(x, y), dp);
    }
    out += QLatin1Char('\n');
  }
  return out;
}

double ClampZoom(double zoom) {
  // A NaN or infinite zoom resets to 1 instead of clamping.
  if (!std::isfinite(zoom)) return 1.0;
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// A positive delta multiplies by 1.25; any other, zero included, by 0.8. Example: 1 → 1.25 →
// 1.5625, always kept within [0.25, 8].
double WheelZoom(double zoom, int wheelDelta) { return ClampZoom(zoom * (wheelDelta > 0 ? 1.25 : 0.8)); }

double FitZoom(QSize bitmap, QSize client) {
  if (bitmap.isEmpty() || client.isEmpty()) return 1.0;
  // The smaller ratio makes the whole bitmap fit: 400×200 in an 800×800 client gives min(4, 2) =
  // 2.
  return ClampZoom(std::min(double(client.height()) / bitmap.height(), double(client.width()) / bitmap.width()));
}

std::optional<QPoint> ImagePixToData(QPoint mouse, QSize imageControl, QSize bitmap) {
  if (imageControl.isEmpty() || bitmap.isEmpty()) return std::nullopt;
  // The pixel whose square holds the cursor: floor, not round, or at zoom
  // above 1 the right half of each pixel would pick its neighbour.
  const double fx = std::floor(double(mouse.x()) * bitmap.width() / imageControl.width());
  const double fy = std::floor(double(mouse.y()) * bitmap.height() / imageControl.height());
  // A 200-wide control showing a 100-pixel bitmap maps mouse x 199 to pixel 99. Mouse x 200 gives
  // 100, which is outside, so the result is nullopt, as it is for negative positions.
  if (fx < 0 || fy < 0 || fx >= bitmap.width() || fy >= bitmap.height()) return std::nullopt;
  return QPoint(int(fx), int(fy));
}
