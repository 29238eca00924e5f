/*
 * Parses MIT indentation files from a path, stream or byte buffer into TMitRecord values and
 * derives their Oliver–Pharr results. ParseFromBuffer checks the magic, takes the version byte at
 * offset 45 and finds every "TSimpleIndentation" marker. It hands each span between markers to
 * ParseRecord, which reads the description, searches for the indenter block, scans for the point
 * block and reads the evaluation after it. Sequential reads go through TMitReader, which throws
 * EMitFileError past the buffer end. Values that fail plausibility tests fall back to estimates in
 * EstimateHmaxFromRawData and CalcOliverPharr.
 */
#include "unit_MitFileParser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

// Any longer string length is treated as corrupt.
constexpr std::uint32_t kMaxStringLength = 10000;
constexpr std::string_view kRecordMarker = "TSimpleIndentation";
constexpr std::string_view kIndenterMarker = "TIndentor";
// Fourteen four-byte floats per point row.
constexpr std::size_t kRowSize = 56;
// The indenter marker is searched for only within this many bytes after the description.
constexpr std::int64_t kIndenterWindow = 2000;

// Little-endian reads from a byte buffer; every read is checked against its end.
class TMitReader {
 public:
  TMitReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(std::int64_t(size)) {}

  std::int64_t Size() const { return FSize; }
  std::int64_t Position() const { return FPos; }
  // Clamping keeps the position within [0, size], so a later Take throws instead of reading
  // outside the buffer.
  void Seek(std::int64_t pos) { FPos = std::clamp<std::int64_t>(pos, 0, FSize); }
  std::int64_t Remaining() const { return FSize - FPos; }

  // The returned pointer points into the caller's buffer, which must outlive the reader.
  const std::uint8_t* Take(std::int64_t count) {
    if (count < 0 || count > Remaining()) throw EMitFileError("Unexpected end of MIT file");
    const std::uint8_t* at = FData + FPos;
    FPos += count;
    return at;
  }

  std::uint32_t ReadU32() { return U32At(Take(4)); }
  float ReadSingle() { return std::bit_cast<float>(ReadU32()); }

  std::string ReadLenString() {
    const std::uint32_t length = ReadU32();
    if (length > kMaxStringLength) throw EMitFileError("Invalid string length in MIT file");
    const std::uint8_t* text = Take(length);
    std::string result(reinterpret_cast<const char*>(text), length);
    // 7-bit text: anything else becomes "?".
    for (char& c : result)
      if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    return result;
  }

  // Searches the next `window` bytes for the pattern. At a match the position
  // moves to it and its absolute offset is returned; otherwise -1 and the
  // position is unchanged.
  std::int64_t FindBytes(std::string_view pattern, std::int64_t window) {
    if (pattern.empty()) return -1;
    const std::int64_t count = std::clamp<std::int64_t>(window, 0, Remaining());
    if (count < std::int64_t(pattern.size())) return -1;
    const auto* begin = reinterpret_cast<const char*>(FData + FPos);
    const std::string_view haystack(begin, size_t(count));
    const auto hit = haystack.find(pattern);
    if (hit == std::string_view::npos) return -1;
    // The position stops at the start of the match, not past it; callers skip the pattern
    // themselves.
    FPos += std::int64_t(hit);
    return FPos;
  }

