/*
 * Plots one value type against another over the procedures of a project folder. Values are read on
 * a worker when TAnalysisLogic::WorkerRead gives a reader, otherwise on the spot. FillData then
 * lists the procedures, each checked, and the X and Y type choices. btnPlotClick refreshes the
 * items, plots the checked procedures' points with their titles and a linear trend, and fits the
 * axes. FItems holds what was read. FProcIDs runs parallel to the rows of clbProcs. FPlottedData
 * with FPlotX and FPlotY is what the copy buttons export. Filled is emitted once reading ends,
 * whether or not it succeeded.
 */
#include "values/frm_Analysis.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStaticText>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

#include <qcustomplot.h>

#include "QorChart.h"
#include "entities/Entities.h"
#include "shared/unit_Background.h"
#include "shared/unit_DesktopLog.h"
#include "unit_QORThemeHelper.h"
#include "settings/unit_Settings.h"

namespace {

template <class W>
W *Named(W *Widget, const char *Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// Settings section and key under which the splitter position is stored.
const QString kSection = QStringLiteral("frmAnalysis");
const QString kSplitter = QStringLiteral("RzSplitter1");
const QString kCaption = QStringLiteral("Condition vs Result Analysis");

}  // namespace

// The points' marks (their procedures' titles) as one item, each title laid
// out once per plot: an item per mark laid its text out again on every
// paint, most of a plot of a few hundred procedures.
class TPointMarks : public QCPAbstractItem {
 public:
  // Clipped to the axis rect so marks outside the ranges are not drawn over the frame. Not
  // selectable, and selectTest returns -1, so clicks never hit it.
  explicit TPointMarks(QCustomPlot *Plot) : QCPAbstractItem(Plot) {
    setClipToAxisRect(true);
    setSelectable(false);
  }

  // Copies each point's X, Y and title, then forgets the last layout so the next draw prepares
  // every text with the plot's current font.
  void SetMarks(const std::vector<TAnalysisPoint> &Points) {
    FMarks.clear();
    FMarks.reserve(Points.size());
    for (const auto &p : Points) {
      QStaticText text(p.ProcTitle);
      text.setTextFormat(Qt::PlainText);
      FMarks.push_back({p.XVal, p.YVal, std::move(text)});
    }
    FLaidOutFor.reset();
  }
  double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }

 protected:
  // Texts are laid out again only when the font differs from the last layout. For example, the
  // first draw after SetMarks prepares them all, and later paints reuse them.
  void draw(QCPPainter *Painter) override {
    const QFont font = parentPlot()->font();
    if (FLaidOutFor != font)
      for (auto &m : FMarks) m.Text.prepare(QTransform(), font);
    FLaidOutFor = font;
    QCPAxis *x = parentPlot()->xAxis, *y = parentPlot()->yAxis;
    Painter->setFont(font);
    Painter->setPen(Qt::black);
    for (const auto &m : FMarks) {
      const QSizeF size = m.Text.size();
      // Centred above its point.
      Painter->drawStaticText(QPointF(x->coordToPixel(m.X) - size.width() / 2, y->coordToPixel(m.Y) - size.height()), m.Text);
    }
  }

 private:
  struct TMark {
    double X, Y;
    QStaticText Text;
  };
  std::vector<TMark> FMarks;
  std::optional<QFont> FLaidOutFor;
};

