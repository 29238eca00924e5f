/*
 * Draws a QorChartPicture onto a new image without any widget. draw() first settles the axis
 * limits from the fixed ranges or from the series' bounds, and widens a single value into a span.
 * It then lays out ticks, labels, titles and grid on an 800 x 600 canvas scaled to the image. Each
 * series is thinned to the device pixels of the plot area before its segments or markers are
 * drawn, clipped to that area. The legend is drawn last. Series values come from
 * xValues()/yValues(), which prefer the shared vectors over x and y.
 */
#include "QorChartPicture.h"

#include "QorThinning.h"
#include "unit_QORThemeHelper.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// 1, 2, 2.5 or 5 times a power of ten, giving about `target` steps over the span.
double niceStep(double span, int target) {
  // Example: span 13 with target 7 gives raw 1.857, magnitude 1 and f 1.857, which rounds to 2, so
  // the step is 2.
  const double raw = span / std::max(target, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / magnitude;
  const double nice = f < 1.5 ? 1 : f < 2.25 ? 2 : f < 3.5 ? 2.5 : f < 7.5 ? 5 : 10;
  return nice * magnitude;
}

std::vector<double> ticksOf(double minimum, double maximum, int target) {
  std::vector<double> out;
  const double span = maximum - minimum;
  // This guard also keeps niceStep from taking log10 of zero or infinity.
  if (!(span > 0) || !std::isfinite(span)) return out;
  const double step = niceStep(span, target);
  // Example: 0.3..9.7 with target 7 gives step 1 and ticks 1 to 9. The 1e-9 slack keeps a last
  // tick lying on the maximum despite summing error, and values within that slack of zero print as
  // 0 rather than as a tiny remainder.
  for (double v = std::ceil(minimum / step) * step; v <= maximum + step * 1e-9; v += step)
    out.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  return out;
}

// A number for people: the user's decimal separator, nothing else of the locale.
QString label(double v) {
  // Six significant digits, so 0.1+0.2 prints as 0.3.
  QString s = QString::number(v, 'g', 6);
  const QString point = QLocale().decimalPoint();
  if (point != QLatin1String(".")) s.replace(QLatin1Char('.'), point);
  return s;
}

// Equal limits (one value) get a span around it.
void widen(double& minimum, double& maximum) {
  if (maximum > minimum) return;
  // Example: 0..0 becomes -0.5..0.5, and 20..20 becomes 19..21. This keeps the px/py divisors in
  // draw() nonzero.
  const double half = minimum == 0 ? 0.5 : std::abs(minimum) * 0.05;
  minimum -= half;
  maximum += half;
}

QColor lightened(const QColor& c) {
  // Moves each channel about halfway to white in integer arithmetic: 0 becomes 128 and 255 stays
  // 255.
  const auto up = [](int v) { return v + (255 - v) * 128 / 255; };
  return QColor(up(c.red()), up(c.green()), up(c.blue()));
}

}  // namespace

namespace {
// Uses the shorter of the two shared vectors. It is zero unless both are set, so a series with
// only sharedX yields empty x values.
size_t sharedCount(const QorPictureSeries& s) { return s.sharedX && s.sharedY ? std::min(s.sharedX->size(), s.sharedY->size()) : 0; }
}  // namespace

QorValues QorPictureSeries::xValues() const { return sharedX ? QorValues(sharedX->data(), sharedCount(*this)) : ValuesOf(x); }
QorValues QorPictureSeries::yValues() const { return sharedY ? QorValues(sharedY->data(), sharedCount(*this)) : ValuesOf(y); }

void QorChartPicture::setXRange(double minimum, double maximum) {
  FFixedX = true;
  FXMin = minimum;
  FXMax = maximum;
}

void QorChartPicture::setYRange(double minimum, double maximum) {
  FFixedY = true;
  FYMin = minimum;
  FYMax = maximum;
}

void QorChartPicture::applyTheme() {
  // When theme plugins are off, the picture keeps its own colours.
  if (!ThemePluginsEnabled) return;
  panel = ThemePanelColor();
  text = ThemeTextColor();
  grid = ThemeGridColor();
  wall = ThemeWallColor();
  const auto& palette = ThemePalette(IsDarkTheme());
  // Palette colours go by series index modulo 8. A scatter series gets them as marker fill,
  // keeping its outline pen, and a line series gets them as its pen.
  for (size_t i = 0; i < series.size(); ++i) {
    if (series[i].kind == QorPictureSeries::Scatter)
      series[i].markerBrush = palette[i % 8];
    else
      series[i].pen = palette[i % 8];
  }
}

