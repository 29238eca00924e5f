/*
 * Turns raw file bytes into UTF-8 and reads text fields. DecodeText and DecodeTextView pick the
 * encoding from a byte-order mark or by validating UTF-8 with ValidUtf8Prefix, and fall back to a
 * byte-by-byte Windows-1252 mapping. The other helpers work on views without copying, and read and
 * write numbers with from_chars and to_chars so the locale plays no part.
 */
#include "ViewerText.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace qortext {

std::string ReadFileBytes(const std::filesystem::path &fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + fileName.string() + "\"");
  // A size of -1 from tellg leaves the result empty; a read shorter than reported is cut to what
  // gcount got, and only a bad stream throws.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::string bytes;
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + fileName.string() + "\"");
  return bytes;
}

namespace {

void AppendUtf8(std::string &out, char32_t cp) {
  // Out-of-range values and lone surrogates become U+FFFD, so every branch writes well-formed
  // UTF-8; U+00E9 becomes C3 A9.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string FromUtf16(std::string_view b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](std::size_t i) -> char16_t {
    const auto lo = static_cast<unsigned char>(b[i]), hi = static_cast<unsigned char>(b[i + 1]);
    return bigEndian ? static_cast<char16_t>(lo << 8 | hi) : static_cast<char16_t>(hi << 8 | lo);
  };
  // A trailing odd byte is dropped; an unpaired surrogate reaches AppendUtf8 unchanged and becomes
  // U+FFFD.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::string FromUtf32Le(std::string_view b) {
  std::string out;
  out.reserve(b.size() / 2);
  for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
    char32_t u = 0;
    for (int k = 3; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(b[i + k]);
    AppendUtf8(out, u);
  }
  return out;
}

}  // namespace

std::size_t ValidUtf8Prefix(std::string_view s, bool &incompleteTail) {
  incompleteTail = false;
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path over plain ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      __builtin_memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    if ((c & 0xE0) == 0xC0)
      len = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
      len = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
      len = 4, min = 0x10000;
    else
      return i;
    // The lead byte keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4: C3 A9 gives (0x03 << 6) |
    // 0x29 = U+00E9.
    char32_t cp = c & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) {
      // Only running out of bytes mid-sequence counts as an incomplete tail: "ab" followed by E2
      // 82 returns 2 with incompleteTail set.
      if (i + k >= n) {
        incompleteTail = true;
        return i;
      }
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogates end the valid prefix: C0 80 decodes to
    // 0, below the minimum 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

namespace {

constexpr char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

std::string DecodeText(std::string bytes) {
  const std::string_view b(bytes);
  if (b.starts_with("\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
  } else if (b.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
    return FromUtf32Le(b.substr(4));
  } else if (b.starts_with("\xFF\xFE")) {
    return FromUtf16(b.substr(2), false);
  } else if (b.starts_with("\xFE\xFF")) {
    return FromUtf16(b.substr(2), true);
  }
  bool incompleteTail = false;
  const std::size_t valid = ValidUtf8Prefix(bytes, incompleteTail);
  if (valid == bytes.size()) return bytes;
  // A character cut off at the end is dropped rather than sending the whole text to Windows-1252.
  if (incompleteTail) {
    bytes.resize(valid);
    return bytes;
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  // The whole buffer is mapped byte by byte, not just the part after the valid prefix: 0x80-0x9F
  // go through kCp1252High, A0-FF become the code point of the same value.
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

std::string_view DecodeTextView(std::string_view bytes, std::string &storage) {
  std::string_view b = bytes;
  if (b.starts_with("\xEF\xBB\xBF")) {
    b.remove_prefix(3);
  } else if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) {
    storage = DecodeText(std::string(bytes));
    return storage;
  }
  bool incompleteTail = false;
  const std::size_t valid = ValidUtf8Prefix(b, incompleteTail);
  // Valid or merely cut-off UTF-8 comes back as a view into bytes, so bytes must outlive it;
  // otherwise the view is into storage, and the fallback passes DecodeText the original bytes,
  // which strips any mark itself.
  if (valid == b.size() || incompleteTail) return b.substr(0, valid);
  storage = DecodeText(std::string(bytes));
  return storage;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 32 + 1);
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) {
    std::size_t i = start;
    while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break: "a\r\n\nb" gives "a", "" and "b", and empty text gives no lines.
    if (i < n && text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

std::string_view TrimLeft(std::string_view s) {
  // Bytes up to 0x20 count as blank; bytes from 0x80 on are kept because of the unsigned cast.
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return s.substr(0, n);
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefixLower) {
  if (s.size() < prefixLower.size()) return false;
  for (std::size_t i = 0; i < prefixLower.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefixLower[i]) return false;
  }
  return true;
}

bool ReadDouble(std::string_view s, double &value) {
  if (s.empty()) return false;
  if (s.front() == '+') {
    s.remove_prefix(1);
    // A second sign after "+" is refused, as from_chars would read "+-1" as -1.
    if (s.empty() || s.front() == '-' || s.front() == '+') return false;
  }
  // from_chars would take "inf", "nan" and friends; no data file means them.
  const char first = s.front() == '-' && s.size() > 1 ? s[1] : s.front();
  // Requiring a digit or point first turns away "inf", "nan" and the like; "-" alone fails because
  // its first character is the sign itself.
  if (!(first >= '0' && first <= '9') && first != '.') return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole field must be consumed: "1.5x" and "0x10" stop early and fail, and out-of-range
  // input fails through ec.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ReadInt(std::string_view s, int &value) {
  if (s.empty()) return false;
  if (s.front() == '+') {
    s.remove_prefix(1);
    // Refuses "+-5", which from_chars would otherwise read as -5; values beyond int range fail
    // with result_out_of_range.
    if (s.empty() || s.front() == '-') return false;
  }
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  value = v;
  return true;
}

std::string FormatGeneral(double value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Zero, negative zero included, is written as plain "0".
  if (value == 0) return "0";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
  std::string s(buf, ec == std::errc() ? end : buf);
  const auto e = s.find('e');
  if (e == std::string::npos) return s;
  // "1.5e-07" -> "1.5E-7", "2.14748e+09" -> "2.14748E9"
  std::string mantissa = s.substr(0, e);
  std::string_view exp = std::string_view(s).substr(e + 1);
  const bool negative = !exp.empty() && exp.front() == '-';
  if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  return mantissa + "E" + (negative ? "-" : "") + std::string(exp);
}

std::string WithDecimalPoint(std::string number, std::string_view decimalPoint) {
  if (decimalPoint == ".") return number;
  if (const auto p = number.find('.'); p != std::string::npos) number.replace(p, 1, decimalPoint);
  return number;
}

}  // namespace qortext
