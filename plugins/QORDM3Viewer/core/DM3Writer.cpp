/*
 * Serialises a tree of tags into a version 3 tag file held in memory. Callers take the root from
 * TDM3Builder, find or create groups with TDM3Node::Group, and add value tags through the Add
 * methods, which encode each value at once in the builder's byte order. Write then walks the tree
 * depth first, with big-endian structure fields, and puts the header in front. WriteDM3 fills such
 * a tree from a TDM3Sample: one unnamed list entry per image holding its pixel array, dimensions
 * and optional calibration, with the microscope tags under the last entry only.
 */
#include "DM3Writer.h"

#include <bit>
#include <cmath>

namespace {

// Structure fields (header words, counts, name lengths, infos) go out most significant byte first,
// whatever value order was chosen.
void appendBE32(QByteArray &out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xff));
}
void appendBE16(QByteArray &out, uint16_t v) {
  out.append(char(v >> 8));
  out.append(char(v & 0xff));
}

// Bytes per value of a tag type: 2 and 4 take two, 3, 5 and 6 take four, 7, 11 and 12 take eight,
// and every other type takes one. The same size is written as an image's PixelDepth.
int typeSize(uint32_t type) {
  switch (type) {
    case 2:
    case 4:
      return 2;
    case 3:
    case 5:
    case 6:
      return 4;
    case 7:
    case 11:
    case 12:
      return 8;
    default:
      return 1;
  }
}

// Each child is written as a kind byte (20 for a group, 21 for data), a 16-bit name length and the
// name. A group then recurses into its body; a data tag writes its marker, info count, infos and
// the payload bytes as stored.
void writeGroupBody(QByteArray &out, const TDM3Node &group) {
  out.append(char(1));  // sorted
  out.append(char(0));  // open
  appendBE32(out, uint32_t(group.Children.size()));
  for (const TDM3Node &c : group.Children) {
    out.append(char(c.IsGroup ? 20 : 21));
    appendBE16(out, uint16_t(c.Name.size()));
    out += c.Name;
    if (c.IsGroup) {
      writeGroupBody(out, c);
    } else {
      out += c.Marker;
      appendBE32(out, uint32_t(c.Infos.size()));
      for (uint32_t v : c.Infos) appendBE32(out, v);
      out += c.Payload;
    }
  }
}

}  // namespace

TDM3Node &TDM3Node::Group(const QByteArray &name) {
  // An empty name never matches, so each call with an empty name appends a new unnamed group.
  if (!name.isEmpty())
    for (TDM3Node &c : Children)
      if (c.IsGroup && c.Name == name) return c;
  Children.push_back(TDM3Node{name, true, {}, {}, {}});
  return Children.back();
}

// The value first becomes up to 64 bits: floats by their bit pattern, and signed types rounded
// through int64 so negatives keep two's complement. The low typeSize bytes are then placed lowest
// first for little-endian, or reversed otherwise. For example, type 2 with -2 gives FE FF
// little-endian and FF FE big-endian.
QByteArray TDM3Builder::Encode(uint32_t type, double value) const {
  uint64_t bits = 0;
  switch (type) {
    case 6:
      bits = std::bit_cast<uint32_t>(float(value));
      break;
    case 7:
      bits = std::bit_cast<uint64_t>(value);
      break;
    case 2:
    case 3:
    case 9:
    case 11:
      bits = uint64_t(int64_t(std::llround(value)));
      break;
    default:
      bits = uint64_t(std::llround(value));
      break;
  }
  const int n = typeSize(type);
  QByteArray out(n, Qt::Uninitialized);
  for (int i = 0; i < n; ++i) {
    const char b = char((bits >> (8 * i)) & 0xff);
    out[FLittle ? i : n - 1 - i] = b;
  }
  return out;
}

void TDM3Builder::AddNumber(TDM3Node &parent, const QByteArray &name, uint32_t type, double value) {
  parent.Children.push_back(TDM3Node{name, false, {}, {type}, Encode(type, value)});
}

void TDM3Builder::AddText(TDM3Node &parent, const QByteArray &name, const QString &text) {
  QByteArray payload;
  // Each UTF-16 unit is encoded as type 4, so the text follows the value order; the infos {20, 4,
  // length} describe an array of 16-bit elements.
  for (QChar c : text) payload += Encode(4, c.unicode());
  parent.Children.push_back(TDM3Node{name, false, {}, {20, 4, uint32_t(text.size())}, payload});
}

void TDM3Builder::AddString(TDM3Node &parent, const QByteArray &name, const QByteArray &text) {
  parent.Children.push_back(TDM3Node{name, false, {}, {18, uint32_t(text.size())}, text});
}

void TDM3Builder::AddArray(TDM3Node &parent, const QByteArray &name, uint32_t elemType, uint32_t count, QByteArray payload) {
  parent.Children.push_back(TDM3Node{name, false, {}, {20, elemType, count}, std::move(payload)});
}

void TDM3Builder::AddStruct(TDM3Node &parent, const QByteArray &name, const std::vector<uint32_t> &types,
                            const std::vector<double> &values) {
  // The infos are 15, 0 and the field count, then a (0, type) pair per field; fields without a
  // value are written as 0.
  TDM3Node n{name, false, {}, {15, 0, uint32_t(types.size())}, {}};
  for (size_t i = 0; i < types.size(); ++i) {
    n.Infos.push_back(0);
    n.Infos.push_back(types[i]);
    n.Payload += Encode(types[i], i < values.size() ? values[i] : 0);
  }
  parent.Children.push_back(std::move(n));
}

