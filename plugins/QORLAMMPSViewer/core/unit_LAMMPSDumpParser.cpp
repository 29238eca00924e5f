/*
 * Parses LAMMPS data text line by line into counts, box bounds, masses and atoms. Lines that start
 * with something other than a letter are header lines, matched by keyword. Lines that start with a
 * letter are section headings, and the Masses and Atoms headings consume the numeric lines that
 * follow. A Velocities heading only sets a flag and stops parsing. Results replace the previous
 * masses and atoms, the atom count becomes the number actually read, and only box lines that are
 * found overwrite the box; other helpers give a summary, type colours and the cross-section
 * filter.
 */
#include "unit_LAMMPSDumpParser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

using qortext::ReadDouble;
using qortext::ReadInt;
using qortext::Trim;
using qortext::WithDecimalPoint;

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits at blanks and tabs, empty fields dropped; stores at most N fields and
// returns how many there are in all.
template <std::size_t N>
std::size_t SplitFields(std::string_view line, std::array<std::string_view, N> &fields) {
  // The count keeps rising past N, so callers can check that there are enough fields while only
  // the first N are stored.
  std::size_t count = 0, i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    const std::size_t start = i;
    while (i < n && !IsBlank(line[i])) ++i;
    if (count < N) fields[count] = line.substr(start, i - start);
    ++count;
  }
  return count;
}

// Mass and coordinate fields that do not read keep 0, as an unreadable type does.
double NumberOrZero(std::string_view s) {
  double v = 0;
  // Returns 0 whenever the read fails.
  return ReadDouble(s, v) ? v : 0;
}

int IntOrZero(std::string_view s) {
  int v = 0;
  return ReadInt(s, v) ? v : 0;
}

std::string Fixed(double v, int decimals, std::string_view decimalPoint) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // "?" stands for a value that to_chars cannot write into the buffer.
  return ec == std::errc() ? WithDecimalPoint(std::string(buf, end), decimalPoint) : std::string("?");
}

}  // namespace

void TLAMMPSDumpFile::Clear() {
  FAtomCount = 0;
  FAtomTypeCount = 0;
  FHasVelocities = false;
  FMasses.clear();
  FAtoms.clear();
}

void TLAMMPSDumpFile::ParseFromFile(const std::filesystem::path &fileName) {
  FFileName = fileName.string();
  Clear();
  const std::string text = qortext::DecodeText(qortext::ReadFileBytes(fileName));
  ParseLines(qortext::SplitLines(text));
}

void TLAMMPSDumpFile::ParseText(std::string_view text) {
  Clear();
  ParseLines(qortext::SplitLines(text));
}

bool TLAMMPSDumpFile::ParseHeaderInt(std::string_view line, std::string_view key, int &value) {
  // Reads the text before the key: "1000 atoms" gives 1000, and text that is not an integer
  // returns false.
  const auto pos = line.find(key);
  if (pos == std::string_view::npos) return false;
  return ReadInt(Trim(line.substr(0, pos)), value);
}

bool TLAMMPSDumpFile::ParseBoxLine(std::string_view line, double &lo, double &hi) {
  std::array<std::string_view, 2> f;
  // Needs more than three fields (lo, hi and the two labels); only the first two are stored.
  if (SplitFields(line, f) <= 3) return false;
  double l = 0, h = 0;
  if (!ReadDouble(f[0], l) || !ReadDouble(f[1], h)) return false;
  // Written only after both values read, so a bad line leaves the box as it was.
  lo = l;
  hi = h;
  return true;
}

