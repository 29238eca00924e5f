/*
 * A read-only plain-text view with a line-number gutter. The gutter is a child widget over the
 * left viewport margin, sized by gutterWidth and drawn by the view's paintGutter. The view widens
 * that margin when the line count changes and places the gutter on each resize. On each
 * updateRequest it scrolls or repaints the gutter, so the numbers follow the text.
 */
#include "QorCodeView.h"

#include <QPainter>
#include <QTextBlock>

class QorCodeGutter : public QWidget {
 public:
  explicit QorCodeGutter(QorCodeView* view) : QWidget(view), FView(view) {}
  QSize sizeHint() const override { return {FView->gutterWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { FView->paintGutter(event); }

 private:
  QorCodeView* FView;
};

QFont CodeViewFont() {
  QFont font(QStringLiteral("Consolas"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPointSize(10);
  return font;
}

QorCodeView::QorCodeView(QWidget* parent) : QPlainTextEdit(parent), FGutter(new QorCodeGutter(this)) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(CodeViewFont());
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(gutterWidth(), 0, 0, 0); });
  connect(this, &QPlainTextEdit::updateRequest, this, &QorCodeView::updateGutter);
  setViewportMargins(gutterWidth(), 0, 0, 0);
}

int QorCodeView::gutterWidth() const {
  int digits = 1;
  // Counts the digits of the line count, so 1234 lines give 4. At least three digit widths are
  // reserved, so 1 to 999 lines give one width, plus 8 pixels.
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void QorCodeView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  FGutter->setGeometry(QRect(r.left(), r.top(), gutterWidth(), r.height()));
}

void QorCodeView::updateGutter(const QRect& rect, int dy) {
  // A non-zero dy means the text scrolled, so the gutter moves by the same pixels; otherwise only
  // the changed strip is repainted.
  if (dy)
    FGutter->scroll(0, dy);
  else
    FGutter->update(0, rect.y(), FGutter->width(), rect.height());
}

void QorCodeView::paintGutter(QPaintEvent* event) {
  QPainter painter(FGutter);
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  QTextBlock block = firstVisibleBlock();
  // A block's top comes from its document geometry shifted by the scroll offset, so the first
  // visible block may start above the gutter.
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= event->rect().bottom()) {
    const int height = qRound(blockBoundingRect(block).height());
    // Only blocks that overlap the dirty rectangle are drawn, numbered from 1 and right-aligned 4
    // pixels from the edge.
    if (block.isVisible() && top + height >= event->rect().top())
      painter.drawText(0, top, FGutter->width() - 4, height, Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(block.blockNumber() + 1));
    block = block.next();
    top += height;
  }
}
