// Reading of microscope images in the version 3 tag format: value types in
// both byte orders, image location, metadata, pictures of every data type and
// damaged files.
#include "DM3Writer.h"
#include "TempDir.h"
#include "unit_DM3Parser.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Copies the Qt byte array into the std::vector that ParseFromBytes takes.
std::vector<uint8_t> bytesOf(const QByteArray &b) { return {b.begin(), b.end()}; }

// Parses into a fresh reader and returns it by value; any EDM3Error from ParseFromBytes reaches
// the calling test, which is how the error tests catch it.
TDM3File parse(const QByteArray &b) {
  TDM3File f;
  f.ParseFromBytes(bytesOf(b));
  return f;
}

// px gives the value the writer stores at each (x, y), so a test can work out its expected pixels
// from the same function it wrote.
TDM3ImageSpec image(int w, int h, int dataType, std::function<double(int, int)> px) {
  TDM3ImageSpec s;
  s.Width = w;
  s.Height = h;
  s.DataType = dataType;
  s.Pixel = std::move(px);
  return s;
}

// A sample whose main image sits at list position 1, as acquisition
// software writes it (position 0 holds the small colour thumbnail).
TDM3Sample withThumbnail(bool little, TDM3ImageSpec main) {
  TDM3Sample s;
  s.LittleEndian = little;
  // A 4x2 thumbnail of data type 23 with a distinct word per pixel, e.g. x=1, y=0 gives 0x102030 *
  // 2 = 0x204060; the main image is pushed after it, so it always lands at position 1.
  s.Images.push_back(image(4, 2, 23, [](int x, int y) { return double(0x102030 * (x + 1) + y); }));
  s.Images.push_back(std::move(main));
  return s;
}

// Expected grey level of the linear stretch, worked out on the stored values.
QImage expectedGrey(int w, int h, const std::function<double(int, int)> &px) {
  // Starting from the infinities lets the first pixel set both bounds.
  double lo = INFINITY, hi = -INFINITY;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      lo = std::min(lo, px(x, y));
      hi = std::max(hi, px(x, y));
    }
  double range = hi - lo;
  // A flat image has zero range; using 1 instead avoids dividing by zero and maps every pixel to
  // 0.
  if (range < 1e-10) range = 1;
  QImage img(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // nearbyint rounds ties to even in the default rounding mode, e.g. lo 0, hi 2 and value 1
      // give 127.5, which becomes 128; no clamp is needed because every value lies within [lo,
      // hi].
      const double t = std::nearbyint((px(x, y) - lo) * 255 / range);
      // Equal channels keep the grey level when setPixel stores into the Grayscale8 image.
      img.setPixel(x, y, qRgb(int(t), int(t), int(t)));
    }
  return img;
}

}  // namespace

// Each grey data type is written in both byte orders; both reads must equal the reference stretch
// and each other, and the metadata must report the depth listed for that type.
TEST(DM3Image, EveryGreyDataTypeStretchesTheSameInBothByteOrders) {
  struct Case {
    int dataType;
    int depth;
    std::function<double(int, int)> px;  // values exactly representable in the type
  } cases[] = {
      {1, 2, [](int x, int y) { return -30000.0 + 997 * x + 13 * y; }},
      {2, 4, [](int x, int y) { return -1.5 + 0.25 * x - 0.125 * y; }},
      {6, 1, [](int x, int y) { return double((x * 37 + y * 11) % 256); }},
      {7, 4, [](int x, int y) { return -2000000000.0 + 250000000.0 * x + y; }},
      {9, 1, [](int x, int y) { return double(-128 + (x * 29 + y * 7) % 256); }},
      {10, 2, [](int x, int y) { return 65535.0 - 4001 * x - y; }},
      {11, 4, [](int x, int y) { return 4000000000.0 - 300000000.0 * x + 5 * y; }},
      {12, 8, [](int x, int y) { return 1e-3 * std::sin(x + 0.5 * y); }},
  };
  for (const Case &c : cases) {
    // The reference depends only on the values, so it is built once per type and shared by both
    // byte orders.
    const QImage want = expectedGrey(13, 5, c.px);
    QImage first;
    // The little-endian pass runs first, so first is filled before the big-endian read is compared
    // with it.
    for (bool little : {true, false}) {
      // The thumbnail at position 0 must not be what Metadata reports: width, height and type must
      // come from the 13x5 image at position 1.
      const TDM3File f = parse(WriteDM3(withThumbnail(little, image(13, 5, c.dataType, c.px))));
      EXPECT_EQ(f.Metadata().Width, 13);
      EXPECT_EQ(f.Metadata().Height, 5);
      EXPECT_EQ(f.Metadata().DataType, c.dataType);
      EXPECT_EQ(f.Metadata().PixelDepth, c.depth);
      const QImage got = f.GetBitmap();
      // A wrong format ends the test here, since a pixel comparison across formats would only pile
      // up misleading failures.
      ASSERT_EQ(got.format(), QImage::Format_Grayscale8) << c.dataType;
      EXPECT_EQ(got, want) << "data type " << c.dataType << (little ? " little" : " big");
      if (little)
        first = got;
      else
        EXPECT_EQ(got, first) << c.dataType;
    }
  }
}

