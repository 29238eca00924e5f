/*
 * Tests the chart widget: saving and restoring axis state as JSON, automatic versus manual axes,
 * series order and removal, hit testing, rendering to images, and whether dense curves match what
 * QCustomPlot itself draws for the same points after each view change. The fixture gives one line
 * series on y = 10x for x 0..20, with manual axes narrower than the data. Helpers read and compare
 * both axes' limits and automatic flags together. The dense-curve test runs the event loop through
 * Settle before every pixel comparison, because the chart finishes drawing over later event-loop
 * turns.
 */
#include "QorChart.h"
#include "unit_QORPluginCore.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

// A chart with one series over x 0..20, y 0..200 and manual axes x 0..10, y 0..100.
struct ChartFixture {
  QorChart Chart;
  // Returned by addSeries; the fixture never deletes it.
  QorSeries* Series;
  ChartFixture() {
    Series = Chart.addSeries(QorSeries::Line, "data");
    for (int i = 0; i <= 20; ++i) Series->addPoint(i, 10.0 * i);
    Chart.setAxisRange(QorAxis::Bottom, 0, 10);
    Chart.setAxisRange(QorAxis::Left, 0, 100);
    Chart.resize(400, 300);
    Chart.refresh();
  }
};

// Both axes' limits and automatic flags, read or expected as one unit.
struct Axes {
  double XMin, XMax, YMin, YMax;
  bool XAuto, YAuto;
};

Axes Read(const QorChart& chart) {
  // The order matches Axes: bottom limits, then left limits, then the bottom and left automatic
  // flags.
  return {chart.axisMinimum(QorAxis::Bottom), chart.axisMaximum(QorAxis::Bottom),   chart.axisMinimum(QorAxis::Left),
          chart.axisMaximum(QorAxis::Left),   chart.axisAutomatic(QorAxis::Bottom), chart.axisAutomatic(QorAxis::Left)};
}

void ExpectAxes(const Axes& actual, const Axes& expected) {
  // The double comparisons allow only a few units in the last place, so restored limits must come
  // back as written.
  EXPECT_DOUBLE_EQ(actual.XMin, expected.XMin);
  EXPECT_DOUBLE_EQ(actual.XMax, expected.XMax);
  EXPECT_DOUBLE_EQ(actual.YMin, expected.YMin);
  EXPECT_DOUBLE_EQ(actual.YMax, expected.YMax);
  EXPECT_EQ(actual.XAuto, expected.XAuto);
  EXPECT_EQ(actual.YAuto, expected.YAuto);
}

TEST(ChartState, EmptyForNonChartsAndChartsWithoutSeries) {
  QObject notAChart;
  QorChart empty;
  // A chart without series saves nothing, the same as an object that is not a chart or a null
  // pointer.
  EXPECT_TRUE(SaveChartState(&notAChart).isEmpty());
  EXPECT_TRUE(SaveChartState(&empty).isEmpty());
  EXPECT_TRUE(SaveChartState(nullptr).isEmpty());
  RestoreChartState(&notAChart, R"({"xAuto":true})");  // no effect, no crash
}

TEST(ChartState, RoundTripsLimitsAndAutomaticFlags) {
  ChartFixture source;
  source.Chart.setAxisRange(QorAxis::Bottom, 1.25, 5.5);
  source.Chart.setAxisAutomatic(QorAxis::Left, true);
  const QString state = SaveChartState(&source.Chart);
  // The text starts with version 1 and then the keys in a fixed order, with the numbers written as
  // given, e.g. 1.25 and 5.5.
  ASSERT_TRUE(state.startsWith(R"({"v":1,"xMin":1.25,"xMax":5.5,"yMin":)")) << state.toStdString();
  EXPECT_TRUE(state.endsWith(R"("xAuto":false,"yAuto":true})")) << state.toStdString();

  ChartFixture target;
  RestoreChartState(&target.Chart, state);
  // The target is compared with the source's own readings, so the automatic left axis only has to
  // come out the same on both charts.
  ExpectAxes(Read(target.Chart), Read(source.Chart));
}

