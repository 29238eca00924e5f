/*
 * Builds the LAMMPS viewer widget: a title bar with a Copy button, a stacked widget holding the
 * script editor and the data page (summary, cross-section controls and scatter chart), and a
 * status bar. All view state lives in the shared TLAMMPSDocument. The controls write into it and
 * then call CrossSectionChanged, while ShowDocument and ApplyViewState copy it back into the
 * controls with FUpdating set, so that their signals do not write back. The editor page is added
 * first and the data page second, so the document's Tab value is used directly as the page index.
 */
#include "frame_LAMMPSViewer.h"

#include "LAMMPSDocument.h"
#include "LAMMPSScatter.h"
#include "QorChart.h"
#include "QorCodeView.h"
#include "QorTokenHighlighter.h"
#include "QorViewerFrameParts.h"
#include "ViewerText.h"
#include "unit_QORThemeHelper.h"
#include "unit_SynLAMMPSSyn.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include <qcustomplot.h>

TframeLAMMPSViewer::TframeLAMMPSViewer(TLAMMPSDocument* document, QWidget* parent) : QWidget(parent), FDoc(document) {
  resize(888, 621);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  QHBoxLayout* topLayout = nullptr;
  auto* top = CreateTitlePanel(this, &FLblTitle, &topLayout);
  top->setFixedHeight(40);
  FBtnCopy = new QPushButton(tr("Copy"), top);
  // Scales 80 pixels at 96 dpi to the screen, for example 120 pixels at 144 dpi.
  FBtnCopy->setFixedWidth(FBtnCopy->logicalDpiX() * 80 / 96);
  topLayout->addWidget(FBtnCopy);
  root->addWidget(top);

  FPages = new QStackedWidget(this);
  // Script page.
  FEditor = new QorCodeView(FPages);
  FEditor->setObjectName(QStringLiteral("Editor"));
  FPages->addWidget(FEditor);
  // Data page.
  auto* dataPage = new QWidget(FPages);
  auto* dataLayout = new QHBoxLayout(dataPage);
  dataLayout->setContentsMargins(0, 0, 0, 0);
  auto* left = new QWidget(dataPage);
  left->setFixedWidth(220);
  auto* leftLayout = new QVBoxLayout(left);
  FLblInfo = new QLabel(left);
  FLblInfo->setWordWrap(true);
  FLblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FLblInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  leftLayout->addWidget(FLblInfo, 1);
  FChkCrossSection = new QCheckBox(tr("Cross-section (XZ mid-plane)"), left);
  // The text matches the slider's default of 10; CrossSectionChanged rewrites it from the
  // document.
  FLblSlab = new QLabel(QStringLiteral("Slab: 10%"), left);
  FTrkSlab = new QSlider(Qt::Horizontal, left);
  // This range is the same 1–50 that RestoreState clamps a saved slab into.
  FTrkSlab->setRange(1, 50);
  FTrkSlab->setValue(10);
  leftLayout->addWidget(FChkCrossSection);
  leftLayout->addWidget(FLblSlab);
  leftLayout->addWidget(FTrkSlab);
  dataLayout->addWidget(left);
  FChart = new QorChart(dataPage);
  FChart->setBackground(QColor(128, 128, 128), QColor(128, 128, 128));
  FChart->setAxisTitle(QorAxis::Bottom, QStringLiteral("X"));
  FChart->setAxisTitle(QorAxis::Left, QStringLiteral("Z"));
  FChart->setLegendVisible(true);
  // Puts the legend inside the plot at top centre.
  FChart->plot()->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignHCenter);
  FChart->setCursor(Qt::CrossCursor);
  FChart->setPanEnabled(true);
  FChart->setZoomRectEnabled(true, Qt::red);
  dataLayout->addWidget(FChart, 1);
  FPages->addWidget(dataPage);
  root->addWidget(FPages, 1);

  auto* statusBar = new QStatusBar(this);
  FStatus = new QLabel(statusBar);
  statusBar->addWidget(FStatus, 1);
  root->addWidget(statusBar);

  // The lambda holds the scanner by shared_ptr, so the scanner lives as long as the highlighter
  // keeps the callback.
  auto scanner = std::make_shared<TSynLAMMPSSyn>();
  FSyn =
      new QorTokenHighlighter(FEditor->document(), [scanner](std::string_view line, const QorTokenHighlighter::TokenSink& sink) {
        scanner->SetLine(line, 0);
        // Next must come before the GetEol test, because only a Next call at the line end sets the
        // end state; that final empty token is never passed on.
        for (;;) {
          scanner->Next();
          if (scanner->GetEol()) break;
          // Space tokens are skipped, so whitespace keeps the editor's default format.
          if (scanner->GetTokenKind() != TSynLAMMPSSyn::tkSpace)
            sink(scanner->GetTokenPos(), scanner->GetTokenLen(), scanner->GetTokenAttribute());
        }
      });

  connect(FBtnCopy, &QPushButton::clicked, this, &TframeLAMMPSViewer::BtnCopyClick);
  connect(FChkCrossSection, &QCheckBox::toggled, this, [this](bool on) {
    // Skips the change that ApplyViewState makes to the control itself, so the document is not
    // written back and the chart is not rebuilt during a sync.
    if (FUpdating) return;
    FDoc->CrossSection = on;
    CrossSectionChanged();
  });
  connect(FTrkSlab, &QSlider::valueChanged, this, [this](int value) {
    if (FUpdating) return;
    FDoc->Slab = value;
    CrossSectionChanged();
  });
  InstallChartMouse(FChart, [this](QPointF value) {
    // Shows the cursor's chart coordinates with two decimals and the user's decimal point, so
    // 3.14159 appears as "3.14" or "3,14".
    const std::string dp = UserDecimalPoint();
    auto number = [&](double v) {
      return QString::fromStdString(qortext::WithDecimalPoint(QString::number(v, 'f', 2).toStdString(), dp));
    };
    FStatus->setText(QStringLiteral("%1  |  Cursor: %2, %3").arg(FDoc->StatusBase, number(value.x()), number(value.y())));
  });

  // The slab controls start hidden; CrossSectionChanged shows them whenever cross-section is on.
  FLblSlab->setVisible(false);
  FTrkSlab->setVisible(false);
  ShowDocument();
}

