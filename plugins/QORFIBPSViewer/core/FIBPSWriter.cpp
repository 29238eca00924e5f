/*
 * Serialises a sample into the ".fibps" byte layout and builds synthetic surfaces to feed it.
 * WriteFIBPS appends each part in file order, and SyntheticSurface fills Heights to match PixW ×
 * PixH.
 */
#include "FIBPSWriter.h"

#include <bit>
#include <cmath>

namespace {
void appendLE32(QByteArray &out, uint32_t v) {
  // The least significant byte goes first.
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
}
}  // namespace

QByteArray WriteFIBPS(const TFIBPSSample &s) {
  QByteArray out = s.Preamble;
  QString xml;
  if (s.XmlDeclaration) xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  xml += QStringLiteral("<PFRecipes>\r\n  <Recipe>\r\n");
  // Names and texts are inserted as they are, so they must already be valid XML.
  for (const auto &[name, text] : s.Elements) xml += QStringLiteral("    <%1>%2</%1>\r\n").arg(name, text);
  xml += QStringLiteral("  </Recipe>\r\n</PFRecipes>");
  out += xml.toUtf8();
  // Every seventh byte from the first is zero and the others are 'g'; 24 gap bytes have zeros at
  // 0, 7, 14 and 21.
  for (int i = 0; i < s.GapBytes; ++i) out.append(char(i % 7 == 0 ? 0 : 'g'));
  out += "$3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  // The floats are written as their raw IEEE bit patterns.
  appendLE32(out, std::bit_cast<uint32_t>(s.PhysW));
  appendLE32(out, std::bit_cast<uint32_t>(s.PhysH));
  appendLE32(out, s.PixW);
  appendLE32(out, s.PixH);
  out.append(char(1));
  out.reserve(out.size() + qsizetype(s.Heights.size()) * 4);
  for (float h : s.Heights) appendLE32(out, std::bit_cast<uint32_t>(h));
  return out;
}

TFIBPSSample SyntheticSurface(uint32_t w, uint32_t h) {
  TFIBPSSample s;
  s.PixW = w;
  s.PixH = h;
  // Each pixel spans 0.5 physical units.
  s.PhysW = 0.5f * float(w);
  s.PhysH = 0.5f * float(h);
  s.Heights.resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Only pixels strictly inside the middle third count: w = 9 gives x 4 and 5.
      const bool inside = x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3;
      const double ripple = 0.05 * std::sin(0.3 * x) * std::cos(0.2 * y);
      // The plane rises 0.002 per column and 0.001 per row, plus 1.5 inside the square and a
      // ripple of at most 0.05.
      s.Heights[size_t(y) * w + x] = float(0.002 * x + 0.001 * y + (inside ? 1.5 : 0.0) + ripple);
    }
  return s;
}
