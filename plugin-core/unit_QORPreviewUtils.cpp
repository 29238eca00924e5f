/*
 * Fits a picture into a preview box. ScaledPreviewSize picks the target size, keeping the aspect
 * ratio. CreateScaledPreview first draws the picture onto a transparent 32-bit canvas, then
 * smooth-scales that canvas to the size.
 */
#include "unit_QORPreviewUtils.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QSize ScaledPreviewSize(int width, int height, int maxWidth, int maxHeight) {
  if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) return {};
  const double ratio = double(width) / height;
  int w, h;
  // The side that overshoots its limit by the larger factor sets the scale. Example: 400x200 into
  // 100x100 gives 4 > 2, so the size is 100x50.
  if (double(width) / maxWidth > double(height) / maxHeight) {
    w = maxWidth;
    h = int(std::trunc(maxWidth / ratio));
  } else {
    h = maxHeight;
    w = int(std::trunc(maxHeight * ratio));
  }
  // Example: 1000x1 into 100x100 truncates the height to 0, which is raised to 1.
  return {std::max(w, 1), std::max(h, 1)};
}

QImage CreateScaledPreview(const QImage& graphic, int maxWidth, int maxHeight) {
  const QSize target = ScaledPreviewSize(graphic.width(), graphic.height(), maxWidth, maxHeight);
  if (graphic.isNull() || target.isEmpty()) return {};
  // Draw into a 32-bit canvas of the picture's own size first, so indexed or
  // transparent pictures scale like any other.
  QImage canvas(graphic.size(), QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    // The painter is scoped so it finishes before the canvas is scaled.
    QPainter painter(&canvas);
    painter.drawImage(0, 0, graphic);
  }
  // The target already keeps the ratio, so no further aspect fitting is done.
  QImage scaled = canvas.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) return {};
  return scaled.convertToFormat(QImage::Format_ARGB32);
}