TEST(DM3Image, ColourWordsKeepRedGreenBlueInBothByteOrders) {
  // Packs red 0x11*(x+1), green 0x20+y and blue 0x05*x into one word, e.g. x=2, y=1 gives
  // 0x33210a; the read must unpack the same channels whichever byte order stored the word.
  const auto px = [](int x, int y) { return double((0x11 * (x + 1)) << 16 | (0x20 + y) << 8 | 0x05 * x); };
  for (bool little : {true, false}) {
    const TDM3File f = parse(WriteDM3(withThumbnail(little, image(6, 3, 23, px))));
    const QImage img = f.GetBitmap();
    ASSERT_FALSE(img.isNull());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(img.pixel(x, y), qRgb(0x11 * (x + 1), 0x20 + y, 0x05 * x)) << (little ? "little " : "big ") << x << "," << y;
  }
}

TEST(DM3Image, ConstantUnsupportedAndShortImages) {
  // A constant image has zero range, so, as in expectedGrey, every pixel comes out 0.
  const TDM3File constant = parse(WriteDM3(withThumbnail(true, image(4, 4, 2, [](int, int) { return 7.5; }))));
  const QImage black = constant.GetBitmap();
  ASSERT_FALSE(black.isNull());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(qGray(black.pixel(x, y)), 0);

  // Data type 8 still yields its width from the dimensions, but it is reported with pixel depth 0
  // and gives no picture.
  const TDM3File rgbView = parse(WriteDM3(withThumbnail(true, image(4, 4, 8, [](int, int) { return 1; }))));
  EXPECT_EQ(rgbView.Metadata().Width, 4);
  EXPECT_EQ(rgbView.Metadata().PixelDepth, 0);
  EXPECT_TRUE(rgbView.GetBitmap().isNull());

  // Dimensions that promise more pixels than the block holds give no picture.
  const TDM3File f = parse(WriteDM3(withThumbnail(true, image(4, 4, 2, [](int x, int) { return x; }))));
  // The block holds 4*4*4 = 64 bytes; width 5 at data type 2 asks for 80.
  EXPECT_TRUE(f.NormalizeToGrayscale8(5, 4, 2, f.MainImageSize(), f.MainImageOffset()).isNull());
  // Data type 12 takes 8 bytes a pixel, so 4x4 would need 128 of the 64 bytes.
  EXPECT_TRUE(f.NormalizeToGrayscale8(4, 4, 12, f.MainImageSize(), f.MainImageOffset()).isNull());
  // Width 5 also asks ReadRGBA for more bytes than the block holds.
  EXPECT_TRUE(f.ReadRGBA(5, 4, f.MainImageSize(), f.MainImageOffset()).isNull());
  // The size fits, but an offset a million bytes on lies outside the file's bytes.
  EXPECT_TRUE(f.NormalizeToGrayscale8(4, 4, 2, 64, f.MainImageOffset() + 1000000).isNull());
  // The same call with the true dimensions succeeds, so the null results above come from the size
  // and offset checks alone.
  EXPECT_FALSE(f.NormalizeToGrayscale8(4, 4, 2, f.MainImageSize(), f.MainImageOffset()).isNull());
}

TEST(DM3Image, ListPositionOneIsTheMainImageWhateverItsSize) {
  // Acquisition software keeps the thumbnail at position 0; a small image
  // has a thumbnail larger than itself.
  for (bool imageLarger : {false, true}) {
    TDM3Sample s;
    TDM3ImageSpec thumb = image(4, 2, 23, [](int, int) { return 0xff0000; });
    TDM3ImageSpec main =
        imageLarger ? image(20, 10, 2, [](int x, int y) { return x + y; }) : image(3, 1, 2, [](int x, int) { return x; });
    s.Images = {thumb, main};
    const TDM3File f = parse(WriteDM3(s));
    // Data type 2 takes four bytes a pixel, giving 800 or 12 bytes; position 1 wins even when its
    // 12 bytes are fewer than the thumbnail's 32.
    EXPECT_EQ(f.MainImageSize(), imageLarger ? 20 * 10 * 4 : 3 * 1 * 4);
    EXPECT_EQ(f.Metadata().Width, imageLarger ? 20 : 3);
    EXPECT_EQ(f.GetBitmap().size(), imageLarger ? QSize(20, 10) : QSize(3, 1));
    EXPECT_EQ(f.ThumbImageSize(), 4 * 2 * 4);
    EXPECT_EQ(f.ThumbWidth(), 4);
    EXPECT_EQ(f.ThumbHeight(), 2);
    EXPECT_EQ(f.ThumbDataType(), 23);
    const QImage thumbnail = f.GetThumbnail();
    EXPECT_EQ(thumbnail.size(), QSize(4, 2));
    // The thumbnail word 0xff0000 must read as pure red.
    EXPECT_EQ(thumbnail.pixel(0, 0), qRgb(255, 0, 0));
  }

  // With only one image, at position 0, there is no separate thumbnail: its offset reads 0 and
  // GetThumbnail returns the main picture.
  TDM3Sample one;
  one.Images.push_back(image(6, 6, 6, [](int x, int) { return x * 40; }));
  const TDM3File f = parse(WriteDM3(one));
  EXPECT_EQ(f.ThumbImageOffset(), 0);
  EXPECT_EQ(f.GetThumbnail(), f.GetBitmap());
  EXPECT_EQ(f.GetBitmap().size(), QSize(6, 6));
}

