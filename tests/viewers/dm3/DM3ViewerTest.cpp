// The microscope-image viewer package as the hosts use it: registration,
// loading with and without a frame, key values, detailed information,
// preview, and reader errors reaching the caller.
#include "DM3Writer.h"
#include "QorPluginManager.h"
#include "QtTestHelpers.h"
#include "TempDir.h"
#include "unit_DM3Plugin.h"

#include <QFile>
#include <QLocale>

#include <thread>

#include <gtest/gtest.h>
#include "TreePath.h"

namespace {

using qortest::writeFile;

// An 8x4 green thumbnail at position 0 and a 64x32 image of data type 10 at position 1; passing
// false turns off the main image's calibration, which removes its scale rows from the key values.
TDM3Sample sample(bool calibrated = true) {
  TDM3Sample s;
  TDM3ImageSpec thumb;
  thumb.Width = 8;
  thumb.Height = 4;
  thumb.DataType = 23;
  thumb.Calibrated = false;
  thumb.Pixel = [](int, int) { return double(0x00ff00); };
  TDM3ImageSpec main;
  main.Width = 64;
  main.Height = 32;
  main.DataType = 10;
  main.Name = "Particle";
  main.Calibrated = calibrated;
  main.ScaleX = 0.5;
  main.ScaleY = 0.25;
  main.Units = "nm";
  // Values rise from left to right, so the stretched picture runs from dark to light across.
  main.Pixel = [](int x, int y) { return double(x * 100 + y); };
  s.Images = {thumb, main};
  s.Voltage = 300000;
  s.ActualMagnification = 50000;
  s.ExposureTime = 1;
  s.BeamCurrent = 2e-9;
  s.Microscope = "STEM";
  return s;
}

class DM3Viewer : public ::testing::Test {
 protected:
  // The C locale fixes the decimal point in the panes and the info text compared below.
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  qortest::TempDir dir;
  TQORDM3ViewerPlugin plugin;
};

}  // namespace

TEST(DM3Package, RegistersTheViewerThroughTheManager) {
  QorPluginManager manager;
  QList<QObject *> seen;
  // Records each registration made while the package loads; exactly one plug-in must be seen.
  QObject::connect(&manager, &QorPluginManager::pluginRegistered, [&](QObject *p) { seen.append(p); });
  ASSERT_TRUE(manager.LoadPackage(qortest::TreePath(QOR_DM3_PACKAGE)));
  ASSERT_EQ(seen.size(), 1);
  auto *viewer = qobject_cast<IViewerPlugin *>(seen[0]);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->GetCaption(), "DM3 Viewer");
  EXPECT_EQ(viewer->GetParams().Ext, ".dm3");
  EXPECT_NE(qobject_cast<IKeyValueProvider *>(seen[0]), nullptr);
  EXPECT_EQ(qobject_cast<IStatefulViewer *>(seen[0]), nullptr);  // keeps no view state
  manager.UnloadAll();
}

TEST_F(DM3Viewer, FrameShowsPictureMetadataAndPanes) {
  auto *frame = static_cast<TframeDM3Viewer *>(plugin.GetFrame());
  // A path that does not exist makes LoadFromFile return false instead of throwing.
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.file("none.dm3").string())));
  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "particle.dm3", WriteDM3(sample()))));
  EXPECT_EQ(frame->Picture().size(), QSize(64, 32));
  EXPECT_EQ(frame->FilePane(), " particle.dm3");
  EXPECT_EQ(frame->DimsPane(), " 64 x 32");
  EXPECT_EQ(frame->ScalePane(), " 0.5 nm/px");
  // 300000 V shows as 300 kV and 2e-9 A as 2.00 nA; fields left at zero or empty, such as the
  // camera or the indicated magnification, get no line.
  EXPECT_EQ(frame->InfoText(),
            "Name: Particle\nSize: 64 x 32\nVoltage: 300 kV\nMagnification: 50000 x\n"
            "Scale: 0.5 nm/px\nMicroscope: STEM\nExposure: 1 s\nBeam current: 2.00 nA");
}

TEST_F(DM3Viewer, FrameCreatedAfterTheLoadShowsTheFile) {
  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "particle.dm3", WriteDM3(sample()))));
  // Loading alone creates no frame; the frame made afterwards still shows the loaded file.
  EXPECT_FALSE(plugin.HasFrame());
  auto *frame = static_cast<TframeDM3Viewer *>(plugin.GetFrame());
  EXPECT_EQ(frame->DimsPane(), " 64 x 32");
}

TEST_F(DM3Viewer, KeyValuesOmitZerosAndFollowTheCalibration) {
  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "a.dm3", WriteDM3(sample()))));
  const TPluginKeyValues kv = plugin.GetKeyValues();
  QStringList rows;
  for (const auto &v : kv)
    rows << QStringLiteral("%1=%2 %3 %4%5").arg(v.Name).arg(v.Value).arg(v.Units).arg(int(v.RecType)).arg(v.IsKey ? "*" : "");
  // Each row is name=value, units, record type and '*' for a key; zero values are left out, and
  // the scale rows carry record type 1.
  EXPECT_EQ(rows, QStringList({"Voltage=300000 V 0*", "Magnification=50000 x 0*", "Exposure=1 s 0", "Beam Current=2e-09 A 0",
                               "Scale X=0.5 nm/px 1*", "Scale Y=0.25 nm/px 1"}));

  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "b.dm3", WriteDM3(sample(false)))));
  // An uncalibrated main image gives no scale rows at all.
  for (const auto &v : plugin.GetKeyValues()) EXPECT_FALSE(v.Name.startsWith("Scale")) << v.Name.toStdString();
}

