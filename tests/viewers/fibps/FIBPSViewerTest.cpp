// The height-map viewer package as the hosts use it: registration, loading,
// key values, detailed information, preview, view state, and the frame's
// tools driven the way the mouse and keyboard drive them.
#include "FIBPSWriter.h"
#include "QorChart.h"
#include "QorPluginManager.h"
#include "QtTestHelpers.h"
#include "TempDir.h"
#include "unit_FIBPSPlugin.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include "TreePath.h"

namespace {

using qortest::writeFile;

// 40 x 30 pixels over 78 x 58 um (2 um pitch): a tilted plane with a block
// of +1.5 um in the middle and one missing height.
TFIBPSSample sample() {
  // The loop below overwrites every height, and the physical size is set so that 40 columns span
  // 78 um and 30 rows span 58 um. Pixel n therefore sits at 2n um: column 39 at 78 and row 29 at
  // 58.
  TFIBPSSample s = SyntheticSurface(40, 30);
  s.PhysW = 78;
  s.PhysH = 58;
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 40; ++x) s.Heights[y * 40 + x] = float(0.01 * x + (x >= 20 ? 1.5 : 0.0));
  // Row 5, column 7 (index 207) is the hover that reads "NaN" and the dark grey pixel in the saved
  // PNG.
  s.Heights[5 * 40 + 7] = NAN;
  return s;
}

class FIBPSViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The C locale fixes the decimal point, so strings such as "78.00" and "1.8900" compare
    // exactly, and "1,5" is not a number.
    QLocale::setDefault(QLocale::c());
    // Every test writes its own copy of the sample into a fresh temporary directory.
    path = writeFile(dir, "sample.fibps", WriteFIBPS(sample()));
  }
  TframeFIBPSViewer *loadedFrame() {
    auto *frame = static_cast<TframeFIBPSViewer *>(plugin.GetFrame());
    frame->resize(1024, 768);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(plugin.LoadFromFile(path));
    return frame;
  }
  // Widget position of the centre of a map pixel on the stretched image.
  static QPoint at(TframeFIBPSViewer *f, int x, int y) {
    // Scales by the control's current size, so the same map pixel is hit at any zoom. At zoom 1
    // the control is 40 x 30, so pixel (7, 5) maps to (7, 5). At zoom 8 it is 320 x 240, so the
    // same pixel maps to (60, 44).
    const QSize c = f->ImageControl()->size();
    return QPoint(int((x + 0.5) * c.width() / 40), int((y + 0.5) * c.height() / 30));
  }

  // Members are destroyed in reverse order, so the plugin goes before the temporary directory is
  // removed.
  qortest::TempDir dir;
  QString path;
  TQORFIBPSViewerPlugin plugin;
};

}  // namespace

TEST(FIBPSPackage, RegistersTheViewerThroughTheManager) {
  QorPluginManager manager;
  QList<QObject *> seen;
  // Records each plugin object the manager announces; exactly one must come from the package.
  QObject::connect(&manager, &QorPluginManager::pluginRegistered, [&](QObject *p) { seen.append(p); });
  ASSERT_TRUE(manager.LoadPackage(qortest::TreePath(QOR_FIBPS_PACKAGE)));
  ASSERT_EQ(seen.size(), 1);
  auto *viewer = qobject_cast<IViewerPlugin *>(seen[0]);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->GetCaption(), "FIBPS Viewer");
  EXPECT_EQ(viewer->GetParams().Ext, ".fibps");
  EXPECT_EQ(viewer->GetParams().PType, ptFile);
  EXPECT_FALSE(viewer->GetParams().AcceptsPartialLoad);
  EXPECT_NE(qobject_cast<IStatefulViewer *>(seen[0]), nullptr);
  EXPECT_NE(qobject_cast<IPreviewProvider *>(seen[0]), nullptr);
  manager.UnloadAll();
}

