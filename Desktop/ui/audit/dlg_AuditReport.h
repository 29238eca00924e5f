#pragma once
// The data-quality report: the findings of an audit of a project or folder,
// a jump to a finding's item and the CSV export.
#include <QDialog>

#include <functional>
#include <memory>

#include "mainwindow/unit_Navigation.h"

class IPrompter;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;
class TAuditReportVM;

class TdlgAuditReport : public QDialog {
  Q_OBJECT
 public:
  TdlgAuditReport(TAuditReportVM &Report, IPrompter &Prompter, TNavigateProc Navigate, QWidget *Parent = nullptr);

  // Run: runs the audit (null: no such project, nothing shown), with the
  // busy cursor while it runs; then shows the report modally.
  static void Execute(QWidget *Owner, IPrompter &Prompter, const std::function<std::unique_ptr<TAuditReportVM>()> &Run,
                      const TNavigateProc &Navigate);

  // Closes the dialog and navigates to the selected finding's item.
  void GoTo();
  // Asks for a file name and writes the findings as CSV.
  void Export();
  // Writes the findings to Path; failures go to the prompter.
  bool ExportTo(const QString &Path);

  QWidget *pnlTop = nullptr;
  QLabel *lblTarget = nullptr;
  QLabel *lblSummary = nullptr;
  QLabel *lblTimestamp = nullptr;
  QWidget *pnlBottom = nullptr;
  QPushButton *btnGoTo = nullptr;
  QPushButton *btnExport = nullptr;
  QPushButton *btnClose = nullptr;
  QTableView *lvResults = nullptr;

 private:
  TAuditReportVM &FReport;
  IPrompter &FPrompter;
  TNavigateProc FOnNavigate;
};