bool QorChartPicture::hasPoints() const {
  // True when at least one series has both x and y values.
  return std::any_of(series.begin(), series.end(), [](const QorPictureSeries& s) { return !s.xValues().empty() && !s.yValues().empty(); });
}

QImage QorChartPicture::draw(int width, int height) const {
  if (width <= 0 || height <= 0) return {};
  double xMin = FXMin, xMax = FXMax, yMin = FYMin, yMax = FYMax;
  // Bounds are only gathered when some axis is not fixed. A fixed axis keeps its limits even if
  // the other axis spans the data.
  if (!FFixedX || !FFixedY) {
    bool any = false;
    QorBounds all;
    for (const QorPictureSeries& s : series) {
      QorBounds b;
      // Bounds found with the points are used in place of a scan of every point. A series for
      // which PointBounds finds nothing is skipped.
      if (s.bounds)
        b = *s.bounds;
      else if (!PointBounds(s.xValues(), s.yValues(), false, false, b))
        continue;
      if (!any) all = b;
      all = {std::min(all.xMin, b.xMin), std::max(all.xMax, b.xMax), std::min(all.yMin, b.yMin), std::max(all.yMax, b.yMax)};
      any = true;
    }
    // If no series has points, an unfixed axis keeps the stored limits, 0..1 by default.
    if (any && !FFixedX) xMin = all.xMin, xMax = all.xMax;
    if (any && !FFixedY) yMin = all.yMin, yMax = all.yMax;
  }
  widen(xMin, xMax);
  widen(yMin, yMax);

  // Laid out on an 800 x 600 canvas, so text and lines keep their proportions at any size.
  constexpr double kW = 800, kH = 600;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(panel);
  QPainter p(&image);
  // All later coordinates are canvas units. A 400 x 300 image scales by 0.5, so the 14-pixel font
  // and every margin shrink with it.
  p.scale(width / kW, height / kH);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont font;
  font.setPixelSize(14);
  p.setFont(font);
  const QFontMetricsF fm(font);
  const double lineHeight = fm.height();

  const std::vector<double> xTicks = ticksOf(xMin, xMax, 7), yTicks = ticksOf(yMin, yMax, 8);
  double labelWidth = 0;
  for (double v : yTicks) labelWidth = std::max(labelWidth, fm.horizontalAdvance(label(v)));
  // The left margin holds the outer gap, the rotated y title if any, and the widest y tick label.
  // The bottom margin likewise holds the x title and one label line.
  const double left = 10 + (yTitle.isEmpty() ? 0 : lineHeight + 6) + labelWidth + 6;
  const double bottom = kH - (10 + (xTitle.isEmpty() ? 0 : lineHeight + 6) + lineHeight + 4);
  const QRectF plot(QPointF(left, 14), QPointF(kW - 18, bottom));
  const auto px = [&](double v) { return plot.left() + (v - xMin) / (xMax - xMin) * plot.width(); };
  const auto py = [&](double v) { return plot.bottom() - (v - yMin) / (yMax - yMin) * plot.height(); };

  p.fillRect(plot, wall);
  QPen gridPen(grid, 1, Qt::DotLine);
  // Cosmetic, so grid lines stay one device pixel wide whatever the scale.
  gridPen.setCosmetic(true);
  const QPen textPen(text, 1);
  for (double v : xTicks) {
    p.setPen(gridPen);
    p.drawLine(QPointF(px(v), plot.top()), QPointF(px(v), plot.bottom()));
    p.setPen(textPen);
    p.drawLine(QPointF(px(v), plot.bottom()), QPointF(px(v), plot.bottom() - 5));
    {
      const QString t = label(v);
      // Each x label is centred under its tick, just below the axis.
      p.drawText(QPointF(px(v) - fm.horizontalAdvance(t) / 2, plot.bottom() + 4 + fm.ascent()), t);
    }
  }
  for (double v : yTicks) {
    p.setPen(gridPen);
    p.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
    p.setPen(textPen);
    p.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.left() + 5, py(v)));
    {
      const QString t = label(v);
      // Each y label is right-aligned 6 units left of the axis and roughly centred on its tick.
      p.drawText(QPointF(plot.left() - 6 - fm.horizontalAdvance(t), py(v) + fm.ascent() / 2 - 1), t);
    }
  }
  p.setPen(textPen);
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());
  if (!xTitle.isEmpty())
    p.drawText(QPointF(plot.center().x() - fm.horizontalAdvance(xTitle) / 2, kH - 10 - fm.descent()), xTitle);
  if (!yTitle.isEmpty()) {
    p.save();
    // Rotated -90 degrees, the title reads bottom to top, centred on the plot's vertical middle.
    p.translate(10 + fm.ascent(), plot.center().y() + fm.horizontalAdvance(yTitle) / 2);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), yTitle);
    p.restore();
  }

  // The series, each thinned to the pixels of the picture it lands in.
  const double scaleX = width / kW, scaleY = height / kH;
  // These are device pixels, not canvas units: a 700-unit-wide plot in a 400-wide image gives 350
  // columns. Thinning to them bounds the work per series.
  const int columns = std::max(1, int(std::ceil(plot.width() * scaleX)));
  const int rows = std::max(1, int(std::ceil(plot.height() * scaleY)));
  p.save();
  p.setClipRect(plot);
  QVector<double> tx, ty;
  for (const QorPictureSeries& s : series) {
    if (s.kind == QorPictureSeries::Line) {
      ThinPolyline(s.xValues(), s.yValues(), xMin, xMax, columns, tx, ty);
      QPen pen(s.pen, s.penWidth);
      pen.setJoinStyle(Qt::RoundJoin);
      p.setPen(pen);
      // Separate segments: one stroked polygon of a dense curve costs seconds to fill.
      QVector<QLineF> segments;
      segments.reserve(tx.size());
      // A segment with a non-finite end is dropped, so NaN values leave gaps in the line.
      for (qsizetype i = 1; i < tx.size(); ++i)
        if (std::isfinite(tx[i - 1]) && std::isfinite(ty[i - 1]) && std::isfinite(tx[i]) && std::isfinite(ty[i]))
          segments.append(QLineF(px(tx[i - 1]), py(ty[i - 1]), px(tx[i]), py(ty[i])));
      p.drawLines(segments);
      continue;
    }
    const double radius = s.markerSize / 2;
    // The thinning radius is in device pixels, while drawEllipse uses canvas units: a marker size
    // of 5 at width 400 thins with a radius of 1.25.
    ThinScatter(s.xValues(), s.yValues(), xMin, xMax, yMin, yMax, columns, rows, radius * scaleX, tx, ty);
    p.setPen(QPen(s.pen, s.penWidth));
    for (qsizetype i = 0; i < tx.size(); ++i) {
      const QPointF at(px(tx[i]), py(ty[i]));
      if (s.markerGradient) {
        QRadialGradient g(at, radius);
        // The pen colour stands in only for an invalid fill colour. The default transparent fill
        // is valid and is used as is.
        g.setColorAt(0, lightened(s.markerBrush.isValid() ? s.markerBrush : s.pen));
        g.setColorAt(1, s.markerBrush.isValid() ? s.markerBrush : s.pen);
        p.setBrush(g);
      } else {
        p.setBrush(s.markerBrush);
      }
      p.drawEllipse(at, radius, radius);
    }
  }
  p.restore();

  if (legend && !series.empty()) {
    double textWidth = 0;
    for (const QorPictureSeries& s : series) textWidth = std::max(textWidth, fm.horizontalAdvance(s.title));
    const double rowHeight = lineHeight + 2;
    // Centred at the top of the plot; the 42 units hold the sample mark (6 to 26) and the gap
    // before the text at 32.
    const QRectF box(plot.center().x() - (textWidth + 42) / 2, plot.top() + 6, textWidth + 42, rowHeight * series.size() + 6);
    p.setPen(QPen(grid, 1));
    p.setBrush(panel);
    p.drawRect(box);
    for (size_t i = 0; i < series.size(); ++i) {
      const QorPictureSeries& s = series[i];
      const double y = box.top() + 3 + rowHeight * i + rowHeight / 2;
      if (s.kind == QorPictureSeries::Line) {
        p.setPen(QPen(s.pen, s.penWidth));
        p.drawLine(QPointF(box.left() + 6, y), QPointF(box.left() + 26, y));
      } else {
        p.setPen(QPen(s.pen, s.penWidth));
        p.setBrush(s.markerBrush);
        p.drawEllipse(QPointF(box.left() + 16, y), 4, 4);
      }
      p.setPen(textPen);
      p.drawText(QPointF(box.left() + 32, y + fm.ascent() / 2 - 1), s.title);
    }
  }
  // Painting must end before the image is returned.
  p.end();
  return image;
}