void TframeLAMMPSViewer::ShowDocument(bool content) {
  // With no file name the title is cleared.
  FLblTitle->setText(FDoc->FileName.isEmpty() ? QString() : QFileInfo(FDoc->FileName).fileName());
  if (content) {
    FEditor->setPlainText(FDoc->ScriptText);
    FLblInfo->setText(QString::fromStdString(FDoc->Dump.GetSummaryText(UserDecimalPoint())));
    // Syncs the page and controls before the chart is built below.
    ApplyViewState();
    // Both axes return to automatic before the build, so a zoom from the previous file does not
    // carry over.
    if (FDoc->Tab == TLAMMPSDocument::DataPage) {
      // A new data file is shown whole.
      FChart->setAxisAutomatic(QorAxis::Bottom, true);
      FChart->setAxisAutomatic(QorAxis::Left, true);
      BuildChart();
    }
    ApplyRichEditTheme(FEditor);
  }
  // Runs for both content and title-only calls.
  FStatus->setText(FDoc->StatusBase);
}

void TframeLAMMPSViewer::ApplyViewState() {
  // Keeps the checkbox and slider handlers from acting on these programmatic changes.
  FUpdating = true;
  FPages->setCurrentIndex(FDoc->Tab);
  FChkCrossSection->setChecked(FDoc->CrossSection);
  FTrkSlab->setValue(FDoc->Slab);
  FUpdating = false;
  // Runs after the flag is cleared, so that on the data page the slab visibility and the chart
  // follow the new settings.
  if (FDoc->Tab == TLAMMPSDocument::DataPage) CrossSectionChanged();
}

void TframeLAMMPSViewer::CrossSectionChanged() {
  FTrkSlab->setVisible(FDoc->CrossSection);
  FLblSlab->setVisible(FDoc->CrossSection);
  FLblSlab->setText(QStringLiteral("Slab: %1%").arg(FDoc->Slab));
  // With no atoms the chart is not rebuilt.
  if (FDoc->Dump.AtomCount() > 0) BuildChart();
}

void TframeLAMMPSViewer::BuildChart() {
  // Returns the number of atoms drawn, which feeds the status text, e.g. "name | slab 10% — 250 /
  // 1000 atoms".
  const int shown = BuildLAMMPSScatter(FChart, FDoc->Dump, FDoc->CurrentSlab());
  FChart->refresh();
  if (FDoc->CrossSection)
    FStatus->setText(QStringLiteral("%1  |  slab %2% \u2014 %3 / %4 atoms")
                         .arg(FDoc->StatusBase)
                         .arg(FDoc->Slab)
                         .arg(shown)
                         .arg(FDoc->Dump.AtomCount()));
  else
    FStatus->setText(FDoc->StatusBase);
}

void TframeLAMMPSViewer::BtnCopyClick() {
  // Copying only works on the script page; on the data page the button does nothing.
  if (FPages->currentIndex() == TLAMMPSDocument::ScriptPage) QApplication::clipboard()->setText(FEditor->toPlainText());
}
