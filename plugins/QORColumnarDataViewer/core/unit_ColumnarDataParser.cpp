#include "unit_ColumnarDataParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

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

namespace {

std::size_t PiecesFor(std::size_t bytes, const TColumnarReading &reading) {
  if (!reading.Parallel || reading.PieceBytes == 0) return 1;
  return std::clamp<std::size_t>(bytes / reading.PieceBytes, 1, static_cast<std::size_t>(std::max(reading.MostPieces, 1)));
}

// A regular file open for reading (not open: Fd < 0), closed when it goes.
struct TRegularFile {
  explicit TRegularFile(const std::filesystem::path &Name) : Fd(::open(Name.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (Fd >= 0 && ::fstat(Fd, &st) == 0 && S_ISREG(st.st_mode)) {
      Size = static_cast<std::size_t>(st.st_size);
    } else if (Fd >= 0) {
      ::close(Fd);
      Fd = -1;
    }
  }
  ~TRegularFile() {
    if (Fd >= 0) ::close(Fd);
  }
  TRegularFile(const TRegularFile &) = delete;
  TRegularFile &operator=(const TRegularFile &) = delete;
  int Fd;
  std::size_t Size = 0;
};

// Bytes [at, at + n) of the file; false when they are not all there.
bool ReadAt(int fd, char *to, std::size_t n, std::size_t at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    n -= static_cast<std::size_t>(got);
    at += static_cast<std::size_t>(got);
  }
  return true;
}

// A large file's bytes, read in parts side by side. False where that does
// not apply or the file changed size meanwhile: it is then read in one go.
bool ReadInParts(const std::filesystem::path &fileName, const TColumnarReading &reading, std::unique_ptr<char[]> &data,
                 std::size_t &size) {
  if (!reading.Parallel || reading.PieceBytes == 0) return false;
  const TRegularFile file(fileName);
  if (file.Fd < 0) return false;
  size = file.Size;
  const std::size_t parts = PiecesFor(size, reading);
  if (parts < 2) return false;
  // Not cleared: every byte is read over. Plain pages, not huge ones: a
  // huge page is cleared (2 MB) inside the fault, and a reader descheduled
  // there on a busy machine held the process's memory map for as long,
  // while the window's thread waited to map memory (a picture, a thread).
  data.reset(new char[size]);
  std::atomic<bool> whole{true};
  reading.Parallel(static_cast<int>(parts), [&](int k) {
    const auto part = static_cast<std::size_t>(k);
    const std::size_t at = size / parts * part;
    const std::size_t end = part + 1 == parts ? size : size / parts * (part + 1);
    if (whole && !ReadAt(file.Fd, data.get() + at, end - at, at)) whole = false;
  });
  return whole;
}

}  // namespace

void TColumnarData::LoadFromFile(const std::filesystem::path &fileName, const TColumnarReading &reading) {
  FFileName = fileName.string();
  Clear();
  if (reading.Thin && LoadPictureInPieces(fileName, reading)) return;
  Clear();
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string bytes, decoded;
  std::string_view raw;
  if (ReadInParts(fileName, reading, data, size)) {
    raw = std::string_view(data.get(), size);
  } else {
    bytes = qortext::ReadFileBytes(fileName);
    raw = bytes;
  }
  ParseText(qortext::DecodeTextView(raw, decoded), reading);
}

namespace {

// The next line from pos, split as qortext::SplitLines splits: at CR LF, LF
// or CR; a final line break starts no further line.
bool NextLine(std::string_view text, std::size_t &pos, std::string_view &line) {
  const std::size_t n = text.size();
  if (pos >= n) return false;
  const char *p = text.data();
  std::size_t i = pos;
  while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
  line = text.substr(pos, i - pos);
  if (i < n && p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
  pos = i + 1;
  return true;
}

struct TBounds {
  bool Any = false;
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  void Add(double x, double y) {
    if (!Any) {
      *this = {true, x, x, y, y};
      return;
    }
    XMin = std::min(XMin, x);
    XMax = std::max(XMax, x);
    YMin = std::min(YMin, y);
    YMax = std::max(YMax, y);
  }
  void Add(const TBounds &b) {
    if (!b.Any) return;
    Add(b.XMin, b.YMin);
    Add(b.XMax, b.YMax);
  }
};

// Lines of a piece, counted as NextLine splits them.
std::size_t LinesIn(std::string_view text) {
  std::size_t lines = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) ++lines;
  }
  return lines + (n > 0 && text[n - 1] != '\n' && text[n - 1] != '\r' ? 1 : 0);
}

