/*
 * Converts doubles into JSON values and JSON text that always show the same digits, whichever
 * writer prints them. JNum gives null for NaN or infinity, an integer for zero and for whole
 * values below kIntLimit in magnitude, and otherwise a double re-read from its
 * six-significant-digit text. JNumText returns that same text directly. JDump walks a JSON tree
 * and writes each float with GeneralText, so JNum's rounding survives serialisation. GeneralText
 * is the single formatter all three share.
 */
#include "unit_QORPluginTypes.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace {

constexpr double kIntLimit = 2147483647.0;

// Strictly below the limit, so 3.0 passes and 2147483647.0 does not; a passing value always fits
// the int64 cast.
bool IsSmallWhole(double value) { return std::trunc(value) == value && std::fabs(value) < kIntLimit; }

// "%.6g" through to_chars (never the C locale), then the exponent rewritten
// from "e+09" / "e-07" to "E9" / "E-7".
std::string GeneralText(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  std::string text(buf, res.ptr);
  const auto e = text.find('e');
  // Values printed in fixed notation, such as 0.5, need no rewriting.
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.erase(0, 1);
  }
  const auto firstDigit = exponent.find_first_not_of('0');
  // Example: 2147483648.0 prints as "2.14748e+09"; this gives mantissa "2.14748" and exponent "9",
  // so the result is "2.14748E9".
  exponent = firstDigit == std::string::npos ? "0" : exponent.substr(firstDigit);
  return mantissa + "E" + (negative ? "-" : "") + exponent;
}

void DumpTo(const nlohmann::ordered_json& value, std::string& out) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        // Routing the key through a JSON string quotes and escapes it.
        out += nlohmann::ordered_json(key).dump();
        out += ':';
        DumpTo(member, out);
      }
      out += '}';
      break;
    }
    case nlohmann::ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        DumpTo(element, out);
      }
      out += ']';
      break;
    }
    case nlohmann::ordered_json::value_t::number_float: {
      // Whole values that JNum kept as floats (1.23457E6) stay in general form.
      const double number = value.get<double>();
      // JSON has no NaN or infinity, so these are written as null.
      out += std::isfinite(number) ? GeneralText(number) : "null";
      break;
    }
    default:
      // Strings, integers, booleans and null use the library's compact dump; invalid UTF-8 is
      // replaced instead of throwing.
      out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      break;
  }
}

}  // namespace

nlohmann::ordered_json JNum(double value) {
  if (!std::isfinite(value)) return nullptr;
  // -0.0 also compares equal here, so the sign of zero is dropped.
  if (value == 0.0) return 0;
  if (IsSmallWhole(value)) return static_cast<std::int64_t>(value);
  // Store the six-digit value so any writer gives the same number
  // (from_chars reads "E" exponents and never the C locale).
  const std::string text = GeneralText(value);
  double rounded = value;
  // Example: 3.14159265 becomes "3.14159" and is stored as 3.14159. If parsing fails, the
  // unrounded value is kept.
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

std::string JNumText(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0) return "0";
  if (IsSmallWhole(value)) return std::to_string(static_cast<std::int64_t>(value));
  return GeneralText(value);
}

std::string JDump(const nlohmann::ordered_json& value) {
  std::string out;
  DumpTo(value, out);
  return out;
}