TEST_F(FIBPSViewer, WithoutFrameGivesKeyValuesInfoAndPreview) {
  // A failed load leaves no document, so there are no key values.
  EXPECT_FALSE(plugin.LoadFromFile(path + ".missing"));
  EXPECT_TRUE(plugin.GetKeyValues().isEmpty());
  ASSERT_TRUE(plugin.LoadFromFile(path));
  // The document is read without a frame being made; key values, info and preview come from the
  // loaded data alone.
  EXPECT_FALSE(plugin.HasFrame());

  const TPluginKeyValues kv = plugin.GetKeyValues();
  struct Row {
    const char *name;
    double value;
    const char *units;
    TPluginRecType rec;
    bool key;
  } want[] = {
      {"Magnification", 50, "x", prCondition, true},  // objective code 5
      {"Scan Range", 50, "um", prCondition, true},       {"Scan Width", 78, "um", prCondition, false},
      {"Scan Height", 58, "um", prCondition, false},     {"Min Height", 0, "um", prResult, false},
      {"Max Height", 0.39 + 1.5, "um", prResult, false}, {"Height Range", 0.39 + 1.5, "um", prResult, false},
      {"Backscan", 10, "um", prCondition, false},        {"Scan Averages", 1, "", prCondition, false},
  };
  // The size check comes first, so the loop never indexes past the end of kv.
  ASSERT_EQ(kv.size(), qsizetype(std::size(want)));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(kv[qsizetype(i)].Name, want[i].name);
    // Heights are stored as float, so 1.89 is compared with a tolerance rather than exactly.
    EXPECT_NEAR(kv[qsizetype(i)].Value, want[i].value, 1e-5) << want[i].name;
    EXPECT_EQ(kv[qsizetype(i)].Units, want[i].units);
    EXPECT_EQ(kv[qsizetype(i)].RecType, want[i].rec);
    EXPECT_EQ(kv[qsizetype(i)].IsKey, want[i].key);
    EXPECT_TRUE(kv[qsizetype(i)].Description.isEmpty());
  }

  // The whole JSON text is compared, so key order and number form matter, such as 78 rather than
  // 78.0. Its recipe strings ("50", "10", "1", objective "5") are where the numeric key values
  // above come from.
  EXPECT_EQ(plugin.GetDetailedInfo(),
            "{\"fileName\":\"sample.fibps\",\"pixelWidth\":40,\"pixelHeight\":30,\"physWidth_um\":78,"
            "\"physHeight_um\":58,\"minHeight_um\":0,\"maxHeight_um\":1.89,\"backscanMicrons\":\"10\","
            "\"scanLengthMicrons\":\"50\",\"scanSpeedPct\":\"100\",\"scanAverages\":\"1\",\"objectiveType\":\"5\","
            "\"analysisMethod\":\"0\",\"measPurpose\":\"Surface\",\"authorName\":\"Lab\"}");
  // The preview matches the requested 400 x 300. That size has the same 4:3 shape as the 40 x 30
  // map.
  EXPECT_EQ(plugin.GetPreview(400, 300).size(), QSize(400, 300));
}

TEST_F(FIBPSViewer, KeyValuesLeaveOutRecipeTextsThatAreNoNumbers) {
  TFIBPSSample s = sample();
  // "Mirau" is no objective code, "n/a" is no number, and "1,5" is none under the C locale.
  // ScanAverages is absent, so Magnification, Backscan and Scan Averages all drop out.
  s.Elements = {{"ObjectiveType", "Mirau"}, {"ScanLengthMicrons", "n/a"}, {"BackscanMicrons", "1,5"}};
  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "text.fibps", WriteFIBPS(s))));
  QStringList names;
  for (const auto &v : plugin.GetKeyValues()) names << v.Name;
  EXPECT_EQ(names, QStringList({"Scan Range", "Scan Width", "Scan Height", "Min Height", "Max Height", "Height Range"}));
  EXPECT_DOUBLE_EQ(plugin.GetKeyValues()[0].Value, 78);  // the physical width stands in
}

