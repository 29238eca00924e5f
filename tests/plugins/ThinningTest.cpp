// What a chart draws of a long series: at most a few points per pixel
// column, each column's smallest and largest value kept, the points' order
// kept (loops stay loops); pictures of charts made without widgets on any
// thread; the chart on screen draws the same thinned points for its view and
// keeps every point for everything else.
#include "QorChart.h"
#include "QorChartPicture.h"
#include "QorThinning.h"

#include <QImage>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  picture.series.push_back({QorPictureSeries::Line, QStringLiteral("force"), QColor(200, 0, 0), 2, 5, {}, false, s.X, s.Y});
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

}  // namespace