TEST(DM3Image, WithoutListPositionOneTheLargestBlockIsTheMainImage) {
  // Images at positions 0 and 2 only, in both orders of size.
  auto addImage = [](TDM3Builder &b, const QByteArray &pos, int w, int h, int dataType) {
    // Tags are written by hand here: a data array of type-5 values, the data type as a type-3
    // number, and unnamed dimensions holding width and then height.
    TDM3Node &data = b.Root().Group("ImageList").Group(pos).Group("ImageData");
    QByteArray payload;
    // Type-23 images get the word 0x00ff00 in every pixel; the others get a ramp of their pixel
    // index.
    for (int i = 0; i < w * h; ++i) payload += b.Encode(5, dataType == 23 ? 0x00ff00 : i);
    b.AddArray(data, "Data", 5, uint32_t(w * h), payload);
    b.AddNumber(data, "DataType", 3, dataType);
    TDM3Node &dims = data.Group("Dimensions");
    b.AddNumber(dims, "", 5, w);
    b.AddNumber(dims, "", 5, h);
  };
  // In both orders the 9x7 block (252 bytes) outweighs the 2x2 one (16 bytes) and becomes the main
  // image, while the smaller block becomes the thumbnail.
  for (bool largeFirst : {false, true}) {
    TDM3Builder b(true);
    addImage(b, "0", largeFirst ? 9 : 2, largeFirst ? 7 : 2, largeFirst ? 11 : 23);
    addImage(b, "2", largeFirst ? 2 : 9, largeFirst ? 2 : 7, largeFirst ? 23 : 11);
    const TDM3File f = parse(b.Write());
    EXPECT_EQ(f.Metadata().Width, 9) << largeFirst;
    EXPECT_EQ(f.Metadata().DataType, 11);
    EXPECT_EQ(f.GetBitmap().size(), QSize(9, 7));
    EXPECT_EQ(f.ThumbWidth(), 2);
    // Green, from the 0x00ff00 words.
    EXPECT_EQ(f.GetThumbnail().pixel(1, 1), qRgb(0, 255, 0));
  }
}

TEST(DM3Metadata, CollectsMicroscopeCalibrationAndAcquisition) {
  // Every calibration and acquisition field set here must come back unchanged from Metadata in
  // both byte orders; name, scale and units are set on the image at position 1.
  TDM3Sample s = withThumbnail(true, image(8, 8, 1, [](int x, int) { return x; }));
  s.Images[1].Name = "Grain boundary";
  s.Images[1].ScaleX = 0.125;
  s.Images[1].ScaleY = 0.5;
  // A non-ASCII unit must read back equal.
  s.Images[1].Units = QString::fromUtf8("\u00b5m");
  s.Voltage = 200000;
  s.ActualMagnification = 41000;
  s.IndicatedMagnification = 40000;
  s.Microscope = "TEM 2100";
  s.OperationMode = "IMAGING";
  s.IlluminationMode = "TEM";
  s.CameraName = "Orius";
  s.ExposureTime = 0.5;
  s.Cs = 1.2;
  s.BeamCurrent = 5e-10;
  s.ConvergenceAngle = 21.5;
  s.AlphaTilt = -3.5;
  s.BetaTilt = 1.25;
  s.Defocus = -50;
  s.STEMCameraLength = 80;
  s.ProbeSize = 0.2;
  s.AcquisitionDate = "14/03/2024";
  s.AcquisitionTime = "10:21:07";
  for (bool little : {true, false}) {
    s.LittleEndian = little;
    const TDM3Metadata m = parse(WriteDM3(s)).Metadata();
    EXPECT_EQ(m.ImageName, "Grain boundary");
    EXPECT_DOUBLE_EQ(m.ScaleX, 0.125);
    EXPECT_DOUBLE_EQ(m.ScaleY, 0.5);
    EXPECT_EQ(m.Units, QString::fromUtf8("\u00b5m"));
    EXPECT_DOUBLE_EQ(m.Voltage, 200000);
    EXPECT_DOUBLE_EQ(m.ActualMagnification, 41000);
    EXPECT_DOUBLE_EQ(m.IndicatedMagnification, 40000);
    EXPECT_EQ(m.Microscope, "TEM 2100");
    EXPECT_EQ(m.OperationMode, "IMAGING");
    EXPECT_EQ(m.IlluminationMode, "TEM");
    EXPECT_EQ(m.CameraName, "Orius");
    EXPECT_DOUBLE_EQ(m.ExposureTime, 0.5);
    EXPECT_DOUBLE_EQ(m.Cs, 1.2);
    EXPECT_DOUBLE_EQ(m.BeamCurrent, 5e-10);
    EXPECT_DOUBLE_EQ(m.ConvergenceAngle, 21.5);
    EXPECT_DOUBLE_EQ(m.AlphaTilt, -3.5);
    EXPECT_DOUBLE_EQ(m.BetaTilt, 1.25);
    EXPECT_DOUBLE_EQ(m.Defocus, -50);
    EXPECT_DOUBLE_EQ(m.STEMCameraLength, 80);
    EXPECT_DOUBLE_EQ(m.ProbeSize, 0.2);
    EXPECT_EQ(m.AcquisitionDate, "14/03/2024");
    EXPECT_EQ(m.AcquisitionTime, "10:21:07");
  }
}