// What one piece of the text gave: its rows' first column and each series'
// values, written from the piece's place in the joined columns on (room for
// a row per line); the rows (of this piece) where a series has no value.
struct TPiece {
  std::size_t Lines = 0, Offset = 0, Rows = 0;
  std::vector<std::size_t> Values;
  std::vector<std::vector<std::size_t>> Missing;
  std::vector<TBounds> Bounds;
};

void ReadPiece(std::string_view text, char delimiter, std::size_t columns, double *xs, const std::vector<double *> &ys,
               TPiece &piece) {
  const std::size_t series = columns - 1;
  piece.Values.assign(series, 0);
  piece.Missing.resize(series);
  piece.Bounds.resize(series);
  std::vector<std::string_view> fields;
  std::string_view line;
  std::size_t pos = 0, rows = 0;
  while (NextLine(text, pos, line)) {
    if (TColumnarData::IsCommentLine(line)) continue;
    TColumnarData::SplitLine(line, delimiter, fields);
    if (fields.size() < 2) continue;
    double x, y;
    if (!TColumnarData::ReadNumber(fields[0], delimiter, x)) continue;
    const std::size_t cols = std::min(fields.size(), columns);
    for (std::size_t i = 1; i <= series; ++i) {
      if (i < cols && TColumnarData::ReadNumber(fields[i], delimiter, y)) {
        ys[i - 1][piece.Offset + piece.Values[i - 1]++] = y;
        piece.Bounds[i - 1].Add(x, y);
      } else {
        piece.Missing[i - 1].push_back(rows);
      }
    }
    xs[piece.Offset + rows++] = x;
  }
  piece.Rows = rows;
}

// Closes the gaps the pieces left (room for lines that were no rows) and
// trims the column to what was written.
void Close(std::vector<double> &column, const std::vector<TPiece> &pieces, const std::function<std::size_t(const TPiece &)> &count) {
  std::size_t to = 0;
  for (const TPiece &p : pieces) {
    const std::size_t n = count(p);
    if (to != p.Offset && n > 0) std::memmove(column.data() + to, column.data() + p.Offset, n * sizeof(double));
    to += n;
  }
  column.resize(to);
}

// Runs work(0) ... work(count - 1), side by side where reading allows, and
// throws what the first failed one threw once all have ended.
void RunAll(const TColumnarReading &reading, std::size_t count, const std::function<void(std::size_t)> &work) {
  std::vector<std::exception_ptr> failed(count);
  const auto one = [&](int k) {
    const auto i = static_cast<std::size_t>(k);
    try {
      work(i);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  };
  if (count > 1 && reading.Parallel)
    reading.Parallel(static_cast<int>(count), one);
  else
    for (std::size_t i = 0; i < count; ++i) one(static_cast<int>(i));
  for (const auto &f : failed)
    if (f) std::rethrow_exception(f);
}

// A reader's room, handed on from piece to piece: fresh memory costs more
// than the parse. The piece's bytes (when read from a file) and its numbers
// until they are thinned.
struct TRoom {
  std::unique_ptr<char[]> Text;
  std::size_t TextCapacity = 0;
  std::vector<double> X, OwnX;
  std::vector<std::vector<double>> Y;
  std::vector<double *> YData;
  // Room for at least n bytes of text, the first `keep` kept.
  char *TextRoom(std::size_t n, std::size_t keep) {
    if (n > TextCapacity) {
      const std::size_t capacity = std::max(n, TextCapacity * 2);
      std::unique_ptr<char[]> more(new char[capacity]);
      if (keep > 0) std::memcpy(more.get(), Text.get(), keep);
      Text = std::move(more);
      TextCapacity = capacity;
    }
    return Text.get();
  }
};

// Rooms for the readers that run at once, each used by one piece at a time.
class TRooms {
 public:
  std::unique_ptr<TRoom> Take() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (!FFree.empty()) {
        auto room = std::move(FFree.back());
        FFree.pop_back();
        return room;
      }
    }
    return std::make_unique<TRoom>();
  }
  void Give(std::unique_ptr<TRoom> room) {
    std::lock_guard<std::mutex> guard(FLock);
    FFree.push_back(std::move(room));
  }

 private:
  std::mutex FLock;
  std::vector<std::unique_ptr<TRoom>> FFree;
};

