#include "masterdata/dlg_GreekPicker.h"

#include <QGridLayout>
#include <QScreen>
#include <QToolButton>

#include "masterdata/unit_RefDataEditors.h"

TdlgGreekPicker::TdlgGreekPicker(QWidget *Parent) : QDialog(Parent, Qt::Popup) {
  setObjectName(QStringLiteral("dlgGreekPicker"));
  auto *grid = new QGridLayout(this);
  grid->setSpacing(3);
  grid->setContentsMargins(3, 3, 3, 3);
  int row = 0, column = 0;
  for (const QString &sign : SymbolPalette()) {
    if (sign.isEmpty() || column == 12) {
      ++row;
      column = 0;
      if (sign.isEmpty()) continue;
    }
    auto *b = new QToolButton(this);
    b->setText(sign);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    connect(b, &QToolButton::clicked, this, [this, sign] {
      FSelectedChar = sign;
      accept();
    });
    grid->addWidget(b, row, column++);
  }
}

QPoint TdlgGreekPicker::Placement(const QRect &Anchor, const QSize &Size, const QRect &Screen) {
  QPoint p = Anchor.bottomLeft() + QPoint(0, 1);
  if (p.x() + Size.width() > Screen.right() + 1) p.setX(Screen.right() + 1 - Size.width());
  if (p.y() + Size.height() > Screen.bottom() + 1) p.setY(Anchor.top() - Size.height());
  p.setX(std::max(p.x(), Screen.left()));
  return p;
}

QString TdlgGreekPicker::Pick(QWidget *AnchorControl) {
  TdlgGreekPicker d(AnchorControl);
  d.adjustSize();
  const QRect anchor(AnchorControl->mapToGlobal(QPoint(0, 0)), AnchorControl->size());
  QScreen *screen = AnchorControl->screen();
  d.move(Placement(anchor, d.size(), screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16)));
  return d.exec() == QDialog::Accepted ? d.FSelectedChar : QString();
}