TEST_F(FIBPSViewer, LoadShowsStatusRecipeAndLegendAndAFailedLoadClearsTheImage) {
  TframeFIBPSViewer *f = loadedFrame();
  // Built from UTF-8 so that it matches the micro sign in the frame's texts.
  const QString mu = QString::fromUtf8("\u00b5");
  EXPECT_EQ(f->StatusText(),
            "sample.fibps  |  40 x 30 px  |  78.00 x 58.00 " + mu + "m  |  Height: 0.00 nm .. 1.8900 " + mu + "m");
  EXPECT_TRUE(f->MetaVisible());
  EXPECT_TRUE(f->MetaText().startsWith("Objective: 50x\nMethod: VSI\n"));
  // A fresh load is at zoom 1, so the image control is exactly one widget pixel per map pixel.
  EXPECT_EQ(f->ImageControl()->size(), QSize(40, 30));

  // The status keeps everything before "  |  (" and adds the hovered pixel. A missing height shows
  // as "NaN" with pixel indices rather than micrometres.
  f->ImageMouseMove(at(f, 7, 5));
  EXPECT_EQ(f->StatusText(), f->StatusText().section("  |  (", 0, 0) + "  |  (7, 5) = NaN");
  f->ImageMouseMove(at(f, 20, 2));
  // Pixel (20, 2) is at 20*2 = 40 and 2*2 = 4 um, with height 0.20 + 1.5 = 1.70 um.
  EXPECT_TRUE(f->StatusText().endsWith("|  (40.00, 4.00) " + mu + "m  H = 1.7000 " + mu + "m"));

  // 100 bytes of 'x' hold no recipe block. The failed load drops the previous image, meta panel
  // and preview as well.
  EXPECT_FALSE(plugin.LoadFromFile(writeFile(dir, "bad.fibps", QByteArray(100, 'x'))));
  EXPECT_EQ(f->StatusText(), "Error: Invalid FIBPS file: XML recipe block not found");
  EXPECT_TRUE(f->ImageControl()->picture().isNull());
  EXPECT_FALSE(f->MetaVisible());
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());
}

TEST_F(FIBPSViewer, ProfileToolFollowsRowsAndShiftClickedColumnsAtAnyZoom) {
  TframeFIBPSViewer *f = loadedFrame();
  // The tool button toggles the tool: the second click, further down, turns profile mode off
  // again.
  f->ToolButton(tmProfile)->click();
  EXPECT_EQ(f->ToolMode(), tmProfile);
  EXPECT_TRUE(f->ProfileChartVisible());
  f->WheelStep(120);
  // 1.5625 is 1.25 squared, one factor per wheel step.
  f->WheelStep(120);  // zoom 1.5625
  // A plain click takes row 12, giving one point per column. The last point is at x = 39*2 = 78
  // um.
  f->ImageMouseDown(at(f, 3, 12), Qt::NoModifier);
  EXPECT_EQ(f->ProfileRow(), 12);
  EXPECT_EQ(f->HorizontalSeries()->count(), 40);
  EXPECT_EQ(f->VerticalSeries()->count(), 0);
  EXPECT_DOUBLE_EQ(f->HorizontalSeries()->point(39).x(), 78);

  // Shift picks a column instead: the row resets to -1, the row series empties, and the column
  // series gets one point per row (30).
  f->ImageMouseDown(at(f, 25, 4), Qt::ShiftModifier);
  EXPECT_EQ(f->ProfileCol(), 25);
  EXPECT_EQ(f->ProfileRow(), -1);
  EXPECT_EQ(f->HorizontalSeries()->count(), 0);
  EXPECT_EQ(f->VerticalSeries()->count(), 30);

  f->ToolButton(tmProfile)->click();
  EXPECT_EQ(f->ToolMode(), tmNone);
  EXPECT_FALSE(f->ProfileChartVisible());
}

