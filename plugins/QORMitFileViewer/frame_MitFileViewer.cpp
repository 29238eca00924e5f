/*
 * Plots the loading and unloading curves of each checked record of a TMitViewModel, plus their
 * average when enabled, either on the frame's chart or as an off-screen picture from MitPreview.
 * MitLines is where the model's selection becomes tagged series. TMitChartSeries::Plot puts them
 * on the chart, keeping per-record series in Overlay and the two average series apart, and the
 * tags let hover and double-click map a series back to its record index. The frame changes the
 * model from list and button events and redraws through UpdateOverlay, while FSyncing keeps list
 * signals raised by its own writes from changing the model again.
 */
#include "frame_MitFileViewer.h"

#include "QorChartPicture.h"
#include "QorViewerFrameParts.h"

#include "unit_QORPreviewUtils.h"
#include "unit_QORThemeHelper.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Record curves are drawn thin blue, the hovered record navy at width 3, the average maroon at
// width 3, all on a cream background.
const QColor kCurvePen(Qt::blue);
const QColor kHighlightPen(0, 0, 128);  // navy
const QColor kAveragePen(128, 0, 0);    // maroon
const QColor kCream(255, 251, 240);

// Formats with the user's decimal point, so the same value reads "0.0451" or "0,0451".
QString Fixed(double value, int decimals) { return QString::fromStdString(FormatFixed(value, decimals, UserDecimalPoint())); }

// One curve the chart shows, with the indent it belongs to (-1: the average).
struct TMitLine {
  // Tag is a record index of 0 or more, or -1 for either average curve; hover and highlight work
  // on this value.
  int Tag = -1;
  QorPictureSeries Series;
};

// The curve's X and Y are copied into QVectors for the series.
TMitLine Line(const QString& title, int tag, const TMitCurve& curve, const QColor& color, qreal width) {
  TMitLine line;
  line.Tag = tag;
  line.Series.title = title;
  line.Series.pen = color;
  line.Series.penWidth = width;
  line.Series.x = QVector<double>(curve.X.begin(), curve.X.end());
  line.Series.y = QVector<double>(curve.Y.begin(), curve.Y.end());
  return line;
}

// Two per checked indent, then the average's two when it is shown.
std::vector<TMitLine> MitLines(const TMitViewModel& model) {
  // The order matters: Plot assigns the first average series to AvgLoading and the second to
  // AvgUnloading.
  std::vector<TMitLine> lines;
  const TMitSelection selection = model.Selection();
  for (size_t k = 0; k < selection.size(); ++k) {
    // Checked[k] is the record index of the k-th selected curve; labels are 1-based, so index 0
    // reads "Indent 1".
    const int index = selection.Checked[k];
    const TMitCurves curves = GenerateCurve(selection[k]);
    lines.push_back(Line(QStringLiteral("Indent %1").arg(index + 1), index, curves.Loading, kCurvePen, 1));
    lines.push_back(Line(QStringLiteral("Indent %1 unload").arg(index + 1), index, curves.Unloading, kCurvePen, 1));
  }
  if (model.ShowAverage()) {
    const TMitCurves average = CalcAverage(selection);
    lines.push_back(Line(QStringLiteral("Average"), -1, average.Loading, kAveragePen, 3));
    lines.push_back(Line(QStringLiteral("Average unload"), -1, average.Unloading, kAveragePen, 3));
  }
  return lines;
}

// Both axes from 0 to 1.1 x the largest value, when both are positive.
bool AxisMaxima(const std::vector<const QorPictureSeries*>& series, double& maxX, double& maxY) {
  // Both maxima start at 0, so negative values never raise them; empty or all-negative data
  // returns false and the caller leaves the ranges alone.
  maxX = maxY = 0;
  for (const QorPictureSeries* s : series) {
    for (double v : s->x) maxX = std::max(maxX, v);
    for (double v : s->y) maxY = std::max(maxY, v);
  }
  return maxX > 0 && maxY > 0;
}

}  // namespace

