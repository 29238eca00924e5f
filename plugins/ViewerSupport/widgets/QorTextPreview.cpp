/*
 * Draws the lines from the top of a fixed 800 by 600 canvas in the theme colours and stops before
 * the first line that would pass the bottom. It then fits the canvas into the box. Empty input
 * gives a null image.
 */
#include "QorTextPreview.h"

#include "unit_QORPreviewUtils.h"
#include "unit_QORThemeHelper.h"

#include <QFontMetrics>
#include <QPainter>

QImage RenderTextPreview(const QStringList& lines, const QFont& font, int maxWidth, int maxHeight) {
  if (lines.isEmpty()) return {};
  QImage canvas(800, 600, QImage::Format_ARGB32);
  canvas.fill(ThemePanelColor());
  {
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(ThemeTextColor());
    const QFontMetrics metrics(font);
    // The step is the height of "Wg", which has both ascender and descender, plus 2 pixels.
    const int step = metrics.boundingRect(QStringLiteral("Wg")).height() + 2;
    int y = 4;
    for (const QString& line : lines) {
      if (y + step > canvas.height()) break;
      painter.drawText(4, y + metrics.ascent(), line);
      y += step;
    }
  }
  return CreateScaledPreview(canvas, maxWidth, maxHeight);
}
