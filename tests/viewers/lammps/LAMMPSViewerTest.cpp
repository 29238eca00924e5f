/*
 * Drives TQORLAMMPSViewerPlugin end to end through files written into a temporary folder: a
 * generated 1000-atom data file and a short script. Loading a data file fills key values, JSON
 * details and a preview without creating the frame. Once the frame exists, a data file shows the
 * chart page and a script shows the editor page. The tests then work the frame's widgets directly,
 * checking status texts, cross-section filtering, clipboard copy, a decimal-comma locale, saved
 * view state, demo files and package registration.
 */
#include <gtest/gtest.h>

#include "CommaLocale.h"
#include "LAMMPSDataWriter.h"
#include "QorChart.h"
#include "QorCodeView.h"
#include "TempDir.h"
#include "ViewerPackageCheck.h"
#include "frame_LAMMPSViewer.h"
#include "unit_LAMMPSPlugin.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextLayout>

#include <fstream>
#include "TreePath.h"

namespace {

// Each test gets a fresh temporary folder and plugin. WriteDataFile copies the generated atoms
// into atoms, so slab counts can be computed without going through the viewer.
class LAMMPSViewer : public ::testing::Test {
 protected:
  // 1000 atoms of two types in a 0..20 box; y spreads evenly over the box.
  std::string WriteDataFile(const std::string& name = "cell.dump") {
    TLAMMPSDataContent c;
    c.AtomTypeCount = 2;
    c.Box = {0, 20, 0, 20, 0, 20};
    c.Masses = {{1, 26.98}, {2, 63.546}};
    c.Atoms = MakeLatticeAtoms(1000, 2, c.Box);
    c.WriteVelocities = true;
    atoms = c.Atoms;
    const auto path = dir.file(name);
    std::ofstream(path, std::ios::binary) << LAMMPSDataText(c);
    return path.string();
  }
  std::string WriteScript() {
    const auto path = dir.file("in.lmpin");
    std::ofstream(path, std::ios::binary) << "# melt\nunits lj\nFIX 1 all nve\nrun ${steps}\n";
    return path.string();
  }
  // Counts atoms whose y lies within percent/100 of the half height of 10 around y = 10,
  // inclusive. For 50 this is |y - 10| <= 5.
  int AtomsInSlab(double percent) const {
    int n = 0;
    for (const auto& a : atoms) n += std::abs(a.Y - 10) <= percent / 100 * 10;
    return n;
  }

  qortest::TempDir dir;
  std::vector<TAtomRecord> atoms;
  // The plugin is declared last, so it is destroyed before atoms and the temporary folder.
  TQORLAMMPSViewerPlugin plugin;
};

}  // namespace

TEST_F(LAMMPSViewer, DataFileGivesKeyValuesInformationAndPreviewWithoutFrame) {
  EXPECT_EQ(plugin.GetCaption(), "LAMMPS Viewer");
  EXPECT_EQ(plugin.GetParams().Ext, ".lmpin;.dump");
  EXPECT_TRUE(plugin.GetParams().AcceptsPartialLoad);
  // A missing file makes LoadFromFile return false rather than throw.
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.file("missing.dump").string())));

  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(WriteDataFile())));
  EXPECT_FALSE(plugin.HasFrame());
  const TPluginKeyValues kv = plugin.GetKeyValues();
  // Of the three box sizes, only Box X is marked as a key value.
  ASSERT_EQ(kv.size(), 5);
  const struct {
    const char* name;
    double value;
    const char* units;
    TPluginRecType type;
    bool key;
  } expected[] = {{"Atom Count", 1000, "", prResult, true},
                  {"Atom Types", 2, "", prResult, true},
                  {"Box X", 20, "A", prCondition, true},
                  {"Box Y", 20, "A", prCondition, false},
                  {"Box Z", 20, "A", prCondition, false}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(kv[i].Name, expected[i].name);
    EXPECT_DOUBLE_EQ(kv[i].Value, expected[i].value);
    EXPECT_EQ(kv[i].Units, expected[i].units);
    EXPECT_EQ(kv[i].RecType, expected[i].type);
    EXPECT_EQ(kv[i].IsKey, expected[i].key);
    EXPECT_TRUE(kv[i].Description.isEmpty());
  }
  // fileName holds only the base name, not the temporary path.
  EXPECT_EQ(plugin.GetDetailedInfo(), R"({"fileName":"cell.dump","atomCount":1000,"atomTypeCount":2,"hasVelocities":true,)"
                                      R"("box":{"xLo":0,"xHi":20,"yLo":0,"yHi":20,"zLo":0,"zHi":20},)"
                                      R"("masses":[{"atomType":1,"mass":26.98},{"atomType":2,"mass":63.546}]})");
  const QImage preview = plugin.GetPreview(400, 300);
  EXPECT_EQ(preview.size(), QSize(400, 300));
  // Rendering the preview must not create the frame either.
  EXPECT_FALSE(plugin.HasFrame());
}

