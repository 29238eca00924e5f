/*
 * Checks CreateScaledPreview against a table of picture and box sizes, then checks that the
 * content and the transparency survive scaling. Each row builds a solid picture, or leaves it null
 * when a side is zero, and expects either a null preview or its exact size at 32-bit depth.
 */
#include "unit_QORPreviewUtils.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
  int Width, Height, MaxWidth, MaxHeight;
  int ExpectedWidth, ExpectedHeight;  // 0 x 0: no preview
  friend void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.Width << "x" << c.Height << " into " << c.MaxWidth << "x" << c.MaxHeight;
  }
};

class PreviewSizeTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PreviewSizeTable, FitsTheBox) {
  const SizeCase& c = GetParam();
  QImage picture;
  // A side of zero keeps the default null QImage, so the empty-picture row passes a null picture.
  if (c.Width > 0 && c.Height > 0) {
    picture = QImage(c.Width, c.Height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
  }
  const QImage preview = CreateScaledPreview(picture, c.MaxWidth, c.MaxHeight);
  if (c.ExpectedWidth == 0) {
    EXPECT_TRUE(preview.isNull());
    return;
  }
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview.size(), QSize(c.ExpectedWidth, c.ExpectedHeight));
  EXPECT_EQ(preview.depth(), 32);
}

// Expected sizes scale by the smaller box ratio: 1000x10 gives min(0.4, 30) = 0.4, so 400x4;
// 100x100 gives 3, so 300x300; 2000x1 gives 0.2 high, raised to 1.
INSTANTIATE_TEST_SUITE_P(Preview, PreviewSizeTable,
                         ::testing::Values(SizeCase{1000, 10, 400, 300, 400, 4},  // wide
                                           SizeCase{10, 1000, 400, 300, 3, 300},  // tall
                                           SizeCase{2000, 1, 400, 300, 400, 1},   // height raised to 1
                                           SizeCase{1, 5000, 400, 300, 1, 300},   // width raised to 1
                                           SizeCase{800, 600, 400, 300, 400, 300},
                                           SizeCase{100, 100, 400, 300, 300, 300},  // small pictures grow
                                           SizeCase{0, 0, 400, 300, 0, 0},          // empty picture
                                           SizeCase{800, 600, 0, 300, 0, 0}));      // no box

// Left half transparent, right half red; 40x20 scaled by 10 is 400x200, so x = 300 lands in red
// and x = 50 in the transparent half.
TEST(Preview, KeepsTheContentAndTransparency) {
  QImage picture(40, 20, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) picture.setPixelColor(x, y, Qt::red);
  const QImage preview = CreateScaledPreview(picture, 400, 300);
  ASSERT_EQ(preview.size(), QSize(400, 200));
  EXPECT_EQ(preview.pixelColor(300, 100), QColor(Qt::red));
  EXPECT_EQ(preview.pixelColor(50, 100).alpha(), 0);
}

}  // namespace
