#include "QorChart.h"

#include <qcustomplot.h>

#include <QEvent>
#include <QtConcurrent/QtConcurrentMap>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "QorThinning.h"

// ---- QorCurve ----

namespace {
std::atomic<quint64> GVersions{0};
}  // namespace

// Stroking a curve of a few thousand points that go up and down each pixel
// column takes the window tens of milliseconds at every replot. Such a curve
// is drawn from a picture a worker made of the same points for the same view
// and look; until it is there, the last picture of the same points stands in,
// moved and stretched to where the view puts it now.
class QorCurve final : public QCPCurve {
 public:
  QorCurve(QorChart* chart, QCPAxis* key, QCPAxis* value) : QCPCurve(key, value), FChart(chart) {}

  // Curves of fewer points are stroked as they are drawn (a few ms at most).
  static constexpr int kPictureFrom = 1000;

  // Where and how the curve is drawn: a picture holds for exactly these.
  struct TView {
    QRect Clip;  // in the plot's pixels, as the layer clips it
    qreal Dpr = 1;
    double Ax = 0, Bx = 0, Ay = 0, By = 0;  // pixel = A * coordinate + B
    QPen Pen;
    int Line = 0;
    int Shape = 0;
    double Size = 0;
    QPen ShapePen;
    QBrush ShapeBrush;
    bool Antialiased = false, ShapesAntialiased = false;
    // The painter's own (its antialiasing moves it by half a pixel).
    QTransform Transform, ShapesTransform;
    bool sameLook(const TView& o) const {
      return Pen == o.Pen && Line == o.Line && Shape == o.Shape && Size == o.Size && ShapePen == o.ShapePen &&
             ShapeBrush == o.ShapeBrush && Antialiased == o.Antialiased && ShapesAntialiased == o.ShapesAntialiased &&
             Transform == o.Transform && ShapesTransform == o.ShapesTransform;
    }
    bool operator==(const TView& o) const {
      return Clip == o.Clip && Dpr == o.Dpr && Ax == o.Ax && Bx == o.Bx && Ay == o.Ay && By == o.By && sameLook(o);
    }
  };

  // The points' versions: Stamp changes with what the curve holds (each
  // thinning), Points with the series' own points.
  quint64 Stamp = 0, Points = 0;
  void dataChanged() { Stamp = ++GVersions; }
  void pointsChanged() {
    dataChanged();
    Points = Stamp;
    Picture = {};
  }

  // The last picture, and the view a worker should picture next.
  QImage Picture;
  TView PictureView;
  quint64 PictureStamp = 0, PicturePoints = 0;
  bool Wanted = false;
  TView WantedView;

  // The curve drawn on a worker's image of that view (any thread).
  static QImage paint(const TView& view, const QVector<QPointF>& points);

 protected:
  void draw(QCPPainter* painter) override;

 private:
  bool pictured(QCPPainter* painter, TView& view);
  QorChart* FChart;
};

bool QorCurve::pictured(QCPPainter* painter, TView& view) {
  if (FChart->FRendering || dataCount() < kPictureFrom || selected() || !mKeyAxis || !mValueAxis) return false;
  if (painter->modes().testFlag(QCPPainter::pmVectorized) || painter->modes().testFlag(QCPPainter::pmNoCaching)) return false;
  if (mBrush.style() != Qt::NoBrush && mBrush.color().alpha() != 0) return false;
  const QCPScatterStyle& shape = scatterStyle();
  if (shape.shape() == QCPScatterStyle::ssPixmap || shape.shape() == QCPScatterStyle::ssCustom) return false;
  QCPAxis* keys = mKeyAxis.data();
  QCPAxis* values = mValueAxis.data();
  if (keys->scaleType() != QCPAxis::stLinear || values->scaleType() != QCPAxis::stLinear) return false;
  const QCPRange k = keys->range(), v = values->range();
  if (!(k.size() > 0) || !(v.size() > 0)) return false;
  // Pixels of a coordinate along each axis, whichever way it lies.
  const auto line = [](QCPAxis* axis, const QCPRange& r, double& a, double& b) {
    const double p0 = axis->coordToPixel(r.lower), p1 = axis->coordToPixel(r.upper);
    a = (p1 - p0) / (r.upper - r.lower);
    b = p0 - a * r.lower;
  };
  if (keys->orientation() != Qt::Horizontal || values->orientation() != Qt::Vertical) return false;
  line(keys, k, view.Ax, view.Bx);
  line(values, v, view.Ay, view.By);
  if (!std::isfinite(view.Ax) || !std::isfinite(view.Bx) || !std::isfinite(view.Ay) || !std::isfinite(view.By)) return false;
  view.Clip = clipRect().translated(0, -1);  // as the layer clips it
  view.Dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1;
  view.Pen = mPen;
  view.Line = int(mLineStyle);
  view.Shape = int(shape.shape());
  view.Size = shape.size();
  view.ShapePen = shape.pen();
  view.ShapeBrush = shape.brush();
  view.Antialiased = painter->antialiasing();
  view.Transform = painter->worldTransform();
  painter->save();
  applyScattersAntialiasingHint(painter);
  view.ShapesAntialiased = painter->antialiasing();
  view.ShapesTransform = painter->worldTransform();
  painter->restore();
  return !view.Clip.isEmpty();
}

