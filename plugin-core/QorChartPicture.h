#pragma once
// A chart drawn on an image without widgets, so on any thread (the preview
// workers): line and point series against a bottom and a left axis with
// ticks, labels, titles and a legend. Every series is thinned to the pixels
// it covers before it is drawn, so the cost follows the picture's size, not
// the number of points.

#include "qorplugincore_global.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

#include "QorThinning.h"

struct QORPLUGINCORE_EXPORT QorPictureSeries {
  enum Kind { Line, Scatter };
  Kind kind = Line;
  QString title;
  QColor pen = Qt::blue;
  qreal penWidth = 1;
  // Scatter marks: diameter in pixels of an 800 x 600 picture, fill, and
  // whether the fill runs from a lighter centre to the colour.
  double markerSize = 5;
  QColor markerBrush = Qt::transparent;
  bool markerGradient = false;
  QVector<double> x, y;
  // Points held elsewhere (a reader's), used instead of x and y when set:
  // pictured and shown without a copy.
  std::shared_ptr<const std::vector<double>> sharedX, sharedY;
  // Smallest and largest of the points, when found with them.
  std::optional<QorBounds> bounds;
  QorValues xValues() const;
  QorValues yValues() const;
};

class QORPLUGINCORE_EXPORT QorChartPicture {
 public:
  QString xTitle, yTitle;
  bool legend = false;
  QColor panel = Qt::white, wall = Qt::white, text = Qt::black, grid = QColor(200, 200, 200);
  std::vector<QorPictureSeries> series;

  // Fixed limits; without them an axis spans the data.
  void setXRange(double minimum, double maximum);
  void setYRange(double minimum, double maximum);
  struct TRange {
    double Minimum = 0, Maximum = 1;
  };
  TRange xRange() const { return {FXMin, FXMax}; }
  TRange yRange() const { return {FYMin, FYMax}; }
  // The desktop's chart colours while ThemePluginsEnabled is set, as ApplyChartTheme gives a chart.
  void applyTheme();
  bool hasPoints() const;
  // A width x height picture; laid out for 800 x 600 and scaled to the size given.
  QImage draw(int width, int height) const;

 private:
  bool FFixedX = false, FFixedY = false;
  double FXMin = 0, FXMax = 1, FYMin = 0, FYMax = 1;
};
