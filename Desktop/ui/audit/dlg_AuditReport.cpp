/*
 * Shows the findings of a finished audit held by a TAuditReportVM, which serves as the table model
 * and supplies the header texts, the navigation and the CSV export. Execute runs the audit under a
 * busy cursor through RunCommand and builds the dialog only if that succeeded and returned a
 * report. Its unique_ptr keeps the report alive until the modal dialog returns. GoTo closes the
 * dialog, then asks the report to navigate to the selected row's item through the callback; Export
 * picks a .csv path and ExportTo writes it, with failures sent to the prompter.
 */
#include "audit/dlg_AuditReport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "audit/unit_AuditReportVM.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"
#include "shared/unit_WaitCursor.h"

TdlgAuditReport::TdlgAuditReport(TAuditReportVM &Report, IPrompter &Prompter, TNavigateProc Navigate, QWidget *Parent)
    : QDialog(Parent), FReport(Report), FPrompter(Prompter), FOnNavigate(std::move(Navigate)) {
  setObjectName(QStringLiteral("dlgAuditReport"));
  setWindowTitle(QStringLiteral("Data Quality Check"));
  resize(880, 500);

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(70);
  auto label = [this](const char *name, const QString &text, int top) {
    auto *l = new QLabel(text, pnlTop);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(12, top, 700, 16);
    return l;
  };
  // The three header texts are read once here; later changes in the report do not reach the
  // labels.
  lblTarget = label("lblTarget", FReport.TargetText(), 8);
  QFont bold = lblTarget->font();
  bold.setBold(true);
  lblTarget->setFont(bold);
  lblSummary = label("lblSummary", FReport.SummaryText(), 28);
  lblTimestamp = label("lblTimestamp", FReport.TimestampText(), 48);
  QPalette grey = lblTimestamp->palette();
  grey.setColor(QPalette::WindowText, Qt::gray);
  lblTimestamp->setPalette(grey);

  lvResults = new QTableView(this);
  lvResults->setObjectName(QStringLiteral("lvResults"));
  lvResults->setModel(&FReport);
  lvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvResults->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvResults->setSelectionMode(QAbstractItemView::SingleSelection);
  lvResults->setShowGrid(true);
  lvResults->verticalHeader()->hide();
  lvResults->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {65, 65, 200, 200, 150, 150};
  for (int i = 0; i < TAuditReportVM::colCount; ++i) lvResults->setColumnWidth(i, widths[i]);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(40);
  auto button = [this](const char *name, const QString &text, int width) {
    auto *b = new QPushButton(text, pnlBottom);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(width, 25);
    // None of the three buttons becomes the dialog's default button when it gets focus.
    b->setAutoDefault(false);
    return b;
  };
  btnGoTo = button("btnGoTo", QStringLiteral("Go To"), 80);
  btnExport = button("btnExport", QStringLiteral("Export..."), 80);
  btnClose = button("btnClose", QStringLiteral("Close"), 75);
  auto *bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(8, 8, 15, 7);
  bottom->setSpacing(10);
  bottom->addStretch();
  bottom->addWidget(btnGoTo);
  bottom->addWidget(btnExport);
  bottom->addWidget(btnClose);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlTop);
  auto *middle = new QHBoxLayout;
  middle->setContentsMargins(8, 2, 8, 2);
  middle->addWidget(lvResults);
  layout->addLayout(middle, 1);
  layout->addWidget(pnlBottom);

  connect(btnGoTo, &QPushButton::clicked, this, &TdlgAuditReport::GoTo);
  connect(btnExport, &QPushButton::clicked, this, &TdlgAuditReport::Export);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // A double click reaches GoTo with the clicked row already made current and selected by the
  // press before it.
  connect(lvResults, &QTableView::doubleClicked, this, &TdlgAuditReport::GoTo);
}

void TdlgAuditReport::GoTo() {
  const QModelIndex current = lvResults->selectionModel()->currentIndex();
  // Nothing happens unless there is a navigate callback and the current row is also selected; a
  // current row whose selection was cleared does not count.
  if (!current.isValid() || !lvResults->selectionModel()->isRowSelected(current.row(), {}) || !FOnNavigate) return;
  // Closed first: the trees change under the main window, not under the dialog.
  done(QDialog::Rejected);
  RunCommand(FPrompter, [&] { FReport.Navigate(current.row(), FOnNavigate); });
}

void TdlgAuditReport::Export() {
  QString path = QFileDialog::getSaveFileName(this, TAuditReportVM::ExportTitle(), TAuditReportVM::ExportFileName() + ".csv",
                                              QStringLiteral("CSV files (*.csv)"));
  if (path.isEmpty()) return;
  // For example, "findings" becomes "findings.csv", while "findings.txt" is kept as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  ExportTo(path);
}

bool TdlgAuditReport::ExportTo(const QString &Path) {
  return RunCommand(FPrompter, [&] { FReport.ExportCsv(Path); });
}

void TdlgAuditReport::Execute(QWidget *Owner, IPrompter &Prompter, const std::function<std::unique_ptr<TAuditReportVM>()> &Run,
                              const TNavigateProc &Navigate) {
  std::unique_ptr<TAuditReportVM> report;
  // The wait cursor is scoped to the lambda, so it is gone once Run returns or throws, before any
  // dialog is built.
  const bool ran = RunCommand(Prompter, [&] {
    const TWaitCursor wait;
    report = Run();
  });
  // A failed run or a null report ends here with nothing shown.
  if (!ran || !report) return;
  TdlgAuditReport dialog(*report, Prompter, Navigate, Owner);
  dialog.exec();
}
