#pragma once
// A hint panel: its text word-wrapped and vertically centred on a rounded
// rectangle of its colour, with an optional picture at the left.
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QList>

class TQORStaticTip : public QLabel {
  Q_OBJECT
 public:
  explicit TQORStaticTip(QWidget *Parent = nullptr);

  QColor Color() const { return FColor; }
  void SetColor(const QColor &Value);
  int ArcSize() const { return FArcSize; }
  void SetArcSize(int Value);
  int TextMargin() const { return FTextMargin; }
  void SetTextMargin(int Value);
  const QList<QIcon> &Images() const { return FImages; }
  void SetImages(const QList<QIcon> &Value);
  int ImageIndex() const { return FImageIndex; }  // -1: no picture
  void SetImageIndex(int Value);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override;

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  bool HasImage() const { return FImageIndex >= 0 && FImageIndex < FImages.size(); }
  int ImageSize() const;
  QRect TextRect(const QRect &Bounds) const;

  QColor FColor;
  int FArcSize = 10;
  int FTextMargin = 10;
  QList<QIcon> FImages;
  int FImageIndex = -1;
};
