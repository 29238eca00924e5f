#pragma once
// A small palette of Greek letters and physics signs that pops up under a
// button; the chosen sign is returned, empty when closed without a choice.
#include <QDialog>

class TdlgGreekPicker : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgGreekPicker(QWidget *Parent = nullptr);
  static QString Pick(QWidget *AnchorControl);
  // Where the popup goes for an anchor's bottom-left corner, kept on Screen.
  static QPoint Placement(const QRect &Anchor, const QSize &Size, const QRect &Screen);

  QString FSelectedChar;
};