TEST_F(FIBPSViewer, DistanceAndRoughnessResults) {
  TframeFIBPSViewer *f = loadedFrame();
  const QString mu = QString::fromUtf8("\u00b5");
  f->ToolButton(tmDistance)->click();
  // Point A at (0, 0) has height 0 and waits for a second click.
  f->ImageMouseDown(at(f, 0, 0), Qt::NoModifier);
  EXPECT_TRUE(f->InfoText().startsWith("  Point A: (0.00, 0.00) " + mu + "m  H = 0.00 nm  -  click point B"));
  f->ImageMouseDown(at(f, 3, 4), Qt::NoModifier);  // 6 um by 8 um
  // B is pixel (3, 4), at 6 and 8 um, so XY = sqrt(36 + 64) = 10. dH = 0.03 um = 30 nm, and 3D =
  // sqrt(100 + 0.0009), which rounds to 10.0000.
  EXPECT_EQ(f->InfoText(), "  Distance: XY = 10.0000 " + mu + "m  |  dH = 30.00 nm  |  3D = 10.0000 " + mu + "m");

  f->ToolButton(tmRoughness)->click();
  // Switching tools clears the previous tool's result.
  EXPECT_TRUE(f->InfoText().isEmpty());
  f->ImageMouseDown(at(f, 2, 3), Qt::NoModifier);
  f->ImageMouseMove(at(f, 9, 3));
  f->ImageMouseUp(at(f, 9, 3));  // a single row gives no result
  EXPECT_TRUE(f->InfoText().isEmpty());
  f->ImageMouseDown(at(f, 18, 10), Qt::NoModifier);
  // Both end pixels are included. Deviations are 0.765 and 0.755, so Ra = 0.760. Rq = sqrt((0.765²
  // + 0.755²)/2), about 0.76002. Rz equals 1.71 - 0.18 = 1.53 here.
  f->ImageMouseUp(at(f, 21, 11));  // heights 0.18, 0.19, 1.70, 1.71 in both rows: mean 0.945
  EXPECT_EQ(f->InfoText(), "  Roughness:  Ra = 760.00 nm  |  Rq = 760.02 nm  |  Rz = 1.5300 " + mu + "m");
}

TEST_F(FIBPSViewer, RoughnessRectangleIsTheSameInEveryDragDirection) {
  TframeFIBPSViewer *f = loadedFrame();
  const QString mu = QString::fromUtf8("\u00b5");
  f->ToolButton(tmRoughness)->click();
  // Columns 18..21 (heights 0.18, 0.19, 1.70, 1.71) over rows 9..12; losing
  // the outer columns would leave 0.19 and 1.70 alone (Ra 755 nm).
  const QString want = "  Roughness:  Ra = 760.00 nm  |  Rq = 760.02 nm  |  Rz = 1.5300 " + mu + "m";
  // Each case drags between the same two corners from a different start, so the normalised
  // rectangle must be identical every time.
  struct Case {
    const char *direction;
    QPoint from, to;
  } cases[] = {
      {"down right", {18, 9}, {21, 12}},
      {"up left", {21, 12}, {18, 9}},
      {"up right", {18, 12}, {21, 9}},
      {"down left", {21, 9}, {18, 12}},
  };
  QImage first;
  for (const Case &c : cases) {
    f->ImageMouseDown(at(f, c.from.x(), c.from.y()), Qt::NoModifier);
    // A move at the midpoint makes the drag pass through move events before the release.
    f->ImageMouseMove(at(f, (c.from.x() + c.to.x()) / 2, (c.from.y() + c.to.y()) / 2));
    f->ImageMouseMove(at(f, c.to.x(), c.to.y()));
    f->ImageMouseUp(at(f, c.to.x(), c.to.y()));
    EXPECT_EQ(f->InfoText(), want) << c.direction;
    // A move at the far corner also draws the cursor cross there in every case, so whole overlays
    // can be compared.
    f->ImageMouseMove(at(f, 39, 29));  // the same cursor cross for every case
    const QImage overlay = f->ImageControl()->picture();
    const QRgb yellow = qRgb(255, 255, 0);
    // Only the outline is yellow: the inner pixel (19, 10) must not be.
    for (QPoint corner : {QPoint(18, 9), QPoint(21, 9), QPoint(18, 12), QPoint(21, 12)})
      EXPECT_EQ(overlay.pixel(corner), yellow) << c.direction << " " << corner.x() << "," << corner.y();
    EXPECT_NE(overlay.pixel(19, 10), yellow) << c.direction;
    if (first.isNull())
      first = overlay;
    else
      EXPECT_EQ(overlay, first) << c.direction;
  }
}

