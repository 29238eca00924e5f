// The reader that reads large files in pieces side by side gives what the
// line-by-line reader gave: the same numbers, rows, titles and refusals,
// wherever the pieces are cut.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "ColumnarDataWriter.h"
#include "ReferenceColumnarReader.h"
#include "TempDir.h"
#include "TreePath.h"
#include "unit_ColumnarDataParser.h"

namespace {

// Pieces on threads of their own, or one after the other from the last:
// the result must not depend on the order in which pieces are read.
TColumnarReading OnThreads(std::size_t pieceBytes) {
  TColumnarReading r;
  r.PieceBytes = pieceBytes;
  r.MostPieces = std::numeric_limits<int>::max();
  r.Parallel = [](int count, const std::function<void(int)> &work) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int k; (k = next.fetch_add(1)) < count;) work(k);
      });
    for (auto &t : threads) t.join();
  };
  return r;
}

TColumnarReading Backwards(std::size_t pieceBytes) {
  TColumnarReading r;
  r.PieceBytes = pieceBytes;
  r.MostPieces = std::numeric_limits<int>::max();
  r.Parallel = [](int count, const std::function<void(int)> &work) {
    for (int k = count; k-- > 0;) work(k);
  };
  return r;
}

std::vector<std::pair<std::string, TColumnarReading>> Readings() {
  std::vector<std::pair<std::string, TColumnarReading>> out{{"in one piece", TColumnarReading()}};
  // Cuts every few bytes fall inside numbers, inside CR LF and on empty lines.
  for (const std::size_t bytes : {1, 2, 3, 5, 8, 13, 100}) {
    out.emplace_back("pieces of " + std::to_string(bytes) + " bytes on threads", OnThreads(bytes));
    out.emplace_back("pieces of " + std::to_string(bytes) + " bytes backwards", Backwards(bytes));
  }
  return out;
}

// sharedX: the series with every row share one first column (not so in a picture).
void ExpectSame(const TColumnarData &d, const TReferenceColumnar &r, bool sharedX = true) {
  EXPECT_EQ(d.HasDataLine(), r.HasDataLine);
  EXPECT_EQ(d.RowCount(), r.RowCount);
  EXPECT_EQ(d.ColCount(), r.ColCount);
  if (r.HasDataLine) {
    EXPECT_EQ(d.Delimiter(), r.Delimiter);
    EXPECT_EQ(d.DelimiterName(), r.DelimiterName);
  }
  EXPECT_EQ(d.ColumnNames(), r.ColumnNames);
  EXPECT_EQ(d.XAxisTitle(), r.XAxisTitle);
  EXPECT_EQ(d.YAxisTitle(), r.YAxisTitle);
  ASSERT_EQ(d.Series().size(), r.Y.size());
  const TColumnSeries *shared = nullptr;
  for (std::size_t i = 0; i < r.Y.size(); ++i) {
    const TColumnSeries &s = d.Series()[i];
    SCOPED_TRACE("series " + std::to_string(i));
    EXPECT_EQ(s.Title, r.Titles[i]);
    // Exactly the same numbers, bit for bit, in the same order.
    EXPECT_EQ(s.X(), r.X[i]);
    EXPECT_EQ(s.Y(), r.Y[i]);
    if (!r.Y[i].empty()) {
      EXPECT_EQ(s.XMin, *std::min_element(r.X[i].begin(), r.X[i].end()));
      EXPECT_EQ(s.XMax, *std::max_element(r.X[i].begin(), r.X[i].end()));
      EXPECT_EQ(s.YMin, *std::min_element(r.Y[i].begin(), r.Y[i].end()));
      EXPECT_EQ(s.YMax, *std::max_element(r.Y[i].begin(), r.Y[i].end()));
    }
    // The series with a value on every row share one first column.
    if (sharedX && !r.OwnX[i]) {
      if (shared) EXPECT_EQ(s.XValues, shared->XValues);
      shared = &s;
    }
  }
}

