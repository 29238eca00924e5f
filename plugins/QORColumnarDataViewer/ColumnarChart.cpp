#include "ColumnarChart.h"

#include "QorChart.h"
#include "unit_ColumnarDataParser.h"
#include "unit_QORThemeHelper.h"

void BuildColumnarChart(QorChart* chart, const TColumnarData& data) {
  chart->clearAll();
  const auto& all = data.Series();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const qortext::TRgbColor c = TColumnarData::SeriesColor(int(i));
    QorSeries* series = chart->addSeries(QorSeries::Line, QString::fromStdString(all[i].Title));
    series->setPen(QColor(c.R, c.G, c.B), 2);
    series->setPoints(QVector<double>(all[i].X.begin(), all[i].X.end()), QVector<double>(all[i].Y.begin(), all[i].Y.end()));
  }
  chart->setAxisTitle(QorAxis::Bottom, QString::fromStdString(data.XAxisTitle()));
  chart->setAxisTitle(QorAxis::Left, QString::fromStdString(data.YAxisTitle()));
  chart->setLegendVisible(data.ShowLegend());
  chart->setAxisAutomatic(QorAxis::Bottom, true);
  chart->setAxisAutomatic(QorAxis::Left, true);
  ApplyChartTheme(chart);
  chart->refresh();
}
