#include "ColumnarChart.h"

#include "ParallelRows.h"
#include "QorChart.h"
#include "unit_ColumnarDataParser.h"
#include "unit_QORThemeHelper.h"

#include <QThread>

#include <algorithm>
#include <atomic>

TColumnarReading ColumnarReading() {
  TColumnarReading reading;
  // Each reader takes the next piece when it is free, so a core that other
  // work holds up delays no fixed share. Half the cores: more made the
  // window wait for its turn on a busy machine and the file no sooner read.
  reading.Parallel = [](int count, const std::function<void(int)>& work) {
    const int readers = std::clamp(QThread::idealThreadCount() / 2, 1, std::max(count, 1));
    std::atomic<int> next{0};
    ForRowBands(readers, readers, [&](int, int, int) {
      for (int k; (k = next.fetch_add(1)) < count;) work(k);
    });
  };
  return reading;
}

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
    // Found while the file was read (on a worker for a large file), not when it is shown.
    if (!all[i].Y().empty()) s.bounds = QorBounds{all[i].XMin, all[i].XMax, all[i].YMin, all[i].YMax};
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
