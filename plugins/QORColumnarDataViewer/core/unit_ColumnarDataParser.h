#pragma once
// Columnar text data: comment lines, delimiter and header detection, every
// further column as a series against the first, tab-separated export.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ViewerText.h"

// The points of one column against the first. Held shared: the series with a
// value on every row share one copy of the first column, and a chart shows
// them without copying.
struct TColumnSeries {
  std::string Title;
  std::shared_ptr<const std::vector<double>> XValues, YValues;
  const std::vector<double> &X() const { return *XValues; }
  const std::vector<double> &Y() const { return *YValues; }
};

class TColumnarData {
 public:
  // Reads and parses a file; throws std::runtime_error when it cannot be read.
  void LoadFromFile(const std::filesystem::path &fileName);
  // Parses decoded text (also what a partially fetched file gives).
  void ParseText(std::string_view text);
  void ParseLines(const std::vector<std::string_view> &lines);
  void Clear();

  static bool IsCommentLine(std::string_view line);
  // The delimiter of a line and its name ("Tab", "Comma", "Semicolon", "Space").
  static char DetectDelimiter(std::string_view line, std::string *name = nullptr);
  // Blank delimiter: split at blanks and tabs, empty fields dropped; any other:
  // split at it, empty fields kept, every field trimmed.
  static void SplitLine(std::string_view line, char delimiter, std::vector<std::string_view> &fields);
  static std::vector<std::string_view> SplitLine(std::string_view line, char delimiter);
  // A field as a number; with a delimiter other than the comma a decimal comma
  // is accepted too.
  static bool ReadNumber(std::string_view field, char delimiter, double &value);
  static bool IsHeaderLine(std::string_view line, char delimiter);
  static qortext::TRgbColor SeriesColor(int index);

  // Header line and one line per point of the first series, tab-separated;
  // a text for people, so the numbers carry the given decimal separator
  // (the user's).
  std::vector<std::string> SeriesToText(std::string_view decimalPoint = ".") const;
  std::string ExportText(std::string_view decimalPoint = ".") const;  // the lines joined, each followed by "\n"
  // "<file>  |  <rows> rows  |  <cols> columns  |  Delimiter: <name>"
  std::string StatusText() const;

  const std::string &FileName() const { return FFileName; }
  void SetFileName(std::string name) { FFileName = std::move(name); }
  bool HasDataLine() const { return FHasDataLine; }  // a line that is not a comment
  int RowCount() const { return FRowCount; }
  int ColCount() const { return FColCount; }
  char Delimiter() const { return FDelimiter; }
  const std::string &DelimiterName() const { return FDelimiterName; }
  const std::vector<std::string> &ColumnNames() const { return FColumnNames; }
  const std::vector<TColumnSeries> &Series() const { return FSeries; }
  const std::string &XAxisTitle() const { return FXAxisTitle; }
  const std::string &YAxisTitle() const { return FYAxisTitle; }
  bool ShowLegend() const { return FColCount > 2; }

 private:
  std::string FFileName;
  bool FHasDataLine = false;
  int FRowCount = 0;
  int FColCount = 0;
  char FDelimiter = ' ';
  std::string FDelimiterName;
  std::vector<std::string> FColumnNames;
  std::vector<TColumnSeries> FSeries;
  std::string FXAxisTitle, FYAxisTitle;
};