// The only image sits at position 0, so scale stays 0 and units stay empty even though the image
// itself is read.
TEST(DM3Metadata, CalibrationIsTakenFromListPositionOneOnly) {
  TDM3Sample s;
  s.Images.push_back(image(8, 8, 2, [](int x, int) { return x; }));
  const TDM3Metadata m = parse(WriteDM3(s)).Metadata();
  EXPECT_EQ(m.ScaleX, 0);
  EXPECT_EQ(m.ScaleY, 0);
  EXPECT_TRUE(m.Units.isEmpty());
}

// "Microscope Info.Microscope" first; when it is missing or empty,
// "Session Info.Microscope", then "Microscope Info.Name" (as acquisition
// software writes the instrument), whatever the order of the tags.
TEST(DM3Metadata, MicroscopeNameFallsBackToTheSessionInfoThenTheName) {
  struct Case {
    const char *microscopeInfo;  // nullptr: no such tag
    const char *sessionInfo;
    const char *name;
    const char *want;
  } cases[] = {
      {nullptr, "Lab TEM", nullptr, "Lab TEM"},
      {"STEM 2", "Lab TEM", "Titan", "STEM 2"},
      {"STEM 2", nullptr, nullptr, "STEM 2"},
      {nullptr, nullptr, nullptr, ""},
      {"", nullptr, "Titan", "Titan"},
      {nullptr, nullptr, "Titan", "Titan"},
      {"", "Lab TEM", "Titan", "Lab TEM"},
  };
  for (const Case &c : cases) {
    // Each case is written with the fallback tags both before and after the primary one, so the
    // result cannot depend on tag order.
    for (bool othersFirst : {false, true}) {
      TDM3Builder b(true);
      TDM3Node &tags = b.Root().Group("ImageList").Group("1").Group("ImageTags");
      auto others = [&] {
        if (c.sessionInfo) b.AddText(tags.Group("Session Info"), "Microscope", c.sessionInfo);
        if (c.name) b.AddText(tags.Group("Microscope Info"), "Name", c.name);
      };
      if (othersFirst) others();
      if (c.microscopeInfo) b.AddText(tags.Group("Microscope Info"), "Microscope", c.microscopeInfo);
      if (!othersFirst) others();
      // The message names the three inputs, with '-' for an absent tag, and the order flag.
      EXPECT_EQ(parse(b.Write()).Metadata().Microscope, c.want)
          << (c.microscopeInfo ? c.microscopeInfo : "-") << " / " << (c.sessionInfo ? c.sessionInfo : "-") << " / "
          << (c.name ? c.name : "-") << othersFirst;
    }
  }
}

TEST(DM3Metadata, LaterTagWithTheSameSuffixWins) {
  TDM3Builder b(true);
  // Two groups end in "Microscope Info"; the later Voltage, a type-5 number holding 300000, is the
  // one reported over the type-7 value before it.
  b.AddNumber(b.Root().Group("A").Group("Microscope Info"), "Voltage", 7, 100000);
  b.AddNumber(b.Root().Group("B").Group("Microscope Info"), "Voltage", 5, 300000);
  b.AddNumber(b.Root().Group("C").Group("Microscope Info"), "Microscope", 3, 12);  // a number where text belongs
  EXPECT_DOUBLE_EQ(parse(b.Write()).Metadata().Voltage, 300000);
  // A number stored under Microscope leaves the text field empty rather than being turned into
  // text.
  EXPECT_TRUE(parse(b.Write()).Metadata().Microscope.isEmpty());
}

