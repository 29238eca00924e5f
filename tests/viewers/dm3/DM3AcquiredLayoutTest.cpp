// A microscope image laid out as acquisition software writes it: colour
// thumbnail at list position 0, the image at position 1. The bytes come from
// a small emitter that follows the published tag-file layout field by field,
// independent of the project's own writer, so a shared misreading of the
// format cannot hide here.
#include "QtTestHelpers.h"
#include "TempDir.h"
#include "unit_DM3Plugin.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace {

// Structure fields (counts, lengths, infos) big-endian; values little-endian,
// as announced by a byte-order word of 1 in the header.
class Emitter {
 public:
  QByteArray out;

  void be16(uint16_t v) {
    out.append(char(v >> 8));
    out.append(char(v));
  }
  void be32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.append(char(v >> s));
  }
  void le32(uint32_t v) {
    for (int s = 0; s <= 24; s += 8) out.append(char(v >> s));
  }
  void le16(uint16_t v) {
    out.append(char(v));
    out.append(char(v >> 8));
  }

  // Group header: sorted flag, open flag, tag count.
  void group(uint32_t count) {
    out.append(char(1));
    out.append(char(0));
    be32(count);
  }
  // Tag header: 20 = group, 21 = data; an empty name is a list position.
  void tag(uint8_t kind, const std::string &name) {
    out.append(char(kind));
    be16(uint16_t(name.size()));
    out.append(name.data(), qsizetype(name.size()));
  }
  void infos(std::initializer_list<uint32_t> list) {
    out.append("%%%%", 4);
    be32(uint32_t(list.size()));
    for (uint32_t i : list) be32(i);
  }

  void int32Tag(const std::string &name, int32_t v) {  // type 3
    tag(21, name);
    infos({3});
    le32(uint32_t(v));
  }
  void uint32Tag(const std::string &name, uint32_t v) {  // type 5
    tag(21, name);
    infos({5});
    le32(v);
  }
  void floatTag(const std::string &name, float v) {  // type 6
    tag(21, name);
    infos({6});
    le32(std::bit_cast<uint32_t>(v));
  }
  void doubleTag(const std::string &name, double v) {  // type 7
    tag(21, name);
    infos({7});
    const uint64_t u = std::bit_cast<uint64_t>(v);
    le32(uint32_t(u));
    le32(uint32_t(u >> 32));
  }
  void boolTag(const std::string &name, bool v) {  // type 8
    tag(21, name);
    infos({8});
    out.append(char(v ? 1 : 0));
  }
  void textTag(const std::string &name, const std::string &text) {  // array of 16-bit characters (type 4)
    tag(21, name);
    infos({20, 4, uint32_t(text.size())});
    for (char c : text) le16(uint16_t(uint8_t(c)));
  }
};

// One entry of "ImageList": calibration, pixel array, data type, dimensions,
// tags and name, in the order acquisition software writes them.
void emitImage(Emitter &e, int w, int h, int dataType, uint32_t elemType, float scale, const std::string &units,
               const std::function<void(Emitter &, int, int)> &pixel, const std::function<void(Emitter &)> &imageTags,
               int imageTagCount, const std::string &name) {
  e.tag(20, "");
  e.group(4);
  e.tag(20, "ImageData");
  e.group(5);
  {
    e.tag(20, "Calibrations");
    e.group(3);
    e.tag(20, "Brightness");
    e.group(3);
    e.floatTag("Origin", 0);
    e.floatTag("Scale", 1);
    e.textTag("Units", "");
    e.tag(20, "Dimension");
    e.group(2);
    for (int d = 0; d < 2; ++d) {
      e.tag(20, "");
      e.group(3);
      e.floatTag("Origin", 0);
      e.floatTag("Scale", scale);
      e.textTag("Units", units);
    }
    e.boolTag("DisplayCalibratedUnits", true);
  }
  e.tag(21, "Data");
  e.infos({20, elemType, uint32_t(w * h)});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixel(e, x, y);
  e.int32Tag("DataType", dataType);
  e.tag(20, "Dimensions");
  e.group(2);
  e.uint32Tag("", uint32_t(w));
  e.uint32Tag("", uint32_t(h));
  e.int32Tag("PixelDepth", 4);
  e.tag(20, "ImageTags");
  e.group(uint32_t(imageTagCount));
  imageTags(e);
  e.textTag("Name", name);
  e.tag(21, "UniqueID");  // structure of four 32-bit fields
  e.infos({15, 0, 4, 0, 3, 0, 3, 0, 3, 0, 3});
  for (uint32_t v : {11u, 22u, 33u, 44u}) e.le32(v);
}

