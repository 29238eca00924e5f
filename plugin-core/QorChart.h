#pragma once
// The one plotting widget of the system: a thin facade over QCustomPlot that
// every chart uses (viewers, analysis window). Series and axes are reached
// through it; plot() is there for the rare need it does not cover.

#include "qorplugincore_global.h"

#include <QColor>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "QorThinning.h"

class QCustomPlot;
class QCPAxis;
class QCPCurve;
class QCPColorMap;
class QCPAbstractPlottable;
class QorCurve;
class QMouseEvent;
class QWheelEvent;

enum class QorAxis { Bottom, Left, Right, Top };

// Colours of a chart theme; the palette colours series by index modulo 8.
struct QorChartTheme {
  QColor Panel;
  QColor Text;
  QColor Grid;
  QColor Wall;
  std::array<QColor, 8> Palette;
};

// A line or point series; owned by its chart. Points keep their order (no
// sorting by x), so loops and falling branches draw as given. The series
// keeps every point; what it hands the plot for drawing is thinned to the
// pixels of the chart's view (QorThinning.h), each time the view changes.
class QORPLUGINCORE_EXPORT QorSeries {
 public:
  enum Kind { Line, Scatter };

  Kind kind() const { return FKind; }
  QString title() const;
  void setTitle(const QString& title);
  int tag() const { return FTag; }
  void setTag(int tag) { FTag = tag; }

  void clear();
  void addPoint(double x, double y);
  void setPoints(const QVector<double>& x, const QVector<double>& y);
  // Points held elsewhere, shown without a copy; bounds: those of the points
  // when known (found with them, off the GUI thread).
  void setPoints(std::shared_ptr<const std::vector<double>> x, std::shared_ptr<const std::vector<double>> y,
                 const QorBounds* bounds = nullptr);
  int count() const;
  QPointF point(int index) const;

  // Line colour and width (for a scatter series: the marker outline).
  void setPen(const QColor& color, qreal width = 1);
  QColor penColor() const;
  qreal penWidth() const;
  // Fill of the point marks of a scatter series.
  void setMarkerBrush(const QColor& color);
  QColor markerBrush() const;
  void setMarkerSize(double size);
  void setVisible(bool visible);
  bool isVisible() const;

  // The plot's curve: for its style; its data is what is drawn (thinned).
  QCPCurve* plottable() const { return FCurve; }

  // What a thinning pass of the chart reads, kept alive while it runs on a worker.
  struct TPoints {
    Kind SeriesKind = Line;
    double Radius = 0;
    QVector<double> X, Y;
    std::shared_ptr<const std::vector<double>> SharedX, SharedY;
    QorValues Xs, Ys;
  };

 private:
  friend class QorChart;
  QorSeries(Kind kind, QCPCurve* curve);
  void changed();
  QorValues xs() const;
  QorValues ys() const;
  TPoints points() const;
  // Smallest and largest values of the points (only positive ones for a
  // logarithmic axis); false when there is none.
  bool bounds(bool positiveX, bool positiveY, double& xMin, double& xMax, double& yMin, double& yMax) const;
  // What is drawn of the points over that view in that many pixels (any
  // thread); false when the curve holds it already.
  bool isThinFor(double xMin, double xMax, double yMin, double yMax, int width, int height) const;
  static void thin(const TPoints& points, double xMin, double xMax, double yMin, double yMax, int width, int height, bool linear,
                   QVector<double>& x, QVector<double>& y);
  // The curve takes it.
  void drawn(double xMin, double xMax, double yMin, double yMax, int width, int height, const QVector<double>& x,
             const QVector<double>& y);

  Kind FKind;
  QCPCurve* FCurve;
  int FTag = 0;
  QVector<double> FX, FY;
  // Instead of FX and FY when set.
  std::shared_ptr<const std::vector<double>> FSharedX, FSharedY;
  qsizetype FShared = 0;  // points of the shared values
  quint64 FVersion = 0;  // unique over all series: a pass's result finds its series
  // The bounds last found, for the points of that version and those axis kinds.
  mutable quint64 FBoundsOf = ~quint64(0);
  mutable int FBoundsKind = -1;
  mutable bool FHasBounds = false;
  mutable double FBounds[4] = {0, 0, 0, 0};
  // What the curve holds: the points of FThinned's version over this view.
  quint64 FThinned = ~quint64(0);
  double FViewX0 = 0, FViewX1 = 0, FViewY0 = 0, FViewY1 = 0;
  int FViewW = 0, FViewH = 0;
};

// A colour map over a regular grid (images, 2-D fields); owned by its chart.
class QORPLUGINCORE_EXPORT QorColorMap {
 public:
  enum Gradient { Grayscale, Thermal, Jet, Polar };

  // nx * ny cells covering [xMin, xMax] x [yMin, yMax]; values row by row,
  // ny rows of nx values, y rising with the row.
  void setData(int nx, int ny, double xMin, double xMax, double yMin, double yMax, const QVector<double>& values);
  void setGradient(Gradient gradient);
  void setDataRange(double lower, double upper);
  void rescaleDataRange();
  QCPColorMap* plottable() const { return FMap; }