TEST_F(FIBPSViewer, StepHeightRegionsFromChartDrags) {
  TframeFIBPSViewer *f = loadedFrame();
  const QString mu = QString::fromUtf8("\u00b5");
  f->ToolButton(tmStepHeight)->click();
  EXPECT_TRUE(f->ProfileChartVisible());
  f->ImageMouseDown(at(f, 5, 12), Qt::NoModifier);
  // In step-height mode the click only picks the profile row; the regions come from the chart.
  EXPECT_EQ(f->InfoText(), "  Drag Region A on the profile chart");
  // Chart positions are in um, in either order: 10..0 covers columns 0..5 with heights 0.00..0.05,
  // mean 25 nm.
  f->ChartDrag(10, 0);  // columns 0..5
  EXPECT_TRUE(f->InfoText().startsWith("  Region A: 25.00 nm (n=6)"));
  f->ChartDrag(60, 70);  // columns 30..35
  EXPECT_EQ(f->InfoText(),
            "  Step Height: 1.8000 " + mu + "m  |  Region A: 25.00 nm (n=6)  |  Region B: 1.8250 " + mu + "m (n=6)");
  f->ChartDrag(40, 50);  // a third drag replaces region B
  EXPECT_TRUE(f->RegionA().HasRegion);
  EXPECT_DOUBLE_EQ(f->RegionB().XMin, 40);
  // A drag of zero width leaves region B unchanged.
  f->ChartDrag(5, 5);  // too short: ignored
  EXPECT_DOUBLE_EQ(f->RegionB().XMin, 40);

  f->CancelTool();
  f->ToolButton(tmProfile)->click();
  f->ImageMouseDown(at(f, 5, 12), Qt::NoModifier);
  f->FlattenButton()->click();
  // Region A (0..30 um, columns 0..15) fits the 0.01 um per column tilt. Removing it brings column
  // 10 to 0 and column 30 to 0.30 + 1.5 - 0.30 = 1.5.
  f->ChartDrag(0, 30);  // A on the lower plane: levelling takes its tilt away
  EXPECT_NEAR(f->HorizontalSeries()->point(10).y(), 0, 1e-6);
  EXPECT_NEAR(f->HorizontalSeries()->point(30).y(), 1.5, 1e-6);
  f->ChartDrag(40, 78);
  f->ChartDrag(2, 20);  // flatten alone: a third drag replaces A and drops B
  EXPECT_DOUBLE_EQ(f->RegionA().XMin, 2);
  EXPECT_FALSE(f->RegionB().HasRegion);
}

TEST_F(FIBPSViewer, EscapeCancelsTheToolAndDoubleClickFits) {
  TframeFIBPSViewer *f = loadedFrame();
  f->ToolButton(tmProfile)->click();
  f->FlattenButton()->click();
  f->ImageMouseDown(at(f, 1, 1), Qt::NoModifier);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key goes through Qt's event dispatch, so the frame's own key handling is what resets the
  // tool, flatten, both buttons, the profile row and the chart.
  QApplication::sendEvent(f, &esc);
  EXPECT_TRUE(esc.isAccepted());
  EXPECT_EQ(f->ToolMode(), tmNone);
  EXPECT_FALSE(f->Flatten());
  EXPECT_FALSE(f->ToolButton(tmProfile)->isChecked());
  EXPECT_FALSE(f->FlattenButton()->isChecked());
  EXPECT_EQ(f->ProfileRow(), -1);
  EXPECT_FALSE(f->ProfileChartVisible());

  // Ten steps would be 1.25^10, about 9.3, so the zoom stops at 8. The control is then 40*8 x
  // 30*8.
  for (int i = 0; i < 10; ++i) f->WheelStep(120);
  EXPECT_DOUBLE_EQ(f->Zoom(), 8);
  EXPECT_EQ(f->ImageControl()->size(), QSize(320, 240));
  f->ImageDoubleClick();
  // The fit zoom is measured against the scroll box viewport, not the frame.
  const QSize client = f->ImageControl()->parentWidget()->size();  // the scroll box's viewport
  EXPECT_DOUBLE_EQ(f->Zoom(), FitZoom(QSize(40, 30), client));
}

