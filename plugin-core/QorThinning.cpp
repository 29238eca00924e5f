/*
 * Reduces long x/y series to what a picture of a given pixel size can show. ThinPolyline walks the
 * points in order and groups consecutive points of one pixel column into runs. Of each run it
 * keeps the first and last point and those with the lowest and highest y. ThinScatter keeps the
 * first point landing in each pixel of the picture or its margin, and PointBounds gathers the
 * finite extent. All three read only up to the shorter of the two lengths.
 */
#include "QorThinning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

void ThinPolyline(QorValues x, QorValues y, double xMin, double xMax, int columns, QVector<double>& outX, QVector<double>& outY) {
  outX.clear();
  outY.clear();
  const qsizetype n = qsizetype(std::min(x.size(), y.size()));
  if (n == 0) return;
  columns = std::max(columns, 1);
  const double span = xMax - xMin;
  // Short series are copied unchanged: with 3 columns, 20 points or fewer (4*3+8) are not thinned.
  // A zero, negative or non-finite span gives no columns to bin into.
  if (!(span > 0) || !std::isfinite(span) || n <= 4 * qsizetype(columns) + 8) {
    outX = QVector<double>(x.begin(), x.begin() + n);
    outY = QVector<double>(y.begin(), y.begin() + n);
    return;
  }
  const double perColumn = columns / span;
  // Column of a point: -1 left of the range, columns right of it, -2 not a number.
  const auto columnOf = [&](qsizetype i) -> qint64 {
    const double v = x[i];
    if (!std::isfinite(v) || !std::isfinite(y[i])) return -2;
    if (v < xMin) return -1;
    if (v > xMax) return columns;
    // The clamp moves v == xMax into the last column: with xMin 0, xMax 10 and 5 columns, v 10
    // gives 5, clamped to 4.
    return std::min<qint64>(qint64((v - xMin) * perColumn), columns - 1);
  };
  outX.reserve(4 * columns + 16);
  outY.reserve(4 * columns + 16);
  const auto keep = [&](qsizetype i) {
    outX.append(x[i]);
    outY.append(y[i]);
  };
  qsizetype start = 0;
  qint64 column = columnOf(0);
  qsizetype low = 0, high = 0;
  const auto endRun = [&](qsizetype last) {
    std::array<qsizetype, 4> picks{start, low, high, last};
    const bool inside = column >= 0 && column < columns;
    const qsizetype count = inside ? 4 : 2;
    // Outside the range only the run's first and last point are kept: last overwrites the low pick
    // and only the first two picks are sorted and kept.
    if (!inside) picks[1] = last;
    std::sort(picks.begin(), picks.begin() + count);
    for (qsizetype k = 0; k < count; ++k)
      if (k == 0 || picks[k] != picks[k - 1]) keep(picks[k]);
  };
  for (qsizetype i = 1; i < n; ++i) {
    const qint64 c = columnOf(i);
    // Non-finite points (column -2) never extend a run, so each forms its own run and is kept in
    // place.
    if (c == column && c != -2) {
      if (y[i] < y[low]) low = i;
      if (y[i] > y[high]) high = i;
      continue;
    }
    endRun(i - 1);
    start = low = high = i;
    column = c;
  }
  endRun(n - 1);
}

void ThinScatter(QorValues x, QorValues y, double xMin, double xMax, double yMin, double yMax, int width, int height,
                 double radius, QVector<double>& outX, QVector<double>& outY) {
  outX.clear();
  outY.clear();
  const qsizetype n = qsizetype(std::min(x.size(), y.size()));
  width = std::max(width, 1);
  height = std::max(height, 1);
  const double sx = xMax - xMin, sy = yMax - yMin;
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) {
    outX = QVector<double>(x.begin(), x.begin() + n);
    outY = QVector<double>(y.begin(), y.begin() + n);
    return;
  }
  // Pixels of the picture and of the margin a mark reaches into from outside.
  const int margin = int(std::ceil(std::max(radius, 0.0)));
  const int w = width + 2 * margin, h = height + 2 * margin;
  std::vector<bool> taken(size_t(w) * size_t(h), false);
  for (qsizetype i = 0; i < n; ++i) {
    const double px = (x[i] - xMin) / sx * width, py = (yMax - y[i]) / sy * height;
    if (!std::isfinite(px) || !std::isfinite(py)) continue;
    const double cx = std::floor(px) + margin, cy = std::floor(py) + margin;
    if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
    const size_t cell = size_t(cy) * size_t(w) + size_t(cx);
    if (taken[cell]) continue;
    taken[cell] = true;
    outX.append(x[i]);
    outY.append(y[i]);
  }
}

bool PointBounds(QorValues x, QorValues y, bool positiveX, bool positiveY, QorBounds& bounds) {
  bool any = false;
  const qsizetype n = qsizetype(std::min(x.size(), y.size()));
  for (qsizetype i = 0; i < n; ++i) {
    const double a = x[i], b = y[i];
    if (!std::isfinite(a) || !std::isfinite(b) || (positiveX && a <= 0) || (positiveY && b <= 0)) continue;
    if (!any) {
      bounds = {a, a, b, b};
      any = true;
      continue;
    }
    bounds.xMin = std::min(bounds.xMin, a);
    bounds.xMax = std::max(bounds.xMax, a);
    bounds.yMin = std::min(bounds.yMin, b);
    bounds.yMax = std::max(bounds.yMax, b);
  }
  return any;
}
