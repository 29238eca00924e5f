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

// ---- QorSeries ----

QorSeries::QorSeries(Kind kind, QCPCurve* curve) : FKind(kind), FCurve(curve) {}

QString QorSeries::title() const { return FCurve->name(); }
void QorSeries::setTitle(const QString& title) { FCurve->setName(title); }

namespace {
std::atomic<quint64> GVersions{0};
}  // namespace

void QorSeries::changed() {
  FVersion = ++GVersions;
  // The chart hands the curve its points for the view at its next replot.
  FThinned = ~quint64(0);
  FCurve->data()->clear();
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

QorChart::QorChart(QWidget* parent) : QWidget(parent), FPlot(new QCustomPlot(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FPlot);
  FPlot->setNoAntialiasingOnDrag(true);
  // Lines as separate segments: one stroked polygon of a dense curve (each
  // pixel column up and down) costs seconds to fill.
  FPlot->setPlottingHint(QCP::phFastPolylines, true);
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
}

QorChart::~QorChart() {
  FThinning.waitForFinished();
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
  auto* curve = new QCPCurve(FPlot->xAxis, FPlot->yAxis);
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
  if (!isVisible() && FPlot->viewport() != rect()) {
    FPlot->setGeometry(rect());
    FPlot->setViewport(rect());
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
  FPlot->toPainter(&painter, width, height);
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