TEST(DM3Tags, ValueTypesReadInBothByteOrders) {
  struct Case {
    uint32_t type;
    double written;
    int64_t intVal;
    double floatVal;
    bool isFloat;
  } cases[] = {
      {2, -12345, -12345, 0, false},
      {3, -2000000000, -2000000000, 0, false},
      {4, 65000, 65000, 0, false},
      {5, 4000000000.0, 4000000000LL, 0, false},
      {6, 1.5, 0, 1.5, true},
      {7, -2.25e-7, 0, -2.25e-7, true},
      {8, 1, 1, 0, false},
      {9, -5, -5, 0, false},
      {10, 200, 200, 0, false},                    // one byte
      {11, -9e15, -9000000000000000LL, 0, false},  // eight bytes, signed
      {12, 9e15, 9000000000000000LL, 0, false},    // eight bytes, unsigned
  };
  for (bool little : {true, false}) {
    TDM3Builder b(little);
    // Each tag is named after its type number, so FindTag(QString::number(type)) finds it again.
    for (const Case &c : cases) b.AddNumber(b.Root(), QByteArray::number(c.type), c.type, c.written);
    b.AddNumber(b.Root(), "after", 3, 77);  // every size above must line up for this one
    const TDM3File f = parse(b.Write());
    for (const Case &c : cases) {
      const int i = f.FindTag(QString::number(c.type));
      ASSERT_GE(i, 0) << c.type;
      const TDM3TagValue &v = f.TagValues()[size_t(i)];
      // Only types 6 and 7 read as floats; the eight-byte integer cases use plus or minus 9e15,
      // below 2^53, so the double passed to the writer holds them exactly.
      EXPECT_EQ(v.IsFloat, c.isFloat) << c.type;
      if (c.isFloat)
        EXPECT_DOUBLE_EQ(v.FloatVal, c.floatVal) << c.type;
      else
        EXPECT_EQ(v.IntVal, c.intVal) << c.type << (little ? " little" : " big");
    }
    // The type-3 tag written last must still read 77, which only happens if every value above took
    // exactly its own size.
    EXPECT_EQ(f.GetTagInt("after", 0), 77);
  }
}

TEST(DM3Tags, TextsStructuresAndArrays) {
  for (bool little : {true, false}) {
    TDM3Builder b(little);
    TDM3Node &root = b.Root();
    b.AddText(root, "Units", QString::fromUtf8("\u00b5m"));
    b.AddString(root, "Plain", "Gun");
    // A structure of three numeric fields must not read as text: GetTagStr falls back to "-"
    // below, while its DataSize is checked as 16.
    b.AddStruct(root, "Offset", {6, 6, 7}, {1, 2, 3});
    // An array of one-field structures of 16-bit characters is text too.
    TDM3Node n{"Wide", false, {}, {20, 15, 0, 1, 0, 4, 3}, b.Encode(4, 'a') + b.Encode(4, 'b') + b.Encode(4, 0)};
    root.Children.push_back(n);
    b.AddArray(root, "Bytes", 10, 5, QByteArray("abcde"));
    // 10000 elements fill 20000 bytes, two bytes each; at this count the text limit noted below
    // applies.
    b.AddArray(root, "Long", 4, 10000, QByteArray(20000, 'x'));
    // A value type the reader does not list, with four bytes of data; finding "after" afterwards
    // shows that the reader stepped over exactly those bytes.
    TDM3Node uneven{"Unknown", false, {}, {99, 1}, QByteArray("\x01\x02\x00\x00", 4)};
    root.Children.push_back(uneven);
    b.AddNumber(root, "after", 3, 5);
    const TDM3File f = parse(b.Write());

    EXPECT_EQ(f.GetTagStr("Units", "-"), QString::fromUtf8("\u00b5m"));
    EXPECT_EQ(f.GetTagStr("Plain", "-"), "Gun");
    EXPECT_EQ(f.GetTagStr("Wide", "-"), "ab");
    EXPECT_EQ(f.GetTagStr("Bytes", "-"), "-");  // one-byte arrays are data, not text
    EXPECT_EQ(f.GetTagStr("Long", "-"), "-");   // text is read only below 10000 characters
    EXPECT_EQ(f.GetTagStr("Offset", "-"), "-");
    const TDM3TagValue &s = f.TagValues()[size_t(f.FindTag("Offset"))];
    EXPECT_EQ(s.DataSize, 16);
    EXPECT_EQ(f.TagValues()[size_t(f.FindTag("Bytes"))].DataSize, 5);
    EXPECT_EQ(f.TagValues()[size_t(f.FindTag("Long"))].DataSize, 20000);
    EXPECT_EQ(f.TagValues()[size_t(f.FindTag("Wide"))].DataSize, 6);
    EXPECT_EQ(f.GetTagInt("Unknown", 0), 0x0201);  // four bytes in stored order
    EXPECT_EQ(f.GetTagInt("after", 0), 5);
  }
}

