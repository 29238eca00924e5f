#pragma once
// The data-quality report dialog's list: one row per finding of a report
// (health issue or rule violation), with the texts, weights and colours the
// list draws, the summary lines, the jump to a finding's item and the CSV
// export.
#include <QAbstractTableModel>
#include <QColor>

#include "models/unit_AuditModel.h"
#include "mainwindow/unit_Navigation.h"

class TAuditReportVM : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Columns { colCategory, colSeverity, colItem, colLocation, colRule, colMissing, colCount };
  enum Roles {
    ItemIdRole = Qt::UserRole + 1,
    ProjectIdRole,
    FolderIdRole,
    CategoryRole,  // TAuditCategory ordinal
    SeverityRole,  // TAuditSeverity ordinal
  };

  explicit TAuditReportVM(TAuditReport Report, QObject *Parent = nullptr);

  const TAuditReport &Report() const { return FReport; }
  static QStringList HeaderTitles();
  static QString CategoryText(TAuditCategory Category);
  static QString SeverityText(TAuditSeverity Severity);
  // Missing file types, then ", " and missing value types when both are there.
  static QString MissingText(const TAuditViolation &V);
  static QColor ErrorColor() { return QColor(204, 32, 32); }
  static QColor WarningColor() { return QColor(204, 128, 0); }

  QString TargetText() const { return FReport.TargetTitle; }
  QString SummaryText() const;
  QString TimestampText() const;

  // Calls Navigate with the project, item and folder of the first finding
  // of the row's item; false (nothing called) without a row or a callback.
  bool Navigate(int Row, const TNavigateProc &Navigate) const;

  // The findings as CSV text: a header line, then one record per finding,
  // ";"-separated, quoted where a field needs it, CR LF line ends.
  QString CsvText() const;
  // Writes CsvText to Path in one step (the old file stays on failure);
  // raises when it cannot be written.
  void ExportCsv(const QString &Path) const;
  static QString ExportTitle() { return QStringLiteral("Export Data Quality Report"); }
  static QString ExportFileName() { return QStringLiteral("DataQualityReport"); }

  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QString cell(const TAuditViolation &V, int Column) const;

  TAuditReport FReport;
};
