/*
 * Produces columnar text for tests and demo files. ColumnarText writes the comment lines, an
 * optional header and rows of numbers, joined by the delimiter and optionally using decimal
 * commas. MakeCurveRows generates smooth numeric rows to feed it.
 */
#include "ColumnarDataWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string ColumnarText(const TColumnarContent &c) {
  std::string out;
  for (const auto &l : c.CommentLines) out += l + "\n";
  const char d = c.Delimiter;
  for (std::size_t i = 0; i < c.Header.size(); ++i) {
    if (i) out += d;
    out += c.Header[i];
  }
  if (!c.Header.empty()) out += '\n';
  char buf[64];
  for (const auto &row : c.Rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += d;
      // Ten significant digits in general form. A conversion that fails leaves the field empty.
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, row[i], std::chars_format::general, 10);
      std::string num(buf, ec == std::errc() ? end : buf);
      if (c.DecimalComma)
        for (char &ch : num)
          if (ch == '.') ch = ',';
      out += num;
    }
    out += '\n';
  }
  return out;
}

std::vector<std::vector<double>> MakeCurveRows(int rows, int columns) {
  std::vector<std::vector<double>> out;
  // A negative row count reserves nothing and yields no rows. A column count of 1 or less yields
  // rows holding only x.
  out.reserve(static_cast<std::size_t>(std::max(rows, 0)));
  for (int r = 0; r < rows; ++r) {
    const double x = r / 100.0;
    std::vector<double> row{x};
    // Example: with r = 0 and c = 1, sin(1) rounded to six decimals gives 0.841471.
    for (int c = 1; c < columns; ++c) row.push_back(std::round(1e6 * c * std::sin(x / c + c)) / 1e6);
    out.push_back(std::move(row));
  }
  return out;
}
