#pragma once
// Text helpers shared by the viewer parsers: file bytes to UTF-8, line
// splitting, trimming and locale-independent number reading and writing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qortext {

// An RGB colour as the viewers' tables give it.
struct TRgbColor {
  std::uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRgbColor &, const TRgbColor &) = default;
};

// Reads the whole file; throws std::runtime_error naming the file when it
// cannot be opened or read.
std::string ReadFileBytes(const std::filesystem::path &fileName);

// Bytes of a text file to UTF-8: a UTF-8, UTF-16 LE/BE or UTF-32 LE byte-order
// mark selects the encoding; without one the bytes are UTF-8 when they are
// valid UTF-8 (an incomplete character at the very end, as in a partially
// fetched file, is dropped), otherwise Windows-1252.
std::string DecodeText(std::string bytes);
// Length of the longest valid UTF-8 start of s; `incompleteTail` tells whether
// the only fault after it is a character cut off by the end of s.
std::size_t ValidUtf8Prefix(std::string_view s, bool &incompleteTail);
// The same text without a copy where it is the bytes themselves (UTF-8, after
// a UTF-8 byte-order mark): a view into them then; otherwise DecodeText's
// result, kept in `storage`.
std::string_view DecodeTextView(std::string_view bytes, std::string &storage);

// Splits at CR LF, LF or CR. A final line break does not start another line.
std::vector<std::string_view> SplitLines(std::string_view text);

// Removes leading and trailing characters up to and including the blank
// (control characters, blanks and tabs).
std::string_view Trim(std::string_view s);
std::string_view TrimLeft(std::string_view s);

std::string ToLowerAscii(std::string_view s);
bool StartsWithNoCase(std::string_view s, std::string_view prefixLower);

// Whole-field number reading, independent of the locale. A leading "+" is
// accepted; infinities, NaN and hexadecimal forms are not numbers.
bool ReadDouble(std::string_view s, double &value);
bool ReadInt(std::string_view s, int &value);

// General number format with up to `digits` significant digits and "." as
// decimal point: trailing zeros dropped, scientific notation as 1.5E-7 or
// 2.14748E9 for very small or large magnitudes.
std::string FormatGeneral(double value, int digits);

// A number text written with "." (as the routines above write it) with its
// decimal point replaced by `decimalPoint`: texts for people carry the
// user's decimal separator, data for programs keeps ".".
std::string WithDecimalPoint(std::string number, std::string_view decimalPoint);

}  // namespace qortext