float mainPixel(int x, int y) { return 0.5f * float(x) - 3.0f * float(y); }

QByteArray acquiredFile() {
  Emitter e;
  e.be32(3);  // version
  e.be32(0);  // root length, patched below
  e.be32(1);  // little-endian values
  e.group(4);
  e.tag(20, "ApplicationBounds");
  e.group(0);
  e.tag(20, "DocumentObjectList");
  e.group(0);
  e.tag(20, "ImageList");
  e.group(2);
  // Position 0: 128 x 128 colour thumbnail (grey RGBA words: the same in any
  // channel order), larger in bytes than the 60 x 60 image.
  emitImage(
      e, 128, 128, 23, 5, 1.0f, "",
      [](Emitter &em, int x, int y) {
        const uint8_t v = uint8_t((x + y) % 2 ? 0x40 : 0xc0);
        for (uint8_t b : {v, v, v, uint8_t(0xff)}) em.out.append(char(b));
      },
      [](Emitter &) {}, 0, "Thumb");
  // Position 1: the 60 x 60 float image with its calibration and tags.
  emitImage(
      e, 60, 60, 2, 6, 0.0625f, "nm", [](Emitter &em, int x, int y) { em.le32(std::bit_cast<uint32_t>(mainPixel(x, y))); },
      [](Emitter &em) {
        em.tag(20, "Microscope Info");
        em.group(2);
        em.doubleTag("Voltage", 200000);
        em.floatTag("Indicated Magnification", 80000);
        em.tag(20, "Session Info");
        em.group(1);
        em.textTag("Microscope", "Lab TEM");
      },
      2, "Lamella");
  e.tag(21, "InImageMode");
  e.infos({8});
  e.out.append(char(1));
  e.out.append(8, '\0');  // closing zeros
  const uint32_t root = uint32_t(e.out.size() - 16);
  for (int i = 0; i < 4; ++i) e.out[4 + i] = char(root >> (24 - 8 * i));
  return e.out;
}

}  // namespace

TEST(DM3AcquiredLayout, ShowsTheImageAtListPositionOneNotTheLargerThumbnail) {
  QLocale::setDefault(QLocale::c());
  qortest::TempDir dir;
  TQORDM3ViewerPlugin plugin;
  auto *frame = static_cast<TframeDM3Viewer *>(plugin.GetFrame());
  ASSERT_TRUE(plugin.LoadFromFile(qortest::writeFile(dir, "lamella.dm3", acquiredFile())));

  const QImage shown = frame->Picture();
  ASSERT_EQ(shown.size(), QSize(60, 60));
  ASSERT_EQ(shown.format(), QImage::Format_Grayscale8);
  float lo = INFINITY, hi = -INFINITY;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      lo = std::min(lo, mainPixel(x, y));
      hi = std::max(hi, mainPixel(x, y));
    }
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const int want = int(std::nearbyint((double(mainPixel(x, y)) - lo) * 255 / (double(hi) - lo)));
      ASSERT_EQ(qGray(shown.pixel(x, y)), want) << x << "," << y;
    }

  EXPECT_EQ(frame->DimsPane(), " 60 x 60");
  EXPECT_EQ(frame->ScalePane(), " 0.0625 nm/px");
  EXPECT_EQ(frame->InfoText(),
            "Name: Lamella\nSize: 60 x 60\nVoltage: 200 kV\nIndicated Mag: 80000 x\n"
            "Scale: 0.0625 nm/px\nMicroscope: Lab TEM");

  // The thumbnail is kept as such: the preview is its checkerboard.
  const TDM3File &f = *plugin.File();
  EXPECT_EQ(f.ThumbWidth(), 128);
  EXPECT_EQ(f.ThumbHeight(), 128);
  EXPECT_EQ(f.ThumbDataType(), 23);
  const QImage thumb = f.GetThumbnail();
  ASSERT_EQ(thumb.size(), QSize(128, 128));
  EXPECT_EQ(thumb.pixel(0, 0), qRgb(0xc0, 0xc0, 0xc0));
  EXPECT_EQ(thumb.pixel(1, 0), qRgb(0x40, 0x40, 0x40));
}
