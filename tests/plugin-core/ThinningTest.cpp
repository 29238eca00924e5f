// What a chart draws of a long series: at most a few points per pixel
// column, each column's smallest and largest value kept, the points' order
// kept (loops stay loops); pictures of charts made without widgets on any
// thread; the chart on screen draws the same thinned points for its view and
// keeps every point for everything else.
#include "QorChart.h"
#include "QorChartPicture.h"
#include "QorThinning.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace {

struct TSeries {
  QVector<double> X, Y;
};

// 100,000 noisy points rising in x over [0, 1000].
TSeries noisyRamp() {
  TSeries s;
  for (int i = 0; i < 100000; ++i) {
    s.X << i * 0.01;
    s.Y << std::sin(i * 0.001) * 50 + ((i * 7919) % 101) / 10.0;
  }
  return s;
}

// The smallest and largest y of the points whose x falls in pixel column c of `columns` over [x0, x1].
std::pair<double, double> columnRange(const QVector<double>& x, const QVector<double>& y, double x0, double x1, int columns, int c) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (qsizetype i = 0; i < x.size(); ++i) {
    if (x[i] < x0 || x[i] > x1) continue;
    const int k = std::min(columns - 1, int((x[i] - x0) / (x1 - x0) * columns));
    if (k != c) continue;
    lo = std::min(lo, y[i]);
    hi = std::max(hi, y[i]);
  }
  return {lo, hi};
}

TEST(Thinning, ALongLineKeepsEveryColumnsExtremesInFewPoints) {
  const TSeries s = noisyRamp();
  const struct {
    double x0, x1;
    int columns;
  } views[] = {{0, 1000, 400}, {0, 1000, 800}, {200, 300, 800}};
  for (const auto& v : views) {
    SCOPED_TRACE(QStringLiteral("[%1, %2] in %3 columns").arg(v.x0).arg(v.x1).arg(v.columns).toStdString());
    QVector<double> x, y;
    ThinPolyline(s.X, s.Y, v.x0, v.x1, v.columns, x, y);
    EXPECT_LE(x.size(), 4 * v.columns + 8) << "never more points than the pixels need";
    // Every column shows the same span as all its points.
    for (int c : {0, v.columns / 3, v.columns - 1}) {
      const auto all = columnRange(s.X, s.Y, v.x0, v.x1, v.columns, c);
      const auto kept = columnRange(x, y, v.x0, v.x1, v.columns, c);
      EXPECT_EQ(kept, all) << "column " << c;
    }
    // The points keep their order, and the ends are there.
    for (qsizetype i = 1; i < x.size(); ++i) ASSERT_LE(x[i - 1], x[i]);
    EXPECT_EQ(x.front(), s.X.front());
    EXPECT_EQ(x.back(), s.X.back());
  }
}

TEST(Thinning, LoopsOrderAndGapsSurvive) {
  // Loading up and unloading down over the same x: both branches stay, in order.
  TSeries loop;
  for (int i = 0; i <= 5000; ++i) loop.X << i * 0.2, loop.Y << i * 0.2;
  for (int i = 5000; i >= 0; --i) loop.X << i * 0.2, loop.Y << i * 0.1;
  QVector<double> x, y;
  ThinPolyline(loop.X, loop.Y, 0, 1000, 100, x, y);
  EXPECT_LE(x.size(), 2 * (4 * 100 + 8));
  const qsizetype turn = std::max_element(x.begin(), x.end()) - x.begin();
  EXPECT_EQ(x[turn], 1000);
  EXPECT_EQ(y[turn], 1000) << "the loading branch reaches its top";
  for (qsizetype i = turn + 1; i < x.size(); ++i) EXPECT_LE(y[i], 0.5 * x[i] + 1) << "then the unloading branch, below it";

  // A point that is not a number breaks the line where it was.
  TSeries gap = noisyRamp();
  gap.Y[50000] = std::nan("");
  ThinPolyline(gap.X, gap.Y, 0, 1000, 200, x, y);
  EXPECT_EQ(std::count_if(y.begin(), y.end(), [](double v) { return std::isnan(v); }), 1);

  // Short series and empty views are left as they are.
  ThinPolyline({1, 2, 3}, {4, 5, 6}, 0, 10, 100, x, y);
  EXPECT_EQ(x, QVector<double>({1, 2, 3}));
  ThinPolyline(gap.X, gap.Y, 5, 5, 100, x, y);
  EXPECT_EQ(x.size(), gap.X.size());
}

