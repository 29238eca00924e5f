/*
 * Shows one picture from a shared TImageDocument inside a scroll area, with a tool bar beneath it.
 * The document's Zoom and FitMode are the state that every command edits, and each command ends in
 * UpdateImageLayout. That method asks the static ComputeLayout for the zoom, label and picture
 * rectangle, writes the zoom back, and sizes the content and the canvas. The canvas only paints,
 * reading the picture through a pointer into the document, so the document must outlive the frame.
 * An event filter on the viewport lays the picture out again on resize and turns wheel movements
 * into zoom steps.
 */
#include "frame_ImageViewer.h"

#include "QorViewerFrameParts.h"
#include "unit_ImagePlugin.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

// Draws the part of the picture that is exposed, scaled to the widget's size;
// a zoomed picture is never held scaled in memory.
class TImageCanvas : public QWidget {
 public:
  // Keeps a pointer, not a copy, so a new picture in the document shows on the next paint without
  // touching the canvas.
  TImageCanvas(const QImage* picture, QWidget* parent) : QWidget(parent), FPicture(picture) {}
  std::function<void()> OnDoubleClick;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (FPicture->isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    // Smoothing is used only when the canvas is narrower than the picture, that is below 100%; at
    // larger zooms the pixels show as plain blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, width() < FPicture->width());
    const QRect target = event->rect();
    // Maps the exposed rectangle back to picture pixels: a 2000-pixel-wide picture in a
    // 1000-pixel-wide canvas gives sx 2, so exposed x 100..200 draws picture x 200..400.
    const double sx = double(FPicture->width()) / width(), sy = double(FPicture->height()) / height();
    const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    painter.drawImage(QRectF(target), *FPicture, source);
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    // The handler is optional; without one a double click does nothing.
    if (OnDoubleClick) OnDoubleClick();
  }

 private:
  const QImage* FPicture;
};

TframeImageViewer::TframeImageViewer(TImageDocument* document, QWidget* parent) : QWidget(parent), FDoc(document) {
  resize(640, 480);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  FScrollBox = new QScrollArea(this);
  // Not resizable because UpdateImageLayout sets the content size itself, and the scroll area
  // shows scroll bars only when that size exceeds the viewport.
  FScrollBox->setWidgetResizable(false);
  FContent = new QWidget;
  FImage = new TImageCanvas(&FDoc->Picture, FContent);
  FImage->OnDoubleClick = [this] { ImageDoubleClick(); };
  FScrollBox->setWidget(FContent);
  // The filter is on the viewport, not the frame, because resizes and wheel events arrive there.
  FScrollBox->viewport()->installEventFilter(this);
  root->addWidget(FScrollBox, 1);

  // Tool bar, sizes at 96 dots per inch scaled to the screen.
  const double scale = logicalDpiX() / 96.0;
  // At 144 dots per inch the scale is 1.5, so the 34-pixel bar becomes 51 pixels.
  auto px = [scale](int v) { return int(std::lround(v * scale)); };
  FToolbar = new QWidget(this);
  FToolbar->setFixedHeight(px(34));
  auto* bar = new QHBoxLayout(FToolbar);
  bar->setContentsMargins(px(2), px(2), px(2), px(2));
  auto button = [&](const QString& text, int width) {
    auto* b = new QPushButton(text, FToolbar);
    b->setFixedWidth(px(width));
    return b;
  };
  FBtnCopy = button(tr("Copy"), 80);
  FBtnSave = button(tr("Save As"), 80);
  FBtnFit = button(tr("Fit"), 56);
  FBtnActual = button(QStringLiteral("100%"), 56);
  FLblZoom = new QLabel(QStringLiteral("  Fit  "), FToolbar);
  FLblZoom->setAlignment(Qt::AlignVCenter | Qt::AlignHCenter);
  FBtnZoomIn = button(QStringLiteral("+"), 36);
  FBtnZoomOut = button(QStringLiteral("\u2212"), 36);
  bar->addWidget(FBtnCopy);
  bar->addWidget(FBtnSave);
  bar->addStretch(1);
  for (QWidget* w : {static_cast<QWidget*>(FBtnFit), static_cast<QWidget*>(FBtnActual), static_cast<QWidget*>(FLblZoom),
                     static_cast<QWidget*>(FBtnZoomIn), static_cast<QWidget*>(FBtnZoomOut)})
    bar->addWidget(w);
  root->addWidget(FToolbar);

  connect(FBtnCopy, &QPushButton::clicked, this, &TframeImageViewer::BtnCopyClick);
  connect(FBtnSave, &QPushButton::clicked, this, &TframeImageViewer::BtnSaveClick);
  connect(FBtnFit, &QPushButton::clicked, this, &TframeImageViewer::BtnFitClick);
  connect(FBtnActual, &QPushButton::clicked, this, &TframeImageViewer::BtnActualClick);
  connect(FBtnZoomIn, &QPushButton::clicked, this, &TframeImageViewer::BtnZoomInClick);
  connect(FBtnZoomOut, &QPushButton::clicked, this, &TframeImageViewer::BtnZoomOutClick);
  // Must come last, because it writes the zoom label and reads the scroll area created above.
  UpdateImageLayout();
}

QWidget* TframeImageViewer::Image() const { return FImage; }

double TframeImageViewer::ClampZoom(double zoom) {
  // NaN or infinity gives 100% rather than one of the clamp bounds.
  if (!std::isfinite(zoom)) return 1;
  return std::clamp(zoom, 0.05, 20.0);
}

