/*
 * Builds the page's fixed frame: a filled title band with a bold, enlarged title over a
 * word-wrapped subtitle, and below it an empty body widget that descendants fill with a layout of
 * their own through Body().
 */
#include "unit_InteriorPageBase.h"

#include <QVBoxLayout>

TInteriorPageBase::TInteriorPageBase(TWizardPageLogic &Logic, QWidget *Parent) : TWizardPageBase(Logic, Parent) {
  pnTitle = new QFrame(this);
  pnTitle->setObjectName("pnTitle");
  pnTitle->setAutoFillBackground(true);
  pnTitle->setBackgroundRole(QPalette::Base);
  pnTitle->setFrameShape(QFrame::StyledPanel);
  lblTitle = new QLabel(pnTitle);
  lblTitle->setObjectName("lblTitle");
  QFont bold = lblTitle->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lblTitle->setFont(bold);
  lblSubTitle = new QLabel(pnTitle);
  lblSubTitle->setObjectName("lblSubTitle");
  lblSubTitle->setWordWrap(true);
  auto *band = new QVBoxLayout(pnTitle);
  band->addWidget(lblTitle);
  band->addWidget(lblSubTitle);

  FBody = new QWidget(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnTitle);
  // Stretch 1 hands all extra height to the body, so the title band keeps its natural height.
  layout->addWidget(FBody, 1);
}
