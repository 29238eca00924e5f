/*
 * Moves a widget into another box layout and later returns it to its old parent's layout at the
 * recorded position. Borrow records the parent, the layout index and whether it was a stacked
 * layout's current page; GiveBack restores these and clears the frame.
 */
#include "shared/unit_BorrowedFrame.h"

#include <QBoxLayout>
#include <QStackedLayout>

bool TBorrowedFrame::Borrow(QWidget *Frame, QBoxLayout *Target) {
  // A frame already on loan is returned first, so one object lends one frame at a time.
  GiveBack();
  if (!Frame || !Target) return false;
  FFrame = Frame;
  FOldParent = Frame->parentWidget();
  QLayout *l = FOldParent ? FOldParent->layout() : nullptr;
  FOldIndex = l ? l->indexOf(Frame) : -1;
  if (auto *stack = qobject_cast<QStackedLayout *>(l)) FWasCurrent = stack->currentWidget() == Frame;
  Target->addWidget(Frame, 1);
  Frame->show();
  return true;
}

void TBorrowedFrame::GiveBack() {
  if (!FFrame) return;
  FFrame->setParent(FOldParent);
  if (FOldParent) {
    QLayout *l = FOldParent->layout();
    if (auto *stack = qobject_cast<QStackedLayout *>(l)) {
      stack->insertWidget(FOldIndex, FFrame);
      if (FWasCurrent) stack->setCurrentWidget(FFrame);
    } else if (auto *box = qobject_cast<QBoxLayout *>(l)) {
      box->insertWidget(FOldIndex, FFrame);
    } else if (l) {
      l->addWidget(FFrame);
    }
    FFrame->show();
  }
  FFrame = nullptr;
}
