#pragma once
// What of a long series is worth drawing at a given number of pixels: the
// picture stays the same, the work follows the pixels, not the points.

#include "qorplugincore_global.h"

#include <QVector>

// A line through the points in their order (x need not rise), drawn over
// [xMin, xMax] in `columns` pixel columns. Consecutive points that fall in
// one column are one run; of each run only its first and last point and the
// points of its smallest and largest y are kept, in their order. Runs left
// or right of the range keep their first and last point, which is all a line
// into the range needs. Points that are not finite are kept where they are
// (they break the line). The result replaces outX/outY.
QORPLUGINCORE_EXPORT void ThinPolyline(const QVector<double>& x, const QVector<double>& y, double xMin, double xMax, int columns,
                                       QVector<double>& outX, QVector<double>& outY);

// Marks at the points, over [xMin, xMax] x [yMin, yMax] in a width x height
// picture: one point per pixel (the first), none whose mark (radius in
// pixels) cannot reach the picture.
QORPLUGINCORE_EXPORT void ThinScatter(const QVector<double>& x, const QVector<double>& y, double xMin, double xMax, double yMin,
                                      double yMax, int width, int height, double radius, QVector<double>& outX, QVector<double>& outY);

// Smallest and largest finite x and y of the points (only x > 0, y > 0 where
// asked, for logarithmic axes). False when there is none.
struct QorBounds {
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};
QORPLUGINCORE_EXPORT bool PointBounds(const QVector<double>& x, const QVector<double>& y, bool positiveX, bool positiveY,
                                      QorBounds& bounds);
