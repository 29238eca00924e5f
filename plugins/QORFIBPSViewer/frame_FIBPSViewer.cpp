/*
 * Shows a height map from the document as a zoomable picture in a scroll area, with a colour
 * legend, a recipe panel and a profile chart below it in a splitter, plus an info line for tool
 * results and a status line. Toolbar buttons pick one of four measuring tools and a flatten
 * toggle. Mouse events from the picture view are turned into grid pixels by PixelAt and drive each
 * tool's fields, while left presses on the chart mark step regions. Each change repaints the tool
 * marks onto a fresh copy of the document bitmap in DrawOverlay. ShowLoaded must follow each new
 * load, as it rebuilds the status text that cursor moves extend.
 */
#include "frame_FIBPSViewer.h"

#include "QorChart.h"
#include "unit_QORThemeHelper.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <cmath>

namespace {

// The micro sign, put before "m" to write micrometres in status and info texts.
const QString kMicro = QStringLiteral("\u00b5");

// The colour legend beside the map: maximum at the top.
class TFIBPSLegend : public QWidget {
 public:
  // Keeps pointers it does not own, so each paint reads the document's current MinH and MaxH and
  // the frame's palette as they are at that moment.
  TFIBPSLegend(const TFIBPSDocument *doc, const TColorRamp *ramp, QWidget *parent) : QWidget(parent), FDoc(doc), FRamp(ramp) {
    setFixedWidth(60);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (FDoc->Data.IsEmpty()) return;
    QPainter p(this);
    // The bar leaves 20 pixels above for the maximum label and 20 below for the minimum, and is at
    // least 10 rows tall: a widget 300 high gives rows 20 to 279 and the minimum label at y 282.
    const int hb = std::max(height() - 40, 10);
    for (int i = 0; i < hb; ++i) {
      // Row 0 takes ramp entry 255 and the bottom row about 0, so the maximum sits on top. With hb
      // 256, row 128 gives (1 - 0.5) * 255 = 127.5, which rounds to 128; the clamp keeps the index
      // in 0..255.
      const int idx = std::clamp(int(std::nearbyint((1.0 - double(i) / hb) * 255)), 0, 255);
      p.setPen(QColor::fromRgb((*FRamp)[size_t(idx)]));
      p.drawLine(4, 20 + i, 28, 20 + i);
    }
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    f.setPointSize(8);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 2, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter, FormatH(FDoc->Data.MaxH));
    p.drawText(QRect(0, hb + 22, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter, FormatH(FDoc->Data.MinH));
  }

