// The data-quality report's list: findings with their texts, the summary,
// the jump to a finding's item and the CSV export.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "AuditFixture.h"
#include "TempDir.h"
#include "TreeFixture.h"
#include "models/unit_AuditModel.h"
#include "templates/FileText.h"
#include "audit/unit_AuditReportVM.h"

using namespace qortest;

namespace {

class AuditReport : public NotebookOnBothBackends {
 protected:
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    audittest::FillReportNotebook(*nb);
  }
  std::unique_ptr<TAuditReportVM> run(qint32 project, qint32 folder) {
    return std::make_unique<TAuditReportVM>(nb->dm().AuditRules().RunAudit(project, folder));
  }
  static std::vector<QStringList> cells(const TAuditReportVM &vm) {
    std::vector<QStringList> out;
    for (int r = 0; r < vm.rowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < vm.columnCount(); ++c) row << vm.index(r, c).data().toString();
      out.push_back(row);
    }
    return out;
  }
};

const QString kProc = "Proc \"A\"; first";
const QString kAction = QString::fromUtf8("Zwei\nZeilen, Glühen");
const QString kPath = "Alloys, \"hot\" > Furnace; north";

TEST_P(AuditReport, FindingsInReportOrderWithSummary) {
  if (!nb) return;
  // Midnight may pass during the run.
  const QString before = QDate::currentDate().toString("yyyy-MM-dd");
  auto vm = run(3, 0);
  const QString after = QDate::currentDate().toString("yyyy-MM-dd");
  treetest::ModelChecked checked(vm.get());
  const std::vector<QStringList> expected = {
      {"Health", "Warning", kProc, kPath, "Missing values", "(none)"},
      {"Health", "Warning", kAction, kPath, "Missing values", "(none)"},
      {"Health", "Warning", kAction, kPath, "Missing files", "(none)"},
      // Files first, then values, in one cell.
      {"Rule", "Error", kAction, kPath, "Anneal; \"strict\"", "Table, Temperature"},
  };
  EXPECT_EQ(cells(*vm), expected);
  EXPECT_EQ(vm->TargetText(), "Alloys, \"hot\"");
  EXPECT_EQ(vm->SummaryText(), "Checked 3 items: 3 health issues, 1 rule violations (1 errors, 3 warnings)");
  EXPECT_TRUE(vm->TimestampText().startsWith("Run: " + before) || vm->TimestampText().startsWith("Run: " + after))
      << vm->TimestampText().toStdString();
  EXPECT_EQ(vm->index(3, TAuditReportVM::colSeverity).data(Qt::ForegroundRole).value<QColor>(), QColor(204, 32, 32));
  EXPECT_EQ(vm->index(0, TAuditReportVM::colSeverity).data(Qt::ForegroundRole).value<QColor>(), QColor(204, 128, 0));
  EXPECT_TRUE(vm->index(3, TAuditReportVM::colCategory).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(vm->index(3, TAuditReportVM::colItem).data(Qt::FontRole).isValid());
}

TEST_P(AuditReport, ProjectWithoutFindings) {
  if (!nb) return;
  auto vm = run(4, 0);
  EXPECT_EQ(vm->rowCount(), 0);
  EXPECT_EQ(vm->SummaryText(), "Checked 1 items: 0 health issues, 0 rule violations (0 errors, 0 warnings)");
  EXPECT_EQ(vm->CsvText(), "Category;Severity;Item;Location;Rule;Missing\r\n");
}

// Project, folder and item ids all differ, so an argument in the wrong
// place opens another item than the one chosen.
TEST_P(AuditReport, GoToCallsNavigationOnceWithProjectItemFolder) {
  if (!nb) return;
  auto vm = run(3, 0);
  std::vector<std::array<qint32, 3>> calls;
  const TNavigateProc record = [&](qint32 ProjectId, qint32 ItemId, qint32 FolderId) {
    calls.push_back({ProjectId, ItemId, FolderId});
  };
  EXPECT_TRUE(vm->Navigate(2, record));  // the second finding of item 11
  EXPECT_EQ(calls, (std::vector<std::array<qint32, 3>>{{3, 11, 7}}));
  calls.clear();
  EXPECT_FALSE(vm->Navigate(-1, record));
  EXPECT_FALSE(vm->Navigate(4, record));
  EXPECT_FALSE(vm->Navigate(0, {}));
  EXPECT_TRUE(calls.empty());
  // A folder's report: only its items, the target names the folder.
  auto folder = run(3, 7);
  EXPECT_EQ(folder->TargetText(), kPath);
  EXPECT_EQ(folder->rowCount(), 4);
}

TEST_P(AuditReport, CsvRoundTripKeepsAwkwardTitles) {
  if (!nb) return;
  auto vm = run(3, 0);
  TempDir dir;
  const QString path = QString::fromStdString(dir.file("report.csv").string());
  vm->ExportCsv(path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_TRUE(
      bytes.startsWith("\xEF\xBB\xBF"
                       "Category;Severity;Item;Location;Rule;Missing\r\n"));
  const QString text = QString::fromUtf8(bytes.mid(3));
  // Quoted where needed, quotes doubled, the line break kept inside quotes.
  EXPECT_TRUE(
      text.contains("Health;Warning;\"Proc \"\"A\"\"; first\";\"Alloys, \"\"hot\"\" > Furnace; north\";"
                    "Missing values;(none)\r\n"));
  EXPECT_TRUE(text.contains(QString::fromUtf8("\"Zwei\nZeilen, Glühen\"")));
  std::vector<QStringList> expected{TAuditReportVM::HeaderTitles()};
  for (const QStringList &row : cells(*vm)) expected.push_back(row);
  EXPECT_EQ(audittest::ReadCsv(text, u';'), expected);

  // A second export replaces the first as a whole.
  auto clean = run(4, 0);
  clean->ExportCsv(path);
  EXPECT_EQ(qor::files::ReadUtf8(path), "Category;Severity;Item;Location;Rule;Missing\r\n");
}

TEST(AuditReportExport, FailureRaisesAndLeavesNoFile) {
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  TAuditReportVM vm{TAuditReport{}};
  // A folder stands where the file should go.
  EXPECT_THROW(vm.ExportCsv(folder), std::exception);
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

QOR_BOTH_BACKENDS(AuditReport);

}  // namespace
