/*
 * A popup of fixed size with one button for each non-empty SymbolPalette entry, where empty
 * entries become horizontal lines. Layout computes every rectangle for a scale, and the
 * constructor walks the palette in the same order, using Buttons by index. Pick parents the popup
 * to the anchor control, moves it with Placement and returns the clicked sign.
 */
#include "masterdata/dlg_GreekPicker.h"

#include <QFrame>
#include <QScreen>
#include <QToolButton>

#include "masterdata/unit_RefDataEditors.h"

TdlgGreekPicker::TLayout TdlgGreekPicker::Layout(double Scale) {
  const int button = qRound(28 * Scale), gap = qRound(3 * Scale), line = qMax(1, qRound(2 * Scale));
  constexpr int perRow = 12;
  TLayout l;
  l.Client.setWidth(perRow * button + (perRow + 1) * gap);
  int column = 0, top = gap;
  for (const QString &sign : SymbolPalette()) {
    if (sign.isEmpty()) {
      // The row ends and a line closes it.
      if (column > 0) top += button + gap;
      l.Lines.emplace_back(gap, top, l.Client.width() - 2 * gap, line);
      top += line + gap;
      column = 0;
      continue;
    }
    // The thirteenth button of a row starts a new row instead.
    if (column == perRow) {
      top += button + gap;
      column = 0;
    }
    l.Buttons.emplace_back(gap + column * (button + gap), top, button, button);
    ++column;
  }
  // The last row, if partly or fully filled, adds its height; one full row at Scale 1 gives 3 + 31
  // = 34.
  if (column > 0) top += button + gap;
  l.Client.setHeight(top);
  return l;
}

TdlgGreekPicker::TdlgGreekPicker(QWidget *Parent) : QDialog(Parent, Qt::Popup) {
  setObjectName(QStringLiteral("dlgGreekPicker"));
  // A logical DPI of 144 gives Scale 1.5.
  const TLayout layout = Layout(logicalDpiX() / 96.0);
  QFont font = this->font();
  font.setPointSize(11);
  size_t b = 0;
  for (const QString &sign : SymbolPalette()) {
    // The index check stops at the number of laid-out rectangles, so every button gets one.
    if (sign.isEmpty() || b >= layout.Buttons.size()) continue;
    auto *button = new QToolButton(this);
    button->setText(sign);
    button->setFont(font);
    button->setAutoRaise(true);
    button->setGeometry(layout.Buttons[b++]);
    connect(button, &QToolButton::clicked, this, [this, sign] {
      FSelectedChar = sign;
      accept();
    });
  }
  for (const QRect &r : layout.Lines) {
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("sepLine"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(r);
  }
  setFixedSize(layout.Client);
}

QPoint TdlgGreekPicker::Placement(const QRect &Anchor, const QSize &Size, const QRect &Screen) {
  QPoint p = Anchor.bottomLeft() + QPoint(0, 1);
  // Example: screen x 0..1919, anchor at x 1700, width 375: x becomes 1920 - 375 = 1545.
  if (p.x() + Size.width() > Screen.right() + 1) p.setX(Screen.right() + 1 - Size.width());
  // Too low: the popup goes above the anchor instead; the top is not clamped.
  if (p.y() + Size.height() > Screen.bottom() + 1) p.setY(Anchor.top() - Size.height());
  // The left clamp runs last, so it wins when the popup is wider than the screen.
  p.setX(std::max(p.x(), Screen.left()));
  return p;
}

QString TdlgGreekPicker::Pick(QWidget *AnchorControl) {
  TdlgGreekPicker d(AnchorControl);
  const QRect anchor(AnchorControl->mapToGlobal(QPoint(0, 0)), AnchorControl->size());
  QScreen *screen = AnchorControl->screen();
  // Without a screen the 65536-pixel square makes Placement keep the anchor position.
  d.move(Placement(anchor, d.size(), screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16)));
  return d.exec() == QDialog::Accepted ? d.FSelectedChar : QString();
}