QImage MitPreview(const TMitViewModel& model, int maxWidth, int maxHeight) {
  std::vector<TMitLine> lines = MitLines(model);
  // Only record curves count: an average with no checked record points still gives a null image.
  if (std::none_of(lines.begin(), lines.end(), [](const TMitLine& l) { return l.Tag >= 0 && !l.Series.x.isEmpty(); })) return {};
  QorChartPicture picture;
  picture.xTitle = QStringLiteral("Pd (nm)");
  picture.yTitle = QStringLiteral("Fn (mN)");
  picture.panel = picture.wall = kCream;
  // The series are moved into the picture, which leaves the lines' own series empty afterwards.
  for (TMitLine& line : lines) picture.series.push_back(std::move(line.Series));
  // Pointers are taken only after every push_back is done, so no reallocation can invalidate them.
  std::vector<const QorPictureSeries*> all;
  for (const QorPictureSeries& s : picture.series) all.push_back(&s);
  double maxX, maxY;
  // For example, a largest depth of 200 gives an X range of 0 to 220.
  if (AxisMaxima(all, maxX, maxY)) {
    picture.setXRange(0, 1.1 * maxX);
    picture.setYRange(0, 1.1 * maxY);
  }
  picture.applyTheme();
  const QSize size = ScaledPreviewSize(800, 600, maxWidth, maxHeight);
  return picture.draw(size.width(), size.height());
}

void SetupMitChart(QorChart* chart) {
  chart->setLegendVisible(false);
  chart->setAxisTitle(QorAxis::Bottom, QStringLiteral("Pd (nm)"));
  chart->setAxisTitle(QorAxis::Left, QStringLiteral("Fn (mN)"));
  chart->setBackground(kCream, kCream);
  chart->setPanEnabled(true);
  chart->setZoomRectEnabled(true, Qt::red);
  // Wheel zoom is off here because the frame zooms on the wheel itself in ChartMouseWheel.
  chart->setWheelZoomEnabled(false);
  chart->setCursor(Qt::CrossCursor);
}

// Removes every series that this object placed and resets the average pointers, so a later Plot
// starts empty.
void TMitChartSeries::Clear(QorChart* chart) {
  for (QorSeries* series : Overlay) chart->removeSeries(series);
  Overlay.clear();
  chart->removeSeries(AvgLoading);
  chart->removeSeries(AvgUnloading);
  AvgLoading = AvgUnloading = nullptr;
}

// Each call rebuilds all series from the model, so earlier pens (such as a highlight) are dropped.
void TMitChartSeries::Plot(QorChart* chart, const TMitViewModel& model) {
  Clear(chart);
  for (const TMitLine& line : MitLines(model)) {
    QorSeries* series = chart->addSeries(QorSeries::Line, line.Series.title);
    series->setTag(line.Tag);
    series->setPen(line.Series.pen, line.Series.penWidth);
    series->setPoints(line.Series.x, line.Series.y);
    if (line.Tag >= 0)
      Overlay.append(series);
    else
      (AvgLoading ? AvgUnloading : AvgLoading) = series;
  }
}

// Only record curves count, as in MitPreview.
bool TMitChartSeries::HasPoints() const {
  return std::any_of(Overlay.begin(), Overlay.end(), [](const QorSeries* s) { return s->count() > 0; });
}

// Reads the points back from the chart and includes the averages only when they are plotted; the
// 1.1 headroom rule matches AxisMaxima.
void TMitChartSeries::ScaleAxes(QorChart* chart) const {
  double maxX = 0, maxY = 0;
  QList<QorSeries*> all = Overlay;
  if (AvgLoading) all << AvgLoading << AvgUnloading;
  for (const QorSeries* series : all)
    for (int i = 0; i < series->count(); ++i) {
      const QPointF p = series->point(i);
      maxX = std::max(maxX, p.x());
      maxY = std::max(maxY, p.y());
    }
  if (maxX > 0 && maxY > 0) {
    chart->setAxisRange(QorAxis::Bottom, 0, 1.1 * maxX);
    chart->setAxisRange(QorAxis::Left, 0, 1.1 * maxY);
  }
}

