#pragma once
// A one-line label that never widens its window: it asks for little room
// and, when narrower than its text, shows the text elided (text() stays
// the whole text).
#include <QLabel>

class TElidingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TElidingLabel(QWidget *Parent = nullptr, Qt::TextElideMode Mode = Qt::ElideRight);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  Qt::TextElideMode FMode;
};