  static std::uint32_t U32At(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
  static float SingleAt(const std::uint8_t* p) { return std::bit_cast<float>(U32At(p)); }
  static double DoubleAt(const std::uint8_t* p) {
    const std::uint64_t bits = std::uint64_t(U32At(p)) | std::uint64_t(U32At(p + 4)) << 32;
    return std::bit_cast<double>(bits);
  }
  // Unchecked access: callers bound pos against recordEnd or the size first.
  const std::uint8_t* At(std::int64_t pos) const { return FData + pos; }

 private:
  const std::uint8_t* FData;
  std::int64_t FSize;
  std::int64_t FPos = 0;
};

void ReadIndenterBlock(TMitReader& reader, std::int64_t recordEnd, TMitRecord& record) {
  // Beta is reset so that CalcOliverPharr substitutes its default when the block is missing or
  // rejected.
  record.Beta = 0;
  const std::int64_t start = reader.Position();
  const std::int64_t window = std::min(recordEnd - start, kIndenterWindow);
  const std::int64_t hit = reader.FindBytes(kIndenterMarker, window);
  if (hit < 0) return;
  // The type string's 4-byte length precedes the marker, so backing up 4 bytes lets it be read as
  // a length-prefixed string.
  reader.Seek(hit - 4);
  // These two reads sit outside the try, so their errors propagate out of the whole parse.
  record.IndenterType = reader.ReadLenString();
  record.Material = reader.ReadLenString();
  // The rest of the block is optional: a short or odd block keeps what was read.
  try {
    reader.ReadLenString();
    const float beta = reader.ReadSingle();
    reader.ReadSingle();
    reader.ReadSingle();
    reader.ReadU32();
    const std::uint32_t n = reader.ReadU32();
    // For example, beta 1.034 and n = 10 pass only if 80 bytes remain before recordEnd; otherwise
    // beta stays 0 and the table stays empty.
    if (beta > 0.5f && beta < 2.0f && n > 0 && n < 100 && reader.Position() + 8 * std::int64_t(n) <= recordEnd) {
      record.Beta = beta;
      record.AreaHc.reserve(n);
      record.AreaAp.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        record.AreaHc.push_back(double(reader.ReadSingle()) * 1e9);   // m -> nm
        record.AreaAp.push_back(double(reader.ReadSingle()) * 1e18);  // m² -> nm²
      }
    }
  } catch (const EMitFileError&) {
  }
}

// Finds the point block: a count N with room for N rows whose first row looks
// like measured data. Leaves the reader at the first row.
bool FindDataBlock(TMitReader& reader, std::int64_t recordEnd, std::uint32_t& count) {
  const std::int64_t start = reader.Position();
  const std::int64_t c = std::min(recordEnd, reader.Size()) - start;
  if (c < 64) return false;
  const std::uint8_t* buffer = reader.At(start);
  // The scan moves one byte at a time and the first match wins. It needs 64 bytes: the count, a
  // zero word and one 56-byte row. A candidate count must lie in (500, 50000), and all its rows
  // must fit before recordEnd.
  for (std::int64_t i = 0; i <= c - 64; ++i) {
    const std::uint32_t n = TMitReader::U32At(buffer + i);
    if (n <= 500 || n >= 50000) continue;
    if (i + 8 + std::int64_t(kRowSize) * n > c) continue;
    const float first = std::fabs(TMitReader::SingleAt(buffer + i + 8));
    if (!(first > 0 && first < 1)) continue;
    // The time is column 13 of the first row: 8 header bytes plus 52.
    const float time = TMitReader::SingleAt(buffer + i + 60);
    if (!(time > 0.01f && time < 1.0f)) continue;
    count = n;
    reader.Seek(start + i + 8);
    return true;
  }
  return false;
}

// The force is in mN, taken from the reference Fmax, else from ForceSetpoint(0), else 0.5. hc is
// set to force·60/1.1, so 10 mN gives 545.45 nm. EstimatedDepth makes CalcOliverPharr rebuild hmax
// and the exponents from hc.
void EstimateHmaxFromRawData(TMitRecord& record) {
  double force = 0.5;
  if (record.FmaxRefN > 0)
    force = record.FmaxRefN * 1000;
  else if (!record.DataPoints.empty())
    force = record.ForceSetpoint(0) * 1000;
  record.HcNm = force * 60 / 1.1;
  record.HmaxNm = 0;
  record.MExp = 0;
  record.Epsilon = 0;
  record.EstimatedDepth = true;
  if (record.FmaxRefN <= 0) record.FmaxRefN = force / 1000;
}

