#pragma once
// The height-map viewer's frame: false-colour map with legend, zoom, recipe
// panel and the measuring tools (profile, distance, roughness, step height,
// profile flattening). It shows the document its plug-in owns.

#include "FIBPSMeasure.h"
#include "FIBPSViewState.h"
#include "unit_FIBPSData.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>

class QLabel;
class QScrollArea;
class QSplitter;
class QToolButton;
class QorChart;
class QorSeries;

// What the plug-in owns and the frame shows: the map and its rendering.
struct TFIBPSDocument {
  TFIBPSData Data;
  QImage Bitmap;  // one pixel per map pixel; null before a load
};

// The map picture, stretched to its size; reports the mouse in its own
// coordinates.
class TFIBPSImageView : public QWidget {
  Q_OBJECT
 public:
  explicit TFIBPSImageView(QWidget *parent = nullptr);
  void setPicture(const QImage &picture);
  const QImage &picture() const { return FPicture; }

 signals:
  void mouseMoved(QPoint pos);
  void mousePressed(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void mouseReleased(QPoint pos, Qt::MouseButton button);
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

 private:
  QImage FPicture;
};

class TframeFIBPSViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeFIBPSViewer(TFIBPSDocument *document, QWidget *parent = nullptr);

  // Load steps around the plug-in's parsing.
  void ClearForLoad();
  void ShowLoaded();
  void ShowError(const QString &message);

  QString SaveState() const;
  void RestoreState(const QString &state);

  // Tool and mouse actions; the widgets' events call these (map-pixel
  // positions go through the image control's size and the zoom).
  void SetTool(TToolMode tool, bool down);
  void SetFlatten(bool on);
  void CancelTool();
  void ImageMouseMove(QPoint pos);
  void ImageMouseDown(QPoint pos, Qt::KeyboardModifiers modifiers);
  void ImageMouseUp(QPoint pos);
  void ImageDoubleClick();
  void WheelStep(int delta);
  void ChartDrag(double x0, double x1);
  bool SaveToFile(const QString &fileName, bool asText) const;
  void CopyImage() const;

  // What the frame shows, for hosts' snapshots and tests.
  double Zoom() const { return FZoom; }
  TToolMode ToolMode() const { return FToolMode; }
  bool Flatten() const { return FFlatten; }
  int ProfileRow() const { return FProfileRow; }
  int ProfileCol() const { return FProfileCol; }
  const TStepRegion &RegionA() const { return FStepRegionA; }
  const TStepRegion &RegionB() const { return FStepRegionB; }
  QString StatusText() const;
  QString InfoText() const;
  QString MetaText() const;
  bool MetaVisible() const;
  bool ProfileChartVisible() const;
  QorChart *ProfileChart() const { return ChartProfile; }
  QorSeries *HorizontalSeries() const { return serProfileH; }
  QorSeries *VerticalSeries() const { return serProfileV; }
  TFIBPSImageView *ImageControl() const { return Image; }
  QToolButton *ToolButton(TToolMode tool) const;
  QToolButton *FlattenButton() const { return btnFlatten; }

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  std::optional<QPoint> PixelAt(QPoint pos) const;
  TFIBPSViewState CurrentState() const;
  void ApplyZoom();
  void DrawOverlay();
  void UpdateProfile(int row, int col);
  void RecalcRegions();
  void SetChartZooming(bool on);
  void UpdateRegionMarks();
  void ClearToolState();

  TFIBPSDocument *FDocument;
  TColorRamp FPalette;
  double FZoom = 1;
  TToolMode FToolMode = tmNone;
  QString FStatusBase;
  QPoint FCursorPos;
  bool FHasCursor = false;
  int FProfileRow = -1;
  int FProfileCol = -1;
  bool FProfileIsVert = false;
  bool FFlatten = false;
  QPoint FDistPtA, FDistPtB;
  bool FDistHasA = false, FDistHasB = false;
  QPoint FRoughOrigin;
  bool FRoughDragging = false;
  QRect FRoughRect;
  bool FRoughHasRect = false;
  TStepRegion FStepRegionA, FStepRegionB;
  bool FStepDragging = false;
  double FStepDragStart = 0;
  TProfile FProfileH, FProfileV;

  QToolButton *btnProfile = nullptr, *btnDistance = nullptr, *btnRoughness = nullptr, *btnStepHeight = nullptr,
              *btnFlatten = nullptr, *btnCopy = nullptr, *btnSave = nullptr;
  QScrollArea *ScrollBox = nullptr;
  TFIBPSImageView *Image = nullptr;
  QWidget *pbLegend = nullptr;
  QWidget *FPnlMeta = nullptr;
  QLabel *FLblMeta = nullptr;
  QSplitter *SplitterProfile = nullptr;
  QorChart *ChartProfile = nullptr;
  QorSeries *serProfileH = nullptr, *serProfileV = nullptr;
  QLabel *pnlInfo = nullptr;
  QLabel *Status = nullptr;
};
