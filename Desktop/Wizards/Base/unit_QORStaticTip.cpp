/*
 * Paints a hint label itself rather than through QLabel: a rounded rectangle in the chosen colour,
 * an optional icon at the left, and word-wrapped text inside a rectangle inset by the margin.
 * Painting and heightForWidth both use TextRect, so the measured height matches what is drawn.
 * Setters that change the margin or the picture also call updateGeometry, so layouts ask for a new
 * height.
 */
#include "unit_QORStaticTip.h"

#include <QPainter>
#include <QStyle>

namespace {
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
}

TQORStaticTip::TQORStaticTip(QWidget *Parent) : QLabel(Parent), FColor(0xFF, 0xF8, 0xDC) {
  setWordWrap(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void TQORStaticTip::SetColor(const QColor &Value) {
  FColor = Value;
  update();
}

void TQORStaticTip::SetArcSize(int Value) {
  FArcSize = Value;
  update();
}

void TQORStaticTip::SetTextMargin(int Value) {
  FTextMargin = Value;
  updateGeometry();
  update();
}

void TQORStaticTip::SetImages(const QList<QIcon> &Value) {
  FImages = Value;
  updateGeometry();
  update();
}

void TQORStaticTip::SetImageIndex(int Value) {
  FImageIndex = Value;
  updateGeometry();
  update();
}

// The large icon size applies only when HasImage holds; an index of -1 or past the list's end
// gives 0 and reserves no room.
int TQORStaticTip::ImageSize() const { return HasImage() ? style()->pixelMetric(QStyle::PM_LargeIconSize) : 0; }

QRect TQORStaticTip::TextRect(const QRect &Bounds) const {
  QRect r = Bounds.adjusted(FTextMargin, FTextMargin, -FTextMargin, -FTextMargin);
  if (HasImage()) r.setLeft(r.left() + ImageSize() + FTextMargin);
  return r;
}

int TQORStaticTip::heightForWidth(int Width) const {
  const QRect text = TextRect(QRect(0, 0, Width, 10000));
  // Wraps the text to the text rectangle's width (at least 1 pixel) on a very tall rectangle. For
  // example, width 400 with margin 10 and no picture wraps at 380, then 20 is added for the two
  // margins.
  const int h = fontMetrics().boundingRect(QRect(0, 0, qMax(1, text.width()), 10000), kTextFlags, this->text()).height();
  return qMax(h, ImageSize()) + 2 * FTextMargin;
}

QSize TQORStaticTip::sizeHint() const {
  const int w = 400;
  return {w, heightForWidth(w)};
}

QSize TQORStaticTip::minimumSizeHint() const { return {100, heightForWidth(100)}; }

void TQORStaticTip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(FColor);
  // ArcSize is the corner's diameter.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), FArcSize / 2.0, FArcSize / 2.0);
  const QRect text = TextRect(rect());
  if (HasImage()) {
    const int s = ImageSize();
    const QRect img(FTextMargin, (height() - s) / 2, s, s);
    FImages[FImageIndex].paint(&p, img);
  }
  // The colour is light whatever the palette: draw the text dark on it.
  p.setPen(FColor.lightness() > 128 ? QColor(Qt::black) : QColor(Qt::white));
  p.drawText(text, kTextFlags, this->text());
}
