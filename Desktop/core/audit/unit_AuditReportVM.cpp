/*
 * Presents a held TAuditReport as a read-only table with one row per violation. The private cell
 * method produces every display text, and CsvText reuses it column by column, so the export
 * matches the list's columns and texts. The summary, timestamp and navigation helpers all read the
 * same stored report.
 */
#include "audit/unit_AuditReportVM.h"

#include <QFont>

#include "templates/CsvText.h"
#include "templates/FileText.h"

TAuditReportVM::TAuditReportVM(TAuditReport Report, QObject *Parent) : QAbstractTableModel(Parent), FReport(std::move(Report)) {}

QStringList TAuditReportVM::HeaderTitles() { return {"Category", "Severity", "Item", "Location", "Rule", "Missing"}; }

QString TAuditReportVM::CategoryText(TAuditCategory Category) {
  // Any category other than acHealth is shown as "Rule".
  return Category == acHealth ? QStringLiteral("Health") : QStringLiteral("Rule");
}

QString TAuditReportVM::SeverityText(TAuditSeverity Severity) {
  // Any severity other than asError is shown as "Warning".
  return Severity == asError ? QStringLiteral("Error") : QStringLiteral("Warning");
}

QString TAuditReportVM::MissingText(const TAuditViolation &V) {
  // Files "pdf" with values "Temp" give "pdf, Temp"; when only one is set, it is returned alone,
  // and when both are empty, so is the result.
  if (!V.MissingFiles.isEmpty() && !V.MissingValues.isEmpty()) return V.MissingFiles + ", " + V.MissingValues;
  return V.MissingFiles.isEmpty() ? V.MissingValues : V.MissingFiles;
}

QString TAuditReportVM::SummaryText() const {
  int health = 0, rule = 0, errors = 0, warnings = 0;
  for (const auto &v : FReport.Violations) {
    (v.Category == acHealth ? health : rule)++;
    (v.RuleSeverity == asError ? errors : warnings)++;
  }
  return QStringLiteral("Checked %1 items: %2 health issues, %3 rule violations (%4 errors, %5 warnings)")
      .arg(FReport.TotalItemsChecked)
      .arg(health)
      .arg(rule)
      .arg(errors)
      .arg(warnings);
}

QString TAuditReportVM::TimestampText() const {
  return "Run: " + FReport.RunDate.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool TAuditReportVM::Navigate(int Row, const TNavigateProc &Navigate) const {
  if (!Navigate || Row < 0 || size_t(Row) >= FReport.Violations.size()) return false;
  const qint32 itemId = FReport.Violations[size_t(Row)].ItemId;
  // Scans from the top for the first finding with the row's item id; at the latest the row itself
  // matches, so every row of one item goes to the same project and folder.
  for (const auto &v : FReport.Violations)
    if (v.ItemId == itemId) {
      Navigate(v.ProjectId, v.ItemId, v.FolderId);
      return true;
    }
  return false;
}

QString TAuditReportVM::cell(const TAuditViolation &V, int Column) const {
  switch (Column) {
    case colCategory:
      return CategoryText(V.Category);
    case colSeverity:
      return SeverityText(V.RuleSeverity);
    case colItem:
      return V.ItemTitle;
    case colLocation:
      return V.ProjectPath;
    case colRule:
      return V.RuleTitle;
    case colMissing:
      return MissingText(V);
  }
  // A column outside the enum gives an empty text.
  return {};
}

QString TAuditReportVM::CsvText() const {
  std::vector<QStringList> records;
  // One extra slot is reserved for the header record.
  records.reserve(FReport.Violations.size() + 1);
  records.push_back(HeaderTitles());
  for (const auto &v : FReport.Violations) {
    QStringList r;
    // Each record takes its fields from cell, in the list's column order, so the records line up
    // with the header titles.
    for (int c = 0; c < colCount; ++c) r << cell(v, c);
    records.push_back(std::move(r));
  }
  return qor::csv::Text(records, u';');
}

void TAuditReportVM::ExportCsv(const QString &Path) const {
  // UTF-8 with a byte-order mark, so spreadsheet programs read non-ASCII
  // titles right; written to a temporary file and renamed over the target.
  qor::files::WriteUtf8Bom(Path, CsvText());
}

int TAuditReportVM::rowCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : int(FReport.Violations.size()); }
int TAuditReportVM::columnCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : colCount; }

QVariant TAuditReportVM::data(const QModelIndex &Index, int Role) const {
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TAuditViolation &v = FReport.Violations[size_t(Index.row())];
  switch (Role) {
    case Qt::DisplayRole:
      return cell(v, Index.column());
    case Qt::FontRole:
      // The category and severity cells are bold in every row.
      if (Index.column() == colCategory || Index.column() == colSeverity) {
        QFont f;
        f.setBold(true);
        return f;
      }
      return {};
    case Qt::ForegroundRole:
      // Health findings get a grey category; the severity text takes ErrorColor for errors and
      // WarningColor for anything else.
      if (Index.column() == colCategory && v.Category == acHealth) return QColor(Qt::gray);
      if (Index.column() == colSeverity) return v.RuleSeverity == asError ? ErrorColor() : WarningColor();
      return {};
    case ItemIdRole:
      return v.ItemId;
    case ProjectIdRole:
      return v.ProjectId;
    case FolderIdRole:
      return v.FolderId;
    case CategoryRole:
      return int(v.Category);
    case SeverityRole:
      return int(v.RuleSeverity);
  }
  return {};
}

QVariant TAuditReportVM::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole) return HeaderTitles().value(Section);
  return QAbstractTableModel::headerData(Section, Orientation, Role);
}

QHash<int, QByteArray> TAuditReportVM::roleNames() const {
  // Adds the id and ordinal roles to the base roles, under names that QML delegates can read.
  auto names = QAbstractTableModel::roleNames();
  names.insert({{ItemIdRole, "itemId"},
                {ProjectIdRole, "projectId"},
                {FolderIdRole, "folderId"},
                {CategoryRole, "category"},
                {SeverityRole, "severity"}});
  return names;
}
