#include "unit_JSONCompact.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace qormcp {

Json CompactNumber(double x) {
  if (!std::isfinite(x)) return nullptr;
  if (x == 0) return 0;
  if (std::trunc(x) == x && std::fabs(x) < 2147483647.0) return static_cast<std::int64_t>(x);
  // "%.6g" and back, but through to_chars/from_chars so a comma-decimal
  // locale cannot change the text.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  if (ec != std::errc()) return x;
  double rounded = x;
  std::from_chars(buf, end, rounded);
  return rounded;
}

Json CompactCopy(const Json &v) {
  switch (v.type()) {
    case Json::value_t::object: {
      Json out = Json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = CompactCopy(it.value());
      return out;
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto &e : v) out.push_back(CompactCopy(e));
      return out;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return CompactNumber(v.get<double>());
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::boolean:
      return v.get<bool>();
    default:
      return nullptr;
  }
}

std::string DumpCompact(const Json &v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms,
// no surrogates, at most U+10FFFF), 0 when there is none.
std::size_t Utf8Length(const unsigned char *p, const unsigned char *end) {
  const auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Bytes that end a run of plain ones: escaped characters and the lead bytes
// of sequences, which are checked.
struct TStopBytes {
  bool stop[256] = {};
  constexpr TStopBytes() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[int('"')] = stop[int('\\')] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
  }
};
constexpr TStopBytes kStop;

// The escape the dump writes for an ASCII byte that needs one, in buf; its length.
std::size_t EscapeOf(unsigned char c, char *buf) {
  static const char hex[] = "0123456789abcdef";
  buf[0] = '\\';
  switch (c) {
    case '"':
    case '\\':
      buf[1] = char(c);
      return 2;
    case '\b':
      buf[1] = 'b';
      return 2;
    case '\t':
      buf[1] = 't';
      return 2;
    case '\n':
      buf[1] = 'n';
      return 2;
    case '\f':
      buf[1] = 'f';
      return 2;
    case '\r':
      buf[1] = 'r';
      return 2;
    default:
      buf[1] = 'u';
      buf[2] = buf[3] = '0';
      buf[4] = hex[c >> 4];
      buf[5] = hex[c & 0xF];
      return 6;
  }
}

// The body of the dump of text (levels 1), or of the dump of that dump's
// quoted form without its quotes (2: a string inside the reply's text).
// False, with nothing appended, for ill-formed UTF-8.
bool AppendEscaped(std::string &out, std::string_view text, int levels) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  const std::size_t start = out.size();
  const unsigned char *run = p;
  for (const unsigned char *q = p; q < end;) {
    if (!kStop.stop[*q]) {
      ++q;
      continue;
    }
    if (*q >= 0x80) {
      const std::size_t n = Utf8Length(q, end);
      if (n == 0) {
        out.resize(start);
        return false;
      }
      q += n;
      continue;
    }
    out.append(reinterpret_cast<const char *>(run), std::size_t(q - run));
    char once[6];
    const std::size_t n = EscapeOf(*q, once);
    if (levels == 1) {
      out.append(once, n);
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        char twice[6];
        const auto c = static_cast<unsigned char>(once[k]);
        if (c == '\\' || c == '"')
          out.append(twice, EscapeOf(c, twice));
        else
          out += once[k];
      }
    }
    run = ++q;
  }
  out.append(reinterpret_cast<const char *>(run), std::size_t(end - run));
  return true;
}

}  // namespace

void AppendJsonStringBody(std::string &out, std::string_view text) {
  if (AppendEscaped(out, text, 1)) return;
  // Ill-formed UTF-8 is replaced as the dump replaces it.
  const std::string dumped = DumpCompact(Json(std::string(text)));
  out.append(dumped, 1, dumped.size() - 2);
}

void AppendJsonString(std::string &out, std::string_view text) {
  out += '"';
  AppendJsonStringBody(out, text);
  out += '"';
}

void TJsonText::Separate() {
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (!FFirst.empty()) {
    if (!FFirst.back()) FOut += ',';
    FFirst.back() = false;
  }
}

TJsonText &TJsonText::Open(char c) {
  Separate();
  FOut += c;
  FFirst.push_back(true);
  return *this;
}

TJsonText &TJsonText::Close(char c) {
  FFirst.pop_back();
  FOut += c;
  return *this;
}

TJsonText &TJsonText::Key(std::string_view name) {
  Separate();
  // Member names are the tools' own plain ASCII names: nothing to escape.
  const std::string_view quote = FEmbedded ? "\\\"" : "\"";
  FOut.append(quote).append(name).append(quote) += ':';
  FAfterKey = true;
  return *this;
}

TJsonText &TJsonText::String(std::string_view text) {
  Separate();
  const std::string_view quote = FEmbedded ? "\\\"" : "\"";
  FOut.append(quote);
  if (!AppendEscaped(FOut, text, FEmbedded ? 2 : 1)) {
    // Ill-formed UTF-8: the dump's replacement, escaped once more when embedded.
    FScratch.clear();
    AppendJsonStringBody(FScratch, text);
    if (FEmbedded)
      AppendJsonStringBody(FOut, FScratch);
    else
      FOut += FScratch;
  }
  FOut.append(quote);
  return *this;
}

TJsonText &TJsonText::Int(std::int64_t n) {
  Separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  FOut.append(buf, std::size_t(r.ptr - buf));
  return *this;
}

TJsonText &TJsonText::Null() {
  Separate();
  Raw("null");
  return *this;
}

TJsonText &TJsonText::Scalar(const Json &v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      return Int(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      Separate();
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      FOut.append(buf, std::size_t(r.ptr - buf));
      return *this;
    }
    case Json::value_t::number_float: {
      const double x = v.get<double>();
      if (!std::isfinite(x)) return Null();
      Separate();
      // The dump's own shortest round-trip form.
      char buf[64];
      char *end = nlohmann::detail::to_chars(buf, buf + sizeof buf, x);
      FOut.append(buf, std::size_t(end - buf));
      return *this;
    }
    case Json::value_t::string:
      return String(v.get_ref<const std::string &>());
    case Json::value_t::boolean:
      Separate();
      Raw(v.get<bool>() ? "true" : "false");
      return *this;
    case Json::value_t::null:
      return Null();
    default:
      throw std::logic_error("TJsonText::Scalar takes scalars only");
  }
}

}  // namespace qormcp