TEST(DM3Tags, PathsLookupsAndEmptyGroups) {
  TDM3Builder b(true);
  TDM3Node &root = b.Root();
  // An empty group produces no tag name, so it is absent from Tags() and FindTag gives -1.
  root.Group("Empty");
  b.AddNumber(root, "Sibling", 3, 1);
  TDM3Node &list = root.Group("List");
  // An unnamed group takes its index as its path part, and so do the unnamed numbers inside it,
  // giving List.0.0 to List.0.2.
  list.Children.push_back(TDM3Node{});
  b.AddNumber(list.Children.back(), "", 6, 2.5);
  b.AddNumber(list.Children.back(), "", 6, 3.5);
  b.AddNumber(list.Children.back(), "", 6, -2.5);
  const TDM3File f = parse(b.Write());
  EXPECT_EQ(f.Tags(), QStringList({"Sibling", "List.0.0", "List.0.1", "List.0.2"}));
  EXPECT_EQ(f.GetTagInt("List.0.0", 0), 2);  // rounding half to even
  // 3.5 rounds to its even neighbour 4, and -2.5 to -2.
  EXPECT_EQ(f.GetTagInt("List.0.1", 0), 4);
  EXPECT_EQ(f.GetTagInt("List.0.2", 0), -2);
  // An integer tag can also be read as a float.
  EXPECT_DOUBLE_EQ(f.GetTagFloat("Sibling", 0), 1);
  EXPECT_EQ(f.GetTagInt("list.0.0", -9), -9);  // lookups are case-sensitive
  EXPECT_EQ(f.FindTag("Empty"), -1);
}

TEST(DM3Errors, WrongVersionAndMissingMarker) {
  TDM3Builder b(true);
  b.AddNumber(b.Root(), "A", 3, 1);
  // Write takes the header version; only 3 is accepted, and the message names the rejected number.
  for (uint32_t version : {0u, 2u, 4u}) {
    try {
      parse(b.Write(version));
      ADD_FAILURE() << version;
    } catch (const EDM3Error &e) {
      EXPECT_EQ(std::string(e.what()), "Not a DM3 file (version=" + std::to_string(version) + ")");
    }
  }
  // Two bytes cannot hold the version, so this input throws as well.
  EXPECT_THROW(parse(QByteArray("\0\0", 2)), EDM3Error);

  TDM3Node &g = b.Root().Group("Image Tags");
  b.AddNumber(g, "Good", 3, 2);
  b.AddNumber(g, "Bad", 3, 3);
  // Replacing the last tag's marker makes the reader throw, naming the tag by its dotted path.
  g.Children.back().Marker = "%%%#";
  TDM3File f;
  try {
    f.ParseFromBytes(bytesOf(b.Write()));
    ADD_FAILURE();
  } catch (const EDM3Error &e) {
    EXPECT_EQ(std::string(e.what()), "Missing %%%% marker at tag Image Tags.Bad");
  }
  // Tags read before the fault stay in f after the throw.
  EXPECT_EQ(f.GetTagInt("Image Tags.Good", 0), 2);  // what was read stays
}

TEST(DM3Errors, DamagedStructureEndsTheTagsQuietly) {
  // Each damaged tag sits between two good ones: parsing must stop without throwing, keeping
  // "Before" and never reaching "After".
  auto withTag = [](TDM3Node tag) {
    TDM3Builder b(true);
    b.AddNumber(b.Root(), "Before", 3, 42);
    b.Root().Children.push_back(std::move(tag));
    b.AddNumber(b.Root(), "After", 3, 43);
    return b.Write();
  };
  struct Case {
    const char *what;
    QByteArray bytes;
  } cases[] = {
      {"array longer than the file", withTag({"Huge", false, {}, {20, 7, 0xffffffffu}, {}})},
      {"info count beyond the file", withTag({"Infos", false, {}, std::vector<uint32_t>(3, 20), {}})},
      {"structure with missing field types", withTag({"S", false, {}, {15, 0, 1000}, {}})},
      {"array of structures with missing field types", withTag({"AS", false, {}, {20, 15, 0, 500, 0, 2}, {}})},
      {"array of arrays", withTag({"AA", false, {}, {20, 20, 3}, {}})},
      {"string longer than the file", withTag({"Str", false, {}, {18, 100000}, {}})},
  };
  for (Case &c : cases) {
    if (QByteArray(c.what).startsWith("info count")) {
      // Patch the info count to a value far beyond the file.
      const qsizetype at = c.bytes.indexOf("Infos%%%%") + 9;
      c.bytes[at] = char(0x7f);
    }
    TDM3File f;
    EXPECT_NO_THROW(f.ParseFromBytes(bytesOf(c.bytes))) << c.what;
    EXPECT_EQ(f.GetTagInt("Before", 0), 42) << c.what;
    EXPECT_EQ(f.FindTag("After"), -1) << c.what;
  }
}

