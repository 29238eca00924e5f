#pragma once
// Frame of the image viewer: the picture in a scroll box, fitted or zoomed,
// and a tool bar with copy, save and the zoom commands.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

struct TImageDocument;
class QLabel;
class QPushButton;
class QScrollArea;
class TImageCanvas;

class TframeImageViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeImageViewer(TImageDocument* document, QWidget* parent = nullptr);

  // Where the picture goes in a client area, and the zoom label.
  struct TLayout {
    double Zoom;
    QRect ImageRect;
    QString Label;
  };
  static TLayout ComputeLayout(bool fitMode, double zoom, QSize picture, QSize client);
  static double ClampZoom(double zoom);  // 0.05 ... 20

  void ImageLoaded();
  void UpdateImageLayout();
  void ApplyZoom(double factor);
  void BtnFitClick();
  void BtnActualClick() { ApplyZoom(1); }
  void BtnZoomInClick();
  void BtnZoomOutClick();
  void BtnCopyClick();
  void BtnSaveClick();
  void ImageDoubleClick();
  // Writes the picture in the format its extension names (PNG, JPEG, TIFF);
  // any other extension or none gives a Windows bitmap.
  bool SaveImageTo(const QString& fileName, QString* error = nullptr);

  QScrollArea* ScrollBox() const { return FScrollBox; }
  QWidget* Image() const;
  QLabel* ZoomLabel() const { return FLblZoom; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TImageDocument* FDoc;
  QScrollArea* FScrollBox;
  QWidget* FContent;
  TImageCanvas* FImage;
  QWidget* FToolbar;
  QPushButton *FBtnCopy, *FBtnSave, *FBtnZoomOut, *FBtnZoomIn, *FBtnActual, *FBtnFit;
  QLabel* FLblZoom;
};