TframeImageViewer::TLayout TframeImageViewer::ComputeLayout(bool fitMode, double zoom, QSize picture, QSize client) {
  TLayout layout{zoom, {}, {}};
  // An empty picture keeps the given zoom and returns an empty rectangle and an empty label.
  if (picture.width() <= 0 || picture.height() <= 0) return layout;
  if (fitMode) {
    // Small pictures are not enlarged.
    layout.Zoom = std::min({double(client.height()) / picture.height(), double(client.width()) / picture.width(), 1.0});
    layout.Label = QStringLiteral("  Fit (%1%)  ").arg(std::lround(layout.Zoom * 100));
  } else {
    layout.Label = QStringLiteral("  %1%  ").arg(std::lround(layout.Zoom * 100));
  }
  // At least one pixel each way, so a tiny zoom of a thin picture still yields a valid rectangle.
  const int w = std::max(1, int(std::lround(picture.width() * layout.Zoom)));
  const int h = std::max(1, int(std::lround(picture.height() * layout.Zoom)));
  // A picture smaller than the client is centred along that axis; a larger one starts at 0 and
  // scrolls.
  const int x = w < client.width() ? (client.width() - w) / 2 : 0;
  const int y = h < client.height() ? (client.height() - h) / 2 : 0;
  layout.ImageRect = QRect(x, y, w, h);
  return layout;
}

void TframeImageViewer::ImageLoaded() {
  FDoc->FitMode = true;
  UpdateImageLayout();
}

void TframeImageViewer::UpdateImageLayout() {
  if (!FDoc->HasPicture()) {
    // The canvas keeps its last geometry, but the content shrinks to nothing, which hides it.
    FContent->resize(0, 0);
    return;
  }
  // In fit mode the picture never needs scroll bars: fit the area they free.
  const QSize client = FDoc->FitMode ? FScrollBox->maximumViewportSize() : FScrollBox->viewport()->size();
  const TLayout layout = ComputeLayout(FDoc->FitMode, FDoc->Zoom, FDoc->Picture.size(), client);
  // Written back so that zooming out of fit mode steps from the fitted scale, not from the old
  // one.
  FDoc->Zoom = layout.Zoom;
  FLblZoom->setText(layout.Label);
  // The content is at least the client size, so the centring offsets stay inside it; right()+1
  // equals x plus width.
  FContent->resize(std::max(client.width(), layout.ImageRect.right() + 1),
                   std::max(client.height(), layout.ImageRect.bottom() + 1));
  FImage->setGeometry(layout.ImageRect);
  FImage->update();
}

void TframeImageViewer::ApplyZoom(double factor) {
  FDoc->Zoom = ClampZoom(factor);
  // Any explicit zoom leaves fit mode, so later resizes keep this scale.
  FDoc->FitMode = false;
  UpdateImageLayout();
}

void TframeImageViewer::BtnFitClick() {
  FDoc->FitMode = true;
  UpdateImageLayout();
}

// 1.25 and 0.8 are inverses, so one step in and one out return to the same zoom, unless clamping
// cut the first step.
void TframeImageViewer::BtnZoomInClick() { ApplyZoom(FDoc->Zoom * 1.25); }
void TframeImageViewer::BtnZoomOutClick() { ApplyZoom(FDoc->Zoom * 0.8); }

void TframeImageViewer::ImageDoubleClick() {
  // Toggles between the fitted view and 100%.
  if (FDoc->FitMode)
    ApplyZoom(1);
  else
    BtnFitClick();
}

void TframeImageViewer::BtnCopyClick() {
  if (FDoc->HasPicture()) QApplication::clipboard()->setImage(FDoc->Picture);
}

void TframeImageViewer::BtnSaveClick() {
  if (!FDoc->HasPicture()) return;
  const QString fileName = AskSaveFileName(
      this, tr("Save As"), {tr("PNG Image (*.png)"), tr("BMP Image (*.bmp)"), tr("All Files (*)")}, QStringLiteral("png"));
  // An empty name ends the command without writing anything.
  if (fileName.isEmpty()) return;
  QString error;
  // SaveImageTo fills in the message, so the warning carries the writer's reason.
  if (!SaveImageTo(fileName, &error)) ShowWarning(this, tr("Save As"), error);
}

bool TframeImageViewer::SaveImageTo(const QString& fileName, QString* error) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  // Any other extension, including "bmp" or none at all, falls through to this default.
  QByteArray format = "bmp";
  if (ext == QLatin1String("png"))
    format = "png";
  else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
    format = "jpeg";
  else if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
    format = "tiff";
  QImageWriter writer(fileName, format);
  if (writer.write(FDoc->Picture)) return true;
  // The error pointer is optional; false is returned either way.
  if (error) *error = tr("The picture could not be saved as \"%1\": %2").arg(fileName, writer.errorString());
  return false;
}

bool TframeImageViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FScrollBox->viewport()) {
    // In fit mode this fits the picture to the new size; otherwise the zoom stays and only the
    // centring and scroll extent change.
    if (event->type() == QEvent::Resize) {
      UpdateImageLayout();
    } else if (event->type() == QEvent::Wheel && FDoc->HasPicture()) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      // A positive vertical delta zooms in and anything else zooms out; returning true stops the
      // scroll area from also scrolling. Without a picture, the wheel falls through and scrolls as
      // usual.
      ApplyZoom(FDoc->Zoom * (wheel->angleDelta().y() > 0 ? 1.25 : 0.8));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