std::string Numbers(int rows, int columns, char delimiter) {
  TColumnarContent c;
  c.Header = {"t"};
  for (int i = 1; i < columns; ++i) c.Header.push_back("c" + std::to_string(i));
  c.Rows = MakeCurveRows(rows, columns);
  c.Delimiter = delimiter;
  return ColumnarText(c);
}

struct TCase {
  const char *What;
  std::string Text;
};

std::vector<TCase> Cases() {
  std::string withGaps = Numbers(300, 4, ';');
  // Rows that miss a value of one series, others broken, here and there.
  for (std::size_t at = 100; at < withGaps.size(); at += 997) {
    const auto lf = withGaps.find('\n', at);
    if (lf == std::string::npos) break;
    withGaps.insert(lf + 1, at % 2 ? "7;8\n#c\n\nq;1;2;3\n" : "9;;1;2\n5;x;6\n");
  }
  const std::string longLine = "1 " + std::string(200000, '4') + "\n2 3\n" + "4" + std::string(100000, ' ') + "5\n";
  std::string manyFields = "1";
  for (int i = 0; i < 5000; ++i) manyFields += "\t" + std::to_string(i);
  manyFields += "\n2\t3\n";
  return {
      {"CR LF", "t,a,b\r\n1,2,3\r\n4,5,6\r\n\r\n7,8,9\r\n"},
      {"lone CR", "1 2\r3 4\r\r5 6"},
      {"CR LF and CR mixed", "1 2\r\n3 4\r5 6\n7 8\r\n"},
      {"no final line break", "1\t2\n3\t4"},
      {"empty lines", "\n\n1;2\n\n\n3;4\n\n"},
      {"comments, header, comments", "# c\n% d\n\nx y z\n1 2 3\n// e\n! f\n4 5 6\n"},
      {"decimal commas, semicolons", "0,5;1,25\n1,5;2,75\n2,5;x\n3,5;-0,5\n"},
      {"decimal commas, blanks", "1,5 2,5\n3,5 4,5\n"},
      {"comma delimiter keeps commas", "1,5,2\n3,5,4\n"},
      {"short and broken rows", "x,y,z\n1,2,3\n2,4\n3,x,9\n4\nq,1,1\n5,6,7\n"},
      {"words only", "a b\nc d\n"},
      {"comments only", "# only\n% comments\n"},
      {"nothing", ""},
      {"lines before the first row", "just a title\n1\n\n2 3\n4 5\n"},
      {"number forms", "+1 -0\n.5 1e3\n-2.5E-3 +7\n0x10 1\ninf 2\n3 nan\n"},
      {"huge lines", longLine},
      {"a row of many fields", manyFields},
      {"tab file", Numbers(2000, 4, '\t')},
      {"rows with gaps", withGaps},
      {"UTF-8 header", "Zeit;Kraft µN\n1;2\n"},
  };
}

}  // namespace

TEST(ColumnarReading, PiecesGiveWhatTheLineReaderGave) {
  for (const TCase &c : Cases()) {
    const TReferenceColumnar expected = ReferenceRead(c.Text);
    for (const auto &[how, reading] : Readings()) {
      SCOPED_TRACE(std::string(c.What) + ", " + how);
      TColumnarData d;
      d.ParseText(c.Text, reading);
      ExpectSame(d, expected);
    }
  }
}

// A picture's reading that keeps every point.
TColumnarReading KeepingAll(std::size_t pieceBytes) {
  TColumnarReading r = OnThreads(pieceBytes);
  r.Thin = [](std::span<const double> x, std::span<const double> y, double, double, std::vector<double> &outX,
              std::vector<double> &outY) {
    outX.assign(x.begin(), x.end());
    outY.assign(y.begin(), y.end());
  };
  return r;
}

