/*
 * Helpers for the viewer frames. They build a title panel, wire a chart's wheel, move and
 * double-click signals, show a warning box and a save dialog, and give the locale's decimal
 * separator.
 */
#include "QorViewerFrameParts.h"

#include "QorChart.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWheelEvent>

QFrame* CreateTitlePanel(QWidget* parent, QLabel** title, QHBoxLayout** layout) {
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 4, 8, 4);
  auto* label = new QLabel(panel);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  // Stretch 1 lets the label take the spare width, so buttons added to the layout later sit at the
  // right.
  row->addWidget(label, 1);
  *title = label;
  // Only the layout out-parameter is optional; title is always written.
  if (layout) *layout = row;
  return panel;
}

void InstallChartMouse(QorChart* chart, std::function<void(QPointF value)> onMove) {
  chart->setWheelZoomEnabled(false);
  QObject::connect(chart, &QorChart::mouseWheel, chart, [chart](QWheelEvent* event) {
    // A zero vertical delta, as from a purely horizontal wheel, counts as a turn towards the user
    // and zooms by 1.25.
    chart->zoomAboutCentre(event->angleDelta().y() > 0 ? 0.8 : 1.25);
    chart->refresh();
    event->accept();
  });
  QObject::connect(chart, &QorChart::mouseMoved, chart,
                   [chart, onMove = std::move(onMove)](QMouseEvent* event) { onMove(chart->pixelToValue(event->position())); });
  QObject::connect(chart, &QorChart::mouseDoubleClicked, chart, [chart](QMouseEvent*) {
    chart->setAxisAutomatic(QorAxis::Bottom, true);
    chart->setAxisAutomatic(QorAxis::Left, true);
    chart->refresh();
  });
}

void ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, QString(), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.exec();
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QStringList& filters, const QString& defaultSuffix) {
  QFileDialog dialog(parent, caption);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(defaultSuffix);
  // A cancelled dialog and an accepted one with no selected file both give an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

// QLocale() is the default locale, so the separator follows QLocale::setDefault if it was called,
// and the system locale otherwise.
std::string UserDecimalPoint() { return QLocale().decimalPoint().toStdString(); }