QByteArray TDM3Builder::Write(uint32_t version) const {
  QByteArray body;
  writeGroupBody(body, FRoot);
  // Eight zero bytes follow the root group. The header holds the version, then body size plus 4,
  // then 1 for little-endian or 0 for big-endian.
  body += QByteArray(8, '\0');
  QByteArray out;
  appendBE32(out, version);
  appendBE32(out, uint32_t(body.size() + 4));
  appendBE32(out, FLittle ? 1 : 0);
  out += body;
  return out;
}

// Maps an image data type to the tag type of its pixel elements, for example 2 to 6 and 12 to 7;
// type 23 falls to 5.
uint32_t DM3ElementTypeFor(int dataType) {
  switch (dataType) {
    case 1:
      return 2;
    case 2:
      return 6;
    case 6:
      return 10;
    case 7:
      return 3;
    case 9:
      return 9;
    case 10:
      return 4;
    case 11:
      return 5;
    case 12:
      return 7;
    default:
      return 5;  // colour and unknown types: 32-bit words
  }
}

QByteArray WriteDM3(const TDM3Sample &s) {
  TDM3Builder b(s.LittleEndian);
  TDM3Node &root = b.Root();
  // ApplicationBounds holds one unnamed int32 with the value 0.
  b.AddNumber(root.Group("ApplicationBounds"), "", 3, 0);
  TDM3Node &list = root.Group("ImageList");
  for (size_t i = 0; i < s.Images.size(); ++i) {
    const TDM3ImageSpec &img = s.Images[i];
    // The list entry is unnamed, so a reader that numbers unnamed tags by position finds image i
    // under ImageList.i.
    list.Children.push_back(TDM3Node{QByteArray(), true, {}, {}, {}});
    TDM3Node &entry = list.Children.back();
    TDM3Node &data = entry.Group("ImageData");
    if (img.Calibrated) {
      TDM3Node &cal = data.Group("Calibrations");
      TDM3Node &bright = cal.Group("Brightness");
      b.AddNumber(bright, "Origin", 6, 0);
      b.AddNumber(bright, "Scale", 6, 1);
      b.AddText(bright, "Units", QString());
      TDM3Node &dims = cal.Group("Dimension");
      // Two unnamed Dimension entries are written, x first and then y, each with the same units.
      for (double scale : {img.ScaleX, img.ScaleY}) {
        dims.Children.push_back(TDM3Node{QByteArray(), true, {}, {}, {}});
        TDM3Node &d = dims.Children.back();
        b.AddNumber(d, "Origin", 6, 0);
        b.AddNumber(d, "Scale", 6, scale);
        b.AddText(d, "Units", img.Units);
      }
    }
    const uint32_t et = DM3ElementTypeFor(img.DataType);
    QByteArray payload;
    // The full pixel block is reserved so the append loop below does not reallocate; the product
    // is taken in qsizetype.
    payload.reserve(qsizetype(img.Width) * img.Height * typeSize(et));
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) payload += b.Encode(et, img.Pixel ? img.Pixel(x, y) : 0);
    b.AddArray(data, "Data", et, uint32_t(img.Width) * uint32_t(img.Height), std::move(payload));
    b.AddNumber(data, "DataType", 3, img.DataType);
    TDM3Node &dims = data.Group("Dimensions");
    // Two unnamed uint32 tags, so width comes first and height second.
    b.AddNumber(dims, "", 5, img.Width);
    b.AddNumber(dims, "", 5, img.Height);
    b.AddNumber(data, "PixelDepth", 5, typeSize(et));
    // Only the last image gets the tags below, and num and txt leave out zero numbers and empty
    // texts entirely.
    if (i + 1 == s.Images.size()) {
      TDM3Node &tags = entry.Group("ImageTags");
      TDM3Node &mi = tags.Group("Microscope Info");
      auto num = [&](TDM3Node &g, const char *name, double v) {
        if (v != 0) b.AddNumber(g, name, 7, v);
      };
      auto txt = [&](TDM3Node &g, const char *name, const QString &v) {
        if (!v.isEmpty()) b.AddText(g, name, v);
      };
      num(mi, "Voltage", s.Voltage);
      num(mi, "Actual Magnification", s.ActualMagnification);
      num(mi, "Indicated Magnification", s.IndicatedMagnification);
      txt(mi, "Microscope", s.Microscope);
      num(mi, "Cs(mm)", s.Cs);
      txt(mi, "Illumination Mode", s.IlluminationMode);
      txt(mi, "Operation Mode", s.OperationMode);
      num(mi, "Beam Current (A)", s.BeamCurrent);
      num(mi, "Convergence Angle (mrad)", s.ConvergenceAngle);
      num(mi, "Alpha Tilt (deg)", s.AlphaTilt);
      num(mi, "Beta Tilt (deg)", s.BetaTilt);
      num(mi, "Defocus (nm)", s.Defocus);
      num(mi, "STEM Camera Length", s.STEMCameraLength);
      num(mi, "Probe Size (nm)", s.ProbeSize);
      TDM3Node &acq = tags.Group("Acquisition");
      txt(acq.Group("Device"), "Name", s.CameraName);
      num(acq.Group("Parameters").Group("High Level"), "Exposure (s)", s.ExposureTime);
      TDM3Node &bar = tags.Group("DataBar");
      txt(bar, "Acquisition Date", s.AcquisitionDate);
      txt(bar, "Acquisition Time", s.AcquisitionTime);
    }
    if (!img.Name.isEmpty()) b.AddText(entry, "Name", img.Name);
  }
  return b.Write();
}