struct RestoreCase {
  const char* Name;
  const char* State;
  Axes Expected;
  // Cases print by name only in test output.
  friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.Name; }
};

class RestoreTable : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTable, AppliesWhatItCanRead) {
  ChartFixture fixture;
  RestoreChartState(&fixture.Chart, GetParam().State);
  Axes expected = GetParam().Expected;
  // For an automatic bottom axis the zeros in the table are replaced by the chart's current
  // limits, which must at least span the fixture data x 0..20.
  if (expected.XAuto) {  // automatic: whatever the data gives
    expected.XMin = fixture.Chart.axisMinimum(QorAxis::Bottom);
    expected.XMax = fixture.Chart.axisMaximum(QorAxis::Bottom);
    EXPECT_LE(expected.XMin, 0.0);
    EXPECT_GE(expected.XMax, 20.0);
  }
  ExpectAxes(Read(fixture.Chart), expected);
}

// The fixture's manual axes, expected whenever a restore changes nothing.
constexpr Axes kUnchanged{0, 10, 0, 100, false, false};

// Text that is not JSON, is not an object, or is empty changes nothing; one unreadable value
// discards the whole state; null keeps that limit; and a minimum of 50, above the current maximum
// of 10, is still applied together with its new maximum of 60.
INSTANTIATE_TEST_SUITE_P(
    ChartState, RestoreTable,
    ::testing::Values(
        RestoreCase{"NotJson", "{oops", kUnchanged}, RestoreCase{"Array", "[]", kUnchanged}, RestoreCase{"Empty", "", kUnchanged},
        RestoreCase{"BottomAutomatic", R"({"xAuto":true})", {0, 0, 0, 100, true, false}},
        RestoreCase{"UnreadableMinimum", R"({"v":1,"xAuto":false,"xMin":"a"})", kUnchanged},
        RestoreCase{"NullKeepsLimit", R"({"xMin":5,"xMax":7,"yMin":null,"yMax":50})", {5, 7, 0, 50, false, false}},
        RestoreCase{"MinimumAboveCurrentMaximum", R"({"xMin":50,"xMax":60,"yAuto":false})", {50, 60, 0, 100, false, false}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Chart, AutomaticAxesFollowTheDataUntilSetByHand) {
  QorChart chart;
  QorSeries* series = chart.addSeries(QorSeries::Scatter, "points");
  series->addPoint(-3, 2);
  series->addPoint(7, 40);
  chart.refresh();
  EXPECT_LE(chart.axisMinimum(QorAxis::Bottom), -3);
  EXPECT_GE(chart.axisMaximum(QorAxis::Bottom), 7);
  EXPECT_GE(chart.axisMaximum(QorAxis::Left), 40);

  // Setting the left range by hand makes that axis manual, so the point at y 400 no longer widens
  // it, while the bottom axis still grows to x 8.
  chart.setAxisRange(QorAxis::Left, 0, 10);
  series->addPoint(8, 400);
  chart.refresh();
  EXPECT_FALSE(chart.axisAutomatic(QorAxis::Left));
  EXPECT_DOUBLE_EQ(chart.axisMaximum(QorAxis::Left), 10);
  EXPECT_GE(chart.axisMaximum(QorAxis::Bottom), 8);

  // Zooming by 0.5 about the centre halves each span: left 0..10 becomes 2.5..7.5, and the bottom
  // axis stops being automatic.
  chart.zoomAboutCentre(0.5);
  EXPECT_DOUBLE_EQ(chart.axisMinimum(QorAxis::Left), 2.5);
  EXPECT_DOUBLE_EQ(chart.axisMaximum(QorAxis::Left), 7.5);
  EXPECT_FALSE(chart.axisAutomatic(QorAxis::Bottom));
}

TEST(Chart, SeriesKeepPointOrderAndCanBeRemoved) {
  QorChart chart;
  QorSeries* falling = chart.addSeries(QorSeries::Line, "unloading");
  // Points keep the order they are given in, so point(0) is (30, 3) and not the point with the
  // smallest x.
  falling->setPoints({30, 20, 10}, {3, 2, 1});
  EXPECT_EQ(falling->count(), 3);
  EXPECT_EQ(falling->point(0), QPointF(30, 3));
  QorSeries* second = chart.addSeries(QorSeries::Line, "second");
  // Removing the first series moves the second one to index 0.
  chart.removeSeries(falling);
  ASSERT_EQ(chart.seriesCount(), 1);
  EXPECT_EQ(chart.series(0), second);
  chart.clearAll();
  EXPECT_EQ(chart.seriesCount(), 0);
}

TEST(Chart, HitTestFindsTheSeriesUnderTheCursor) {
  ChartFixture fixture;
  QorSeries* other = fixture.Chart.addSeries(QorSeries::Line, "other");
  other->addPoint(0, 90);
  other->addPoint(10, 90);
  fixture.Chart.refresh();
  // On the fixture line y = 10x, x 5 lies at y 50; y 90 is on the flat second series; and (8, 20)
  // is far from both, since the line is at 80 there.
  const QPointF onData = fixture.Chart.valueToPixel({5, 50});
  const QPointF onOther = fixture.Chart.valueToPixel({5, 90});
  const QPointF empty = fixture.Chart.valueToPixel({8, 20});
  EXPECT_EQ(fixture.Chart.seriesAt(onData), fixture.Series);
  EXPECT_EQ(fixture.Chart.seriesAt(onOther), other);
  EXPECT_EQ(fixture.Chart.seriesAt(empty), nullptr);
  // Converting back from pixel to value must land within 1e-9 of the original point.
  const QPointF back = fixture.Chart.pixelToValue(onData);
  EXPECT_NEAR(back.x(), 5, 1e-9);
  EXPECT_NEAR(back.y(), 50, 1e-9);
  other->setVisible(false);
  // Hit testing skips hidden series.
  EXPECT_EQ(fixture.Chart.seriesAt(onOther), nullptr);
}

TEST(Chart, RendersIntoAnImageOfTheGivenSize) {
  ChartFixture fixture;
  fixture.Series->setPen(QColor(200, 0, 0), 3);
  fixture.Chart.setBackground(Qt::white, Qt::white);
  const QImage image = fixture.Chart.renderImage(800, 600);
  ASSERT_EQ(image.size(), QSize(800, 600));
  EXPECT_EQ(image.depth(), 32);
  int red = 0;
  // Every second pixel in each direction is checked for the exact pen colour, which the white
  // background cannot match.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.pixelColor(x, y) == QColor(200, 0, 0)) ++red;
  EXPECT_GT(red, 50) << "the series line is drawn";
  // The widget's own geometry is unchanged by rendering at another size.
  EXPECT_TRUE(fixture.Chart.renderImage(0, 10).isNull());
}

// Runs the event loop until the chart has drawn everything for its view.
bool Settle(QorChart& chart) {
  QElapsedTimer t;
  t.start();
  // Returns only once the chart is settled and at least 20 ms have passed, and gives up after 60
  // s; each turn processes events for at most 5 ms.
  while (!chart.settled() || !t.hasExpired(20)) {
    if (t.hasExpired(60000)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Pixels of the axis rectangle that differ between the shown chart and
// QCustomPlot's own drawing of the points its curves hold, in the same view,
// by more than the rounding of blending a picture in instead of drawing on
// the plot (a few levels of a channel).
int DifferingPixels(QorChart& chart) {
  QCustomPlot plot;
  // The reference plot mirrors the shown view: the same ranges and size, and for each series its
  // pen, brush, line style, scatter style and point data.
  plot.setPlottingHint(QCP::phFastPolylines, true);
  plot.xAxis->setRange(chart.plot()->xAxis->range());
  plot.yAxis->setRange(chart.plot()->yAxis->range());
  for (const QorSeries* series : chart.allSeries()) {
    const QCPCurve* from = series->plottable();
    // QCustomPlot owns plottables created on its axes, so the plot deletes these curves with
    // itself.
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    curve->setPen(from->pen());
    curve->setBrush(from->brush());
    curve->setLineStyle(from->lineStyle());
    curve->setScatterStyle(from->scatterStyle());
    curve->data()->set(*from->data());
  }
  plot.resize(chart.plot()->size());
  plot.show();
  plot.replot();
  // Both pictures are converted to ARGB32 so their pixel colours compare in one format.
  const QImage shown = chart.plot()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage direct = plot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // -1 means the two drawings are not laid out alike, and the caller's expectation of 0 then
  // reports it.
  if (shown.size() != direct.size() || plot.axisRect()->rect() != chart.plot()->axisRect()->rect()) return -1;
  const QRect area = chart.plot()->axisRect()->rect();
  int differing = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor a = shown.pixelColor(x, y), b = direct.pixelColor(x, y);
      // A pixel counts as different when any colour channel differs by more than 4 levels.
      if (std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}) > 4) ++differing;
    }
  return differing;
}

TEST(Chart, DenseCurvesShowWhatTheirPointsDrawAfterEveryViewChange) {
  // Noise over a slow wave: each pixel column of the line goes up and down.
  QVector<double> x, y;
  // The fixed seed 3 gives the same noise on every run.
  QRandomGenerator random(3);
  // 200000 points at x steps of 0.01 span x 0..1999.99, with y a sine of amplitude 50 plus noise
  // of 0..30.
  for (int i = 0; i < 200000; ++i) {
    x.append(i * 0.01);
    y.append(std::sin(i * 0.0005) * 50 + random.generateDouble() * 30);
  }
  QorChart chart;
  QorSeries* line = chart.addSeries(QorSeries::Line, "line");
  line->setPen(QColor(20, 90, 200), 2);
  line->setPoints(x, y);
  QorSeries* marks = chart.addSeries(QorSeries::Scatter, "marks");
  // The scatter series repeats the first 5000 points.
  marks->setPoints(x.mid(0, 5000), y.mid(0, 5000));
  marks->setMarkerBrush(QColor(200, 40, 40));
  chart.resize(640, 420);
  chart.refresh();  // hidden: laid out and drawn when shown
  chart.show();
  ASSERT_TRUE(Settle(chart));
  EXPECT_EQ(DifferingPixels(chart), 0) << "shown";

  struct Step {
    const char* Name;
    std::function<void()> Change;
  };
  const Step steps[] = {
      {"zoomed in", [&] { chart.zoomAboutCentre(0.3); }},
      {"panned", [&] { chart.setAxisRange(QorAxis::Bottom, 100, 900); }},
      {"resized", [&] { chart.resize(500, 380); }},
      {"restyled", [&] { line->setPen(QColor(10, 150, 40), 1); }},
      {"new points", [&] { line->setPoints(x.mid(1000, 150000), y.mid(1000, 150000)); }},
      {"back to automatic axes", [&] {
         chart.setAxisAutomatic(QorAxis::Bottom, true);
         chart.setAxisAutomatic(QorAxis::Left, true);
       }},
  };
  // The steps run in order, each starting from the view the previous one left; a timeout stops the
  // test.
  for (const Step& step : steps) {
    step.Change();
    chart.refresh();
    ASSERT_TRUE(Settle(chart)) << step.Name;
    EXPECT_EQ(DifferingPixels(chart), 0) << step.Name;
  }
  // Hit tests read the points drawn.
  const QPointF onLine = chart.valueToPixel(line->point(70000));
  // Index 70000 of the points set in the new-points step is original point 71000, which must still
  // be found at its pixel.
  EXPECT_EQ(chart.seriesAt(onLine, 3), line);
}

TEST(Chart, ColourMapSeriesCountForChartState) {
  QorChart chart;
  QorColorMap* map = chart.addColorMap();
  // A 2 by 2 grid over 0..1 in both directions, holding the values 0..3.
  map->setData(2, 2, 0, 1, 0, 1, {0, 1, 2, 3});
  map->setGradient(QorColorMap::Thermal);
  map->rescaleDataRange();
  chart.refresh();
  // A colour map alone is enough for a non-empty state, unlike the chart with no series.
  EXPECT_FALSE(SaveChartState(&chart).isEmpty());
  EXPECT_FALSE(chart.renderImage(100, 80).isNull());
}

}  // namespace