TEST(Thinning, MarksKeepOnePerPixelAndNoneThatCannotReachThePicture) {
  TSeries s;
  for (int i = 0; i < 10000; ++i) s.X << (i % 100) * 0.0001, s.Y << 0;  // 10,000 marks on one pixel
  s.X << 0.5 << 2.0 << 1.0 + 1e-9;                                      // another pixel, far off, just past the edge
  s.Y << 0.5 << 0.5 << 0.5;
  QVector<double> x, y;
  ThinScatter(s.X, s.Y, 0, 1, 0, 1, 100, 100, 4, x, y);
  EXPECT_EQ(x, QVector<double>({0, 0.5, 1.0 + 1e-9}));
}

TEST(ChartPicture, IsDrawnOffTheMainThreadFromThinnedPoints) {
  QorChartPicture picture;
  picture.xTitle = QStringLiteral("time");
  picture.yTitle = QStringLiteral("force");
  picture.legend = true;
  const TSeries s = noisyRamp();
  picture.series.push_back({QorPictureSeries::Line, QStringLiteral("force"), QColor(200, 0, 0), 2, 5, {}, false, s.X, s.Y, {}, {}, {}});
  EXPECT_TRUE(picture.hasPoints());
  QImage image;
  std::thread([&] { image = picture.draw(400, 300); }).join();
  ASSERT_EQ(image.size(), QSize(400, 300));
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
    }
  EXPECT_GT(red, 400) << "the line is drawn";
  EXPECT_TRUE(QorChartPicture().draw(0, 10).isNull());
}

TEST(ChartPicture, PointsHeldElsewhereDrawAsTheirCopies) {
  const TSeries s = noisyRamp();
  const auto sharedX = std::make_shared<const std::vector<double>>(s.X.begin(), s.X.end());
  const auto sharedY = std::make_shared<const std::vector<double>>(s.Y.begin(), s.Y.end());
  for (const auto kind : {QorPictureSeries::Line, QorPictureSeries::Scatter}) {
    SCOPED_TRACE(int(kind));
    QorChartPicture copied, held;
    QorPictureSeries a;
    a.kind = kind;
    a.pen = QColor(0, 0, 200);
    a.x = s.X;
    a.y = s.Y;
    copied.series.push_back(a);
    QorPictureSeries b = a;
    b.x.clear();
    b.y.clear();
    b.sharedX = sharedX;
    b.sharedY = sharedY;
    QorBounds bounds;
    ASSERT_TRUE(PointBounds(s.X, s.Y, false, false, bounds));
    b.bounds = bounds;
    held.series.push_back(b);
    EXPECT_TRUE(held.hasPoints());
    EXPECT_EQ(held.draw(400, 300), copied.draw(400, 300));
  }
}

TEST(Chart, ShowsThinnedPointsForItsViewAndKeepsEveryPoint) {
  QorChart chart;
  chart.resize(500, 300);
  QorSeries* series = chart.addSeries(QorSeries::Line, "signal");
  const TSeries s = noisyRamp();
  series->setPoints(s.X, s.Y);
  chart.refresh();
  // The axes span every point; the curve draws a few per pixel.
  EXPECT_DOUBLE_EQ(chart.axisMinimum(QorAxis::Bottom), 0);
  EXPECT_DOUBLE_EQ(chart.axisMaximum(QorAxis::Bottom), s.X.back());
  EXPECT_EQ(series->count(), s.X.size());
  EXPECT_EQ(series->point(12345), QPointF(s.X[12345], s.Y[12345]));
  const int drawn = series->plottable()->dataCount();
  EXPECT_LE(drawn, 4 * 500 + 8);
  EXPECT_GT(drawn, 500);
  // Zoomed in, the view is drawn at its own detail: about all of its 1,000 points.
  chart.setAxisRange(QorAxis::Bottom, 100, 110);
  chart.refresh();
  EXPECT_LE(series->plottable()->dataCount(), 4 * 500 + 16);
  int inView = 0;
  for (auto it = series->plottable()->data()->constBegin(); it != series->plottable()->data()->constEnd(); ++it)
    inView += it->key >= 100 && it->key <= 110;
  EXPECT_GE(inView, 900);
  // A picture of it has the same size limits.
  EXPECT_EQ(chart.renderImage(800, 600).size(), QSize(800, 600));
  EXPECT_LE(series->plottable()->dataCount(), 4 * 800 + 16);
}

bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

TEST(Chart, ManyPointsAreThinnedOffTheWindowsThreadFromTheirOneCopy) {
  // 1,200,000 points, held by their reader; their bounds found with them.
  auto x = std::make_shared<std::vector<double>>(), y = std::make_shared<std::vector<double>>();
  for (int i = 0; i < 1200000; ++i) {
    x->push_back(i * 0.001);
    y->push_back(std::sin(i * 0.0001) * 50 + ((i * 7919) % 101) / 10.0);
  }
  QorBounds bounds;
  ASSERT_TRUE(PointBounds(QorValues(*x), QorValues(*y), false, false, bounds));

  auto chart = std::make_unique<QorChart>();
  chart->resize(500, 300);
  QorSeries* series = chart->addSeries(QorSeries::Line, "signal");
  series->setPoints(x, y, &bounds);
  QorSeries* gone = chart->addSeries(QorSeries::Line, "removed while thinned");
  gone->setPoints(x, y, &bounds);
  chart->refresh();
  // The axes are set at once; the curves get their points when the pass ends.
  EXPECT_DOUBLE_EQ(chart->axisMaximum(QorAxis::Bottom), x->back());
  EXPECT_DOUBLE_EQ(chart->axisMinimum(QorAxis::Left), bounds.yMin);
  EXPECT_EQ(series->plottable()->dataCount(), 0) << "refresh() did not wait for the pass";
  EXPECT_EQ(series->count(), 1200000);
  EXPECT_EQ(series->point(1000), QPointF((*x)[1000], (*y)[1000]));
  chart->removeSeries(gone);
  ASSERT_TRUE(waitFor([&] { return series->plottable()->dataCount() > 0; }));
  // What the curve holds is the pass over the view it shows.
  QVector<double> tx, ty;
  ThinPolyline(QorValues(*x), QorValues(*y), chart->axisMinimum(QorAxis::Bottom), chart->axisMaximum(QorAxis::Bottom),
               chart->plot()->viewport().width(), tx, ty);
  ASSERT_EQ(series->plottable()->dataCount(), tx.size());
  qsizetype i = 0;
  for (auto it = series->plottable()->data()->constBegin(); it != series->plottable()->data()->constEnd(); ++it, ++i)
    ASSERT_EQ(QPointF(it->key, it->value), QPointF(tx[i], ty[i])) << i;

  // Zoomed in: the next pass draws the view's 10,000 points at its detail;
  // a picture is drawn at once at its own size.
  chart->setAxisRange(QorAxis::Bottom, 100, 110);
  chart->refresh();
  ASSERT_TRUE(waitFor([&] {
    const auto& d = *series->plottable()->data();
    return std::count_if(d.constBegin(), d.constEnd(), [](const auto& p) { return p.key >= 100 && p.key <= 110; }) >= 1000;
  }));
  EXPECT_LE(series->plottable()->dataCount(), 4 * 500 + 16);
  EXPECT_EQ(chart->renderImage(800, 600).size(), QSize(800, 600));
  EXPECT_GT(series->plottable()->dataCount(), 4 * 500 + 16);
  EXPECT_LE(series->plottable()->dataCount(), 4 * 800 + 16);
  // A chart closed while a pass runs waits for it.
  chart->setAxisRange(QorAxis::Bottom, 200, 900);
  chart->refresh();
  chart.reset();
  EXPECT_EQ(x.use_count(), 1);
}

}  // namespace