TfrmAnalysis::TfrmAnalysis(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId, TSettings *Settings, QWidget *Parent)
    : QDialog(Parent), FDataModel(DataModel), FSettings(Settings), FProjectID(ProjectId), FFolderID(FolderId) {
  setObjectName(QStringLiteral("frmAnalysis"));
  setWindowTitle(kCaption);
  resize(688, 520);
  auto *layout = new QVBoxLayout(this);

  auto *toolbar = new QHBoxLayout;
  lblXAxis = Named(new QLabel(QStringLiteral("X Axis"), this), "lblXAxis");
  cbXAxis = Named(new QComboBox(this), "cbXAxis");
  lblYAxis = Named(new QLabel(QStringLiteral("Y Axis"), this), "lblYAxis");
  cbYAxis = Named(new QComboBox(this), "cbYAxis");
  btnPlot = Named(new QPushButton(QStringLiteral("Plot"), this), "btnPlot");
  // Stays disabled until FillData finds at least one type for each axis.
  btnPlot->setEnabled(false);
  for (QWidget *w : {static_cast<QWidget *>(lblXAxis), static_cast<QWidget *>(cbXAxis), static_cast<QWidget *>(lblYAxis),
                     static_cast<QWidget *>(cbYAxis), static_cast<QWidget *>(btnPlot)})
    toolbar->addWidget(w, w == cbXAxis || w == cbYAxis ? 1 : 0);
  layout->addLayout(toolbar);

  RzSplitter1 = Named(new QSplitter(Qt::Horizontal, this), "RzSplitter1");
  auto *left = new QWidget(RzSplitter1);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  clbProcs = Named(new QListWidget(left), "clbProcs");
  auto *allNone = new QHBoxLayout;
  btnAll = Named(new QPushButton(QStringLiteral("All"), left), "btnAll");
  btnNone = Named(new QPushButton(QStringLiteral("None"), left), "btnNone");
  allNone->addWidget(btnAll);
  allNone->addWidget(btnNone);
  leftLayout->addWidget(clbProcs);
  leftLayout->addLayout(allNone);

  chtMain = Named(new QorChart(RzSplitter1), "chtMain");
  chtMain->setTitle(kCaption);
  serData = chtMain->addSeries(QorSeries::Scatter, QStringLiteral("Data points"));
  serData->setPen(Qt::blue);
  serData->setMarkerBrush(Qt::blue);
  serData->setMarkerSize(8);
  serTrend = chtMain->addSeries(QorSeries::Line, QStringLiteral("Linear trend"));
  serTrend->plottable()->setPen(QPen(Qt::red, 4, Qt::DashLine));
  // The points above the trend line, so it never hides them.
  chtMain->plot()->addLayer(QStringLiteral("points"));
  serData->plottable()->setLayer(QStringLiteral("points"));
  // The plot takes ownership of the item, so it is not deleted here.
  FMarks = new TPointMarks(chtMain->plot());
  ApplyChartTheme(chtMain);
  RzSplitter1->addWidget(left);
  RzSplitter1->addWidget(chtMain);
  layout->addWidget(RzSplitter1, 1);
  // 200 px for the list pane when there are no settings or nothing is stored. The chart gets the
  // rest of 688 px but at least 100: a stored 650 gives 650 and 100, not 650 and 38.
  const int position = FSettings ? FSettings->LoadUIValue(kSection, kSplitter, 200) : 200;
  RzSplitter1->setSizes({position, std::max(100, 688 - position)});

  auto *bottom = new QHBoxLayout;
  btnCopyData = Named(new QPushButton(QStringLiteral("Copy Data (CSV)"), this), "btnCopyData");
  btnCopyChart = Named(new QPushButton(QStringLiteral("Copy Chart"), this), "btnCopyChart");
  btnClose = Named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
  btnCopyData->setEnabled(false);
  btnCopyChart->setEnabled(false);
  lblReading = Named(new QLabel(this), "lblReading");
  pbReading = Named(new QProgressBar(this), "pbReading");
  // A 0..0 range shows a busy bar.
  pbReading->setRange(0, 0);  // how long the read takes is not known
  pbReading->setMaximumWidth(120);
  pbReading->setTextVisible(false);
  lblReading->hide();
  pbReading->hide();
  bottom->addWidget(btnCopyData);
  bottom->addWidget(btnCopyChart);
  bottom->addWidget(lblReading);
  bottom->addWidget(pbReading);
  bottom->addStretch();
  bottom->addWidget(btnClose);
  layout->addLayout(bottom);

  connect(btnPlot, &QPushButton::clicked, this, &TfrmAnalysis::btnPlotClick);
  connect(btnAll, &QPushButton::clicked, this, &TfrmAnalysis::btnAllClick);
  connect(btnNone, &QPushButton::clicked, this, &TfrmAnalysis::btnNoneClick);
  connect(btnCopyData, &QPushButton::clicked, this, &TfrmAnalysis::btnCopyDataClick);
  connect(btnCopyChart, &QPushButton::clicked, this, &TfrmAnalysis::btnCopyChartClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

  // Called last, because FillData writes into the widgets built above and may run before the
  // constructor returns.
  ReadData();
}

TfrmAnalysis::~TfrmAnalysis() {
  // Stores the width of the list pane, the splitter's first size.
  if (FSettings && !RzSplitter1->sizes().isEmpty()) FSettings->SaveUIValue(kSection, kSplitter, RzSplitter1->sizes().first());
}

void TfrmAnalysis::Execute(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId, TSettings *Settings, QWidget *Parent) {
  TfrmAnalysis frm(DataModel, ProjectId, FolderId, Settings, Parent);
  frm.exec();
}

void TfrmAnalysis::ReadData() {
  TAnalysisLogic::TReader reader = TAnalysisLogic::WorkerRead(FDataModel, FProjectID, FFolderID);
  // Without a worker reader the values are read on this thread, and the window fills before it
  // shows.
  if (!reader) {
    FItems = TAnalysisLogic::ReadItems(FDataModel, FProjectID, FFolderID);
    return FillData();
  }
  // A folder may hold a hundred thousand values: the window shows at once
  // and fills when they are read, on a connection of the worker's own.
  lblReading->setText(QStringLiteral("Reading the values..."));
  lblReading->show();
  pbReading->show();
  // Shared by both lambdas, so the buffer lives until the completion handler has moved it out.
  auto read = std::make_shared<TAnalysisLogic::TItems>();
  StartWork(
      this,
      [reader = std::move(reader), read](TWork &Work) {
        // A stopped work skips the read and leaves the buffer empty.
        if (!Work.Stopped()) *read = reader();
      },
      [this, read](std::exception_ptr Failure) {
        if (!Failure) {
          FItems = std::move(*read);
          return FillData();
        }
        // Rethrown only so the failure can be logged through the catch.
        try {
          std::rethrow_exception(Failure);
        } catch (...) {
          qor::log::Caught(lcDesktop, QStringLiteral("Reading the analysis values on a connection of their own"));
        }
        // No second connection (a server that takes no more): on the window's own.
        try {
          FItems = TAnalysisLogic::ReadItems(FDataModel, FProjectID, FFolderID);
          FillData();
        } catch (const std::exception &e) {
          qor::log::Caught(lcDesktop, QStringLiteral("Reading the analysis values"));
          // Only std::exception from this second read is turned into the visible message.
          ReadFailed(QString::fromUtf8(e.what()));
        }
      });
}

// The bar is hidden, but the label stays visible with the reason. No procedures or types are
// listed, so Plot stays disabled. Filled is still emitted so waiters go on.
void TfrmAnalysis::ReadFailed(const QString &Why) {
  pbReading->hide();
  lblReading->setText(QStringLiteral("The values could not be read: %1").arg(Why));
  FFilled = true;
  emit Filled();
}

// One checked line per procedure. FProcIDs is appended in the same order, so row i stands for
// FProcIDs[i]. The first X and Y types are selected.
void TfrmAnalysis::FillData() {
  pbReading->hide();
  lblReading->hide();
  const auto fill = TAnalysisLogic::Fill(FItems);
  for (const auto &p : fill.Procs) {
    auto *line = new QListWidgetItem(p.Title, clbProcs);
    line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
    line->setCheckState(Qt::Checked);
    FProcIDs.push_back(p.Id);
  }
  FXTypes = fill.XTypes;
  FYTypes = fill.YTypes;
  for (const auto &t : FXTypes) cbXAxis->addItem(TAnalysisLogic::TypeEntry(*t));
  for (const auto &t : FYTypes) cbYAxis->addItem(TAnalysisLogic::TypeEntry(*t));
  if (cbXAxis->count() > 0) cbXAxis->setCurrentIndex(0);
  if (cbYAxis->count() > 0) cbYAxis->setCurrentIndex(0);
  btnPlot->setEnabled(!FXTypes.empty() && !FYTypes.empty());
  FFilled = true;
  emit Filled();
}

void TfrmAnalysis::SetAllChecked(bool Checked) {
  for (int i = 0; i < clbProcs->count(); ++i) clbProcs->item(i)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmAnalysis::btnAllClick() { SetAllChecked(true); }

void TfrmAnalysis::btnNoneClick() { SetAllChecked(false); }

// The chosen types are kept in FPlotX and FPlotY for CsvText.
void TfrmAnalysis::btnPlotClick() {
  const int xi = cbXAxis->currentIndex(), yi = cbYAxis->currentIndex();
  if (xi < 0 || yi < 0 || xi >= int(FXTypes.size()) || yi >= int(FYTypes.size())) return;
  FPlotX = FXTypes[size_t(xi)];
  FPlotY = FYTypes[size_t(yi)];
  const TValueType &x = *FPlotX, &y = *FPlotY;
  chtMain->setAxisTitle(QorAxis::Bottom, TAnalysisLogic::AxisTitle(x));
  chtMain->setAxisTitle(QorAxis::Left, TAnalysisLogic::AxisTitle(y));
  serData->clear();
  serTrend->clear();

  QSet<qint32> checked;
  // Only rows that have an entry in FProcIDs count, so a list and an ID vector of different
  // lengths cannot index out of range.
  for (int i = 0; i < clbProcs->count() && i < int(FProcIDs.size()); ++i)
    if (clbProcs->item(i)->checkState() == Qt::Checked) checked.insert(FProcIDs[size_t(i)]);
  // What another writer stored since the window opened is plotted too.
  TAnalysisLogic::Refresh(FDataModel, FItems, FProjectID, FFolderID);
  // Only checked procedures that have both types contribute a point.
  FPlottedData = TAnalysisLogic::Plot(FItems, checked, x.Id, y.Id);
  QVector<double> xs, ys;
  xs.reserve(qsizetype(FPlottedData.size()));
  ys.reserve(qsizetype(FPlottedData.size()));
  for (const auto &p : FPlottedData) {
    xs << p.XVal;
    ys << p.YVal;
  }
  FMarks->SetMarks(FPlottedData);
  serData->setPoints(xs, ys);
  // With no trend from the logic only the points are drawn.
  if (const auto trend = TAnalysisLogic::Trend(FPlottedData)) {
    serTrend->addPoint(trend->X1, trend->Y1);
    serTrend->addPoint(trend->X2, trend->Y2);
  }
  FitAxes(xs, ys);
  chtMain->refresh();
  // Copy Data needs points, but Copy Chart is enabled after any plot, even an empty one.
  btnCopyData->setEnabled(!FPlottedData.empty());
  btnCopyChart->setEnabled(true);
}

// Examples: X values 2..12 give a pad of 0.8 and a range of 1.2..12.8. All equal to 50 gives a pad
// of max(1, 5) = 5, so 45..55. All zero gives a pad of 1, so -1..1. No values returns the axis to
// automatic ranging.
void TfrmAnalysis::FitAxes(const QVector<double> &Xs, const QVector<double> &Ys) {
  // A margin around the points: a point on the frame would hide under it.
  const auto fit = [this](QorAxis Axis, const QVector<double> &Values) {
    if (Values.isEmpty()) return chtMain->setAxisAutomatic(Axis, true);
    const auto [lo, hi] = std::minmax_element(Values.cbegin(), Values.cend());
    const double pad = *hi > *lo ? (*hi - *lo) * 0.08 : std::max(1.0, std::fabs(*lo) * 0.1);
    chtMain->setAxisRange(Axis, *lo - pad, *hi + pad);
  };
  fit(QorAxis::Bottom, Xs);
  fit(QorAxis::Left, Ys);
}

QString TfrmAnalysis::CsvText() const {
  // Empty until a plot has produced points.
  if (FPlottedData.empty() || !FPlotX || !FPlotY) return {};
  return TAnalysisLogic::Csv(FPlottedData, *FPlotX, *FPlotY);
}

QImage TfrmAnalysis::ChartImage() const {
  // At least 1 x 1, so a chart that has not been sized yet still renders an image.
  return chtMain->renderImage(std::max(1, chtMain->width()), std::max(1, chtMain->height()));
}

void TfrmAnalysis::btnCopyDataClick() {
  // Nothing is copied when no points were plotted, so the clipboard keeps its content.
  if (FPlottedData.empty()) return;
  QGuiApplication::clipboard()->setText(CsvText());
}

void TfrmAnalysis::btnCopyChartClick() { QGuiApplication::clipboard()->setImage(ChartImage()); }