// Reads one piece for a picture: of its points of each series only what
// reading.Thin keeps, into thinX and thinY (per series).
void ThinPiece(std::string_view piece, const TColumnarReading &reading, char delimiter, std::size_t columns, TRoom &room,
               TPiece &p, std::vector<std::vector<double>> &thinX, std::vector<std::vector<double>> &thinY) {
  const std::size_t series = columns - 1;
  const std::size_t lines = LinesIn(piece);
  room.X.resize(lines);
  room.Y.resize(series);
  room.YData.clear();
  for (auto &y : room.Y) {
    y.resize(lines);
    room.YData.push_back(y.data());
  }
  p.Offset = 0;
  ReadPiece(piece, delimiter, columns, room.X.data(), room.YData, p);
  thinX.resize(series);
  thinY.resize(series);
  for (std::size_t s = 0; s < series; ++s) {
    if (!p.Bounds[s].Any) continue;
    std::span<const double> x(room.X.data(), p.Rows);
    if (!p.Missing[s].empty()) {
      room.OwnX.clear();
      std::size_t m = 0;
      for (std::size_t r = 0; r < p.Rows; ++r)
        if (m < p.Missing[s].size() && p.Missing[s][m] == r)
          ++m;
        else
          room.OwnX.push_back(room.X[r]);
      x = room.OwnX;
    }
    reading.Thin(x, std::span<const double>(room.Y[s].data(), p.Values[s]), p.Bounds[s].XMin, p.Bounds[s].XMax, thinX[s],
                 thinY[s]);
  }
}

// Reads the pieces of a text for a picture.
void ThinPieces(std::string_view text, const std::vector<std::size_t> &cuts, const TColumnarReading &reading, char delimiter,
                std::size_t columns, std::vector<TPiece> &pieces, std::vector<std::vector<std::vector<double>>> &thinX,
                std::vector<std::vector<std::vector<double>>> &thinY) {
  TRooms rooms;
  thinX.assign(pieces.size(), {});
  thinY.assign(pieces.size(), {});
  RunAll(reading, pieces.size(), [&](std::size_t i) {
    auto room = rooms.Take();
    ThinPiece(text.substr(cuts[i], cuts[i + 1] - cuts[i]), reading, delimiter, columns, *room, pieces[i], thinX[i], thinY[i]);
    rooms.Give(std::move(room));
  });
}

// A series' bounds: those of all its pieces.
void SetBounds(TColumnSeries &Out, const std::vector<TPiece> &Pieces, std::size_t Series) {
  TBounds bounds;
  for (const TPiece &p : Pieces)
    if (Series < p.Bounds.size()) bounds.Add(p.Bounds[Series]);  // a piece of no line has none
  Out.XMin = bounds.XMin;
  Out.XMax = bounds.XMax;
  Out.YMin = bounds.YMin;
  Out.YMax = bounds.YMax;
}

// The thinned points of the pieces joined in order into the series; every
// row counted.
void JoinThinned(const std::vector<TPiece> &pieces, std::vector<std::vector<std::vector<double>>> &thinX,
                 std::vector<std::vector<std::vector<double>>> &thinY, std::vector<TColumnSeries> &series, int &rowCount) {
  std::size_t rows = 0;
  for (const TPiece &p : pieces) rows += p.Rows;
  rowCount = static_cast<int>(rows);
  for (std::size_t s = 0; s < series.size(); ++s) {
    // Sized at once: each fresh page costs a fault, so none is touched twice.
    std::size_t points = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (s < thinX[i].size()) points += thinX[i][s].size();
    std::vector<double> xs, ys;
    xs.reserve(points);
    ys.reserve(points);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (s >= thinX[i].size()) continue;
      xs.insert(xs.end(), thinX[i][s].begin(), thinX[i][s].end());
      ys.insert(ys.end(), thinY[i][s].begin(), thinY[i][s].end());
    }
    TColumnSeries &out = series[s];
    SetBounds(out, pieces, s);
    out.XValues = std::make_shared<const std::vector<double>>(std::move(xs));
    out.YValues = std::make_shared<const std::vector<double>>(std::move(ys));
  }
}

}  // namespace

