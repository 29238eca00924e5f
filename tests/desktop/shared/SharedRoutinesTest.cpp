// Picture fitting, file MD5, quoting and the light/dark decision.
#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QImage>

#include "QtTestHelpers.h"
#include "TempDir.h"
#include "shared/unit_SharedRoutines.h"
#include "shared/unit_ThemeDetect.h"

namespace {

TEST(SharedRoutines, FitBitmapSizeKeepsProportionsInsideTheBox) {
  struct Case {
    QSize bitmap;
    int w, h;
    QSize expected;
  } cases[] = {
      {{800, 400}, 400, 300, {400, 200}},  // narrowed to the width
      {{200, 100}, 400, 300, {200, 100}},  // never enlarged
      {{300, 600}, 400, 300, {150, 300}},  // narrowed to the height
      {{400, 800}, 300, 300, {150, 300}},  // narrower and still too high: the height limits
      {{4000, 1}, 400, 300, {400, 300}},   // a computed height of 0 leaves the height as given
      {{400, 300}, 400, 300, {400, 300}},
  };
  for (const Case &c : cases) {
    int w = c.w, h = c.h;
    FitBitmapSize(c.bitmap, w, h);
    EXPECT_EQ(QSize(w, h), c.expected) << c.bitmap.width() << "x" << c.bitmap.height();
  }
}

TEST(SharedRoutines, ScaleBitmapToFitResamplesInPlace) {
  QImage image(800, 400, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ScaleBitmapToFit(image, 400, 300);
  EXPECT_EQ(image.size(), QSize(400, 200));
  EXPECT_EQ(image.pixelColor(200, 100), QColor(Qt::red));
}

TEST(SharedRoutines, FileMD5HexOfContentAndOfAMissingFile) {
  qortest::TempDir dir;
  const QString file = qortest::writeFile(dir, "abc.txt", "abc");
  EXPECT_EQ(FileMD5Hex(file), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileMD5Hex(file + ".missing"), QString());
}

TEST(SharedRoutines, QuoteIfNeeded) {
  EXPECT_EQ(QuoteIfNeeded(""), "");
  EXPECT_EQ(QuoteIfNeeded("\"/a b/c.pdf\""), "\"/a b/c.pdf\"");
  EXPECT_EQ(QuoteIfNeeded("/a b/c.pdf"), "\"/a b/c.pdf\"");
}

TEST(SharedRoutines, GetTempDirectoryIsPrivateWithTrailingSlash) {
  const QString dir = GetTempDirectory();
  ASSERT_FALSE(dir.isEmpty());
  EXPECT_TRUE(dir.endsWith('/'));
  EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

TEST(ThemeDetect, LumaBelow128IsDark) {
  EXPECT_TRUE(IsDarkColor(QColor(127, 127, 127)));
  EXPECT_FALSE(IsDarkColor(QColor(128, 128, 128)));
  // Green weighs most: luma 0.587 x 217 = 127.4 is still dark.
  EXPECT_TRUE(IsDarkColor(QColor(0, 217, 0)));
  EXPECT_FALSE(IsDarkColor(QColor(0, 219, 0)));
  QPalette p;
  p.setColor(QPalette::Button, QColor(40, 40, 40));
  EXPECT_TRUE(IsDarkPalette(p));
}

}  // namespace
