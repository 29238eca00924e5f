#include "unit_ColumnarDataParser.h"

#include <algorithm>

using qortext::Trim;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every comma of the line sits between two digits, as a decimal comma does.
bool CommasAreDecimal(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == ',' && (i == 0 || i + 1 >= line.size() || !IsDigit(line[i - 1]) || !IsDigit(line[i + 1]))) return false;
  return true;
}

}  // namespace

void TColumnarData::Clear() {
  FHasDataLine = false;
  FRowCount = 0;
  FColCount = 0;
  FDelimiterName.clear();
  FColumnNames.clear();
  FSeries.clear();
  FXAxisTitle.clear();
  FYAxisTitle.clear();
}

bool TColumnarData::IsCommentLine(std::string_view line) {
  line = qortext::TrimLeft(line);
  return line.empty() || line.front() == '#' || line.front() == '%' || line.front() == '!' || line.starts_with("//");
}

char TColumnarData::DetectDelimiter(std::string_view line, std::string *name) {
  auto result = [&](char c, const char *n) {
    if (name) *name = n;
    return c;
  };
  if (line.find('\t') != std::string_view::npos) return result('\t', "Tab");
  const bool hasComma = line.find(',') != std::string_view::npos;
  const bool hasSemicolon = line.find(';') != std::string_view::npos;
  // "1,5;2,25" is semicolon-separated with decimal commas.
  if (hasComma && hasSemicolon && CommasAreDecimal(line)) return result(';', "Semicolon");
  if (hasComma) return result(',', "Comma");
  if (hasSemicolon) return result(';', "Semicolon");
  return result(' ', "Space");
}

void TColumnarData::SplitLine(std::string_view line, char delimiter, std::vector<std::string_view> &fields) {
  fields.clear();
  const std::size_t n = line.size();
  if (delimiter == ' ') {
    std::size_t i = 0;
    while (i < n) {
      while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= n) break;
      const std::size_t start = i;
      while (i < n && line[i] != ' ' && line[i] != '\t') ++i;
      fields.push_back(line.substr(start, i - start));
    }
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = line.find(delimiter, start);
    if (pos == std::string_view::npos) {
      fields.push_back(Trim(line.substr(start)));
      return;
    }
    fields.push_back(Trim(line.substr(start, pos - start)));
    start = pos + 1;
  }
}

std::vector<std::string_view> TColumnarData::SplitLine(std::string_view line, char delimiter) {
  std::vector<std::string_view> fields;
  SplitLine(line, delimiter, fields);
  return fields;
}

bool TColumnarData::ReadNumber(std::string_view field, char delimiter, double &value) {
  if (qortext::ReadDouble(field, value)) return true;
  if (delimiter == ',' || field.size() > 64) return false;
  const auto comma = field.find(',');
  if (comma == std::string_view::npos || field.find(',', comma + 1) != std::string_view::npos ||
      field.find('.') != std::string_view::npos)
    return false;
  char buf[64];
  std::copy(field.begin(), field.end(), buf);
  buf[comma] = '.';
  return qortext::ReadDouble(std::string_view(buf, field.size()), value);
}

bool TColumnarData::IsHeaderLine(std::string_view line, char delimiter) {
  double v;
  for (const auto f : SplitLine(line, delimiter))
    if (!f.empty() && !ReadNumber(f, delimiter, v)) return true;
  return false;
}

qortext::TRgbColor TColumnarData::SeriesColor(int index) {
  static constexpr qortext::TRgbColor kColors[8] = {{0, 0, 128},   {255, 0, 0}, {0, 128, 0},   {128, 0, 128},
                                                    {0, 128, 128}, {128, 0, 0}, {128, 128, 0}, {255, 0, 255}};
  return kColors[((index % 8) + 8) % 8];
}

void TColumnarData::LoadFromFile(const std::filesystem::path &fileName) {
  FFileName = fileName.string();
  Clear();
  const std::string text = qortext::DecodeText(qortext::ReadFileBytes(fileName));
  ParseLines(qortext::SplitLines(text));
}

void TColumnarData::ParseText(std::string_view text) {
  Clear();
  ParseLines(qortext::SplitLines(text));
}

