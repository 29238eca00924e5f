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
  auto up = [](int v) { return v + (255 - v) * 128 / 255; };
  return QColor(up(c.red()), up(c.green()), up(c.blue()));
}

struct TypePoints {
  QVector<double> X, Z;
};

}  // namespace

int BuildLAMMPSScatter(QorChart* chart, const TLAMMPSDumpFile& file, const TSlab& slab) {
  chart->clearAll();
  // Series appear in the order their type is first met in the file.
  std::vector<int> typeOrder;
  std::map<int, TypePoints> byType;
  int shown = 0;
  double minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  for (const TAtomRecord& a : file.Atoms()) {
    if (!slab.Keeps(a)) continue;
    auto [it, added] = byType.try_emplace(a.AtomType);
    if (added) typeOrder.push_back(a.AtomType);
    it->second.X.append(a.X);
    it->second.Z.append(a.Z);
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
  for (int type : typeOrder) {
    const QColor color = ToQColor(TLAMMPSDumpFile::AtomTypeColor(type));
    QorSeries* series = chart->addSeries(QorSeries::Scatter, QStringLiteral("Type %1").arg(type));
    series->setPen(color, 1);
    series->setMarkerSize(8);
    QRadialGradient gradient(0.5, 0.5, 0.5);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, Lightened(color));
    gradient.setColorAt(1, color);
    QCPScatterStyle style = series->plottable()->scatterStyle();
    style.setBrush(QBrush(gradient));
    series->plottable()->setScatterStyle(style);
    const TypePoints& points = byType[type];
    series->setPoints(points.X, points.Z);
  }
  // Both axes start at 0 and reach the data; atoms below 0 (boxes centred on
  // the origin) widen the range instead of being cut off.
  if (shown > 0) {
    chart->setAxisRange(QorAxis::Bottom, minX, maxX > minX ? maxX : minX + 1);
    chart->setAxisRange(QorAxis::Left, minZ, maxZ > minZ ? maxZ : minZ + 1);
  }
  ApplyChartTheme(chart);
  return shown;
}
