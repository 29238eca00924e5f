#pragma once
// What of a long series is worth drawing at a given number of pixels: the
// picture stays the same, the work follows the pixels, not the points.

#include "qorplugincore_global.h"

#include <QVector>

#include <span>

// Values read where they lie (a QVector's or those a reader holds).
using QorValues = std::span<const double>;
inline QorValues ValuesOf(const QVector<double>& v) { return {v.constData(), size_t(v.size())}; }

// A line through the points in their order (x need not rise), drawn over
// [xMin, xMax] in `columns` pixel columns. Consecutive points that fall in
// one column are one run; of each run only its first and last point and the
// points of its smallest and largest y are kept, in their order. Runs left
// or right of the range keep their first and last point, which is all a line
// into the range needs. Points that are not finite are kept where they are
// (they break the line). The result replaces outX/outY.
QORPLUGINCORE_EXPORT void ThinPolyline(QorValues x, QorValues y, double xMin, double xMax, int columns, QVector<double>& outX,
                                       QVector<double>& outY);
inline void ThinPolyline(const QVector<double>& x, const QVector<double>& y, double xMin, double xMax, int columns,
                         QVector<double>& outX, QVector<double>& outY) {
  ThinPolyline(ValuesOf(x), ValuesOf(y), xMin, xMax, columns, outX, outY);
}

// Marks at the points, over [xMin, xMax] x [yMin, yMax] in a width x height
// picture: one point per pixel (the first), none whose mark (radius in
// pixels) cannot reach the picture.
QORPLUGINCORE_EXPORT void ThinScatter(QorValues x, QorValues y, double xMin, double xMax, double yMin, double yMax, int width,
                                      int height, double radius, QVector<double>& outX, QVector<double>& outY);
inline void ThinScatter(const QVector<double>& x, const QVector<double>& y, double xMin, double xMax, double yMin, double yMax,
                        int width, int height, double radius, QVector<double>& outX, QVector<double>& outY) {
  ThinScatter(ValuesOf(x), ValuesOf(y), xMin, xMax, yMin, yMax, width, height, radius, outX, outY);
}

// Smallest and largest finite x and y of the points (only x > 0, y > 0 where
// asked, for logarithmic axes). False when there is none.
struct QorBounds {
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};
QORPLUGINCORE_EXPORT bool PointBounds(QorValues x, QorValues y, bool positiveX, bool positiveY, QorBounds& bounds);
inline bool PointBounds(const QVector<double>& x, const QVector<double>& y, bool positiveX, bool positiveY, QorBounds& bounds) {
  return PointBounds(ValuesOf(x), ValuesOf(y), positiveX, positiveY, bounds);
}
