#include "ColumnarChart.h"

#include "QorChart.h"
#include "unit_ColumnarDataParser.h"
#include "unit_QORThemeHelper.h"

QorChartPicture ColumnarPicture(const TColumnarData& data) {
  QorChartPicture picture;
  const QColor cream(255, 251, 240);
  picture.panel = picture.wall = cream;
  const auto& all = data.Series();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const qortext::TRgbColor c = TColumnarData::SeriesColor(int(i));
    QorPictureSeries s;
    s.title = QString::fromStdString(all[i].Title);
    s.pen = QColor(c.R, c.G, c.B);
    s.penWidth = 2;
    s.sharedX = all[i].XValues;
    s.sharedY = all[i].YValues;
    // Found here, where the picture is made (on a worker for a large file), not when it is shown.
    QorBounds b;
    if (PointBounds(s.xValues(), s.yValues(), false, false, b)) s.bounds = b;
    picture.series.push_back(std::move(s));
  }
  picture.xTitle = QString::fromStdString(data.XAxisTitle());
  picture.yTitle = QString::fromStdString(data.YAxisTitle());
  picture.legend = data.ShowLegend();
  return picture;
}

void BuildColumnarChart(QorChart* chart, const QorChartPicture& picture) {
  chart->clearAll();
  for (const QorPictureSeries& s : picture.series) {
    QorSeries* series = chart->addSeries(QorSeries::Line, s.title);
    series->setPen(s.pen, s.penWidth);
    series->setPoints(s.sharedX, s.sharedY, s.bounds ? &*s.bounds : nullptr);  // shared, not copied
  }
  chart->setAxisTitle(QorAxis::Bottom, picture.xTitle);
  chart->setAxisTitle(QorAxis::Left, picture.yTitle);
  chart->setLegendVisible(picture.legend);
  chart->setAxisAutomatic(QorAxis::Bottom, true);
  chart->setAxisAutomatic(QorAxis::Left, true);
  ApplyChartTheme(chart);
  chart->refresh();
}