 private:
  const TFIBPSDocument *FDoc;
  const TColorRamp *FRamp;
};

// Builds a text-only tool button; the parent widget owns it.
QToolButton *toolButton(const QString &text, bool checkable, QWidget *parent) {
  auto *b = new QToolButton(parent);
  b->setText(text);
  b->setCheckable(checkable);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

// --- image control ---------------------------------------------------------

TFIBPSImageView::TFIBPSImageView(QWidget *parent) : QWidget(parent) { setMouseTracking(true); }

// Only stores the picture and schedules a repaint; its size on screen comes from this widget's
// size.
void TFIBPSImageView::setPicture(const QImage &picture) {
  FPicture = picture;
  update();
}

void TFIBPSImageView::paintEvent(QPaintEvent *) {
  if (FPicture.isNull()) return;
  QPainter p(this);
  // Stretches the picture over the whole widget, so zooming is done by resizing the widget in
  // ApplyZoom.
  p.drawImage(rect(), FPicture);
}

// Positions are in widget coordinates; the frame maps them to grid pixels.
void TFIBPSImageView::mouseMoveEvent(QMouseEvent *e) { emit mouseMoved(e->position().toPoint()); }
void TFIBPSImageView::mousePressEvent(QMouseEvent *e) { emit mousePressed(e->position().toPoint(), e->button(), e->modifiers()); }
void TFIBPSImageView::mouseReleaseEvent(QMouseEvent *e) { emit mouseReleased(e->position().toPoint(), e->button()); }
void TFIBPSImageView::mouseDoubleClickEvent(QMouseEvent *) { emit doubleClicked(); }

// --- frame ------------------------------------------------------------------

TframeFIBPSViewer::TframeFIBPSViewer(TFIBPSDocument *document, QWidget *parent)
    : QWidget(parent), FDocument(document), FPalette(BuildColorRamp()) {
  resize(1024, 768);
  // From top to bottom: toolbar, splitter holding map and chart, info line, status line.
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto *toolBar = new QWidget(this);
  toolBar->setFixedHeight(36);
  auto *tl = new QHBoxLayout(toolBar);
  tl->setContentsMargins(4, 2, 4, 2);
  btnProfile = toolButton(tr("Profile"), true, toolBar);
  btnDistance = toolButton(tr("Distance"), true, toolBar);
  btnRoughness = toolButton(tr("Roughness"), true, toolBar);
  btnStepHeight = toolButton(tr("Step Height"), true, toolBar);
  btnFlatten = toolButton(tr("Flatten"), true, toolBar);
  btnCopy = toolButton(tr("Copy"), false, toolBar);
  btnSave = toolButton(tr("Save"), false, toolBar);
  for (QToolButton *b : {btnProfile, btnDistance, btnRoughness, btnStepHeight}) tl->addWidget(b);
  tl->addSpacing(12);
  tl->addWidget(btnFlatten);
  tl->addSpacing(12);
  tl->addWidget(btnCopy);
  tl->addWidget(btnSave);
  tl->addStretch();
  root->addWidget(toolBar);

  SplitterProfile = new QSplitter(Qt::Vertical, this);
  auto *centre = new QWidget(SplitterProfile);
  auto *cl = new QHBoxLayout(centre);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  ScrollBox = new QScrollArea(centre);
  ScrollBox->setAlignment(Qt::AlignCenter);
  // The scroll area keeps the size ApplyZoom gives the picture, so scroll bars appear once the
  // zoomed picture is larger than the viewport.
  ScrollBox->setWidgetResizable(false);
  ScrollBox->setFocusPolicy(Qt::StrongFocus);
  Image = new TFIBPSImageView;
  Image->resize(0, 0);
  ScrollBox->setWidget(Image);
  // Wheel events on the viewport reach eventFilter first, where they zoom instead of scrolling.
  ScrollBox->viewport()->installEventFilter(this);
  cl->addWidget(ScrollBox, 1);
  pbLegend = new TFIBPSLegend(FDocument, &FPalette, centre);
  cl->addWidget(pbLegend);
  FPnlMeta = new QWidget(centre);
  // The panel is 180 pixels at 96 dpi and grows with the screen: at 144 dpi it is 270. Before the
  // widget has a screen the factor is 1.
  const double dpiScale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
  FPnlMeta->setFixedWidth(int(std::lround(180 * dpiScale)));
  auto *ml = new QVBoxLayout(FPnlMeta);
  ml->setContentsMargins(8, 8, 8, 8);
  FLblMeta = new QLabel(FPnlMeta);
  FLblMeta->setWordWrap(true);
  FLblMeta->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ml->addWidget(FLblMeta);
  ml->addStretch();
  FPnlMeta->hide();
  cl->addWidget(FPnlMeta);

  ChartProfile = new QorChart(SplitterProfile);
  ChartProfile->setMinimumHeight(60);
  ChartProfile->resize(ChartProfile->width(), 180);
  ChartProfile->setLegendVisible(false);
  ChartProfile->setAxisTitle(QorAxis::Bottom, QStringLiteral("Position (um)"));
  ChartProfile->setAxisTitle(QorAxis::Left, QStringLiteral("Height (um)"));
  ChartProfile->setCursor(Qt::CrossCursor);
  ChartProfile->setZoomRectEnabled(true);
  serProfileH = ChartProfile->addSeries(QorSeries::Line, QStringLiteral("Horizontal"));
  serProfileH->setPen(QColor(0, 0, 128), 2);
  serProfileV = ChartProfile->addSeries(QorSeries::Line, QStringLiteral("Vertical"));
  // The vertical profile is drawn dashed dark red so it can be told from the solid navy horizontal
  // one.
  serProfileV->plottable()->setPen(QPen(QColor(128, 0, 0), 2, Qt::DashLine));
  // Lets eventFilter take left presses and releases on the chart for dragging step regions.
  ChartProfile->plot()->installEventFilter(this);
  ChartProfile->hide();
  SplitterProfile->addWidget(centre);
  SplitterProfile->addWidget(ChartProfile);
  SplitterProfile->setStretchFactor(0, 1);
  // 588 + 180 is the frame's starting height of 768; the stretch factor gives any extra height to
  // the map.
  SplitterProfile->setSizes({588, 180});
  root->addWidget(SplitterProfile, 1);

  pnlInfo = new QLabel(this);
  pnlInfo->setFixedHeight(24);
  pnlInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  root->addWidget(pnlInfo);
  Status = new QLabel(this);
  Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Status->setFixedHeight(22);
  root->addWidget(Status);

  connect(btnProfile, &QToolButton::clicked, this, [this](bool on) { SetTool(tmProfile, on); });
  connect(btnDistance, &QToolButton::clicked, this, [this](bool on) { SetTool(tmDistance, on); });
  connect(btnRoughness, &QToolButton::clicked, this, [this](bool on) { SetTool(tmRoughness, on); });
  connect(btnStepHeight, &QToolButton::clicked, this, [this](bool on) { SetTool(tmStepHeight, on); });
  connect(btnFlatten, &QToolButton::clicked, this, [this](bool on) { SetFlatten(on); });
  connect(btnCopy, &QToolButton::clicked, this, [this] { CopyImage(); });
  // The chosen filter picks the format, and a name without suffix gets one: "scan" saved as text
  // data becomes "scan.txt".
  connect(btnSave, &QToolButton::clicked, this, [this] {
    QString filter;
    const QString name = QFileDialog::getSaveFileName(this, tr("Save"), QString(),
                                                      QStringLiteral("PNG Image (*.png);;Text Data (*.txt)"), &filter);
    if (name.isEmpty()) return;
    const bool asText = filter.startsWith(QLatin1String("Text"));
    QString target = name;
    if (QFileInfo(target).suffix().isEmpty()) target += asText ? QStringLiteral(".txt") : QStringLiteral(".png");
    SaveToFile(target, asText);
  });
  connect(Image, &TFIBPSImageView::mouseMoved, this, &TframeFIBPSViewer::ImageMouseMove);
  // Only the left button starts tool actions on the map.
  connect(Image, &TFIBPSImageView::mousePressed, this, [this](QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    if (button == Qt::LeftButton) ImageMouseDown(pos, mods);
  });
  // Every release is passed on; ImageMouseUp acts only while a roughness rectangle is being
  // dragged.
  connect(Image, &TFIBPSImageView::mouseReleased, this, [this](QPoint pos, Qt::MouseButton) { ImageMouseUp(pos); });
  connect(Image, &TFIBPSImageView::doubleClicked, this, &TframeFIBPSViewer::ImageDoubleClick);
}

// Maps a tool to its button; null for tmNone, which SetTool's loop never passes.
QToolButton *TframeFIBPSViewer::ToolButton(TToolMode tool) const {
  switch (tool) {
    case tmProfile:
      return btnProfile;
    case tmDistance:
      return btnDistance;
    case tmRoughness:
      return btnRoughness;
    case tmStepHeight:
      return btnStepHeight;
    default:
      return nullptr;
  }
}

// These read back what the widgets show, for callers that check the view's state.
QString TframeFIBPSViewer::StatusText() const { return Status->text(); }
QString TframeFIBPSViewer::InfoText() const { return pnlInfo->text(); }
QString TframeFIBPSViewer::MetaText() const { return FLblMeta->text(); }
bool TframeFIBPSViewer::MetaVisible() const { return !FPnlMeta->isHidden(); }
bool TframeFIBPSViewer::ProfileChartVisible() const { return !ChartProfile->isHidden(); }

// Empties the view before a load; the legend repaint draws nothing while the data is empty.
void TframeFIBPSViewer::ClearForLoad() {
  Image->setPicture(QImage());
  Image->resize(0, 0);
  FPnlMeta->hide();
  Status->clear();
  pnlInfo->clear();
  pbLegend->update();
}

void TframeFIBPSViewer::ShowError(const QString &message) { Status->setText(QStringLiteral("Error: ") + message); }

// Resets zoom, distance and roughness marks, cursor, profile position and flatten for the new
// file.
void TframeFIBPSViewer::ShowLoaded() {
  FZoom = 1;
  FDistHasA = FDistHasB = false;
  FRoughDragging = FRoughHasRect = false;
  FHasCursor = false;
  FProfileRow = FProfileCol = -1;
  FFlatten = false;
  Image->setPicture(FDocument->Bitmap);
  ApplyZoom();
  ApplyChartTheme(ChartProfile);
  const QString recipe = FormatRecipeInfo(FDocument->Data.FRecipe);
  FLblMeta->setText(recipe);
  FPnlMeta->setVisible(!recipe.isEmpty());
  const TFIBPSData &d = FDocument->Data;
  // Kept apart so cursor moves can add their readout behind it, for example "a.fibps  |  640 x 480
  // px  |  100.00 x 75.00 µm  |  Height: ...".
  FStatusBase = QStringLiteral("%1  |  %2 x %3 px  |  %4 x %5 %6m  |  Height: %7 .. %8")
                    .arg(QFileInfo(d.FFileName).fileName())
                    .arg(d.PixW)
                    .arg(d.PixH)
                    .arg(FixedText(d.PhysW, 2), FixedText(d.PhysH, 2), kMicro, FormatH(d.MinH), FormatH(d.MaxH));
  Status->setText(FStatusBase);
  pbLegend->update();
}

// Returns the grid pixel under a widget position, or nothing without a bitmap or when the bitmap
// pixel lies outside the PixW x PixH grid.
std::optional<QPoint> TframeFIBPSViewer::PixelAt(QPoint pos) const {
  if (FDocument->Bitmap.isNull()) return std::nullopt;
  const auto px = ImagePixToData(pos, Image->size(), FDocument->Bitmap.size());
  if (!px || px->x() >= int(FDocument->Data.PixW) || px->y() >= int(FDocument->Data.PixH)) return std::nullopt;
  return px;
}

void TframeFIBPSViewer::ApplyZoom() {
  const QImage &bmp = FDocument->Bitmap;
  if (bmp.isNull()) {
    Image->resize(0, 0);
    return;
  }
  // A 640 x 480 bitmap at zoom 1.5 gives a 960 x 720 widget.
  Image->resize(int(std::lround(bmp.width() * FZoom)), int(std::lround(bmp.height() * FZoom)));
  Image->update();
}

void TframeFIBPSViewer::WheelStep(int delta) {
  FZoom = WheelZoom(FZoom, delta);
  ApplyZoom();
}

// Fits the whole picture into the visible viewport and leaves any tool.
void TframeFIBPSViewer::ImageDoubleClick() {
  const QSize client = ScrollBox->viewport()->size();
  FZoom = FitZoom(FDocument->Bitmap.size(), client);
  ApplyZoom();
  CancelTool();
}

bool TframeFIBPSViewer::eventFilter(QObject *watched, QEvent *event) {
  // Consumed, so the wheel zooms the picture and never scrolls it.
  if (watched == ScrollBox->viewport() && event->type() == QEvent::Wheel) {
    WheelStep(static_cast<QWheelEvent *>(event)->angleDelta().y());
    return true;
  }
  // While step height or flatten is active, left presses and releases on the chart mark regions
  // instead of reaching the chart's zoom; the press stores x in data units and the release hands
  // both values to ChartDrag.
  if (ChartProfile && watched == ChartProfile->plot() && (FToolMode == tmStepHeight || FFlatten)) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
      auto *m = static_cast<QMouseEvent *>(event);
      // Other buttons still reach the chart.
      if (m->button() != Qt::LeftButton) return false;
      const double x = ChartProfile->pixelToValue(m->position()).x();
      if (event->type() == QEvent::MouseButtonPress) {
        FStepDragging = true;
        FStepDragStart = x;
      } else if (FStepDragging) {
        FStepDragging = false;
        ChartDrag(FStepDragStart, x);
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TframeFIBPSViewer::keyPressEvent(QKeyEvent *event) {
  // Escape only acts while a tool is active; otherwise the key goes to the base class.
  if (event->key() == Qt::Key_Escape && FToolMode != tmNone) {
    CancelTool();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Zoom rectangle, wheel zoom and panning are switched together, so no chart gesture competes with
// region drags.
void TframeFIBPSViewer::SetChartZooming(bool on) {
  ChartProfile->setZoomRectEnabled(on);
  ChartProfile->setWheelZoomEnabled(on);
  ChartProfile->setPanEnabled(on);
}

// Every call, pressing or releasing, drops the distance and roughness marks and the info text.
void TframeFIBPSViewer::SetTool(TToolMode tool, bool down) {
  FDistHasA = FDistHasB = false;
  FRoughHasRect = FRoughDragging = false;
  pnlInfo->clear();
  // One group: pressing a tool releases the others; all may be up.
  for (TToolMode t : {tmProfile, tmDistance, tmRoughness, tmStepHeight}) ToolButton(t)->setChecked(down && t == tool);
  // Choosing or leaving step height clears region B but keeps A, so a new B can be compared with
  // the earlier A.
  if (tool == tmStepHeight) {
    FStepRegionB = TStepRegion();
    FStepDragging = false;
  }
  if (!down) {
    // Releasing a button that is not the current tool leaves the current tool active.
    if (FToolMode == tool) FToolMode = tmNone;
    if (tool == tmProfile) {
      FProfileRow = FProfileCol = -1;
      ChartProfile->hide();
    }
    // Leaving step height gives chart zooming back unless flatten still uses left drags.
    if (tool == tmStepHeight) SetChartZooming(!FFlatten);
  } else {
    FToolMode = tool;
    // Only profile and step height show the chart; the other tools hide it.
    ChartProfile->setVisible(tool == tmProfile || tool == tmStepHeight);
    if (tool == tmStepHeight)
      SetChartZooming(false);
    else
      SetChartZooming(!FFlatten);
  }
  UpdateRegionMarks();
  DrawOverlay();
}

void TframeFIBPSViewer::SetFlatten(bool on) {
  FFlatten = on;
  btnFlatten->setChecked(on);
  SetChartZooming(!on && FToolMode != tmStepHeight);
  // Re-extracting the profile applies or removes the region-A detrend; a row is taken over a
  // column, as in UpdateProfile's callers.
  if (FProfileRow >= 0)
    UpdateProfile(FProfileRow, -1);
  else if (FProfileCol >= 0)
    UpdateProfile(-1, FProfileCol);
  RecalcRegions();
}

void TframeFIBPSViewer::RecalcRegions() {
  // Regions are measured on the horizontal profile when there is one, else on the vertical one,
  // the same choice as ChartDrag.
  const TProfile &p = FProfileH.empty() ? FProfileV : FProfileH;
  if (FStepRegionA.HasRegion) CalcRegionAverage(p, FStepRegionA);
  if (FStepRegionB.HasRegion) {
    CalcRegionAverage(p, FStepRegionB);
    // The step result needs both regions; with B alone the info text stays as it was.
    if (FStepRegionA.HasRegion) pnlInfo->setText(StepHeightResultText(FStepRegionA, FStepRegionB));
  }
  UpdateRegionMarks();
}

// Tool mode, buttons and flatten are left for the caller to set.
void TframeFIBPSViewer::ClearToolState() {
  FDistHasA = FDistHasB = false;
  FRoughHasRect = FRoughDragging = false;
  FHasCursor = false;
  FProfileRow = FProfileCol = -1;
  FStepRegionA = FStepRegionB = TStepRegion();
  FStepDragging = false;
}

// Also turns flatten off and gives the chart its zooming back, leaving no mode where left drags
// mark regions.
void TframeFIBPSViewer::CancelTool() {
  FToolMode = tmNone;
  ClearToolState();
  for (QToolButton *b : {btnProfile, btnDistance, btnRoughness, btnStepHeight, btnFlatten}) b->setChecked(false);
  FFlatten = false;
  SetChartZooming(true);
  ChartProfile->hide();
  pnlInfo->clear();
  UpdateRegionMarks();
  DrawOverlay();
}

void TframeFIBPSViewer::ImageMouseMove(QPoint pos) {
  const auto px = PixelAt(pos);
  if (!px) return;
  FCursorPos = *px;
  FHasCursor = true;
  const TFIBPSData &d = FDocument->Data;
  const float h = d.HeightAt(px->x(), px->y());
  // Moves outside the grid return early and leave the last readout. Physical positions scale
  // across the grid: with PixW 640 and PhysW 100, x = 320 gives 320 * 100 / 639, about 50.08 µm.
  if (std::isnan(h))
    Status->setText(QStringLiteral("%1  |  (%2, %3) = NaN").arg(FStatusBase).arg(px->x()).arg(px->y()));
  else
    Status->setText(
        QStringLiteral("%1  |  (%2, %3) %4m  H = %5")
            .arg(FStatusBase, FixedText(d.PhysXAt(px->x()), 2), FixedText(d.PhysYAt(px->y()), 2), kMicro, FormatH(h)));
  // The rectangle follows the cursor from the press point until release.
  if (FRoughDragging) FRoughRect = CornerRect(FRoughOrigin, *px);
  // The crosshair and marks are drawn only with a tool active, so without one there is nothing to
  // repaint.
  if (FToolMode != tmNone) DrawOverlay();
}

void TframeFIBPSViewer::ImageMouseDown(QPoint pos, Qt::KeyboardModifiers modifiers) {
  // Takes keyboard focus into the view after a click.
  if (ScrollBox->focusPolicy() != Qt::NoFocus) ScrollBox->setFocus();
  const auto px = PixelAt(pos);
  if (!px) return;
  const TFIBPSData &d = FDocument->Data;
  switch (FToolMode) {
    case tmProfile:
    case tmStepHeight:
      // Shift-click takes a vertical profile through the column, a plain click a horizontal one
      // through the row; only one of the two is set.
      if (modifiers & Qt::ShiftModifier) {
        FProfileRow = -1;
        FProfileCol = px->x();
        FProfileIsVert = true;
      } else {
        FProfileRow = px->y();
        FProfileCol = -1;
        FProfileIsVert = false;
      }
      UpdateProfile(FProfileRow, FProfileCol);
      if (FToolMode == tmStepHeight) {
        // A new profile drops region B but keeps A.
        FStepRegionB = TStepRegion();
        pnlInfo->setText(FStepRegionA.HasRegion ? QStringLiteral("  Drag Region B on the profile chart")
                                                : QStringLiteral("  Drag Region A on the profile chart"));
        UpdateRegionMarks();
      }
      DrawOverlay();
      break;
    case tmDistance:
      // Once A is set it stays: every later click replaces B and measures again from the same A,
      // until the tool is set again or cancelled.
      if (!FDistHasA) {
        FDistPtA = *px;
        FDistHasA = true;
        FDistHasB = false;
        pnlInfo->setText(QStringLiteral("  Point A: (%1, %2) %3m  H = %4  -  click point B")
                             .arg(FixedText(d.PhysXAt(px->x()), 2), FixedText(d.PhysYAt(px->y()), 2), kMicro,
                                  FormatH(d.HeightAt(px->x(), px->y()))));
      } else {
        FDistPtB = *px;
        FDistHasB = true;
        pnlInfo->setText(DistanceResultText(CalcDistance(d, FDistPtA, FDistPtB)));
      }
      DrawOverlay();
      break;
    case tmRoughness:
      // Starts a rectangle of one pixel; the result is computed on release.
      FRoughOrigin = *px;
      FRoughRect = QRect(*px, *px);
      FRoughDragging = true;
      FRoughHasRect = false;
      break;
    case tmNone:
      break;
  }
}

void TframeFIBPSViewer::ImageMouseUp(QPoint pos) {
  if (!FRoughDragging) return;
  FRoughDragging = false;
  // A release outside the grid keeps the rectangle from the last move.
  if (const auto px = PixelAt(pos)) FRoughRect = CornerRect(FRoughOrigin, *px);
  // At least two columns and two rows are needed: a press at (10, 10) released at (10, 30) spans
  // one column, gives no result and leaves no rectangle drawn.
  if (FRoughRect.left() < FRoughRect.right() && FRoughRect.top() < FRoughRect.bottom()) {
    FRoughHasRect = true;
    pnlInfo->setText(RoughnessResultText(CalcRoughness(FDocument->Data, FRoughRect)));
  }
  DrawOverlay();
}

void TframeFIBPSViewer::ChartDrag(double x0, double x1) {
  if (FToolMode != tmStepHeight && !FFlatten) return;
  // Drags narrower than 1e-6 in x are clicks and change nothing.
  if (std::fabs(x1 - x0) < 1e-6) return;
  TStepRegion r;
  r.XMin = std::min(x0, x1);
  r.XMax = std::max(x0, x1);
  r.HasRegion = true;
  // The first drag sets A and the next sets B. With the step tool each later drag replaces B; with
  // flatten only, a third drag starts over as a new A and clears B.
  if (!FStepRegionA.HasRegion) {
    FStepRegionA = r;
  } else if (!FStepRegionB.HasRegion || FToolMode == tmStepHeight) {
    FStepRegionB = r;
  } else {
    FStepRegionA = r;
    FStepRegionB = TStepRegion();
  }
  // With flatten on, region A sets the detrend, so the profile is re-extracted before the averages
  // are taken from it.
  if (FFlatten) {
    if (FProfileRow >= 0)
      UpdateProfile(FProfileRow, -1);
    else if (FProfileCol >= 0)
      UpdateProfile(-1, FProfileCol);
  }
  const TProfile &p = FProfileH.empty() ? FProfileV : FProfileH;
  CalcRegionAverage(p, FStepRegionA);
  if (FStepRegionB.HasRegion) {
    CalcRegionAverage(p, FStepRegionB);
    pnlInfo->setText(StepHeightResultText(FStepRegionA, FStepRegionB));
  } else {
    pnlInfo->setText(QStringLiteral("  Region A: %1 (n=%2)  \u2014  now drag Region B")
                         .arg(FormatH(FStepRegionA.AvgH))
                         .arg(FStepRegionA.Count));
  }
  UpdateRegionMarks();
}

// Both profiles are rebuilt each time; -1 leaves that one empty, which empties its series.
void TframeFIBPSViewer::UpdateProfile(int row, int col) {
  const TFIBPSData &d = FDocument->Data;
  FProfileH = row >= 0 ? ExtractProfile(d, row, -1) : TProfile();
  FProfileV = col >= 0 ? ExtractProfile(d, -1, col) : TProfile();
  // Both profiles are detrended with region A.
  if (FFlatten && FStepRegionA.HasRegion) {
    RegionDetrend(FProfileH, FStepRegionA);
    RegionDetrend(FProfileV, FStepRegionA);
  }
  auto fill = [](QorSeries *s, const TProfile &p) {
    QVector<double> x, y;
    x.reserve(qsizetype(p.size()));
    y.reserve(qsizetype(p.size()));
    for (const auto &pt : p) {
      x.push_back(pt.X);
      y.push_back(pt.H);
    }
    s->setPoints(x, y);
  };
  // Automatic axes make the chart refit to the new profiles.
  ChartProfile->setAxisAutomatic(QorAxis::Bottom, true);
  ChartProfile->setAxisAutomatic(QorAxis::Left, true);
  fill(serProfileH, FProfileH);
  fill(serProfileV, FProfileV);
  ChartProfile->refresh();
}

void TframeFIBPSViewer::UpdateRegionMarks() {
  QCustomPlot *plot = ChartProfile->plot();
  // All chart items are removed and rebuilt, so marks of cleared regions vanish.
  plot->clearItems();
  if (FToolMode == tmStepHeight || FFlatten) {
    for (const auto &[region, color] : {std::pair{&FStepRegionA, QColor(Qt::blue)}, std::pair{&FStepRegionB, QColor(Qt::red)}}) {
      if (!region->HasRegion) continue;
      auto *band = new QCPItemRect(plot);
      for (QCPItemPosition *pos : {band->topLeft, band->bottomRight}) {
        pos->setTypeX(QCPItemPosition::ptPlotCoords);
        // x is in data units and y a fraction of the axis rectangle, so each band spans the full
        // plot height at any vertical zoom.
        pos->setTypeY(QCPItemPosition::ptAxisRectRatio);
      }
      band->topLeft->setCoords(region->XMin, 0);
      band->bottomRight->setCoords(region->XMax, 1);
      band->setBrush(QBrush(color, Qt::BDiagPattern));
      band->setPen(QPen(color, 1, Qt::DotLine));
      auto *mean = new QCPItemLine(plot);
      // A bold line at the region's mean height across its width.
      mean->start->setCoords(region->XMin, region->AvgH);
      mean->end->setCoords(region->XMax, region->AvgH);
      mean->setPen(QPen(color, 2));
    }
  }
  // A queued replot merges with other replots asked for in the same event cycle.
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void TframeFIBPSViewer::DrawOverlay() {
  const QImage &bmp = FDocument->Bitmap;
  if (bmp.isNull()) return;
  // Draws on a copy, so the document bitmap stays free of marks for Copy and Save.
  QImage over = bmp.convertToFormat(QImage::Format_RGB32);
  QPainter p(&over);
  p.setBrush(Qt::NoBrush);
  if (FToolMode != tmNone && FHasCursor) {
    // A pen of width 0 draws lines one image pixel wide.
    p.setPen(QPen(Qt::white, 0));
    p.drawLine(0, FCursorPos.y(), over.width() - 1, FCursorPos.y());
    p.drawLine(FCursorPos.x(), 0, FCursorPos.x(), over.height() - 1);
  }
  if (FToolMode == tmProfile || FToolMode == tmStepHeight) {
    p.setPen(QPen(Qt::cyan, 0, Qt::DashLine));
    if (FProfileRow >= 0) p.drawLine(0, FProfileRow, over.width() - 1, FProfileRow);
    if (FProfileCol >= 0) p.drawLine(FProfileCol, 0, FProfileCol, over.height() - 1);
  }
  if (FDistHasA) {
    p.setPen(QPen(Qt::green, 0));
    // A circle about 8 pixels across centred on each point.
    p.drawEllipse(QRect(QPoint(FDistPtA.x() - 3, FDistPtA.y() - 3), QPoint(FDistPtA.x() + 4, FDistPtA.y() + 4)));
    if (FDistHasB) {
      p.drawLine(FDistPtA, FDistPtB);
      p.drawEllipse(QRect(QPoint(FDistPtB.x() - 3, FDistPtB.y() - 3), QPoint(FDistPtB.x() + 4, FDistPtB.y() + 4)));
    }
  }
  if (FRoughDragging || FRoughHasRect) {
    p.setPen(QPen(Qt::yellow, 0));
    // On the border pixels of the measured area (drawRect of a QRect would
    // run one pixel outside at the right and bottom).
    const QRect &r = FRoughRect;
    p.drawRect(QRectF(r.left(), r.top(), r.width() - 1, r.height() - 1));
  }
  p.end();
  // The view shows the marked copy; zoom still comes from the widget size.
  Image->setPicture(over);
}

// Holds zoom, flatten, tool and profile position; distance, roughness and step regions are not
// part of it.
TFIBPSViewState TframeFIBPSViewer::CurrentState() const {
  TFIBPSViewState s;
  s.Zoom = FZoom;
  s.Flatten = FFlatten;
  s.Tool = FToolMode;
  s.ProfileRow = FProfileRow;
  s.ProfileCol = FProfileCol;
  s.ProfileVert = FProfileIsVert;
  return s;
}

QString TframeFIBPSViewer::SaveState() const { return SaveFIBPSViewState(CurrentState()); }

void TframeFIBPSViewer::RestoreState(const QString &state) {
  // Starts from the current state for RestoreFIBPSViewState to fill; when it returns false nothing
  // changes.
  TFIBPSViewState s = CurrentState();
  if (!RestoreFIBPSViewState(state, s)) return;
  FZoom = s.Zoom;
  FFlatten = s.Flatten;
  btnFlatten->setChecked(FFlatten);
  FToolMode = s.Tool;
  FProfileRow = s.ProfileRow;
  FProfileCol = s.ProfileCol;
  FProfileIsVert = s.ProfileVert;
  ApplyZoom();
  // Only the profile tool redraws its chart and line here.
  if (FToolMode == tmProfile && (FProfileRow >= 0 || FProfileCol >= 0)) {
    UpdateProfile(FProfileRow, FProfileCol);
    ChartProfile->show();
    DrawOverlay();
  }
}

bool TframeFIBPSViewer::SaveToFile(const QString &fileName, bool asText) const {
  if (asText) {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Text export writes numbers with the locale's decimal point character.
    const QByteArray bytes = HeightDataToText(FDocument->Data, QLocale().decimalPoint().at(0)).toUtf8();
    // Succeeds only when every byte was written.
    return f.write(bytes) == bytes.size();
  }
  if (FDocument->Bitmap.isNull()) return false;
  // PNG export takes the document bitmap, without tool marks.
  return FDocument->Bitmap.save(fileName, "PNG");
}

void TframeFIBPSViewer::CopyImage() const {
  // The clipboard also gets the bitmap without tool marks; with no bitmap nothing is copied.
  if (!FDocument->Bitmap.isNull()) QApplication::clipboard()->setImage(FDocument->Bitmap);
}