TEST_F(LAMMPSViewer, ScriptAfterDataFileDescribesNoDataFile) {
  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(WriteDataFile())));
  // GetFrame creates the frame here, and the pointer is still used after the script load that
  // follows.
  auto* frame = static_cast<TframeLAMMPSViewer*>(plugin.GetFrame());
  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(WriteScript())));
  // A script has no key values or details, so the data file's earlier ones must be gone.
  EXPECT_TRUE(plugin.GetKeyValues().isEmpty());
  EXPECT_TRUE(plugin.GetDetailedInfo().isEmpty());
  EXPECT_EQ(frame->Pages()->currentIndex(), 0);
  EXPECT_EQ(frame->TitleLabel()->text(), "in.lmpin");
  // "4 lines" counts the script's lines, not the empty text after the final newline.
  EXPECT_EQ(frame->StatusLabel()->text(), "in.lmpin  |  4 lines");
  EXPECT_FALSE(plugin.GetPreview(400, 300).isNull());

  // The highlighter marks keywords in any case, variables and comments.
  auto formatAt = [&](int line, int column) {
    const QTextBlock block = frame->Editor()->document()->findBlockByNumber(line);
    // Returns the format of the layout range that covers the column, or a default format when no
    // range does.
    for (const auto& range : block.layout()->formats())
      if (column >= range.start && column < range.start + range.length) return range.format;
    return QTextCharFormat();
  };
  EXPECT_EQ(formatAt(2, 0).fontWeight(), QFont::Bold) << "FIX";
  EXPECT_EQ(formatAt(2, 4).fontWeight(), QFont::Normal);
  // Column 5 of "run ${steps}" lies inside the variable.
  EXPECT_EQ(formatAt(3, 5).foreground().color(), QColor(128, 0, 128)) << "${steps}";
  EXPECT_TRUE(formatAt(0, 2).fontItalic()) << "comment";

  frame->BtnCopyClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "# melt\nunits lj\nFIX 1 all nve\nrun ${steps}\n");
}

TEST_F(LAMMPSViewer, CrossSectionFollowsTheSlab) {
  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(WriteDataFile())));
  auto* frame = static_cast<TframeLAMMPSViewer*>(plugin.GetFrame());
  // A data file selects page 1, the chart, while a script selected page 0, the editor.
  EXPECT_EQ(frame->Pages()->currentIndex(), 1);
  EXPECT_EQ(frame->StatusLabel()->text(), "cell.dump  |  1000 atoms  |  2 types");
  EXPECT_TRUE(frame->InfoLabel()->text().startsWith("Atoms: 1000\nAtom types: 2\n"));
  ASSERT_EQ(frame->Chart()->seriesCount(), 2);
  EXPECT_EQ(frame->Chart()->series(0)->title(), "Type 1");
  // With the slab off, the two type series together hold all 1000 atoms.
  EXPECT_EQ(frame->Chart()->series(0)->count() + frame->Chart()->series(1)->count(), 1000);
  // The slab slider stays hidden until the cross-section box is checked.
  EXPECT_TRUE(frame->SlabSlider()->isHidden());

  // A known text is put on the clipboard first, so the check can see that copy left it alone.
  QApplication::clipboard()->setText("unchanged");
  frame->BtnCopyClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "unchanged") << "nothing to copy on the data page";

  // Checking the box and then setting 50 shows the slider and filters the chart down to the atoms
  // that AtomsInSlab counts.
  frame->CrossSectionCheck()->setChecked(true);
  frame->SlabSlider()->setValue(50);
  EXPECT_FALSE(frame->SlabSlider()->isHidden());
  EXPECT_EQ(frame->SlabLabel()->text(), "Slab: 50%");
  const int inSlab = AtomsInSlab(50);
  // Both bounds make sure the 50% slab really removes some atoms and keeps some.
  ASSERT_GT(inSlab, 0);
  ASSERT_LT(inSlab, 1000);
  EXPECT_EQ(frame->StatusLabel()->text(),
            QStringLiteral("cell.dump  |  1000 atoms  |  2 types  |  slab 50% \u2014 %1 / 1000 atoms").arg(inSlab));
  int shown = 0;
  for (int i = 0; i < frame->Chart()->seriesCount(); ++i) shown += frame->Chart()->series(i)->count();
  EXPECT_EQ(shown, inSlab);
  // tab 1 is the data page, and the state records the check box and the slider value.
  EXPECT_EQ(plugin.SaveState(), R"({"v":1,"tab":1,"crossSection":true,"slab":50})");
}