TEST_F(FIBPSViewer, ViewStateRoundTripsAndBadStatesChangeNothing) {
  TframeFIBPSViewer *f = loadedFrame();
  // Tool 1 is the profile tool. Restoring row 10 also redraws its 40-point profile.
  plugin.RestoreState(R"({"v":1,"zoom":2,"flatten":false,"tool":1,"profileRow":10,"profileCol":-1,"profileVert":false})");
  EXPECT_DOUBLE_EQ(f->Zoom(), 2);
  EXPECT_EQ(f->ToolMode(), tmProfile);
  EXPECT_EQ(f->ProfileRow(), 10);
  EXPECT_TRUE(f->ProfileChartVisible());
  EXPECT_EQ(f->HorizontalSeries()->count(), 40);
  // The saved text has a fixed key order and writes the zoom as 2.0.
  EXPECT_EQ(plugin.SaveState(),
            R"({"v":1,"zoom":2.0,"flatten":false,"tool":1,"profileRow":10,"profileCol":-1,"profileVert":false})");

  // None of these is a JSON object, so zoom and row stay as they were.
  for (const char *bad : {"", "[]", "not json", "42"}) {
    plugin.RestoreState(bad);
    EXPECT_DOUBLE_EQ(f->Zoom(), 2) << bad;
    EXPECT_EQ(f->ProfileRow(), 10) << bad;
  }
  // The zoom of 1000 is limited to 8, tool 9 leaves the profile tool on, and a non-boolean flatten
  // leaves flatten off.
  plugin.RestoreState(R"({"zoom":1000,"tool":9,"flatten":"yes"})");
  EXPECT_DOUBLE_EQ(f->Zoom(), 8);  // clamped
  EXPECT_EQ(f->ToolMode(), tmProfile);
  EXPECT_FALSE(f->Flatten());
  plugin.RestoreState(R"({"zoom":1.5,"flatten":true})");
  EXPECT_TRUE(f->Flatten());
  EXPECT_TRUE(f->FlattenButton()->isChecked());
  EXPECT_EQ(f->ToolMode(), tmNone);  // "tool" defaults to 0
}

TEST_F(FIBPSViewer, StateRestoredBeforeTheFrameExistsIsApplied) {
  ASSERT_TRUE(plugin.LoadFromFile(path));
  plugin.RestoreState(R"({"zoom":4})");
  // Without a frame, the state text is kept and returned verbatim.
  EXPECT_EQ(plugin.SaveState(), R"({"zoom":4})");
  auto *f = static_cast<TframeFIBPSViewer *>(plugin.GetFrame());
  EXPECT_DOUBLE_EQ(f->Zoom(), 4);
  // The kept zoom of 4 is applied when the frame is made: 40*4 x 30*4.
  EXPECT_EQ(f->ImageControl()->size(), QSize(160, 120));
}

TEST_F(FIBPSViewer, SavesPngAndHeightText) {
  TframeFIBPSViewer *f = loadedFrame();
  const QString png = QString::fromStdString(dir.file("out.png").string());
  const QString txt = QString::fromStdString(dir.file("out.txt").string());
  // false saves the picture, and true saves the heights as text.
  ASSERT_TRUE(f->SaveToFile(png, false));
  ASSERT_TRUE(f->SaveToFile(txt, true));
  QImage img(png);
  EXPECT_EQ(img.size(), QSize(40, 30));
  // The missing height at (7, 5) is drawn dark grey rather than on the colour scale.
  EXPECT_EQ(img.pixel(7, 5), qRgb(64, 64, 64));
  QFile t(txt);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = t.readAll().split('\n');
  EXPECT_EQ(lines[0], "# FIBPS Height Data Export");
  // 7 header lines and 30 data rows, plus the empty piece after the final newline that split()
  // returns.
  EXPECT_EQ(lines.size(), 7 + 30 + 1);
  EXPECT_EQ(lines[6].count('\t'), 40);
}

TEST(FIBPSSampleFile, ShippedSampleOpens) {
  TQORFIBPSViewerPlugin plugin;
  ASSERT_TRUE(plugin.LoadFromFile(qortest::TreePath(QOR_SOURCE_DIR "/DemoFiles/Profilometry/Files/step_height_20x.fibps")));
  EXPECT_EQ(plugin.Document().Data.PixW, 200u);
  // Magnification is the first key value when the objective code is numeric.
  EXPECT_DOUBLE_EQ(plugin.GetKeyValues()[0].Value, 20);  // objective code 4
}