void TColumnarData::ParseLines(const std::vector<std::string_view> &lines) {
  Clear();
  const auto first = std::find_if(lines.begin(), lines.end(), [](auto l) { return !IsCommentLine(l); });
  if (first == lines.end()) return;
  FHasDataLine = true;
  FDelimiter = DetectDelimiter(*first, &FDelimiterName);

  // The first column once for the series that have every row; a series that
  // misses one gets a column of its own from there on.
  std::vector<double> rowsX;
  struct TBuilding {
    std::vector<double> X, Y;
    bool Own = false;
  };
  std::vector<TBuilding> building;
  const auto rowsLeft = static_cast<std::size_t>(lines.end() - first);
  rowsX.reserve(rowsLeft);

  std::vector<std::string_view> fields;
  bool firstLine = true;
  for (auto it = first; it != lines.end(); ++it) {
    const std::string_view line = *it;
    if (IsCommentLine(line)) continue;
    if (firstLine) {
      firstLine = false;
      if (IsHeaderLine(line, FDelimiter)) {
        for (const auto f : SplitLine(line, FDelimiter)) FColumnNames.emplace_back(f);
        continue;
      }
    }
    SplitLine(line, FDelimiter, fields);
    if (fields.size() < 2) continue;
    if (FColCount == 0) {
      FColCount = static_cast<int>(fields.size());
      FSeries.resize(fields.size() - 1);
      building.resize(fields.size() - 1);
      for (auto &b : building) b.Y.reserve(rowsLeft);
      for (std::size_t i = 1; i < fields.size(); ++i)
        FSeries[i - 1].Title = i < FColumnNames.size() ? FColumnNames[i] : "Column " + std::to_string(i);
      if (!FColumnNames.empty()) {
        FXAxisTitle = FColumnNames[0];
        FYAxisTitle = FColumnNames.size() > 1 ? FColumnNames[1] : "Value";
      } else {
        FXAxisTitle = "X";
        FYAxisTitle = "Value";
      }
    }
    double x, y;
    if (!ReadNumber(fields[0], FDelimiter, x)) continue;
    const std::size_t cols = std::min(fields.size(), static_cast<std::size_t>(FColCount));
    for (std::size_t i = 1; i < building.size() + 1; ++i) {
      TBuilding &b = building[i - 1];
      if (i < cols && ReadNumber(fields[i], FDelimiter, y)) {
        if (b.Own) b.X.push_back(x);
        b.Y.push_back(y);
      } else if (!b.Own) {
        b.Own = true;
        b.X.assign(rowsX.begin(), rowsX.end());
      }
    }
    rowsX.push_back(x);
    ++FRowCount;
  }
  const auto shared = std::make_shared<const std::vector<double>>(std::move(rowsX));
  for (std::size_t i = 0; i < building.size(); ++i) {
    TBuilding &b = building[i];
    FSeries[i].XValues = b.Own ? std::make_shared<const std::vector<double>>(std::move(b.X)) : shared;
    FSeries[i].YValues = std::make_shared<const std::vector<double>>(std::move(b.Y));
  }
}

std::vector<std::string> TColumnarData::SeriesToText(std::string_view decimalPoint) const {
  std::vector<std::string> out;
  std::string header = FColumnNames.empty() ? "X" : FColumnNames[0];
  for (std::size_t i = 1; i <= FSeries.size(); ++i) {
    header += '\t';
    header += i < FColumnNames.size() ? FColumnNames[i] : "Column " + std::to_string(i);
  }
  out.push_back(std::move(header));
  if (FSeries.empty()) return out;
  const std::size_t points = FSeries[0].X().size();
  out.reserve(points + 1);
  auto number = [&](double v) { return qortext::WithDecimalPoint(qortext::FormatGeneral(v, 10), decimalPoint); };
  for (std::size_t p = 0; p < points; ++p) {
    std::string line = number(FSeries[0].X()[p]);
    for (const auto &s : FSeries) {
      line += '\t';
      if (p < s.Y().size()) line += number(s.Y()[p]);
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string TColumnarData::ExportText(std::string_view decimalPoint) const {
  std::string text;
  for (const auto &l : SeriesToText(decimalPoint)) {
    text += l;
    text += '\n';
  }
  return text;
}

std::string TColumnarData::StatusText() const {
  const std::string name = std::filesystem::path(FFileName).filename().string();
  return name + "  |  " + std::to_string(FRowCount) + " rows  |  " + std::to_string(FColCount) +
         " columns  |  Delimiter: " + FDelimiterName;
}