TEST_F(LAMMPSViewer, SummaryForPeopleFollowsTheDecimalCommaDataForProgramsDoesNot) {
  // While comma is in scope, the texts meant for people use a decimal comma, as the expected
  // strings show, while the JSON details keep points.
  TCommaLocale comma;
  TLAMMPSDataContent c;
  c.AtomTypeCount = 1;
  c.Box = {-1.25, 10.5, 0, 2.75, 0.5, 3};
  c.Masses = {{1, 26.98}};
  c.Atoms = MakeLatticeAtoms(8, 1, c.Box);
  const auto path = dir.file("comma.dump");
  std::ofstream(path, std::ios::binary) << LAMMPSDataText(c);
  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(path.string())));
  auto* frame = static_cast<TframeLAMMPSViewer*>(plugin.GetFrame());
  // Sizes 11.75 x 2.75 x 2.5 print with one decimal as 11,8 x 2,8 x 2,5.
  EXPECT_EQ(frame->InfoLabel()->text(),
            "Atoms: 8\nAtom types: 1\n\nBox bounds:\n  X: -1,25 .. 10,50\n  Y: 0,00 .. 2,75\n"
            "  Z: 0,50 .. 3,00\n  Size: 11,8 x 2,8 x 2,5\n\nMasses:\n  Type 1: 27,0\n\n");
  EXPECT_EQ(plugin.GetDetailedInfo(), R"({"fileName":"comma.dump","atomCount":8,"atomTypeCount":1,"hasVelocities":false,)"
                                      R"("box":{"xLo":-1.25,"xHi":10.5,"yLo":0,"yHi":2.75,"zLo":0.5,"zHi":3},)"
                                      R"("masses":[{"atomType":1,"mass":26.98}]})");
  // Box X is 10.5 - (-1.25) = 11.75, held as a number and unaffected by the locale.
  EXPECT_DOUBLE_EQ(plugin.GetKeyValues().at(2).Value, 11.75);

  // The frame is sized, shown and given a turn of the event loop so that valueToPixel maps through
  // a laid-out chart.
  frame->resize(888, 621);
  frame->show();
  QApplication::processEvents();
  const QPointF at = frame->Chart()->valueToPixel({1.5, 2.25});
  QMouseEvent move(QEvent::MouseMove, at, frame->Chart()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // The signal is emitted directly, with a move event at the pixel of data point (1.5, 2.25).
  emit frame->Chart()->mouseMoved(&move);
  // Only the pattern is checked, because the pixel round trip need not give back exactly 1.5 and
  // 2.25; each coordinate carries a decimal comma and two decimals.
  EXPECT_TRUE(QRegularExpression(R"(\|  Cursor: \d+,\d\d, \d+,\d\d$)").match(frame->StatusLabel()->text()).hasMatch())
      << frame->StatusLabel()->text().toStdString();
}

TEST_F(LAMMPSViewer, ViewStateRestoresAndIgnoresUnreadableText) {
  ASSERT_TRUE(plugin.LoadFromFile(QString::fromStdString(WriteDataFile())));
  auto* frame = static_cast<TframeLAMMPSViewer*>(plugin.GetFrame());
  const QString initial = plugin.SaveState();
  // The defaults are the data page, no cross section and a 10% slab.
  EXPECT_EQ(initial, R"({"v":1,"tab":1,"crossSection":false,"slab":10})");
  // Empty text, non-JSON text, a JSON array and a bare number all leave the state unchanged.
  for (const char* bad : {"", "not json", "[1,2]", "42"}) {
    plugin.RestoreState(bad);
    EXPECT_EQ(plugin.SaveState(), initial) << bad;
  }
  plugin.RestoreState(R"({"v":1,"tab":1,"crossSection":true,"slab":20})");
  EXPECT_TRUE(frame->CrossSectionCheck()->isChecked());
  EXPECT_EQ(frame->SlabSlider()->value(), 20);
  EXPECT_TRUE(frame->StatusLabel()->text().contains(QStringLiteral("slab 20% \u2014 %1 / 1000").arg(AtomsInSlab(20))));

  // Tab 7 is rejected, the check box stays on despite the non-boolean value, and 900 is brought
  // down to the slider maximum, which is 50.
  plugin.RestoreState(R"({"tab":7,"crossSection":"yes","slab":900})");
  EXPECT_EQ(frame->Pages()->currentIndex(), 1) << "an invalid page index changes nothing";
  EXPECT_TRUE(frame->CrossSectionCheck()->isChecked());
  EXPECT_EQ(frame->SlabSlider()->value(), 50) << "the slab is held to the slider's range";
  plugin.RestoreState(R"({"crossSection":false})");
  EXPECT_EQ(frame->Pages()->currentIndex(), 0) << "a missing tab means the first page";
}

TEST_F(LAMMPSViewer, PackageRegistersTheViewer) {
  ExpectPackageRegisters(PACKAGE_FILE, {"LAMMPS Viewer", ".lmpin;.dump", true, true, true, true});
}

TEST_F(LAMMPSViewer, DemoFilesLoad) {
  // The demo cell file's first key value, the atom count, is 864.
  ASSERT_TRUE(plugin.LoadFromFile(qortest::TreePath(DEMO_DIR "/Simulation/Files/Cu3Al_cell.dump")));
  EXPECT_EQ(plugin.GetKeyValues().value(0).Value, 864);
  ASSERT_TRUE(plugin.LoadFromFile(qortest::TreePath(DEMO_DIR "/Simulation/Files/Cu3Al_anneal.lmpin")));
  EXPECT_FALSE(plugin.GetPreview(400, 300).isNull());
}
