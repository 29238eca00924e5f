#pragma once
// Writes columnar text files (for tests, benchmarks and the demo files).
#include <string>
#include <vector>

struct TColumnarContent {
  std::vector<std::string> CommentLines;  // written first, as given
  std::vector<std::string> Header;        // empty: no header line
  std::vector<std::vector<double>> Rows;
  char Delimiter = '\t';
  bool DecimalComma = false;  // write "1,5" instead of "1.5"
};

std::string ColumnarText(const TColumnarContent &content);

// `rows` rows of `columns` columns: x = row / 100 and smooth curves of x.
std::vector<std::vector<double>> MakeCurveRows(int rows, int columns);
