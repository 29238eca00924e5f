#pragma once
// A small palette of Greek letters and physics signs that pops up under a
// button; the chosen sign is returned, empty when closed without a choice.
#include <QDialog>

#include <vector>

class TdlgGreekPicker : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgGreekPicker(QWidget *Parent = nullptr);
  static QString Pick(QWidget *AnchorControl);
  // Where the popup goes for an anchor's bottom-left corner, kept on Screen.
  static QPoint Placement(const QRect &Anchor, const QSize &Size, const QRect &Screen);

  // Buttons of 28 x 28 with gaps of 3 in rows of at most twelve; a separator
  // ends its row with a line 2 high across the width less the outer gaps.
  // Sizes at 96 pixels per inch times Scale.
  struct TLayout {
    QSize Client;
    std::vector<QRect> Buttons;  // in palette order
    std::vector<QRect> Lines;
  };
  static TLayout Layout(double Scale);

  QString FSelectedChar;
};