TEST(DM3Errors, DeepNestingAndEveryTruncationAreSurvived) {
  TDM3Builder deep(true);
  TDM3Node *g = &deep.Root();
  // 5000 nested groups, each Group call returning the new child; parsing this depth must finish
  // without throwing.
  for (int i = 0; i < 5000; ++i) g = &g->Group("g");
  EXPECT_NO_THROW(parse(deep.Write()));

  const QByteArray full = WriteDM3(withThumbnail(false, image(5, 4, 2, [](int x, int y) { return x * y; })));
  // Every prefix of a big-endian file, from empty to one byte short; parsing, GetBitmap and
  // GetThumbnail must all return without crashing.
  for (qsizetype n = 0; n < full.size(); ++n) {
    TDM3File f;
    try {
      f.ParseFromBytes(bytesOf(full.left(n)));
    } catch (const EDM3Error &e) {
      EXPECT_LT(n, 4) << e.what();  // only a header too short to hold the version
    }
    (void)f.GetBitmap();
    (void)f.GetThumbnail();
  }
}

TEST(DM3File, ReadsFromDiskAndRejectsMissingFiles) {
  qortest::TempDir dir;
  const QString path = QString::fromStdString(dir.file("image.dm3").string());
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(WriteDM3(withThumbnail(true, image(10, 10, 6, [](int x, int) { return x * 20; }))));
  out.close();
  TDM3File f;
  f.ParseFromFile(path);
  EXPECT_EQ(f.FileName(), path);
  EXPECT_EQ(f.GetBitmap().size(), QSize(10, 10));
  // A path that does not exist throws EDM3Error.
  EXPECT_THROW(f.ParseFromFile(path + ".missing"), EDM3Error);
}

// Large ramps go through the lookup-table and vector paths of the stretch; the
// picture must stay byte for byte what the plain formula gives: stretch in
// double, clamp, round half to even. Widths that are not a multiple of four or
// eight check the row padding and the loop tails; ramps of three values put
// every middle pixel on an exact .5 tie.
TEST(DM3Image, LargeRampsStretchByteForByteAsThePlainFormula) {
  struct Case {
    int dataType;
    double first;
    double step;
    int period;  // the ramp repeats every `period` pixels
  } cases[] = {
      {1, -32768, 1, 65536}, {1, -5, 5, 3},   {2, -1.5, 0.001, 70001},  {2, 0, 1, 3},
      {6, 0, 1, 256},        {6, 10, 1, 3},   {7, -2e9, 12345, 300000}, {9, -128, 1, 256},
      {10, 0, 1, 65536},     {10, 100, 7, 3}, {11, 4e9, -9999, 300000}, {12, -1e-3, 1e-8, 200001},
  };
  // 601 is odd and not a multiple of four or eight; the 300500 pixels exceed every period, so each
  // ramp covers its full range at least once.
  const int w = 601, h = 500;
  for (const Case &c : cases) {
    // The pixel index is taken in int64 and reduced by the period, e.g. period 3, first -5 and
    // step 5 give -5, 0, 5 repeating.
    const auto px = [&](int x, int y) { return c.first + c.step * ((int64_t(y) * w + x) % c.period); };
    // The stored values, as the writer rounds them into the type.
    std::vector<double> stored;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double v = px(x, y);
        // Values such as -1.5 + 0.001*k are not exact in float, so for type 2 the reference must
        // use the float-rounded value the file holds.
        stored.push_back(c.dataType == 2 ? double(float(v)) : v);
      }
    double lo = INFINITY, hi = -INFINITY;
    for (double v : stored) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    double range = hi - lo;
    // Written as a negated comparison so that a NaN range also falls back to 1.
    if (!(range >= 1e-10)) range = 1;
    const double scale = 255.0 / range;
    for (bool little : {true, false}) {
      TDM3Sample s;
      s.LittleEndian = little;
      s.Images = {image(w, h, c.dataType, px)};
      const QImage got = parse(WriteDM3(s)).GetBitmap();
      ASSERT_EQ(got.size(), QSize(w, h)) << c.dataType;
      int wrong = 0;
      for (int y = 0; y < h; ++y) {
        const uchar *line = got.constScanLine(y);
        for (int x = 0; x < w; ++x) {
          const double t = (stored[size_t(y) * w + x] - lo) * scale;
          // Clamp and then round: t not above 0, NaN included, gives 0, and t of 255 or more gives
          // 255; with period 3, first -5 and step 5, the scale is 25.5 and each middle pixel lands
          // on the tie 127.5, which becomes 128.
          const uchar want = !(t > 0) ? 0 : t >= 255 ? 255 : uchar(std::nearbyint(t));
          // Only the first three mismatches are reported, but wrong keeps counting all of them.
          if (line[x] != want && ++wrong <= 3)
            ADD_FAILURE() << "type " << c.dataType << (little ? " little" : " big") << " period " << c.period << " at " << x
                          << "," << y << ": " << int(line[x]) << " != " << int(want);
        }
      }
      EXPECT_EQ(wrong, 0) << "type " << c.dataType << (little ? " little" : " big") << " period " << c.period;
    }
  }
}