void ParsePostData(const TMitReader& reader, std::int64_t p, std::int64_t recordEnd, std::uint8_t version, TMitRecord& record) {
  // p is the offset right after the point rows. Zeroing first means a block cut short leaves zeros
  // instead of stale values.
  record.HcNm = record.FmaxRefN = record.HmaxNm = record.HfNm = record.HrNm = record.MExp = record.Epsilon = 0;
  record.EstimatedDepth = false;
  auto single = [&](std::int64_t offset) { return double(TMitReader::SingleAt(reader.At(p + offset))); };
  auto dbl = [&](std::int64_t offset) { return TMitReader::DoubleAt(reader.At(p + offset)); };

  if (version > 0) {
    if (p + 36 <= recordEnd) {
      const double fmax = dbl(28);
      record.FmaxRefN = (fmax >= 1e-6 && fmax <= 1) ? fmax : 0;
    }
    if (p + 408 <= recordEnd) {
      const double fmax = single(364), hmax = single(368), hc = single(380), hr = single(384), hf = single(388),
                   eps = single(392), m = single(400);
      // The whole set is accepted or none of it. hr, hf and eps are not range-checked here;
      // CalcOliverPharr replaces values ≤ 0. The writer's defaults (0.01 N, 500 nm, 400 nm, m 1.4)
      // pass.
      if (fmax > 1e-6 && fmax < 0.1 && hmax > 1e-9 && hmax < 1e-5 && hc > 0 && hmax >= hc && m > 0.5 && m < 15) {
        if (record.FmaxRefN <= 0) record.FmaxRefN = fmax;
        record.HmaxNm = hmax * 1e9;
        record.HcNm = hc * 1e9;
        record.HrNm = hr * 1e9;
        record.HfNm = hf * 1e9;
        record.Epsilon = eps;
        record.MExp = m;
        return;
      }
    }
    EstimateHmaxFromRawData(record);
    return;
  }
  // Version 0 yields only Fmax and hc. HmaxNm stays 0, so CalcOliverPharr takes its fallback
  // branch and sets hmax = 1.1·hc.
  if (p + 40 <= recordEnd) {
    const double fmax = single(36);
    if (fmax >= 1e-6 && fmax <= 1) record.FmaxRefN = fmax;
  }
  if (p + 644 <= recordEnd) {
    const double hc = dbl(636);
    record.HcNm = (hc >= 1 && hc <= 10000) ? hc : 0;
  }
  if (record.HcNm == 0) EstimateHmaxFromRawData(record);
}

void ParseRecord(TMitReader& reader, std::int64_t recordEnd, std::uint8_t version, TMitRecord& record) {
  // Skips the word that follows the marker.
  reader.ReadU32();
  record.Description = reader.ReadLenString();
  ReadIndenterBlock(reader, recordEnd, record);
  // Without a point block ParsePostData is not called. hc then stays 0, and CalcOliverPharr uses
  // FmaxMN 0.5 and hmax 34 nm.
  record.HcNm = 0;
  record.FmaxRefN = 0;
  std::uint32_t count = 0;
  if (FindDataBlock(reader, recordEnd, count)) {
    record.DataPointCount = std::int32_t(count);
    const std::uint8_t* rows = reader.Take(std::int64_t(count) * kRowSize);
    record.DataPoints.resize(count);
    for (std::uint32_t r = 0; r < count; ++r)
      for (size_t col = 0; col < 14; ++col) record.DataPoints[r][col] = TMitReader::SingleAt(rows + r * kRowSize + col * 4);
    ParsePostData(reader, reader.Position(), recordEnd, version, record);
  }
  record.CalcOliverPharr();
}

}  // namespace

// With fewer than two pairs, h ≤ 0, or h past the table, the ideal area 24.5·h² is used. At or
// below the first depth the result is the first area. Between depths it interpolates linearly:
// pairs (100, 2e5) and (200, 9e5) give 5.5e5 nm² at h = 150.
double TMitRecord::CalcArea(double h) const {
  const size_t n = std::min(AreaHc.size(), AreaAp.size());
  if (n < 2 || h <= 0) return 24.5 * h * h;
  if (h <= AreaHc[0]) return AreaAp[0];
  if (h >= AreaHc[n - 1]) return 24.5 * h * h;  // no extrapolation of the table
  for (size_t i = 0; i + 1 < n; ++i) {
    if (AreaHc[i] <= h && h <= AreaHc[i + 1]) {
      const double span = AreaHc[i + 1] - AreaHc[i];
      if (span <= 0) return AreaAp[i];
      return AreaAp[i] + (AreaAp[i + 1] - AreaAp[i]) * (h - AreaHc[i]) / span;
    }
  }
  // A table that is not ascending has no bracket: use the ideal area.
  return 24.5 * h * h;
}