TframeMitFileViewer::TframeMitFileViewer(TMitViewModel* model, QWidget* parent)
    : QWidget(parent), FModel(model), FChart(new QorChart) {
  resize(888, 621);
  auto* left = new QWidget;
  left->setFixedWidth(200);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->addWidget(new QLabel(QStringLiteral("Records:")));
  lstRecords = new QListWidget;
  leftLayout->addWidget(lstRecords, 1);
  auto* tools = new QHBoxLayout;
  auto* btnAll = new QPushButton(QStringLiteral("All"));
  auto* btnNone = new QPushButton(QStringLiteral("None"));
  btnAverage = new QPushButton(QStringLiteral("Average"));
  btnAverage->setCheckable(true);
  tools->addWidget(btnAll);
  tools->addWidget(btnNone);
  tools->addWidget(btnAverage);
  leftLayout->addLayout(tools);
  lblInfo = new QLabel;
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  leftLayout->addWidget(lblInfo);

  auto* chartPanel = new QWidget;
  auto* chartLayout = new QVBoxLayout(chartPanel);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  auto* chartTools = new QHBoxLayout;
  auto* btnCopy = new QPushButton(QStringLiteral("Copy to clipboard"));
  auto* btnSave = new QPushButton(QStringLiteral("Save to File"));
  chartTools->addStretch(1);
  chartTools->addWidget(btnCopy);
  chartTools->addWidget(btnSave);
  chartLayout->addLayout(chartTools);
  chartLayout->addWidget(FChart, 1);
  SetupMitChart(FChart);

  auto* body = new QHBoxLayout;
  body->addWidget(left);
  body->addWidget(chartPanel, 1);
  auto* statusBar = new QStatusBar;
  spStatus = new QLabel;
  statusBar->addWidget(spStatus, 1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(body, 1);
  outer->addWidget(statusBar);

  // itemChanged fires when a check box toggles; lstRecordsClickCheck reads the item's new state.
  connect(lstRecords, &QListWidget::itemChanged, this, &TframeMitFileViewer::lstRecordsClickCheck);
  connect(lstRecords, &QListWidget::currentRowChanged, this, &TframeMitFileViewer::lstRecordsClick);
  connect(btnAll, &QPushButton::clicked, this, [this] {
    // Changes the model first; SyncFromModel then copies the result to the list under FSyncing and
    // redraws.
    FModel->SetAllChecked(true);
    SyncFromModel();
  });
  connect(btnNone, &QPushButton::clicked, this, [this] {
    FModel->SetAllChecked(false);
    SyncFromModel();
  });
  // clicked passes the button's new checked state, which becomes the model's show-average flag.
  connect(btnAverage, &QPushButton::clicked, this, [this](bool down) {
    FModel->SetShowAverage(down);
    UpdateOverlay();
  });
  connect(btnCopy, &QPushButton::clicked, this, &TframeMitFileViewer::btnCopyClick);
  connect(btnSave, &QPushButton::clicked, this, &TframeMitFileViewer::btnSaveClick);
  connect(FChart, &QorChart::mouseMoved, this, [this](QMouseEvent* e) { ChartMouseMove(e->position()); });
  connect(FChart, &QorChart::mouseDoubleClicked, this, [this](QMouseEvent*) { ChartDblClick(); });
  connect(FChart, &QorChart::mouseWheel, this, [this](QWheelEvent* e) {
    ChartMouseWheel(e->angleDelta().y());
    // Accepting the event keeps the wheel from reaching other widgets.
    e->accept();
  });
  ShowModel();
}

void TframeMitFileViewer::ShowModel() {
  // While this is set, clearing and filling the list cannot fire item and row handlers that would
  // write into the model.
  FSyncing = true;
  lstRecords->clear();
  for (int i = 0; i < FModel->RecordCount(); ++i) {
    auto* item = new QListWidgetItem(QStringLiteral("Indent %1").arg(i + 1), lstRecords);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(FModel->IsChecked(i) ? Qt::Checked : Qt::Unchecked);
  }
  // A negative index means no selection, so no row is made current.
  if (FModel->SelectedIndex() >= 0) lstRecords->setCurrentRow(FModel->SelectedIndex());
  btnAverage->setChecked(FModel->ShowAverage());
  FSyncing = false;
  ApplyChartTheme(FChart);
  // With no records, the chart is emptied directly instead of plotted, and hover state resets.
  if (FModel->RecordCount() > 0) {
    UpdateOverlay();
  } else {
    FSeries.Clear(FChart);
    FHighlightTag = -1;
    lblInfo->clear();
    FChart->refresh();
  }
  // The status is empty unless there are records or a file name.
  FStatusBase =
      FModel->RecordCount() > 0 || !FModel->File().FileName().empty() ? QString::fromStdString(FModel->StatusText()) : QString();
  ShowStatus();
}

void TframeMitFileViewer::SyncFromModel() {
  FSyncing = true;
  for (int i = 0; i < lstRecords->count(); ++i)
    lstRecords->item(i)->setCheckState(FModel->IsChecked(i) ? Qt::Checked : Qt::Unchecked);
  btnAverage->setChecked(FModel->ShowAverage());
  FSyncing = false;
  UpdateOverlay();
}

void TframeMitFileViewer::UpdateOverlay() {
  // Repaints are paused while all series are replaced, and one refresh follows at the end.
  FChart->setUpdatesEnabled(false);
  // The new series carry default pens, so no record stays highlighted.
  FHighlightTag = -1;
  FSeries.Plot(FChart, *FModel);
  FSeries.ScaleAxes(FChart);
  UpdateInfoPanel();
  ShowStatus();
  FChart->setUpdatesEnabled(true);
  FChart->refresh();
}

void TframeMitFileViewer::UpdateInfoPanel() { lblInfo->setText(QString::fromStdString(FModel->InfoText(UserDecimalPoint()))); }

void TframeMitFileViewer::ShowStatus() { spStatus->setText(FStatusBase); }

void TframeMitFileViewer::lstRecordsClickCheck(QListWidgetItem* item) {
  if (FSyncing) return;
  // The item's row is its record index, since ShowModel adds one item per record in order.
  FModel->SetChecked(lstRecords->row(item), item->checkState() == Qt::Checked);
  UpdateOverlay();
}

void TframeMitFileViewer::lstRecordsClick() {
  // The current row is -1 while the list is empty or being cleared.
  if (FSyncing || lstRecords->currentRow() < 0) return;
  FModel->SetSelectedIndex(lstRecords->currentRow());
  UpdateInfoPanel();
  ShowStatus();
  // Only the info panel and status change here; the plotted curves stay as they are.
  FChart->refresh();
}

void TframeMitFileViewer::SetHighlight(int tag) {
  FHighlightTag = tag;
  // Only record curves change pens; a tag of -1 returns all of them to the normal pen.
  for (QorSeries* series : FSeries.Overlay) {
    if (series->tag() == tag)
      series->setPen(kHighlightPen, 3);
    else
      series->setPen(kCurvePen, 1);
  }
  FChart->refresh();
}

void TframeMitFileViewer::ChartMouseMove(const QPointF& pos) {
  const QPointF value = FChart->pixelToValue(pos);
  int hovered = -1;
  // The first record series hit wins; average series are never hovered.
  for (QorSeries* series : FSeries.Overlay)
    if (FChart->seriesHit(series, pos)) {
      hovered = series->tag();
      break;
    }
  // SetHighlight runs only when the hovered record changes, so plain mouse moves do not refresh
  // the chart.
  if (hovered != FHighlightTag) SetHighlight(hovered);
  // Depth with 1 decimal and force with 4, e.g. "12.3 nm, 0.0451 mN".
  const QString at = Fixed(value.x(), 1) + QStringLiteral(" nm, ") + Fixed(value.y(), 4) + QStringLiteral(" mN");
  if (hovered < 0)
    spStatus->setText(FStatusBase + QStringLiteral("  |  Cursor: ") + at);
  else
    spStatus->setText(FStatusBase + QStringLiteral("  |  Indent %1  |  ").arg(hovered + 1) + at);
}

void TframeMitFileViewer::ChartDblClick() {
  // Double-clicking a highlighted curve toggles that record's check; double-clicking elsewhere
  // refits the axes to the data.
  if (FHighlightTag >= 0) {
    const int index = FHighlightTag;
    FModel->SetChecked(index, !FModel->IsChecked(index));
    SyncFromModel();
  } else {
    FSeries.ScaleAxes(FChart);
    FChart->refresh();
  }
}

void TframeMitFileViewer::ChartMouseWheel(int delta) {
  // Wheel up (positive delta) uses 0.8 and wheel down uses 1.25; since 0.8 × 1.25 = 1, one step
  // each way returns to the same zoom.
  FChart->zoomAboutCentre(delta > 0 ? 0.8 : 1.25);
  FChart->refresh();
}

QImage TframeMitFileViewer::GetPreviewBitmap(int maxWidth, int maxHeight) {
  // With no record points the result is null, even if the chart shows other series.
  if (!FSeries.HasPoints()) return {};
  return CreateScaledPreview(FChart->renderImage(800, 600), maxWidth, maxHeight);
}

bool TframeMitFileViewer::SaveExportTo(const QString& fileName) const {
  QFile file(fileName);
  // The file is truncated, and each export line is written followed by "\n".
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (const std::string& line : FModel->ExportLines(UserDecimalPoint())) {
    file.write(line.data(), qint64(line.size()));
    file.write("\n");
  }
  // Success means that no write error was recorded.
  return file.error() == QFile::NoError;
}

void TframeMitFileViewer::btnCopyClick() {
  const auto lines = FModel->ExportLines(UserDecimalPoint());
  // With nothing to export, the clipboard keeps its previous text.
  if (lines.empty()) return;
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  QApplication::clipboard()->setText(text.join('\n'));
}

void TframeMitFileViewer::btnSaveClick() {
  QFileDialog dialog(this, QString(), QString(), QStringLiteral("DAT (ASCII) (*.dat);;TXT (*.txt)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // When no extension is typed, ".dat" is appended.
  dialog.setDefaultSuffix(QStringLiteral("dat"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveExportTo(dialog.selectedFiles().first());
}
