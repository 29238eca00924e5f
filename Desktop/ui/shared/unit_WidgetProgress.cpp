#include "shared/unit_WidgetProgress.h"

#include <QApplication>
#include <QProgressDialog>

TWidgetProgress::~TWidgetProgress() { delete FDialog; }

void TWidgetProgress::Begin(const QString &Text, int Total) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  delete FDialog;
  FDialog = new QProgressDialog(Text, QString(), 0, qMax(Total, 0), FParent);
  FDialog->setObjectName(QStringLiteral("dlgProgress"));
  FDialog->setWindowModality(Qt::WindowModal);
  FDialog->setMinimumDuration(500);
  FDialog->setValue(0);
}

void TWidgetProgress::Step(int Done, int Total) {
  if (!FDialog) return;
  if (Total > 0 && FDialog->maximum() != Total) FDialog->setMaximum(Total);
  FDialog->setValue(qBound(0, Done, FDialog->maximum()));
}

void TWidgetProgress::End() {
  delete FDialog;
  FDialog = nullptr;
  QApplication::restoreOverrideCursor();
}