// S = Fmax·m/(hmax−hf). For example, 10 mN, m 1.4, hmax 500 and hf 300 give 0.07 mN/nm. With hc
// 400 nm and no table, A = 24.5·400² = 3.92e6 nm², so H = 10/3.92e6·1e6 ≈ 2.55 GPa.
void TMitRecord::CalcOliverPharr() {
  if (FmaxRefN > 0)
    FmaxMN = FmaxRefN * 1000;
  else if (!DataPoints.empty())
    FmaxMN = ForceSetpoint(0) * 1000;
  else
    FmaxMN = 0.5;
  if (Beta <= 0) Beta = 1.034;
  // Trusted evaluated depths only get missing parameters filled. Otherwise hmax comes from hc, or
  // is 34 nm when hc is 0, and the remaining values are set to defaults.
  if (!EstimatedDepth && HmaxNm > 0 && HcNm > 0) {
    if (MExp <= 0) MExp = 1.5;
    if (Epsilon <= 0) Epsilon = 0.75;
    if (HfNm <= 0) HfNm = 0.7 * HmaxNm;
    if (HrNm <= 0) HrNm = HfNm;
  } else {
    HmaxNm = HcNm > 0 ? 1.1 * HcNm : 34;
    MExp = 1.5;
    Epsilon = 0.75;
    HfNm = 0.7 * HmaxNm;
    HrNm = HfNm;
  }
  const double unloadSpan = HmaxNm - HfNm;
  S_mNnm = unloadSpan > 0 ? FmaxMN * MExp / unloadSpan : 0;
  A_nm2 = CalcArea(HcNm);
  if (A_nm2 > 0) {
    H_GPa = FmaxMN / A_nm2 * 1e6;  // mN/nm² -> GPa
    Er_GPa = std::sqrt(M_PI) / (2 * Beta) * S_mNnm / std::sqrt(A_nm2) * 1e6;
  } else {
    H_GPa = 0;
    Er_GPa = 0;
  }
}

void TMitFile::ParseFromFile(const std::string& fileName) {
  FFileName = fileName;
  std::ifstream stream(fileName, std::ios::binary);
  if (!stream) throw EMitFileError("Cannot open MIT file: " + fileName);
  ParseFromStream(stream);
}

void TMitFile::ParseFromStream(std::istream& stream) {
  // One read of the rest of the stream when its size is known.
  std::vector<std::uint8_t> bytes;
  const auto start = stream.tellg();
  // A failed tellg or seekg means an unseekable stream: its state is cleared and it is read to the
  // end byte by byte. gcount trims the buffer after a short read.
  if (start != std::istream::pos_type(-1) && stream.seekg(0, std::ios::end)) {
    const auto end = stream.tellg();
    stream.seekg(start);
    bytes.resize(size_t(end - start));
    stream.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(stream.gcount()));
  } else {
    stream.clear();
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  ParseFromBuffer(bytes.data(), bytes.size());
}

void TMitFile::ParseFromBuffer(const std::uint8_t* data, std::size_t size) {
  // The records are cleared first, so a throw leaves the file empty.
  FRecords.clear();
  FVersion = 0;
  TMitReader reader(data, size);
  const std::uint32_t magic = reader.ReadU32();
  if (magic != Magic) {
    char message[96];
    std::snprintf(message, sizeof message, "Invalid MIT file: bad magic 0x%x (expected 0x%x)", magic, Magic);
    throw EMitFileError(message);
  }
  reader.ReadLenString();  // header text
  // The version byte is read at a fixed offset. The header read above only checks that a valid
  // length-prefixed string follows the magic.
  if (reader.Size() > 45) FVersion = *reader.At(45);

  std::vector<std::int64_t> starts;
  // The scan restarts at offset 0. Each hit stores the offset of its length prefix, and a hit in
  // the first four bytes is skipped. Seeking past the marker keeps it from being found again.
  reader.Seek(0);
  for (;;) {
    const std::int64_t hit = reader.FindBytes(kRecordMarker, reader.Remaining());
    if (hit < 0) break;
    if (hit >= 4) starts.push_back(hit - 4);
    reader.Seek(hit + std::int64_t(kRecordMarker.size()));
  }

  for (size_t k = 0; k < starts.size(); ++k) {
    reader.Seek(starts[k]);
    reader.ReadLenString();  // the marker itself
    // Each record ends where the next record's prefix begins; the last one ends at the buffer end.
    const std::int64_t recordEnd = k + 1 < starts.size() ? starts[k + 1] : reader.Size();
    TMitRecord record;
    ParseRecord(reader, recordEnd, FVersion, record);
    FRecords.push_back(std::move(record));
  }
}
