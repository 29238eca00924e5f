/*
 * Builds a synthetic MIT file image in memory, for tests, and can save it to disk. Bytes appends
 * little-endian integers, floats and length-prefixed strings, and can patch four-byte values at
 * earlier offsets. WritePoints and WriteEvaluation use it to lay out each indent's point rows and
 * evaluation block. WriteMitFile writes the magic, the padded header and the version, then one
 * record per indent, each after its record marker and optional indenter block.
 */
#include "MitFileWriter.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace {

// A growable buffer in which every multi-byte value is stored low byte first, the order the
// reader's U32At assembles.
class Bytes {
 public:
  std::vector<std::uint8_t> Data;
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) Data.push_back(std::uint8_t(v >> (8 * i)));
  }
  // The value is narrowed to float before its bit pattern is stored, so it keeps only float
  // precision.
  void Single(double v) { U32(std::bit_cast<std::uint32_t>(float(v))); }
  // The low 32 bits come first, then the high 32, giving an 8-byte little-endian double.
  void Double(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    U32(std::uint32_t(bits));
    U32(std::uint32_t(bits >> 32));
  }
  // The prefix is the byte count and no terminator follows; the reader rejects lengths above
  // 10000.
  void Text(const std::string& s) {
    U32(std::uint32_t(s.size()));
    Data.insert(Data.end(), s.begin(), s.end());
  }
  void Zeros(size_t n) { Data.insert(Data.end(), n, 0); }
  // Put indexes Data without growing it, so `at` plus 4 (or 8 for a double) must lie inside bytes
  // already reserved with Zeros.
  void PutSingle(size_t at, double v) { Put(at, std::bit_cast<std::uint32_t>(float(v))); }
  void PutDouble(size_t at, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    Put(at, std::uint32_t(bits));
    Put(at + 4, std::uint32_t(bits >> 32));
  }

 private:
  void Put(size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) Data[at + size_t(i)] = std::uint8_t(v >> (8 * i));
  }
};

// Writes the point count and a zero word, then 14 floats per row, 56 bytes in all, which is the
// reader's row size. Loading depth is hmax·sqrt(a) with force a·Fmax. During unloading the force
// falls linearly while the depth follows hf + (hmax−hf)(1−a)^(1/m). For example, with 400 loading
// points, row 399 has a = 1, so depth = hmax and force = Fmax.
void WritePoints(Bytes& out, const TMitSyntheticIndent& indent) {
  const int total = indent.LoadingPoints + indent.HoldPoints + indent.UnloadingPoints;
  out.U32(std::uint32_t(total));
  out.U32(0);
  const double hmaxNm = indent.HmaxM * 1e9, hfNm = indent.HfM * 1e9;
  for (int i = 0; i < total; ++i) {
    double depth, force, phase;
    if (i < indent.LoadingPoints) {
      // A single loading point counts as the end of the ramp (a = 1), which avoids dividing by
      // zero.
      const double a = indent.LoadingPoints > 1 ? double(i) / (indent.LoadingPoints - 1) : 1;
      depth = hmaxNm * std::sqrt(a);
      force = a * indent.FmaxN;
      phase = 0;
    } else if (i < indent.LoadingPoints + indent.HoldPoints) {
      depth = hmaxNm;
      force = indent.FmaxN;
      phase = 2;
    } else {
      const int j = i - indent.LoadingPoints - indent.HoldPoints;
      const double a = indent.UnloadingPoints > 1 ? double(j) / (indent.UnloadingPoints - 1) : 1;
      force = (1 - a) * indent.FmaxN;
      depth = hfNm + (hmaxNm - hfNm) * std::pow(1 - a, 1 / indent.M);
      phase = 1;
    }
    // Column 0 of the first row must lie in (0, 1): the reader's
    // plausibility test for the point block.
    const double columns[14] = {0.5,
                                0,
                                0,
                                0,
                                0,
                                0,
                                depth,
                                indent.TemperatureC,
                                force * 1.02,
                                0,
                                0,
                                phase,
                                force,
                                indent.FirstTimeS + i * indent.TimeStepS};
    // Column 11 holds the phase that GenerateCurve counts. Column 13 holds the time, which the
    // reader's scan, 60 bytes past the count, wants in (0.01, 1) for the first row.
    for (double c : columns) out.Single(c);
  }
}

// The position p is taken before Zeros, so every patch offset is relative to the block start.
// Version 0 uses a 644-byte block with Fmax as a single at 36 and hc in nanometres as a double at
// 636. Later versions use 408 bytes.
void WriteEvaluation(Bytes& out, const TMitSyntheticIndent& indent, std::uint8_t version) {
  const size_t p = out.Data.size();
  if (version > 0) {
    out.Zeros(408);
    out.PutDouble(p + 28, indent.FmaxN);
    out.PutSingle(p + 364, indent.FmaxN);
    out.PutSingle(p + 368, indent.HmaxM);
    out.PutSingle(p + 380, indent.HcM);
    out.PutSingle(p + 384, indent.HrM);
    out.PutSingle(p + 388, indent.HfM);
    out.PutSingle(p + 392, indent.Epsilon);
    out.PutSingle(p + 400, indent.M);
  } else {
    out.Zeros(644);
    out.PutSingle(p + 36, indent.FmaxN);
    out.PutDouble(p + 636, indent.HcM * 1e9);
  }
}

}  // namespace

std::vector<std::uint8_t> WriteMitFile(const TMitSyntheticFile& file) {
  Bytes out;
  out.U32(0x11011972);
  // The version byte sits at offset 45, right after a 37-character header.
  std::string header = file.Header;
  // 4 magic bytes, a 4-byte length and 37 characters put the version byte at offset 45.
  header.resize(37, ' ');
  out.Text(header);
  out.Data.push_back(file.Version);
  // Sixteen zero bytes separate the version from the first record marker.
  out.Zeros(16);
  for (const TMitSyntheticIndent& indent : file.Indents) {
    // The reader takes the offset of this string's length prefix as the record start.
    out.Text("TSimpleIndentation");
    // The parser skips this word before reading the description.
    out.U32(1);
    out.Text(indent.Description);
    // The reader finds this block by searching for "TIndentor" in the type string. It keeps the
    // area table only for beta in (0.5, 2) and 1 to 99 pairs, and converts the pairs from m and m²
    // to nm and nm².
    if (indent.WithIndenter) {
      out.Text(indent.IndenterType);
      out.Text(indent.Material);
      out.Text("Tip 1");
      out.Single(indent.Beta);
      out.Single(0);
      out.Single(0);
      out.U32(0);
      out.U32(std::uint32_t(indent.Area.size()));
      for (const auto& [hc, ap] : indent.Area) {
        out.Single(hc);
        out.Single(ap);
      }
    }
    // The reader scans forward for the point count, so this gap is not fixed. The count must lie
    // in (500, 50000); the defaults give 1000.
    out.Zeros(12);
    WritePoints(out, indent);
    if (indent.WithEvaluation) WriteEvaluation(out, indent, file.Version);
    out.Zeros(size_t(indent.TrailingBytes));
  }
  return out.Data;
}

void WriteMitFileTo(const TMitSyntheticFile& file, const std::string& path) {
  const auto bytes = WriteMitFile(file);
  // A failed open also leaves the stream failed, so that case also reaches the throw.
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!stream) throw std::runtime_error("Cannot write " + path);
}
