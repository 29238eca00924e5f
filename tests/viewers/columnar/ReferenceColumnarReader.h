/*
 * Builds expected results from the whole text in a single pass, using the parser's own helpers for
 * comments, delimiter, header, splitting and number reading, so the real reader can be compared
 * with it.
 */
#pragma once
// The columnar reader as it was before files were read in pieces, line by
// line on one thread: what the reader must still give, number for number.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "unit_ColumnarDataParser.h"

// The expected results: counts, titles and per-series X/Y values of one read.
struct TReferenceColumnar {
  bool HasDataLine = false;
  int RowCount = 0, ColCount = 0;
  char Delimiter = ' ';
  std::string DelimiterName, XAxisTitle, YAxisTitle;
  std::vector<std::string> ColumnNames, Titles;
  std::vector<std::vector<double>> X, Y;  // per series
  std::vector<bool> OwnX;                 // the series missed a row
};

inline TReferenceColumnar ReferenceRead(std::string_view text) {
  TReferenceColumnar r;
  const std::vector<std::string_view> lines = qortext::SplitLines(text);
  // The first non-comment line decides the delimiter and is the only one that may be a header.
  const auto first = std::find_if(lines.begin(), lines.end(), [](auto l) { return !TColumnarData::IsCommentLine(l); });
  // Text made only of comments leaves HasDataLine false and every count at zero.
  if (first == lines.end()) return r;
  r.HasDataLine = true;
  r.Delimiter = TColumnarData::DetectDelimiter(*first, &r.DelimiterName);
  std::vector<double> rowsX;
  std::vector<std::string_view> fields;
  bool firstLine = true;
  for (auto it = first; it != lines.end(); ++it) {
    const std::string_view line = *it;
    if (TColumnarData::IsCommentLine(line)) continue;
    if (firstLine) {
      firstLine = false;
      if (TColumnarData::IsHeaderLine(line, r.Delimiter)) {
        for (const auto f : TColumnarData::SplitLine(line, r.Delimiter)) r.ColumnNames.emplace_back(f);
        continue;
      }
    }
    TColumnarData::SplitLine(line, r.Delimiter, fields);
    // Lines with fewer than two fields are skipped without being counted.
    if (fields.size() < 2) continue;
    // The first data line fixes the column count; later, longer lines are cut to it below.
    if (r.ColCount == 0) {
      r.ColCount = static_cast<int>(fields.size());
      r.X.resize(fields.size() - 1);
      r.Y.resize(fields.size() - 1);
      r.OwnX.assign(fields.size() - 1, false);
      for (std::size_t i = 1; i < fields.size(); ++i)
        r.Titles.push_back(i < r.ColumnNames.size() ? r.ColumnNames[i] : "Column " + std::to_string(i));
      r.XAxisTitle = r.ColumnNames.empty() ? "X" : r.ColumnNames[0];
      r.YAxisTitle = r.ColumnNames.size() > 1 ? r.ColumnNames[1] : "Value";
    }
    double x, y;
    // A row whose X cannot be read is dropped from every series and not counted.
    if (!TColumnarData::ReadNumber(fields[0], r.Delimiter, x)) continue;
    const std::size_t cols = std::min(fields.size(), static_cast<std::size_t>(r.ColCount));
    for (std::size_t i = 1; i < r.Y.size() + 1; ++i) {
      if (i < cols && TColumnarData::ReadNumber(fields[i], r.Delimiter, y)) {
        r.X[i - 1].push_back(x);
        r.Y[i - 1].push_back(y);
      } else {
        // A missing or unreadable cell leaves this series one row short of the others, and OwnX
        // records that.
        r.OwnX[i - 1] = true;
      }
    }
    rowsX.push_back(x);
    ++r.RowCount;
  }
  return r;
}
