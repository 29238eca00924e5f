/*
 * Covers the image viewer: its static layout rule, zoom commands, JSON view state, saving by
 * extension, stream and file loading, preview, clipboard copy and package registration.
 * ComputeLayout is checked alone with sizes and expected rectangles. The fixture tests write
 * pictures into a fresh temporary directory with Qt's image writer, then load them through one
 * plugin instance. Some loads are expected to return false and others to throw, depending on
 * whether the bytes exist or are corrupt.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "ViewerPackageCheck.h"
#include "frame_ImageViewer.h"
#include "unit_ImagePlugin.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include "TreePath.h"

namespace {

// The single red pixel at (0, 0) lets a picture read back from another format be checked for
// content and orientation, not just size.
QImage Picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(10, 120, 200));
  image.setPixelColor(0, 0, Qt::red);
  return image;
}

class ImageViewer : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return QString::fromStdString(dir.file(name).string()); }
  QString SavePicture(const char* name, const QImage& image, const char* format) {
    const QString path = Path(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
  }
  qortest::TempDir dir;
  TQORImageViewerPlugin plugin;
};

}  // namespace

TEST(ImageLayout, FitCentresAndNeverEnlarges) {
  const struct {
    bool fit;
    double zoom;
    QSize picture, client;
    double expectedZoom;
    QRect rect;
    const char* label;
  } cases[] = {
      {true, 1, {100, 50}, {1000, 1000}, 1, {450, 475, 100, 50}, "  Fit (100%)  "},
      {true, 1, {2000, 1000}, {1000, 1000}, 0.5, {0, 250, 1000, 500}, "  Fit (50%)  "},
      {true, 1, {3000, 3000}, {1000, 500}, 1.0 / 6, {250, 0, 500, 500}, "  Fit (17%)  "},
      {false, 2, {100, 50}, {150, 150}, 2, {0, 25, 200, 100}, "  200%  "},
      {false, 0.05, {10, 10}, {100, 100}, 0.05, {49, 49, 1, 1}, "  5%  "},
  };
  // Fit never enlarges: 100 x 50 stays at zoom 1, centred at ((1000-100)/2, (1000-50)/2) = (450,
  // 475). A 3000-pixel square in 1000 x 500 gets 500/3000 = 1/6, labelled 17%. At 200% the
  // 200-pixel width overflows the 150-pixel client and starts at x = 0. At 5%, 10 pixels become a
  // 1 x 1 rectangle at (49, 49).
  for (const auto& c : cases) {
    const auto layout = TframeImageViewer::ComputeLayout(c.fit, c.zoom, c.picture, c.client);
    EXPECT_DOUBLE_EQ(layout.Zoom, c.expectedZoom) << c.label;
    EXPECT_EQ(layout.ImageRect, c.rect) << c.label;
    EXPECT_EQ(layout.Label, c.label);
  }
}

TEST_F(ImageViewer, ZoomCommandsStopAtTheirLimitsAndDoubleClickToggles) {
  ASSERT_TRUE(plugin.LoadFromFile(SavePicture("p.png", Picture(100, 50), "png")));
  auto* frame = static_cast<TframeImageViewer*>(plugin.GetFrame());
  frame->resize(800, 600);
  frame->show();
  QApplication::processEvents();
  EXPECT_TRUE(plugin.Document().FitMode);
  EXPECT_EQ(frame->ZoomLabel()->text(), "  Fit (100%)  ");
  // Twenty zoom-ins run past the top, which stops at 2000%. Forty zoom-outs run past the bottom at
  // 5%.
  for (int i = 0; i < 20; ++i) frame->BtnZoomInClick();
  EXPECT_DOUBLE_EQ(plugin.Document().Zoom, 20);
  EXPECT_EQ(frame->ZoomLabel()->text(), "  2000%  ");
  EXPECT_EQ(frame->Image()->size(), QSize(2000, 1000));
  for (int i = 0; i < 40; ++i) frame->BtnZoomOutClick();
  EXPECT_EQ(frame->ZoomLabel()->text(), "  5%  ");

  // Double-click toggles fit mode; leaving it gives 100%.
  frame->ImageDoubleClick();
  EXPECT_TRUE(plugin.Document().FitMode);
  frame->ImageDoubleClick();
  EXPECT_FALSE(plugin.Document().FitMode);
  EXPECT_EQ(frame->ZoomLabel()->text(), "  100%  ");
}

TEST_F(ImageViewer, ViewStateWithClampedZoom) {
  // Without a picture, nothing is saved and a restored state is ignored.
  EXPECT_EQ(plugin.SaveState(), "") << "no picture, nothing to save";
  plugin.RestoreState(R"({"v":1,"zoom":2,"fitMode":false})");
  EXPECT_TRUE(plugin.Document().FitMode) << "no picture, nothing restored";

  ASSERT_TRUE(plugin.LoadFromFile(SavePicture("p.bmp", Picture(40, 30), "bmp")));
  EXPECT_EQ(plugin.SaveState(), R"({"v":1,"zoom":1.0,"fitMode":true})");
  plugin.RestoreState(R"({"v":1,"zoom":2.5,"fitMode":true})");
  EXPECT_TRUE(plugin.Document().FitMode);
  EXPECT_DOUBLE_EQ(plugin.Document().Zoom, 1) << "fit mode ignores the zoom";
  plugin.RestoreState(R"({"v":1,"zoom":0.333,"fitMode":false})");
  EXPECT_EQ(plugin.SaveState(), R"({"v":1,"zoom":0.333,"fitMode":false})");
  // The order matters: once -3 has set 0.05, each malformed state must leave the zoom at 0.05. Too
  // large or too small numbers are limited to 20 and 0.05.
  for (const auto& [state, zoom] : std::vector<std::pair<const char*, double>>{
           {R"({"zoom":1e9})", 20}, {R"({"zoom":-3})", 0.05}, {R"({"zoom":"2"})", 0.05}, {"[1]", 0.05}, {"", 0.05}}) {
    plugin.RestoreState(state);
    EXPECT_DOUBLE_EQ(plugin.Document().Zoom, zoom) << state;
  }
}

TEST_F(ImageViewer, SaveAsWritesTheFormatItsExtensionNames) {
  ASSERT_TRUE(plugin.LoadFromFile(SavePicture("p.png", Picture(64, 48), "png")));
  auto* frame = static_cast<TframeImageViewer*>(plugin.GetFrame());
  const struct {
    const char* name;
    QByteArray magic;
  } cases[] = {{"a.bmp", "BM"},      {"noext", "BM"},           {"a.xyz", "BM"},
               {"a.PNG", "\x89PNG"}, {"a.jpg", "\xFF\xD8\xFF"}, {"a.tiff", "II*"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(frame->SaveImageTo(Path(c.name))) << c.name;
    QFile file(Path(c.name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(4).startsWith(c.magic)) << c.name;
  }
  // The TIFF reads back through the image-format plug-ins.
  TQORImageViewerPlugin other;
  ASSERT_TRUE(other.LoadFromFile(Path("a.tiff")));
  EXPECT_EQ(other.Document().Picture.size(), QSize(64, 48));
  EXPECT_EQ(other.Document().Picture.pixelColor(0, 0), QColor(Qt::red));

  QString error;
  // A missing directory fails and fills in an error text.
  EXPECT_FALSE(frame->SaveImageTo(Path("missing/dir/a.png"), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(ImageViewer, StreamsPreviewAndCopy) {
  // Absent files and empty streams return false, while bytes that are present but undecodable
  // throw below.
  EXPECT_FALSE(plugin.LoadFromFile(Path("none.png")));
  EXPECT_FALSE(plugin.LoadFromStream(QByteArray()));
  EXPECT_TRUE(plugin.GetPreview(400, 300).isNull());

  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  Picture(1000, 10).save(&buffer, "PNG");
  ASSERT_TRUE(plugin.LoadFromStream(png));
  // 1000 x 10 scaled into 400 x 300 keeps its shape: 0.4 * 10 = 4 rows.
  EXPECT_EQ(plugin.GetPreview(400, 300).size(), QSize(400, 4));

  EXPECT_THROW(plugin.LoadFromStream(QByteArray("not a picture")), std::runtime_error);
  EXPECT_EQ(plugin.Document().Picture.size(), QSize(1000, 10)) << "a failed load keeps the picture";
  QFile bad(Path("bad.png"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("\x89PNG broken");
  bad.close();
  EXPECT_THROW(plugin.LoadFromFile(Path("bad.png")), std::runtime_error);

  auto* frame = static_cast<TframeImageViewer*>(plugin.GetFrame());
  frame->BtnCopyClick();
  // The clipboard gets the full-size picture, not the preview.
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(1000, 10));
}

TEST_F(ImageViewer, PackageRegistersTheViewer) {
  ExpectPackageRegisters(PACKAGE_FILE, {"Image Viewer", ".png;.bmp;.jpg;.jpeg;.tif;.tiff", true, false, false, true});
}

TEST_F(ImageViewer, DemoFileLoads) {
  ASSERT_TRUE(plugin.LoadFromFile(qortest::TreePath(DEMO_DIR "/Images/Files/SEM_surface.png")));
  EXPECT_EQ(plugin.Document().Picture.size(), QSize(320, 240));
}
