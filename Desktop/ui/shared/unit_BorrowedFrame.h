#pragma once
// A plug-in's frame lent to a dialog: it goes back to the same place in its
// old parent's layout (card panels keep their order) when given back or when
// this object goes.
#include <QPointer>
#include <QWidget>

class QBoxLayout;

class TBorrowedFrame {
 public:
  TBorrowedFrame() = default;
  TBorrowedFrame(const TBorrowedFrame &) = delete;
  TBorrowedFrame &operator=(const TBorrowedFrame &) = delete;
  ~TBorrowedFrame() { GiveBack(); }

  // Moves Frame into Target; False when there is no frame.
  bool Borrow(QWidget *Frame, QBoxLayout *Target);
  void GiveBack();
  QWidget *Frame() const { return FFrame; }

 private:
  QPointer<QWidget> FFrame;
  QPointer<QWidget> FOldParent;
  int FOldIndex = -1;
  bool FWasCurrent = false;
};