TEST_F(DM3Viewer, DetailedInfoAndAPreviewThatLooksLikeTheView) {
  // Before any load, the detailed info is empty and there is no preview.
  EXPECT_TRUE(plugin.GetDetailedInfo().isEmpty());
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());
  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "a.dm3", WriteDM3(sample()))));
  // Unlike the key values, the JSON lists every metadata field, zeros and empty strings included.
  EXPECT_EQ(plugin.GetDetailedInfo(),
            "{\"width\":64,\"height\":32,\"dataType\":10,\"pixelDepth\":2,\"scaleX\":0.5,\"scaleY\":0.25,"
            "\"units\":\"nm\",\"voltage_V\":300000,\"actualMagnification\":50000,\"indicatedMagnification\":0,"
            "\"microscope\":\"STEM\",\"cameraName\":\"\",\"acquisitionDate\":\"\",\"acquisitionTime\":\"\","
            "\"exposureTime_s\":1,\"cs_mm\":0,\"illuminationMode\":\"\",\"imageName\":\"Particle\",\"operationMode\":\"\","
            "\"beamCurrent_A\":2E-9,\"convergenceAngle_mrad\":0,\"alphaTilt_deg\":0,\"betaTilt_deg\":0,\"defocus_nm\":0,"
            "\"stemCameraLength_mm\":0,\"probeSize_nm\":0}");
  // The grey picture the viewer shows, scaled; not the file's green thumbnail.
  const QImage preview = plugin.GetPreview(400, 300);
  // 64x32 scaled to fit 400x300 with its proportions kept gives 400x200.
  EXPECT_EQ(preview.size(), QSize(400, 200));
  const QColor middle = preview.pixelColor(200, 100);
  EXPECT_TRUE(middle.red() == middle.green() && middle.green() == middle.blue()) << middle.name().toStdString();
  const QImage shown = static_cast<TframeDM3Viewer *>(plugin.GetFrame())->Picture();
  // Dark on the left, light on the right, as shown (smoothing aside).
  EXPECT_NEAR(preview.pixelColor(0, 100).red(), shown.pixelColor(0, 16).red(), 16);
  EXPECT_NEAR(preview.pixelColor(399, 100).red(), shown.pixelColor(63, 16).red(), 16);

  // The queue's worker renderer makes the same picture off the main thread,
  // with a reader of its own: the plug-in's file stays loaded.
  TPluginRender render;
  // The render runs on another thread for a second file and is joined before the checks; that file
  // differs only in calibration, so its picture equals the preview.
  std::thread([&] { render = plugin.RenderFile(writeFile(dir, "b.dm3", WriteDM3(sample(false))), 400, 300, true); }).join();
  EXPECT_TRUE(render.Loaded);
  EXPECT_EQ(render.Picture, preview);
  EXPECT_FALSE(render.KeyValues.isEmpty());
  EXPECT_EQ(plugin.File()->Metadata().ScaleX, 0.5) << "the calibrated file is still the one loaded";
}

TEST_F(DM3Viewer, ReaderErrorsReachTheCallerWithTheViewCleared) {
  auto *frame = static_cast<TframeDM3Viewer *>(plugin.GetFrame());
  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "a.dm3", WriteDM3(sample()))));
  TDM3Builder b(true);
  b.AddNumber(b.Root(), "x", 3, 1);
  // A header with version 4 makes the reader throw; LoadFromFile lets the EDM3Error reach the
  // caller.
  const QString bad = writeFile(dir, "v4.dm3", b.Write(4));
  try {
    plugin.LoadFromFile(bad);
    ADD_FAILURE() << "no error";
  } catch (const EDM3Error &e) {
    EXPECT_STREQ(e.what(), "Not a DM3 file (version=4)");
  }
  // The picture, info text and panes of the file loaded before are gone.
  EXPECT_TRUE(frame->Picture().isNull());
  EXPECT_TRUE(frame->InfoText().isEmpty());
  EXPECT_TRUE(frame->DimsPane().isEmpty());
}

TEST_F(DM3Viewer, FileWithoutImageStillShowsMetadata) {
  TDM3Sample s = sample();
  // With no images the load still succeeds: the frame has no picture, the dimensions read 0 x 0
  // and there is no preview.
  s.Images.clear();
  auto *frame = static_cast<TframeDM3Viewer *>(plugin.GetFrame());
  ASSERT_TRUE(plugin.LoadFromFile(writeFile(dir, "none.dm3", WriteDM3(s))));
  EXPECT_TRUE(frame->Picture().isNull());
  EXPECT_EQ(frame->DimsPane(), " 0 x 0");
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());
}

TEST(DM3SampleFiles, ShippedSamplesOpenInBothByteOrders) {
  for (const char *name : {"lattice_pc.dm3", "lattice_mac_float.dm3"}) {
    TQORDM3ViewerPlugin plugin;
    // The files are found below the source tree; each must open with a picture, nm units and a
    // voltage of 200000.
    ASSERT_TRUE(plugin.LoadFromFile(qortest::TreePath(QOR_SOURCE_DIR "/DemoFiles/Microscopy/Files/") + name)) << name;
    EXPECT_FALSE(plugin.File()->GetBitmap().isNull()) << name;
    EXPECT_EQ(plugin.File()->Metadata().Units, "nm") << name;
    EXPECT_DOUBLE_EQ(plugin.File()->Metadata().Voltage, 200000) << name;
  }
}
