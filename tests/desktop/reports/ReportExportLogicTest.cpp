/*
 * These tests cover TReportExportLogic without a window. They check how Lines turns a root item
 * and a flat item list into indented captions, how preview files are named, placed, written and
 * rewritten, and what ReportHtml gives for no items.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "QtTestHelpers.h"
#include "ReportFixture.h"
#include "reports/unit_ReportExportLogic.h"
#include "util/unit_TempFolder.h"

using namespace qortest::report;

namespace {

// Reduces the lines to their captions so a whole result can be compared in one check.
QStringList captions(const std::vector<TReportLine> &lines) {
  QStringList out;
  for (const auto &l : lines) out << l.Caption;
  return out;
}

}  // namespace

// Tracing the first check: proc (id 1) gets the suffix. Its children are b and a, in list order. a
// (id 2) brings a1, and a1 (id 4) brings a11, each one level deeper by two spaces. stranger
// (parent 77) and other are left out. With a null root every item is listed flat in list order,
// without the suffix.
TEST(ReportExportLines, ProcedureBringsItsDescendantsDepthFirstInListOrder) {
  const auto proc = item(1, QStringLiteral("Proc"), TItemLevel::Proc);
  const auto a = item(2, QStringLiteral("A"), TItemLevel::Action, TItemType::Testing, 1);
  const auto b = item(3, QStringLiteral("B"), TItemLevel::Action, TItemType::Testing, 1);
  const auto a1 = item(4, QStringLiteral("A1"), TItemLevel::Item, TItemType::Specimen, 2);
  const auto a11 = item(5, QStringLiteral("A11"), TItemLevel::Item, TItemType::Specimen, 4);
  const auto stranger = item(6, QStringLiteral("Elsewhere"), TItemLevel::Item, TItemType::Specimen, 77);
  const auto other = item(7, QStringLiteral("Other proc"), TItemLevel::Proc);
  // List order decides among siblings; parents may come after children.
  const std::vector<std::shared_ptr<TItem>> all{a1, b, stranger, proc, a, a11, other};

  EXPECT_EQ(captions(TReportExportLogic::Lines(proc, all)), (QStringList{"Proc [Procedure]", "  B", "  A", "    A1", "      A11"}));
  EXPECT_EQ(TReportExportLogic::Lines(proc, all)[3].Item, a1);
  EXPECT_EQ(captions(TReportExportLogic::Lines(a, all)), (QStringList{"A"})) << "a non-procedure stands alone";
  EXPECT_EQ(captions(TReportExportLogic::Lines(nullptr, all)),
            (QStringList{"A1", "B", "Elsewhere", "Proc", "A", "A11", "Other proc"}));
  EXPECT_EQ(captions(TReportExportLogic::Lines(proc, {})), (QStringList{"Proc [Procedure]"}));
}

TEST(ReportExportLines, ParentLinksThatLoopEndTheWalk) {
  // The parents form a loop: proc points to 3, B to 2, A to 1. The walk goes proc, A, B and ends
  // when B's child would be proc again. Self points to itself and is never reached from proc.
  const auto proc = item(1, QStringLiteral("Proc"), TItemLevel::Proc, TItemType::Synthesis, 3);
  const auto a = item(2, QStringLiteral("A"), TItemLevel::Action, TItemType::Testing, 1);
  const auto b = item(3, QStringLiteral("B"), TItemLevel::Action, TItemType::Testing, 2);
  const auto self = item(8, QStringLiteral("Self"), TItemLevel::Item, TItemType::Other, 8);
  EXPECT_EQ(captions(TReportExportLogic::Lines(proc, {proc, a, b, self})), (QStringList{"Proc [Procedure]", "  A", "    B"}));
}

TEST(ReportExportPreview, FileIsPrivateUniqueAndWrittenWithBomAndCrLf) {
  const QString first = TReportExportLogic::NewPreviewFile(), second = TReportExportLogic::NewPreviewFile();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.startsWith(PrivateTempFolder() + u'/')) << first.toStdString();
  // The folder holding the preview file must not be readable by group or others.
  EXPECT_EQ(QFileInfo(QFileInfo(first).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

  TReportExportLogic::WritePreviewFile(first, QStringLiteral("<p>a\nb\r\nc</p><p>Grüße</p>"));
  QFile f(first);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Each lone LF becomes CRLF, an existing CRLF is not doubled, and a final CRLF is added after a
  // UTF-8 BOM.
  EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF<p>a\r\nb\r\nc</p><p>Gr\xC3\xBC\xC3\x9F"
                                    "e</p>\r\n"));
  f.close();
  // The same file again, shorter: nothing of the first text is left.
  TReportExportLogic::WritePreviewFile(first, QStringLiteral("x"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBFx\r\n"));
  QFile::remove(first);
  QFile::remove(second);
  // An unwritable path raises std::runtime_error instead of failing silently.
  EXPECT_THROW(TReportExportLogic::WritePreviewFile(QStringLiteral("/nonexistent-dir/x.html"), QStringLiteral("x")),
               std::runtime_error);
}

TEST(ReportExportPreview, NothingChosenGivesTheFixedPage) {
  // No items gives this fixed short page. Any item gives a full document starting with a doctype.
  EXPECT_EQ(TReportExportLogic::ReportHtml({}, {}), QStringLiteral("<html><body><p>No items selected.</p></body></html>"));
  EXPECT_TRUE(
      TReportExportLogic::ReportHtml({data(item(1, QStringLiteral("I")))}, {}).startsWith(QStringLiteral("<!DOCTYPE html>")));
}