void TLAMMPSDumpFile::ParseLines(const std::vector<std::string_view> &lines) {
  std::vector<TMassRecord> masses;
  std::vector<TAtomRecord> atoms;
  const std::size_t n = lines.size();

  // Reads the data lines of a section starting at i: blank and comment lines
  // right after the heading are skipped; the section ends at an empty line
  // (consumed) or at a line not starting with a digit (left to the caller).
  auto readSection = [&](std::size_t i, auto &&onLine) {
    while (i < n) {
      const auto t = Trim(lines[i]);
      // Blank and '#' lines right after the heading are skipped; once data starts, a blank line
      // ends the section.
      if (!t.empty() && t.front() != '#') break;
      ++i;
    }
    while (i < n) {
      const auto t = Trim(lines[i]);
      if (t.empty()) return i + 1;
      // A line starting with anything other than a digit, such as the next heading or a minus
      // sign, is left for the main loop.
      if (!IsDigit(t.front())) return i;
      onLine(t);
      ++i;
    }
    return i;
  };

  std::size_t i = 0;
  while (i < n) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == '#') {
      ++i;
      continue;
    }
    // Lowercasing lets the keyword matches ignore case.
    if (!IsLetter(line.front())) {
      const std::string lower = qortext::ToLowerAscii(line);
      // "atom types" is excluded so that a types line never sets the atom count.
      if (lower.find("atoms") != std::string::npos && lower.find("atom types") == std::string::npos) {
        ParseHeaderInt(lower, "atoms", FAtomCount);
      } else if (lower.find("atom types") != std::string::npos) {
        ParseHeaderInt(lower, "atom types", FAtomTypeCount);
      } else if (lower.find("xlo xhi") != std::string::npos) {
        ParseBoxLine(lower, FBox.XLo, FBox.XHi);
      } else if (lower.find("ylo yhi") != std::string::npos) {
        ParseBoxLine(lower, FBox.YLo, FBox.YHi);
      } else if (lower.find("zlo zhi") != std::string::npos) {
        ParseBoxLine(lower, FBox.ZLo, FBox.ZHi);
      }
      ++i;
      continue;
    }
    if (qortext::StartsWithNoCase(line, "masses")) {
      i = readSection(i + 1, [&](std::string_view t) {
        std::array<std::string_view, 2> f;
        // Masses lines need two fields; any further fields are ignored.
        if (SplitFields(t, f) >= 2) masses.push_back({IntOrZero(f[0]), NumberOrZero(f[1])});
      });
    } else if (qortext::StartsWithNoCase(line, "atoms")) {
      // The header's count only sizes the array, and never beyond the lines
      // there are: a header may claim anything.
      if (atoms.empty() && FAtomCount > 0) atoms.reserve(std::min(static_cast<std::size_t>(FAtomCount), n - i));
      // Matches headings such as "Atoms # atomic". Lines with fewer than five fields are dropped,
      // and fields after z are ignored.
      i = readSection(i + 1, [&](std::string_view t) {
        std::array<std::string_view, 5> f;
        if (SplitFields(t, f) >= 5)
          atoms.push_back({IntOrZero(f[0]), IntOrZero(f[1]), NumberOrZero(f[2]), NumberOrZero(f[3]), NumberOrZero(f[4])});
      });
    } else if (qortext::StartsWithNoCase(line, "velocities")) {
      FHasVelocities = true;
      // Nothing after the velocities heading is read.
      break;
    } else {
      ++i;  // another section heading
    }
  }
  FMasses = std::move(masses);
  FAtoms = std::move(atoms);
  // The count reported is the number of atoms read, not what the header claimed.
  FAtomCount = static_cast<int>(FAtoms.size());
}

std::string TLAMMPSDumpFile::GetSummaryText(std::string_view decimalPoint) const {
  const auto fixed = [decimalPoint](double v, int decimals) { return Fixed(v, decimals, decimalPoint); };
  std::string s;
  s += "Atoms: " + std::to_string(FAtomCount) + "\n";
  s += "Atom types: " + std::to_string(FAtomTypeCount) + "\n";
  s += "\n";
  s += "Box bounds:\n";
  // Bounds get two decimals and sizes one: a box from 0 to 40.5 shows "40.50" as the bound and
  // "40.5" as the size.
  s += "  X: " + fixed(FBox.XLo, 2) + " .. " + fixed(FBox.XHi, 2) + "\n";
  s += "  Y: " + fixed(FBox.YLo, 2) + " .. " + fixed(FBox.YHi, 2) + "\n";
  s += "  Z: " + fixed(FBox.ZLo, 2) + " .. " + fixed(FBox.ZHi, 2) + "\n";
  s += "  Size: " + fixed(FBox.XHi - FBox.XLo, 1) + " x " + fixed(FBox.YHi - FBox.YLo, 1) + " x " +
       fixed(FBox.ZHi - FBox.ZLo, 1) + "\n";
  s += "\n";
  // The Masses part is left out when no masses were read.
  if (!FMasses.empty()) {
    s += "Masses:\n";
    for (const auto &m : FMasses) s += "  Type " + std::to_string(m.AtomType) + ": " + fixed(m.Mass, 1) + "\n";
    s += "\n";
  }
  if (FHasVelocities) s += "Velocities: present\n";
  return s;
}

qortext::TRgbColor TLAMMPSDumpFile::AtomTypeColor(int atomType) {
  static constexpr qortext::TRgbColor kColors[10] = {{0, 0, 204},   {204, 0, 0},   {0, 170, 0},   {204, 0, 204}, {0, 170, 170},
                                                     {204, 102, 0}, {0, 102, 102}, {0, 102, 204}, {204, 0, 102}, {204, 204, 0}};
  // Types below 1 are not valid in a data file; they are drawn grey.
  if (atomType < 1) return {128, 128, 128};
  // Types cycle through ten colours, so type 11 gets type 1's colour.
  return kColors[(atomType - 1) % 10];
}

TSlab TSlab::For(const TBoxBounds &box, bool enabled, int percent) {
  TSlab s;
  s.Enabled = enabled;
  s.Percent = percent;
  s.Mid = (box.YLo + box.YHi) / 2;
  // For example, Y from 0 to 40 at 10 percent gives Mid 20 and Half 2, so atoms with y in 18..22
  // are kept.
  s.Half = percent / 100.0 * (box.YHi - box.YLo) / 2;
  return s;
}

// When disabled, every atom is kept; the bound is inclusive.
bool TSlab::Keeps(const TAtomRecord &a) const { return !Enabled || std::fabs(a.Y - Mid) <= Half; }
