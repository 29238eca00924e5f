#pragma once
// Columnar text data: comment lines, delimiter and header detection, every
// further column as a series against the first, tab-separated export.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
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
  // Smallest and largest x and y of the points (when there are any), found
  // while reading, so that a picture need not walk them again.
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  const std::vector<double> &X() const { return *XValues; }
  const std::vector<double> &Y() const { return *YValues; }
};

// How a large text is read: in pieces of about PieceBytes that end at line
// ends, read side by side by Parallel (which calls work(0) ... work(count - 1),
// possibly at once, and returns when all have returned) and joined in their
// order. Without Parallel the text is read in one piece, in place.
struct TColumnarReading {
  std::function<void(int count, const std::function<void(int)> &work)> Parallel;
  std::size_t PieceBytes = std::size_t(1) << 20;
  int MostPieces = 256;
  // For a picture only: of each piece's points of a series (x from xMin to
  // xMax) only what Thin keeps, which must draw the same line. The series
  // then hold those points alone; RowCount still counts every row.
  std::function<void(std::span<const double> x, std::span<const double> y, double xMin, double xMax, std::vector<double> &outX,
                     std::vector<double> &outY)>
      Thin;
};

class TColumnarData {
 public:
  // Reads and parses a file; throws std::runtime_error when it cannot be read.
  void LoadFromFile(const std::filesystem::path &fileName, const TColumnarReading &reading = {});
  // Parses decoded text (also what a partially fetched file gives).
  void ParseText(std::string_view text, const TColumnarReading &reading = {});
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
  // The lines up to the first row of data: comments, header, the columns.
  // False when the text holds no such row.
  bool ReadHead(std::string_view text, std::size_t &dataStart);
  // A picture of a large file read piece by piece; false where the file is
  // to be read whole instead (small, not UTF-8, changed meanwhile).
  bool LoadPictureInPieces(const std::filesystem::path &fileName, const TColumnarReading &reading);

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