bool TColumnarData::ReadHead(std::string_view text, std::size_t &dataStart) {
  // Up to the first line of data, in order: comments, the header, lines of
  // fewer than two fields; the first line of data fixes the columns.
  std::size_t pos = 0;
  std::string_view line;
  bool firstLine = true;
  std::vector<std::string_view> fields;
  while (FColCount == 0) {
    const std::size_t lineStart = pos;
    if (!NextLine(text, pos, line)) break;
    if (IsCommentLine(line)) continue;
    if (firstLine) {
      firstLine = false;
      FHasDataLine = true;
      FDelimiter = DetectDelimiter(line, &FDelimiterName);
      if (IsHeaderLine(line, FDelimiter)) {
        for (const auto f : SplitLine(line, FDelimiter)) FColumnNames.emplace_back(f);
        continue;
      }
    }
    SplitLine(line, FDelimiter, fields);
    if (fields.size() < 2) continue;
    dataStart = lineStart;
    FColCount = static_cast<int>(fields.size());
    FSeries.resize(fields.size() - 1);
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
  return FColCount != 0;
}

bool TColumnarData::LoadPictureInPieces(const std::filesystem::path &fileName, const TColumnarReading &reading) {
  const TRegularFile file(fileName);
  if (file.Fd < 0) return false;
  const int fd = file.Fd;
  const std::size_t size = file.Size;
  if (PiecesFor(size, reading) < 2) return false;

  // The head, read in growing parts until it holds whole lines up to the
  // first row. Its text must be UTF-8; anything else is decoded whole.
  std::string head;
  std::size_t dataStart = 0;
  for (std::size_t want = std::clamp<std::size_t>(reading.PieceBytes, 4096, 65536);; want *= 2) {
    if (want >= size || want > (std::size_t(16) << 20)) return false;
    head.resize(want);
    if (!ReadAt(fd, head.data(), want, 0)) return false;
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) return false;
    const std::size_t skip = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const std::size_t lf = head.rfind('\n');
    if (lf == std::string::npos || lf < skip) continue;
    const std::string_view lines(head.data() + skip, lf + 1 - skip);
    bool cut = false;
    if (qortext::ValidUtf8Prefix(lines, cut) != lines.size()) return false;
    Clear();
    if (ReadHead(lines, dataStart)) {
      dataStart += skip;
      break;
    }
  }

  // The rest in pieces side by side, each read by its reader into its room:
  // piece k holds the lines that start after the first line end at or after
  // its nominal start, up to those of piece k + 1, as the text is cut.
  const std::size_t columns = static_cast<std::size_t>(FColCount);
  const std::size_t rest = size - dataStart, count = PiecesFor(rest, reading);
  std::vector<TPiece> pieces(count);
  std::vector<std::vector<std::vector<double>>> thinX(count), thinY(count);
  std::atomic<bool> whole{true};  // the file is UTF-8 and as long as it was
  TRooms rooms;
  const char delimiter = FDelimiter;
  RunAll(reading, count, [&](std::size_t k) {
    if (!whole) return;
    struct TGive {
      TRooms &Rooms;
      std::unique_ptr<TRoom> Room;
      ~TGive() { Rooms.Give(std::move(Room)); }
    } room{rooms, rooms.Take()};
    const std::size_t from = dataStart + rest / count * k;
    const std::size_t to = k + 1 == count ? size : dataStart + rest / count * (k + 1);
    char *bytes = room.Room->TextRoom(to - from, 0);
    if (!ReadAt(fd, bytes, to - from, from)) {
      whole = false;
      return;
    }
    std::size_t begin = 0, end = to - from;
    if (k > 0) {
      const void *lf = std::memchr(bytes, '\n', end);
      if (!lf) return;  // a line that began before holds the whole range
      begin = static_cast<std::size_t>(static_cast<const char *>(lf) - bytes) + 1;
    }
    // On to the first line end at or after the next piece's nominal start.
    if (k + 1 < count) {
      constexpr std::size_t kMore = 64 * 1024;
      for (;;) {
        if (from + end >= size) break;
        const std::size_t more = std::min(kMore, size - (from + end));
        bytes = room.Room->TextRoom(end + more, end);
        if (!ReadAt(fd, bytes + end, more, from + end)) {
          whole = false;
          return;
        }
        if (const void *lf = std::memchr(bytes + end, '\n', more)) {
          end = static_cast<std::size_t>(static_cast<const char *>(lf) - bytes) + 1;
          break;
        }
        end += more;
      }
    }
    std::string_view piece(bytes + begin, end - begin);
    // Only a character cut off by the end of the file is dropped, as when
    // the text is decoded whole.
    bool cut = false;
    const std::size_t valid = qortext::ValidUtf8Prefix(piece, cut);
    if (valid != piece.size()) {
      if (!cut || from + end != size) {
        whole = false;
        return;
      }
      piece = piece.substr(0, valid);
    }
    ThinPiece(piece, reading, delimiter, columns, *room.Room, pieces[k], thinX[k], thinY[k]);
  });
  if (!whole) return false;
  JoinThinned(pieces, thinX, thinY, FSeries, FRowCount);
  return true;
}

