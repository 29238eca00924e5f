/*
 * Turns parsed atoms into a scatter of x against z. LAMMPSPicture builds a description without
 * widgets: one series per atom type, in the order the types first appear, plus axis ranges.
 * BuildLAMMPSScatter copies that description into a chart and adds gradient-filled markers. Both
 * take the same slab, so only atoms it keeps are drawn.
 */
#include "LAMMPSScatter.h"

#include "QorChart.h"
#include "unit_QORThemeHelper.h"

#include <qcustomplot.h>

#include <algorithm>
#include <map>

namespace {

QColor ToQColor(qortext::TRgbColor c) { return QColor(c.R, c.G, c.B); }

// Halfway towards white, rounded down.
QColor Lightened(const QColor& c) {
  // Integer arithmetic: 0 becomes 128, and 204 becomes 229.
  auto up = [](int v) { return v + (255 - v) * 128 / 255; };
  return QColor(up(c.red()), up(c.green()), up(c.blue()));
}

}  // namespace

QorChartPicture LAMMPSPicture(const TLAMMPSDumpFile& file, const TSlab& slab) {
  QorChartPicture picture;
  // Series appear in the order their type is first met in the file.
  std::vector<int> typeOrder;
  std::map<int, std::size_t> seriesOfType;
  int shown = 0;
  double minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  for (const TAtomRecord& a : file.Atoms()) {
    if (!slab.Keeps(a)) continue;
    // Maps a type to the index of its series, taken as the size before the push; an index, unlike
    // a reference, stays valid as the vector grows.
    auto [it, added] = seriesOfType.try_emplace(a.AtomType, picture.series.size());
    if (added) {
      const QColor color = ToQColor(TLAMMPSDumpFile::AtomTypeColor(a.AtomType));
      QorPictureSeries s;
      s.kind = QorPictureSeries::Scatter;
      s.title = QStringLiteral("Type %1").arg(a.AtomType);
      s.pen = color;
      s.penWidth = 1;
      s.markerSize = 8;
      s.markerBrush = color;
      s.markerGradient = true;
      picture.series.push_back(std::move(s));
    }
    QorPictureSeries& s = picture.series[it->second];
    s.x.append(a.X);
    s.y.append(a.Z);
    // Only the maxima start at the first atom; the minima stay at 0 unless data lies below it. For
    // example, x values 2 and 5 give the range 0..5.
    if (shown == 0) {
      maxX = a.X;
      maxZ = a.Z;
    }
    minX = std::min(minX, a.X);
    minZ = std::min(minZ, a.Z);
    maxX = std::max(maxX, a.X);
    maxZ = std::max(maxZ, a.Z);
    ++shown;
  }
  // Both axes start at 0 and reach the data; atoms below 0 (boxes centred on
  // the origin) widen the range instead of being cut off.
  if (shown > 0) {
    // Atoms all at one coordinate would give an empty range, so one unit is added instead.
    picture.setXRange(minX, maxX > minX ? maxX : minX + 1);
    picture.setYRange(minZ, maxZ > minZ ? maxZ : minZ + 1);
  }
  return picture;
}

int BuildLAMMPSScatter(QorChart* chart, const TLAMMPSDumpFile& file, const TSlab& slab) {
  chart->clearAll();
  const QorChartPicture picture = LAMMPSPicture(file, slab);
  int shown = 0;
  for (const QorPictureSeries& s : picture.series) {
    QorSeries* series = chart->addSeries(QorSeries::Scatter, s.title);
    series->setPen(s.pen, s.penWidth);
    series->setMarkerSize(s.markerSize);
    QRadialGradient gradient(0.5, 0.5, 0.5);
    // Bounding-box mode scales the gradient to each marker: lighter at the centre and full colour
    // at the rim.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, Lightened(s.markerBrush));
    gradient.setColorAt(1, s.markerBrush);
    // The style is a copy, so it is changed and then set back.
    QCPScatterStyle style = series->plottable()->scatterStyle();
    style.setBrush(QBrush(gradient));
    series->plottable()->setScatterStyle(style);
    series->setPoints(s.x, s.y);
    shown += int(s.x.size());
  }
  // When no atom is shown, the axis ranges are not set.
  if (shown > 0) {
    const QorChartPicture::TRange x = picture.xRange(), y = picture.yRange();
    chart->setAxisRange(QorAxis::Bottom, x.Minimum, x.Maximum);
    chart->setAxisRange(QorAxis::Left, y.Minimum, y.Maximum);
  }
  ApplyChartTheme(chart);
  return shown;
}