 private:
  friend class QorChart;
  explicit QorColorMap(QCPColorMap* map) : FMap(map) {}
  QCPColorMap* FMap;
};

class QORPLUGINCORE_EXPORT QorChart : public QWidget {
  Q_OBJECT
 public:
  explicit QorChart(QWidget* parent = nullptr);
  ~QorChart() override;

  // Series, in the order they were added.
  QorSeries* addSeries(QorSeries::Kind kind, const QString& title = {});
  void removeSeries(QorSeries* series);
  int seriesCount() const { return FSeries.size(); }
  QorSeries* series(int index) const { return FSeries.at(index); }
  const QList<QorSeries*>& allSeries() const { return FSeries; }
  QorColorMap* addColorMap();
  void removeColorMap(QorColorMap* map);
  // Removes every series and colour map.
  void clearAll();

  // Axes. An automatic axis follows the data on every refresh(); setting a
  // limit, zooming or panning makes it manual.
  void setAxisTitle(QorAxis axis, const QString& title);
  QString axisTitle(QorAxis axis) const;
  void setAxisVisible(QorAxis axis, bool visible);
  void setAxisLogarithmic(QorAxis axis, bool logarithmic);
  double axisMinimum(QorAxis axis) const;
  double axisMaximum(QorAxis axis) const;
  void setAxisMinimum(QorAxis axis, double value);
  void setAxisMaximum(QorAxis axis, double value);
  void setAxisRange(QorAxis axis, double minimum, double maximum);
  bool axisAutomatic(QorAxis axis) const;
  void setAxisAutomatic(QorAxis axis, bool automatic);

  // Bottom and left spans multiplied by factor about their centres.
  void zoomAboutCentre(double factor);

  // Interaction: panning with the right button (the left one too when the
  // zoom rectangle is off), the zoom rectangle with the left button, zooming
  // with the wheel about the cursor.
  void setPanEnabled(bool enabled);
  void setZoomRectEnabled(bool enabled, const QColor& color = Qt::red);
  void setWheelZoomEnabled(bool enabled);

  void setTitle(const QString& title);
  void setLegendVisible(bool visible);
  void setBackground(const QColor& panel, const QColor& wall);

  // Coordinates between widget pixels and bottom/left axis values.
  QPointF pixelToValue(const QPointF& pixel) const;
  QPointF valueToPixel(const QPointF& value) const;
  // The first visible series (in order) passing within tolerance pixels.
  QorSeries* seriesAt(const QPointF& pixel, double tolerance = 5) const;
  bool seriesHit(const QorSeries* series, const QPointF& pixel, double tolerance = 5) const;

  void applyTheme(const QorChartTheme& theme);

  // Rescales the automatic axes and repaints.
  void refresh();
  // The chart drawn into a new 32-bit image of the given size, with the
  // current axis limits; works without a visible window.
  QImage renderImage(int width, int height);
  // Every series is drawn for the current view: no thinning pass or picture
  // of a dense curve is still being made on a worker.
  bool settled() const;

  QCustomPlot* plot() const { return FPlot; }

 signals:
  void mouseWheel(QWheelEvent* event);
  void mouseMoved(QMouseEvent* event);
  void mouseDoubleClicked(QMouseEvent* event);
  // Axis limits changed by the user (zoom, pan, wheel).
  void viewChanged();

 private:
  QCPAxis* axisOf(QorAxis axis) const;
  void rescaleAutomaticAxes();
  // The axis spans the data of the visible series and colour maps.
  void rescaleAxis(QorAxis axis);
  // Every series hands its curve what is drawn at this size.
  // Synchronous (an image drawn now), or on a worker for many points: the
  // curves keep what they hold until it is done, and the plot is drawn again.
  void thinSeries(int width, int height, bool synchronous);
  struct TThinned;
  void takeThinned(std::vector<TThinned>& all);
  void setManual(QorAxis axis);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A dense curve was drawn without its picture: one is made on a worker.
  friend class QorCurve;
  void pictureWanted();
  void makePictures();

  QCustomPlot* FPlot;
  QList<QorSeries*> FSeries;
  QList<QorColorMap*> FMaps;
  std::array<bool, 4> FAutomatic{true, true, true, true};
  bool FPanEnabled = true;
  bool FZoomRect = false;
  bool FWheelZoom = true;
  bool FPanning = false;
  QPointF FPanStart;
  std::shared_ptr<std::vector<TThinned>> FPending;
  QFutureWatcher<void> FThinning;
  struct TPictureJob;
  std::shared_ptr<std::vector<TPictureJob>> FPictureJobs;
  QFutureWatcher<void> FPicturing;
  bool FPictureQueued = false;
  bool FReplotWhenShown = false;
  bool FRendering = false;  // renderImage: curves draw their points, not pictures
  double FPanX0 = 0, FPanX1 = 0, FPanY0 = 0, FPanY1 = 0;
};