TEST(ColumnarReading, FilesReadInPartsGiveWhatTheLineReaderGave) {
  qortest::TempDir dir;
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(qortest::TreePathStd(DEMO_DIR))) {
    const std::string ext = qortext::ToLowerAscii(entry.path().extension().string());
    if (entry.is_regular_file() && (ext == ".dat" || ext == ".csv" || ext == ".txt" || ext == ".ascii"))
      files.emplace_back(entry.path().filename().string(), entry.path());
  }
  ASSERT_GE(files.size(), 3u) << "the demo files of the columnar viewer";
  const std::string body = Numbers(3000, 3, ',');
  const std::pair<const char *, std::string> encodings[] = {
      {"bom.csv", "\xEF\xBB\xBF" + body},
      // Not UTF-8: read as Windows-1252, as before.
      {"latin.csv", "t,\xB5m\n" + body},
      // A character cut off at the end (a partial copy): dropped.
      {"cut.csv", body + "1,2\n\xC3"},
      {"utf16.csv", std::string("\xFF\xFE" "1\0,\0" "2\0\n\0" "3\0,\0" "4\0\n\0", 18)},
      // A UTF-8 title, but a byte late in the file makes it all Windows-1252:
      // the title changes, and the cut last line is kept as it is (no row).
      {"late-latin.csv", "t,\xC2\xB5m\n" + body + "# \xB5\n" + body + "1,2\xC3"},
      // Valid to the end but for a cut character: that is dropped, the row stays.
      {"cut-row.csv", "t,\xC2\xB5m\n" + body + "1,2\xC3"},
      {"bom-latin.csv", "\xEF\xBB\xBF" + body + "\xB5,1\n2,3\n"},
  };
  for (const auto &[name, bytes] : encodings) {
    const auto path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    files.emplace_back(name, path);
  }
  for (const auto &[name, path] : files) {
    const TReferenceColumnar expected = ReferenceRead(qortext::DecodeText(qortext::ReadFileBytes(path)));
    for (const std::size_t bytes : {7, 64, 4096}) {
      SCOPED_TRACE(name + ", pieces of " + std::to_string(bytes));
      TColumnarData d;
      d.LoadFromFile(path, OnThreads(bytes));
      ExpectSame(d, expected);
      EXPECT_EQ(d.FileName(), path.string());
      // Read for a picture: piece by piece from the file.
      TColumnarData picture;
      picture.LoadFromFile(path, KeepingAll(bytes));
      ExpectSame(picture, expected, false);
      EXPECT_EQ(picture.FileName(), path.string());
    }
  }
  TColumnarData d;
  EXPECT_THROW(d.LoadFromFile(dir.file("missing.csv"), OnThreads(64)), std::runtime_error);
  EXPECT_THROW(d.LoadFromFile(dir.file("missing.csv"), KeepingAll(64)), std::runtime_error);
}

TEST(ColumnarReading, ForAPictureOnlyWhatThinKeepsButEveryRowCounted) {
  const std::string text = "x;a;b\n" + Numbers(5000, 3, ';').substr(8) + "9;1\n";
  const TReferenceColumnar expected = ReferenceRead(text);
  TColumnarReading reading = OnThreads(1000);
  std::atomic<std::size_t> seen{0};
  // Keeps the first and last point of each piece's points.
  reading.Thin = [&](std::span<const double> x, std::span<const double> y, double xMin, double xMax, std::vector<double> &outX,
                     std::vector<double> &outY) {
    EXPECT_EQ(x.size(), y.size());
    EXPECT_EQ(xMin, *std::min_element(x.begin(), x.end()));
    EXPECT_EQ(xMax, *std::max_element(x.begin(), x.end()));
    seen += y.size();
    outX = {x.front(), x.back()};
    outY = {y.front(), y.back()};
  };
  TColumnarData d;
  d.ParseText(text, reading);
  EXPECT_EQ(d.RowCount(), expected.RowCount);
  EXPECT_EQ(seen, expected.Y[0].size() + expected.Y[1].size()) << "every point went through Thin";
  ASSERT_EQ(d.Series().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const TColumnSeries &s = d.Series()[i];
    EXPECT_LT(s.Y().size(), expected.Y[i].size() / 10);
    EXPECT_EQ(s.X().front(), expected.X[i].front());
    EXPECT_EQ(s.Y().back(), expected.Y[i].back());
    EXPECT_EQ(s.YMin, *std::min_element(expected.Y[i].begin(), expected.Y[i].end()));
    EXPECT_EQ(s.YMax, *std::max_element(expected.Y[i].begin(), expected.Y[i].end()));
  }
}
