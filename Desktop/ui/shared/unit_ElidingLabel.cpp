/*
 * A label that draws plain single-line text cut short with an ellipsis in the chosen elide mode
 * when it does not fit, and lets layouts shrink it.
 */
#include "shared/unit_ElidingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TElidingLabel::TElidingLabel(QWidget *Parent, Qt::TextElideMode Mode) : QLabel(Parent), FMode(Mode) {
  QSizePolicy p = sizePolicy();
  p.setHorizontalPolicy(QSizePolicy::Preferred);
  setSizePolicy(p);
}

QSize TElidingLabel::minimumSizeHint() const {
  // A few characters' room; the rest of the text is elided.
  const QSize full = QLabel::minimumSizeHint();
  // For example, with an average character width of 7 pixels the minimum width is at most 42.
  return {qMin(full.width(), fontMetrics().averageCharWidth() * 6), full.height()};
}

void TElidingLabel::paintEvent(QPaintEvent *Event) {
  // Wrapped, rich-text and pixmap labels are drawn by QLabel unchanged.
  if (wordWrap() || textFormat() == Qt::RichText || !pixmap().isNull()) return QLabel::paintEvent(Event);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QString shown = fontMetrics().elidedText(text(), FMode, area.width());
  // Text that fits is also left to QLabel.
  if (shown == text()) return QLabel::paintEvent(Event);
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawItemText(&painter, area, int(alignment()), option.palette, isEnabled(), shown, foregroundRole());
}
