/*
 * Shows one loaded file in a frame with two pages: a chart page (copy and save buttons, the chart,
 * a status bar) and a read-only text page. ShowData picks the page. Text that gives no points but
 * has lines that are not comments is shown as the file's own text; anything else is drawn as a
 * chart from the picture, with the status set from the data. The frame holds the data and the
 * picture by pointer and does not own them, so both must outlive it and be updated before ShowData
 * or ClearView is called.
 */
#include "frame_ColumnarDataViewer.h"

#include "ColumnarChart.h"
#include "QorChart.h"
#include "QorViewerFrameParts.h"
#include "unit_ColumnarDataParser.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QVBoxLayout>

#include <qcustomplot.h>

TframeColumnarDataViewer::TframeColumnarDataViewer(const TColumnarData* data, const QorChartPicture* picture, QWidget* parent)
    : QWidget(parent), FData(data), FPicture(picture) {
  resize(888, 621);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  FPages = new QStackedWidget(this);
  outer->addWidget(FPages);
  FChartPage = new QWidget(FPages);
  FPages->addWidget(FChartPage);
  FText = new QPlainTextEdit(FPages);
  FText->setObjectName(QStringLiteral("memoText"));
  FText->setReadOnly(true);
  FText->setLineWrapMode(QPlainTextEdit::NoWrap);
  FPages->addWidget(FText);
  auto* root = new QVBoxLayout(FChartPage);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 4, 4, 0);
  buttons->addStretch(1);
  FBtnCopy = new QPushButton(tr("Copy to clipboard"), FChartPage);
  FBtnSave = new QPushButton(tr("Save to File"), FChartPage);
  buttons->addWidget(FBtnCopy);
  buttons->addWidget(FBtnSave);
  root->addLayout(buttons);

  FChart = new QorChart(FChartPage);
  const QColor cream(255, 251, 240);
  FChart->setBackground(cream, cream);
  FChart->setCursor(Qt::CrossCursor);
  FChart->setZoomRectEnabled(true, Qt::red);
  FChart->plot()->legend->setIconSize(20, 10);
  FChart->plot()->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignHCenter);
  root->addWidget(FChart, 1);

  auto* statusBar = new QStatusBar(FChartPage);
  FStatus = new QLabel(statusBar);
  statusBar->addWidget(FStatus, 1);
  root->addWidget(statusBar);

  connect(FBtnCopy, &QPushButton::clicked, this, &TframeColumnarDataViewer::btnCopyClick);
  connect(FBtnSave, &QPushButton::clicked, this, &TframeColumnarDataViewer::btnSaveClick);
  // The status is rebuilt from FStatusBase on every mouse move. Keeping the base apart means the
  // cursor part is replaced each time, not appended.
  InstallChartMouse(FChart, [this](QPointF value) {
    const std::string dp = UserDecimalPoint();
    auto number = [&](double v) { return QString::fromStdString(qortext::WithDecimalPoint(qortext::FormatGeneral(v, 4), dp)); };
    FStatus->setText(QStringLiteral("%1  |  Cursor: %2, %3").arg(FStatusBase, number(value.x()), number(value.y())));
  });
  // A frame made after a load shows that data at once. Without any non-comment line the chart
  // stays as built and the status stays blank.
  if (FData->HasDataLine()) ShowData();
}

bool TframeColumnarDataViewer::ShowsText() const { return FPages->currentWidget() == FText; }

void TframeColumnarDataViewer::showText() {
  // What a person reads; a file too large for that is shown in part.
  constexpr qint64 kMostBytes = 4 * 1024 * 1024;
  // The text comes from the file on disk again, not from FData. A file that cannot be opened shows
  // an empty page.
  QFile file(QString::fromStdString(FData->FileName()));
  QString text;
  if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.read(kMostBytes));
  FText->setPlainText(text);
  FPages->setCurrentWidget(FText);
}

void TframeColumnarDataViewer::ShowData() {
  // Lines that are not columns of numbers (prose, a log): the text itself,
  // not an empty chart. (A file of comments only keeps its empty chart.)
  const bool columns = !FData->Series().empty() && !FData->Series().front().X().empty();
  // For example, a log with no numeric columns has a data line but no points, so it goes to the
  // text page. Data held without a file name stays on the chart page.
  if (!columns && FData->HasDataLine() && !FData->FileName().empty()) return showText();
  FPages->setCurrentWidget(FChartPage);
  // The chart is rebuilt from the picture each time, so the picture must already match FData.
  BuildColumnarChart(FChart, *FPicture);
  // A file of comments only leaves the status as it was.
  if (FData->HasDataLine()) {
    FStatusBase = QString::fromStdString(FData->StatusText());
    FStatus->setText(FStatusBase);
  }
}

void TframeColumnarDataViewer::ClearView() {
  FText->clear();
  FPages->setCurrentWidget(FChartPage);
  BuildColumnarChart(FChart, *FPicture);
  // Clearing the base as well keeps mouse moves from showing the previous file's status again.
  FStatusBase.clear();
  FStatus->clear();
}

void TframeColumnarDataViewer::btnCopyClick() {
  const auto lines = FData->SeriesToText(UserDecimalPoint());
  QStringList text;
  for (const auto& line : lines) text.append(QString::fromStdString(line));
  // The lines are joined with "\n" and get no final newline, unlike ExportText.
  QApplication::clipboard()->setText(text.join(QLatin1Char('\n')));
}

void TframeColumnarDataViewer::btnSaveClick() {
  const QString fileName = AskSaveFileName(
      this, tr("Save to File"), {tr("DAT (ASCII) (*.dat)"), tr("CSV (*.csv)"), tr("TXT (*.txt)")}, QStringLiteral("dat"));
  if (fileName.isEmpty()) return;
  QString error;
  if (!SaveExportTo(fileName, &error)) ShowWarning(this, tr("Save to File"), error);
}

bool TframeColumnarDataViewer::SaveExportTo(const QString& fileName, QString* error) {
  const std::string text = FData->ExportText(UserDecimalPoint());
  QSaveFile file(fileName);
  // QSaveFile replaces the target only on commit. Because && stops early, a short write never
  // reaches commit, and the file already on disk stays as it was.
  if (file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit())
    return true;
  if (error) *error = tr("The file \"%1\" could not be written: %2").arg(fileName, file.errorString());
  return false;
}