void QorCurve::draw(QCPPainter* painter) {
  TView view;
  if (!pictured(painter, view)) return QCPCurve::draw(painter);
  // Pixel for pixel: without the half-pixel shift of antialiased drawing.
  painter->setAntialiasing(false);
  if (!Picture.isNull() && PictureStamp == Stamp && PictureView == view) {
    painter->drawImage(view.Clip.topLeft(), Picture);
    return;
  }
  Wanted = true;
  WantedView = view;
  FChart->pictureWanted();
  if (Picture.isNull() || PicturePoints != Points || !PictureView.sameLook(view)) return;
  // The last picture where its pixels lie in this view.
  const TView& was = PictureView;
  const auto x = [&](double px) { return view.Ax * (px - was.Bx) / was.Ax + view.Bx; };
  const auto y = [&](double py) { return view.Ay * (py - was.By) / was.Ay + view.By; };
  const QRectF from(was.Clip);
  const QRectF to = QRectF(QPointF(x(from.left()), y(from.top())), QPointF(x(from.right()), y(from.bottom())));
  if (to.isValid()) painter->drawImage(to, Picture);
}

QImage QorCurve::paint(const TView& view, const QVector<QPointF>& points) {
  QImage image((QSizeF(view.Clip.size()) * view.Dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.setDevicePixelRatio(view.Dpr);
  image.fill(Qt::transparent);
  QCPPainter painter(&image);
  const QTransform shift = QTransform::fromTranslate(-view.Clip.left(), -view.Clip.top());
  const auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
  // As the plot draws a curve: the line (a solid one in separate segments),
  // then the marks; points that are not numbers break the line.
  if (view.Line != lsNone && view.Pen.style() != Qt::NoPen) {
    painter.setAntialiasing(view.Antialiased);
    painter.setWorldTransform(view.Transform * shift);
    painter.setPen(view.Pen);
    painter.setBrush(Qt::NoBrush);
    const bool segments = view.Pen.style() == Qt::SolidLine;
    QVector<QPointF> run;
    const auto flush = [&] {
      if (run.size() > 1) painter.drawPolyline(run.constData(), int(run.size()));
      run.clear();
    };
    for (qsizetype i = 0; i < points.size(); ++i) {
      if (!finite(points[i])) {
        flush();
        continue;
      }
      if (segments) {
        if (i > 0 && finite(points[i - 1])) painter.drawLine(QLineF(points[i - 1], points[i]));
      } else {
        run.append(points[i]);
      }
    }
    flush();
  }
  if (view.Shape != QCPScatterStyle::ssNone) {
    painter.setAntialiasing(view.ShapesAntialiased);
    painter.setWorldTransform(view.ShapesTransform * shift);
    QCPScatterStyle style(QCPScatterStyle::ScatterShape(view.Shape), view.ShapePen, view.ShapeBrush, view.Size);
    style.applyTo(&painter, view.Pen);
    for (const QPointF& p : points)
      if (finite(p)) style.drawShape(&painter, p);
  }
  return image;
}

// ---- QorSeries ----

QorSeries::QorSeries(Kind kind, QCPCurve* curve) : FKind(kind), FCurve(curve) {}

QString QorSeries::title() const { return FCurve->name(); }
void QorSeries::setTitle(const QString& title) { FCurve->setName(title); }

void QorSeries::changed() {
  FVersion = ++GVersions;
  // The chart hands the curve its points for the view at its next replot.
  FThinned = ~quint64(0);
  FCurve->data()->clear();
  static_cast<QorCurve*>(FCurve)->pointsChanged();
}

QorValues QorSeries::xs() const { return FSharedX ? QorValues(FSharedX->data(), size_t(FShared)) : ValuesOf(FX); }
QorValues QorSeries::ys() const { return FSharedY ? QorValues(FSharedY->data(), size_t(FShared)) : ValuesOf(FY); }

void QorSeries::clear() {
  FX.clear();
  FY.clear();
  FSharedX.reset();
  FSharedY.reset();
  changed();
}

void QorSeries::addPoint(double x, double y) {
  if (FSharedX) {
    FX = QVector<double>(xs().begin(), xs().end());
    FY = QVector<double>(ys().begin(), ys().end());
    FSharedX.reset();
    FSharedY.reset();
  }
  FX.append(x);
  FY.append(y);
  FVersion = ++GVersions;
  FCurve->addData(x, y);
  static_cast<QorCurve*>(FCurve)->pointsChanged();
  FThinned = ~quint64(0);
}

void QorSeries::setPoints(const QVector<double>& x, const QVector<double>& y) {
  const qsizetype n = std::min(x.size(), y.size());
  FSharedX.reset();
  FSharedY.reset();
  FX = x.size() == n ? x : x.mid(0, n);
  FY = y.size() == n ? y : y.mid(0, n);
  changed();
}

void QorSeries::setPoints(std::shared_ptr<const std::vector<double>> x, std::shared_ptr<const std::vector<double>> y,
                          const QorBounds* bounds) {
  FX.clear();
  FY.clear();
  if (!x || !y) {
    FSharedX.reset();
    FSharedY.reset();
    return changed();
  }
  FShared = qsizetype(std::min(x->size(), y->size()));
  FSharedX = std::move(x);
  FSharedY = std::move(y);
  changed();
  if (bounds) {
    FBoundsOf = FVersion;
    FBoundsKind = 0;
    FHasBounds = true;
    FBounds[0] = bounds->xMin, FBounds[1] = bounds->xMax, FBounds[2] = bounds->yMin, FBounds[3] = bounds->yMax;
  }
}

int QorSeries::count() const { return int(xs().size()); }

QPointF QorSeries::point(int index) const {
  Q_ASSERT(index >= 0 && index < count());
  return {xs()[size_t(index)], ys()[size_t(index)]};
}

bool QorSeries::bounds(bool positiveX, bool positiveY, double& xMin, double& xMax, double& yMin, double& yMax) const {
  const int kind = (positiveX ? 1 : 0) | (positiveY ? 2 : 0);
  if (FBoundsOf != FVersion || FBoundsKind != kind) {
    QorBounds b;
    FHasBounds = PointBounds(xs(), ys(), positiveX, positiveY, b);
    FBounds[0] = b.xMin, FBounds[1] = b.xMax, FBounds[2] = b.yMin, FBounds[3] = b.yMax;
    FBoundsOf = FVersion;
    FBoundsKind = kind;
  }
  xMin = FBounds[0], xMax = FBounds[1], yMin = FBounds[2], yMax = FBounds[3];
  return FHasBounds;
}

QorSeries::TPoints QorSeries::points() const {
  TPoints p;
  p.SeriesKind = FKind;
  p.Radius = FCurve->scatterStyle().size() / 2 + 1;
  p.X = FX;
  p.Y = FY;
  p.SharedX = FSharedX;
  p.SharedY = FSharedY;
  p.Xs = FSharedX ? xs() : ValuesOf(p.X);
  p.Ys = FSharedY ? ys() : ValuesOf(p.Y);
  return p;
}

bool QorSeries::isThinFor(double xMin, double xMax, double yMin, double yMax, int width, int height) const {
  return FThinned == FVersion && FViewX0 == xMin && FViewX1 == xMax && FViewY0 == yMin && FViewY1 == yMax && FViewW == width &&
         FViewH == height;
}

void QorSeries::thin(const TPoints& p, double xMin, double xMax, double yMin, double yMax, int width, int height, bool linear,
                     QVector<double>& x, QVector<double>& y) {
  // Logarithmic axes see every point (their charts are small).
  if (!linear) {
    if (p.SharedX) {
      x = QVector<double>(p.Xs.begin(), p.Xs.end());
      y = QVector<double>(p.Ys.begin(), p.Ys.end());
    } else {
      x = p.X;
      y = p.Y;
    }
  } else if (p.SeriesKind == Scatter) {
    ThinScatter(p.Xs, p.Ys, xMin, xMax, yMin, yMax, width, height, p.Radius, x, y);
  } else {
    ThinPolyline(p.Xs, p.Ys, xMin, xMax, width, x, y);
  }
}

void QorSeries::drawn(double xMin, double xMax, double yMin, double yMax, int width, int height, const QVector<double>& x,
                      const QVector<double>& y) {
  FThinned = FVersion;
  FViewX0 = xMin, FViewX1 = xMax, FViewY0 = yMin, FViewY1 = yMax, FViewW = width, FViewH = height;
  FCurve->setData(x, y);
  static_cast<QorCurve*>(FCurve)->dataChanged();
}

void QorSeries::setPen(const QColor& color, qreal width) {
  FCurve->setPen(QPen(color, width));
  if (FKind == Scatter) {
    QCPScatterStyle style = FCurve->scatterStyle();
    style.setPen(QPen(color, width));
    FCurve->setScatterStyle(style);
  }
}

QColor QorSeries::penColor() const { return FCurve->pen().color(); }
qreal QorSeries::penWidth() const { return FCurve->pen().widthF(); }

void QorSeries::setMarkerBrush(const QColor& color) {
  QCPScatterStyle style = FCurve->scatterStyle();
  style.setBrush(QBrush(color));
  FCurve->setScatterStyle(style);
}

QColor QorSeries::markerBrush() const { return FCurve->scatterStyle().brush().color(); }

void QorSeries::setMarkerSize(double size) {
  QCPScatterStyle style = FCurve->scatterStyle();
  style.setSize(size);
  FCurve->setScatterStyle(style);
}

void QorSeries::setVisible(bool visible) { FCurve->setVisible(visible); }
bool QorSeries::isVisible() const { return FCurve->visible(); }

// ---- QorColorMap ----

void QorColorMap::setData(int nx, int ny, double xMin, double xMax, double yMin, double yMax, const QVector<double>& values) {
  FMap->data()->setSize(nx, ny);
  FMap->data()->setRange(QCPRange(xMin, xMax), QCPRange(yMin, yMax));
  const qsizetype n = qsizetype(nx) * ny;
  for (qsizetype k = 0; k < n && k < values.size(); ++k) FMap->data()->setCell(int(k % nx), int(k / nx), values[k]);
}

void QorColorMap::setGradient(Gradient gradient) {
  static const QCPColorGradient::GradientPreset presets[] = {QCPColorGradient::gpGrayscale, QCPColorGradient::gpThermal,
                                                             QCPColorGradient::gpJet, QCPColorGradient::gpPolar};
  FMap->setGradient(QCPColorGradient(presets[gradient]));
}

void QorColorMap::setDataRange(double lower, double upper) { FMap->setDataRange(QCPRange(lower, upper)); }
void QorColorMap::rescaleDataRange() { FMap->rescaleDataRange(true); }

// ---- QorChart ----

// The plot, laid out without being drawn.
class QorPlot final : public QCustomPlot {
 public:
  using QCustomPlot::QCustomPlot;
  void layOut() { updateLayout(); }

 protected:
  // Laid out at once (coordinates and hit tests follow the new size), drawn
  // in an event of its own: a chart shown for the first time allocates its
  // paint buffers then, which is not to hold up the showing.
  void resizeEvent(QResizeEvent*) override {
    setViewport(rect());
    updateLayout();
    replot(rpQueuedReplot);
  }
};

struct QorChart::TPictureJob {
  QorSeries* Series;
  quint64 Stamp, Points;
  QorCurve::TView View;
  QVector<QPointF> Pixels;  // filled on the worker
  QVector<double> X, Y;
  QImage Picture;
};


QorChart::QorChart(QWidget* parent) : QWidget(parent), FPlot(new QorPlot(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FPlot);
  FPlot->setNoAntialiasingOnDrag(true);
  // Lines as separate segments: one stroked polygon of a dense curve (each
  // pixel column up and down) costs seconds to fill.
  FPlot->setPlottingHint(QCP::phFastPolylines, true);
  // One paint buffer, not a second for the zoom rectangle's layer: a buffer
  // is allocated on every new size, and a dense curve is redrawn from its
  // picture at a replot's small cost while the rectangle is drawn.
  FPlot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
  FPlot->installEventFilter(this);
  connect(FPlot, &QCustomPlot::mouseMove, this, &QorChart::mouseMoved);
  connect(FPlot, &QCustomPlot::mouseDoubleClick, this, &QorChart::mouseDoubleClicked);
  connect(FPlot->selectionRect(), &QCPSelectionRect::accepted, this, [this] {
    // QCustomPlot has zoomed already (its slot was connected first).
    setManual(QorAxis::Bottom);
    setManual(QorAxis::Left);
    emit viewChanged();
  });
  FPlot->axisRect()->setRangeZoomAxes(FPlot->xAxis, FPlot->yAxis);
  // Whatever moved the view (zoom, pan, a new size, new points), the curves
  // get what is drawn of them before the plot draws.
  connect(FPlot, &QCustomPlot::beforeReplot, this,
          [this] { thinSeries(FPlot->viewport().width(), FPlot->viewport().height(), false); });
  connect(&FThinning, &QFutureWatcher<void>::finished, this, [this] {
    std::shared_ptr<std::vector<TThinned>> done = std::move(FPending);
    if (!done) return;
    takeThinned(*done);
    // A view that moved meanwhile is thinned by this replot.
    FPlot->replot(QCustomPlot::rpQueuedReplot);
  });
  connect(&FPicturing, &QFutureWatcher<void>::finished, this, [this] {
    std::shared_ptr<std::vector<TPictureJob>> done = std::move(FPictureJobs);
    if (!done) return;
    for (TPictureJob& job : *done) {
      if (!FSeries.contains(job.Series)) continue;
      auto* curve = static_cast<QorCurve*>(job.Series->FCurve);
      if (curve->Stamp != job.Stamp) continue;
      curve->Picture = std::move(job.Picture);
      curve->PictureView = job.View;
      curve->PictureStamp = job.Stamp;
      curve->PicturePoints = job.Points;
    }
    // Drawing pictures is quick: now, so what is shown is whole when this returns.
    FPlot->replot();
  });
}

void QorChart::pictureWanted() {
  if (FPictureQueued) return;
  FPictureQueued = true;
  QMetaObject::invokeMethod(this, [this] { makePictures(); }, Qt::QueuedConnection);
}

void QorChart::makePictures() {
  FPictureQueued = false;
  // One pass at a time; when it ends the replot asks again for what moved meanwhile.
  if (FPicturing.isRunning()) return;
  auto jobs = std::make_shared<std::vector<TPictureJob>>();
  for (QorSeries* series : FSeries) {
    auto* curve = static_cast<QorCurve*>(series->FCurve);
    if (!curve->Wanted) continue;
    curve->Wanted = false;
    TPictureJob job{series, curve->Stamp, curve->Points, curve->WantedView, {}, {}, {}, {}};
    // What the curve holds is thinned to the view: a few thousand points.
    const QCPCurveDataContainer& data = *curve->data();
    job.X.reserve(data.size());
    job.Y.reserve(data.size());
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
      job.X.append(it->key);
      job.Y.append(it->value);
    }
    jobs->push_back(std::move(job));
  }
  if (jobs->empty()) return;
  FPictureJobs = jobs;
  FPicturing.setFuture(QtConcurrent::map(*FPictureJobs, [](TPictureJob& job) {
    job.Pixels.resize(job.X.size());
    for (qsizetype i = 0; i < job.X.size(); ++i)
      job.Pixels[i] = QPointF(job.View.Ax * job.X[i] + job.View.Bx, job.View.Ay * job.Y[i] + job.View.By);
    job.Picture = QorCurve::paint(job.View, job.Pixels);
  }));
}

bool QorChart::settled() const {
  if (FThinning.isRunning() || FPending || FPicturing.isRunning() || FPictureJobs || FPictureQueued) return false;
  for (const QorSeries* series : FSeries)
    if (static_cast<const QorCurve*>(series->FCurve)->Wanted) return false;
  return true;
}

QorChart::~QorChart() {
  FThinning.waitForFinished();
  FPicturing.waitForFinished();
  qDeleteAll(FSeries);
  qDeleteAll(FMaps);
}

QCPAxis* QorChart::axisOf(QorAxis axis) const {
  switch (axis) {
    case QorAxis::Bottom:
      return FPlot->xAxis;
    case QorAxis::Left:
      return FPlot->yAxis;
    case QorAxis::Right:
      return FPlot->yAxis2;
    case QorAxis::Top:
      return FPlot->xAxis2;
  }
  return FPlot->xAxis;
}

QorSeries* QorChart::addSeries(QorSeries::Kind kind, const QString& title) {
  auto* curve = new QorCurve(this, FPlot->xAxis, FPlot->yAxis);
  auto* series = new QorSeries(kind, curve);
  curve->setName(title);
  if (kind == QorSeries::Scatter) {
    curve->setLineStyle(QCPCurve::lsNone);
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
  }
  FSeries.append(series);
  return series;
}

void QorChart::removeSeries(QorSeries* series) {
  if (!series || !FSeries.removeOne(series)) return;
  FPlot->removePlottable(series->FCurve);
  delete series;
}

QorColorMap* QorChart::addColorMap() {
  auto* map = new QorColorMap(new QCPColorMap(FPlot->xAxis, FPlot->yAxis));
  FMaps.append(map);
  return map;
}

void QorChart::removeColorMap(QorColorMap* map) {
  if (!map || !FMaps.removeOne(map)) return;
  FPlot->removePlottable(map->FMap);
  delete map;
}

void QorChart::clearAll() {
  while (!FSeries.isEmpty()) removeSeries(FSeries.last());
  while (!FMaps.isEmpty()) removeColorMap(FMaps.last());
}

void QorChart::setAxisTitle(QorAxis axis, const QString& title) { axisOf(axis)->setLabel(title); }
QString QorChart::axisTitle(QorAxis axis) const { return axisOf(axis)->label(); }
void QorChart::setAxisVisible(QorAxis axis, bool visible) { axisOf(axis)->setVisible(visible); }

void QorChart::setAxisLogarithmic(QorAxis axis, bool logarithmic) {
  QCPAxis* a = axisOf(axis);
  a->setScaleType(logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  if (logarithmic)
    a->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
  else
    a->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

double QorChart::axisMinimum(QorAxis axis) const { return axisOf(axis)->range().lower; }
double QorChart::axisMaximum(QorAxis axis) const { return axisOf(axis)->range().upper; }

void QorChart::setAxisMinimum(QorAxis axis, double value) { setAxisRange(axis, value, axisMaximum(axis)); }

void QorChart::setAxisMaximum(QorAxis axis, double value) { setAxisRange(axis, axisMinimum(axis), value); }

void QorChart::setAxisRange(QorAxis axis, double minimum, double maximum) {
  setManual(axis);
  // Both limits at once, so a saved minimum above the current maximum still
  // ends as saved.
  axisOf(axis)->setRange(minimum, maximum);
}

bool QorChart::axisAutomatic(QorAxis axis) const { return FAutomatic[size_t(axis)]; }

void QorChart::setAxisAutomatic(QorAxis axis, bool automatic) {
  FAutomatic[size_t(axis)] = automatic;
  if (automatic) rescaleAxis(axis);
}

void QorChart::setManual(QorAxis axis) { FAutomatic[size_t(axis)] = false; }

void QorChart::zoomAboutCentre(double factor) {
  for (QorAxis axis : {QorAxis::Bottom, QorAxis::Left}) {
    setManual(axis);
    axisOf(axis)->scaleRange(factor);
  }
}

void QorChart::setPanEnabled(bool enabled) { FPanEnabled = enabled; }

void QorChart::setZoomRectEnabled(bool enabled, const QColor& color) {
  FZoomRect = enabled;
  FPlot->setSelectionRectMode(enabled ? QCP::srmZoom : QCP::srmNone);
  FPlot->selectionRect()->setPen(QPen(color));
}

void QorChart::setWheelZoomEnabled(bool enabled) { FWheelZoom = enabled; }

void QorChart::setTitle(const QString& title) {
  QCPTextElement* element = nullptr;
  if (FPlot->plotLayout()->rowCount() > 1) element = qobject_cast<QCPTextElement*>(FPlot->plotLayout()->element(0, 0));
  if (!element) {
    if (title.isEmpty()) return;
    FPlot->plotLayout()->insertRow(0);
    element = new QCPTextElement(FPlot, title);
    FPlot->plotLayout()->addElement(0, 0, element);
  }
  element->setText(title);
}

void QorChart::setLegendVisible(bool visible) { FPlot->legend->setVisible(visible); }

void QorChart::setBackground(const QColor& panel, const QColor& wall) {
  FPlot->setBackground(QBrush(panel));
  FPlot->axisRect()->setBackground(QBrush(wall));
}

QPointF QorChart::pixelToValue(const QPointF& pixel) const {
  return {FPlot->xAxis->pixelToCoord(pixel.x()), FPlot->yAxis->pixelToCoord(pixel.y())};
}

QPointF QorChart::valueToPixel(const QPointF& value) const {
  return {FPlot->xAxis->coordToPixel(value.x()), FPlot->yAxis->coordToPixel(value.y())};
}

bool QorChart::seriesHit(const QorSeries* series, const QPointF& pixel, double tolerance) const {
  if (!series || !series->isVisible()) return false;
  const double distance = series->FCurve->selectTest(pixel, false);
  return distance >= 0 && distance <= tolerance;
}

QorSeries* QorChart::seriesAt(const QPointF& pixel, double tolerance) const {
  for (QorSeries* series : FSeries)
    if (seriesHit(series, pixel, tolerance)) return series;
  return nullptr;
}

void QorChart::applyTheme(const QorChartTheme& theme) {
  setBackground(theme.Panel, theme.Wall);
  const QPen text(theme.Text);
  const QPen grid(theme.Grid, 0, Qt::DotLine);
  for (QorAxis which : {QorAxis::Bottom, QorAxis::Left, QorAxis::Right, QorAxis::Top}) {
    QCPAxis* axis = axisOf(which);
    axis->setBasePen(text);
    axis->setTickLabelColor(theme.Text);
    if (which == QorAxis::Top) continue;
    axis->setLabelColor(theme.Text);
    axis->grid()->setPen(grid);
    if (which == QorAxis::Right) continue;
    axis->setTickPen(text);
    axis->setSubTickPen(text);
  }
  FPlot->legend->setBrush(QBrush(theme.Panel));
  FPlot->legend->setTextColor(theme.Text);
  FPlot->legend->setBorderPen(QPen(theme.Grid));
  if (FPlot->plotLayout()->rowCount() > 1)
    if (auto* title = qobject_cast<QCPTextElement*>(FPlot->plotLayout()->element(0, 0))) title->setTextColor(theme.Text);
  for (int i = 0; i < FSeries.size(); ++i) {
    const QColor color = theme.Palette[size_t(i % 8)];
    QorSeries* series = FSeries[i];
    if (series->kind() == QorSeries::Scatter)
      series->setMarkerBrush(color);
    else
      series->setPen(color, series->penWidth());
  }
}

void QorChart::rescaleAutomaticAxes() {
  for (QorAxis axis : {QorAxis::Bottom, QorAxis::Left, QorAxis::Right, QorAxis::Top})
    if (FAutomatic[size_t(axis)]) rescaleAxis(axis);
}

void QorChart::rescaleAxis(QorAxis axis) {
  QCPAxis* a = axisOf(axis);
  // Series lie on the bottom and left axes; the others follow the plot's own rule.
  if (axis == QorAxis::Right || axis == QorAxis::Top) {
    a->rescale(true);
    return;
  }
  const bool horizontal = axis == QorAxis::Bottom;
  const bool logX = FPlot->xAxis->scaleType() == QCPAxis::stLogarithmic;
  const bool logY = FPlot->yAxis->scaleType() == QCPAxis::stLogarithmic;
  bool have = false;
  QCPRange range;
  const auto extend = [&](double lower, double upper) {
    if (!have) range = QCPRange(lower, upper);
    range.lower = std::min(range.lower, lower);
    range.upper = std::max(range.upper, upper);
    have = true;
  };
  for (const QorSeries* series : FSeries) {
    double x0, x1, y0, y1;
    if (series->isVisible() && series->bounds(logX, logY, x0, x1, y0, y1)) horizontal ? extend(x0, x1) : extend(y0, y1);
  }
  for (const QorColorMap* map : FMaps) {
    if (!map->FMap->visible()) continue;
    bool found = false;
    const QCPRange r = horizontal ? map->FMap->getKeyRange(found) : map->FMap->getValueRange(found);
    if (found) extend(r.lower, r.upper);
  }
  if (!have) return;
  // One value: kept in the middle of the span the axis had.
  if (range.lower == range.upper) {
    const double centre = range.lower, half = a->range().size() / 2;
    range = QCPRange(centre - half, centre + half);
  }
  a->setRange(range);
}

struct QorChart::TThinned {
  QorSeries* Series;
  quint64 Version;
  QorSeries::TPoints Points;
  double X0, X1, Y0, Y1;
  int Width, Height;
  bool Linear;
  QVector<double> X, Y;
};

void QorChart::takeThinned(std::vector<TThinned>& all) {
  for (TThinned& t : all)
    if (FSeries.contains(t.Series) && t.Series->FVersion == t.Version)
      t.Series->drawn(t.X0, t.X1, t.Y0, t.Y1, t.Width, t.Height, t.X, t.Y);
}

void QorChart::thinSeries(int width, int height, bool synchronous) {
  const QCPRange x = FPlot->xAxis->range(), y = FPlot->yAxis->range();
  const bool linear =
      FPlot->xAxis->scaleType() == QCPAxis::stLinear && FPlot->yAxis->scaleType() == QCPAxis::stLinear;
  width = std::max(width, 1);
  height = std::max(height, 1);
  std::vector<TThinned> all;
  size_t points = 0;
  for (QorSeries* series : FSeries) {
    if (series->isThinFor(x.lower, x.upper, y.lower, y.upper, width, height)) continue;
    all.push_back({series, series->FVersion, series->points(), x.lower, x.upper, y.lower, y.upper, width, height, linear, {}, {}});
    points += all.back().Points.Xs.size();
  }
  if (all.empty()) return;
  const auto run = [](TThinned& t) { QorSeries::thin(t.Points, t.X0, t.X1, t.Y0, t.Y1, t.Width, t.Height, t.Linear, t.X, t.Y); };
  // Below this many points a pass takes a few milliseconds: done at once.
  constexpr size_t kOnWorker = 1000000;
  if (points < kOnWorker) {
    // Here, one series after another: waiting on a pool instead would hold
    // the window for as long as the pool's threads wait (to be started, for
    // a core, or for the process's memory map while others fault in pages).
    for (TThinned& t : all) run(t);
    takeThinned(all);
    return;
  }
  if (synchronous) {
    // A picture asked for now: side by side, each series' pass reads all of
    // its points; the curves take the results on the chart's thread.
    QtConcurrent::blockingMap(all, run);
    takeThinned(all);
    return;
  }
  // One pass at a time; when it ends the plot asks again for the view it has then.
  if (FThinning.isRunning()) return;
  FPending = std::make_shared<std::vector<TThinned>>(std::move(all));
  FThinning.setFuture(QtConcurrent::map(*FPending, run));
}

void QorChart::refresh() {
  // A hidden widget gets no resize events: lay the plot out at the chart's
  // size so hit tests and coordinates match what a shown chart would give.
  if (!isVisible()) {
    if (FPlot->viewport() != rect()) {
      FPlot->setGeometry(rect());
      FPlot->setViewport(rect());
    }
    rescaleAutomaticAxes();
    // Drawn when shown: its pictures, made now at this size, would be made
    // again at the size it is shown at, on the window's thread each time.
    static_cast<QorPlot*>(FPlot)->layOut();
    thinSeries(FPlot->viewport().width(), FPlot->viewport().height(), false);
    FReplotWhenShown = true;
    return;
  }
  rescaleAutomaticAxes();
  FPlot->replot();
}

QImage QorChart::renderImage(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  rescaleAutomaticAxes();
  thinSeries(width, height, true);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);  // the plot paints its own background brush over it
  QCPPainter painter(&image);
  // The curves' own points, not pictures made for the widget's view.
  FRendering = true;
  FPlot->toPainter(&painter, width, height);
  FRendering = false;
  painter.end();
  return image;
}

bool QorChart::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FPlot) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool panButton = mouse->button() == Qt::RightButton || (mouse->button() == Qt::LeftButton && !FZoomRect);
      if (FPanEnabled && panButton) {
        FPanning = true;
        FPanStart = mouse->position();
        FPanX0 = FPlot->xAxis->range().lower;
        FPanX1 = FPlot->xAxis->range().upper;
        FPanY0 = FPlot->yAxis->range().lower;
        FPanY1 = FPlot->yAxis->range().upper;
        if (mouse->button() == Qt::RightButton) return true;  // keep the zoom rectangle to the left button
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (FPanning) {
        // Shift the ranges held at the press by the mouse travel in axis units.
        const QCPRange oldX(FPanX0, FPanX1), oldY(FPanY0, FPanY1);
        const double width = FPlot->axisRect()->width(), height = FPlot->axisRect()->height();
        if (width > 0 && height > 0) {
          const double dx = (FPanStart.x() - mouse->position().x()) / width * oldX.size();
          const double dy = (mouse->position().y() - FPanStart.y()) / height * oldY.size();
          FPlot->xAxis->setRange(FPanX0 + dx, FPanX1 + dx);
          FPlot->yAxis->setRange(FPanY0 + dy, FPanY1 + dy);
        }
        setManual(QorAxis::Bottom);
        setManual(QorAxis::Left);
        FPlot->replot(QCustomPlot::rpQueuedReplot);
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      if (FPanning) {
        FPanning = false;
        emit viewChanged();
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
      }
      break;
    case QEvent::Show:
      // A refresh while hidden: drawn now (a resize on showing draws it too).
      if (FReplotWhenShown) {
        FReplotWhenShown = false;
        FPlot->replot(QCustomPlot::rpQueuedReplot);
      }
      break;
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      emit mouseWheel(wheel);
      if (FWheelZoom) {
        const double factor = wheel->angleDelta().y() > 0 ? 0.85 : 1.0 / 0.85;
        const QPointF at = wheel->position();
        FPlot->xAxis->scaleRange(factor, FPlot->xAxis->pixelToCoord(at.x()));
        FPlot->yAxis->scaleRange(factor, FPlot->yAxis->pixelToCoord(at.y()));
        setManual(QorAxis::Bottom);
        setManual(QorAxis::Left);
        FPlot->replot(QCustomPlot::rpQueuedReplot);
        emit viewChanged();
      }
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}