// Images of several million pixels are read into reused pool memory and
// stretched in bands of rows, each with its own range: read one after another
// from disk, with the extremes in different bands and rows of NaN at the top,
// each picture stays what the plain formula gives.
TEST(DM3Image, LargeImagesReadOneAfterAnotherStretchInBands) {
  struct Case {
    int dataType;
    bool little;
    bool lowAtTop;
  } cases[] = {{2, true, true}, {2, false, false}, {1, false, true}, {12, true, false}, {6, true, false}};
  // 2051x2049 is 4202499 pixels, odd in both directions.
  const int w = 2051, h = 2049;
  qortest::TempDir dir;
  const QString path = QString::fromStdString(dir.file("large.dm3").string());
  for (const Case &c : cases) {
    // A ramp along the rows plus a ripple, extremes in the first and last rows.
    const auto px = [&](int x, int y) {
      // The top three rows of type 2 are NaN; the expected range ignores them, and the formula
      // below turns them into 0 because NaN is not above 0.
      if (c.dataType == 2 && y < 3) return double(std::numeric_limits<float>::quiet_NaN());
      // Rows repeat every 200 with a ripple of x%7, giving values 0 to 205; the planted -10 and
      // 250 sit in row 5 and in the second-to-last row, so the extremes fall in bands far apart.
      const double v = (y % 200) + (x % 7);
      if (y == 5 && x == 17) return c.lowAtTop ? -10.0 : 250.0;
      if (y == h - 2 && x == w - 1) return c.lowAtTop ? 250.0 : -10.0;
      // Type 6 is shifted up by 20, so only the planted -10 reaches the clamp at 0.
      return c.dataType == 6 ? v + 20 : v;
    };
    const auto stored = [&](int x, int y) {
      const double v = px(x, y);
      // Type 6 stores negative values as 0, so its low end is 0; stored, not px, feeds both the
      // writer and the check.
      return c.dataType == 6 ? std::max(v, 0.0) : v;
    };
    TDM3Sample s;
    s.LittleEndian = c.little;
    s.Images = {image(w, h, c.dataType, [&](int x, int y) { return stored(x, y); })};
    // The same path is overwritten for each case, so each read follows the previous one from disk.
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(WriteDM3(s));
    out.close();
    TDM3File f;
    f.ParseFromFile(path);
    const QImage got = f.GetBitmap();
    ASSERT_EQ(got.size(), QSize(w, h)) << c.dataType;
    // The range is known from the planted extremes: -10 (0 for type 6) to 250, e.g. a scale of
    // 255/260 for the other types.
    const double lo = c.dataType == 6 ? 0 : -10, hi = 250;
    const double scale = 255.0 / (hi - lo);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      const uchar *line = got.constScanLine(y);
      for (int x = 0; x < w; ++x) {
        const double t = (stored(x, y) - lo) * scale;
        const uchar want = !(t > 0) ? 0 : t >= 255 ? 255 : uchar(std::nearbyint(t));
        if (line[x] != want && ++wrong <= 3)
          ADD_FAILURE() << "type " << c.dataType << " at " << x << "," << y << ": " << int(line[x]) << " != " << int(want);
      }
    }
    EXPECT_EQ(wrong, 0) << "type " << c.dataType << (c.little ? " little" : " big");
  }
}

// A large file cut short anywhere reads without a crash: cut before the end of
// the image data there is no picture, cut before the version it is not a tag
// file.
TEST(DM3File, LargeFileCutShortGivesNoPictureOrTheReadersError) {
  TDM3Sample s;
  // Data type 2 at four bytes a pixel gives 1600*1400*4 = 8960000 bytes of image data.
  s.Images = {image(1600, 1400, 2, [](int x, int y) { return x - y; })};
  const QByteArray whole = WriteDM3(s);
  // The whole file must be larger than kLargeBlockMin, so every longer cut below is also a file
  // past that size.
  ASSERT_GT(whole.size(), qsizetype(kLargeBlockMin));
  qortest::TempDir dir;
  const QString path = QString::fromStdString(dir.file("cut.dm3").string());
  const TDM3File full = parse(whole);
  // Where the image data begins and ends in the whole file; the cuts are placed relative to these.
  const qsizetype data = qsizetype(full.MainImageOffset()), dataEnd = data + qsizetype(full.MainImageSize());
  ASSERT_GT(data, 0);
  // Cuts: one byte short of the file, one byte short of the data end, mid-data, at the data start,
  // 3000 bytes into the tags, and 3 bytes, too few for the version.
  for (qsizetype keep : {whole.size() - 1, dataEnd - 1, (data + dataEnd) / 2, data, qsizetype(3000), qsizetype(3)}) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(whole.left(keep));
    out.close();
    TDM3File f;
    // Only a file shorter than four bytes throws, because it cannot hold the version.
    if (keep < 4) {
      EXPECT_THROW(f.ParseFromFile(path), EDM3Error) << keep;
      continue;
    }
    ASSERT_NO_THROW(f.ParseFromFile(path)) << keep;
    const QImage img = f.GetBitmap();
    // A cut that keeps all the image data leaves the picture unchecked.
    if (keep < dataEnd) EXPECT_TRUE(img.isNull()) << keep;
  }
}