void TColumnarData::ParseText(std::string_view text, const TColumnarReading &reading) {
  Clear();
  std::size_t dataStart = 0;
  if (!ReadHead(text, dataStart)) return;

  // The rest, from that line on, in pieces that end at line ends.
  const std::size_t columns = static_cast<std::size_t>(FColCount), series = columns - 1;
  const std::size_t rest = text.size() - dataStart, wanted = PiecesFor(rest, reading);
  std::vector<std::size_t> cuts{dataStart};
  for (std::size_t k = 1; k < wanted; ++k) {
    const std::size_t lf = text.find('\n', std::max(dataStart + rest / wanted * k, cuts.back()));
    if (lf == std::string_view::npos || lf + 1 >= text.size()) break;
    if (lf + 1 > cuts.back()) cuts.push_back(lf + 1);
  }
  cuts.push_back(text.size());
  std::vector<TPiece> pieces(cuts.size() - 1);
  if (reading.Thin) {
    std::vector<std::vector<std::vector<double>>> thinX, thinY;
    ThinPieces(text, cuts, reading, FDelimiter, columns, pieces, thinX, thinY);
    JoinThinned(pieces, thinX, thinY, FSeries, FRowCount);
    return;
  }
  RunAll(reading, pieces.size(), [&](std::size_t i) { pieces[i].Lines = LinesIn(text.substr(cuts[i], cuts[i + 1] - cuts[i])); });
  std::size_t room = 0;
  for (TPiece &p : pieces) {
    p.Offset = room;
    room += p.Lines;
  }
  // The columns as they are shown, filled in place by the pieces.
  std::vector<double> xs;
  std::vector<std::vector<double>> ys(series);
  RunAll(reading, series + 1, [&](std::size_t job) {
    std::vector<double> &column = job == 0 ? xs : ys[job - 1];
    column.reserve(room);
    column.resize(room);
  });
  std::vector<double *> yData;
  for (auto &y : ys) yData.push_back(y.data());
  RunAll(reading, pieces.size(), [&](std::size_t i) {
    ReadPiece(text.substr(cuts[i], cuts[i + 1] - cuts[i]), FDelimiter, columns, xs.data(), yData, pieces[i]);
  });

  // Joined in order: the first column once for the series that have every
  // row; a series that misses one gets a column of its own.
  std::size_t rows = 0;
  for (const TPiece &p : pieces) rows += p.Rows;
  FRowCount = static_cast<int>(rows);
  std::vector<std::vector<double>> ownX(series);
  RunAll(reading, series + 1, [&](std::size_t job) {
    if (job == 0) return Close(xs, pieces, [](const TPiece &p) { return p.Rows; });
    const std::size_t s = job - 1;
    Close(ys[s], pieces, [s](const TPiece &p) { return p.Values[s]; });
    SetBounds(FSeries[s], pieces, s);
  });
  // A series that misses rows: the first column of its own rows, now that
  // the shared one is closed.
  std::vector<bool> own(series, false);
  for (const TPiece &p : pieces)
    for (std::size_t s = 0; s < series; ++s) own[s] = own[s] || !p.Missing[s].empty();
  RunAll(reading, series, [&](std::size_t s) {
    if (!own[s]) return;
    ownX[s].reserve(ys[s].size());
    std::size_t first = 0;
    for (const TPiece &p : pieces) {
      std::size_t m = 0;
      for (std::size_t r = 0; r < p.Rows; ++r)
        if (m < p.Missing[s].size() && p.Missing[s][m] == r)
          ++m;
        else
          ownX[s].push_back(xs[first + r]);
      first += p.Rows;
    }
  });
  const auto shared = std::make_shared<const std::vector<double>>(std::move(xs));
  for (std::size_t s = 0; s < series; ++s) {
    FSeries[s].XValues = own[s] ? std::make_shared<const std::vector<double>>(std::move(ownX[s])) : shared;
    FSeries[s].YValues = std::make_shared<const std::vector<double>>(std::move(ys[s]));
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
