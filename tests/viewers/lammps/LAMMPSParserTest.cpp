/*
 * Checks how TLAMMPSDumpFile reads LAMMPS data files. One shared sample has a header count that
 * disagrees with the atom lines, and it has comments, an unhandled section and a Masses section
 * placed after Velocities; it pins header, box, mass and atom parsing. Smaller inputs cover where
 * sections end, the static header and box line helpers, the summary text, type colours, the slab
 * filter and truncated text. Files written by the data writer are read back, one of them from disk
 * with a byte order mark.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "LAMMPSDataWriter.h"
#include "TempDir.h"
#include "unit_LAMMPSDumpParser.h"

namespace {

// Header claims 100 atoms; comments, blank lines and an unhandled section sit
// between the parts; a Masses section after Velocities must not be read.
constexpr const char *kDataFile = R"(LAMMPS data file via write_data, units metal

# header
100 atoms
3 atom types
0 extra bond per atom

-1.5 18.5 xlo xhi
0.0 20.0 ylo yhi   # comment after the bounds
0 1e1 zlo zhi
0.0 0.0 0.0 xy xz yz

Masses

# type mass
1 26.98
2 63.546   # Cu
3 x

Pair Coeffs # eam

1 0.1 2.0
Atoms # atomic

1 1 0.5 1.5 2.5 0 0 0
2 2 1.0 2.0 3.0
3 3 -.5e+1 4 5
4 1 1.0 2.0
5 2 a 7 8

Velocities

1 0 0 0
Masses

4 99.0
)";

// Returns the parsed file by value so each test can hold the result in a const local.
TLAMMPSDumpFile Parse(std::string_view text) {
  TLAMMPSDumpFile f;
  f.ParseText(text);
  return f;
}

}  // namespace

TEST(LAMMPSData, ReadsHeaderBoxSectionsAndStopsAtVelocities) {
  const auto f = Parse(kDataFile);
  EXPECT_EQ(f.AtomCount(), 4) << "the count comes from the atom lines read, not the header";
  EXPECT_EQ(f.AtomTypeCount(), 3);
  EXPECT_TRUE(f.HasVelocities());
  const auto &b = f.Box();
  EXPECT_DOUBLE_EQ(b.XLo, -1.5);
  EXPECT_DOUBLE_EQ(b.XHi, 18.5);
  EXPECT_DOUBLE_EQ(b.YHi, 20.0);
  // The line "0 1e1 zlo zhi" reads as 10, so box bounds accept exponent notation.
  EXPECT_DOUBLE_EQ(b.ZHi, 10.0);

  ASSERT_EQ(f.Masses().size(), 3u) << "nothing after Velocities is read";
  EXPECT_EQ(f.Masses()[0].AtomType, 1);
  EXPECT_DOUBLE_EQ(f.Masses()[1].Mass, 63.546);
  // The line "3 x" still gives a mass entry for type 3; only the unreadable mass falls back.
  EXPECT_EQ(f.Masses()[2].AtomType, 3);
  EXPECT_DOUBLE_EQ(f.Masses()[2].Mass, 0) << "an unreadable mass keeps 0";

  ASSERT_EQ(f.Atoms().size(), 4u) << "lines with fewer than five fields are skipped";
  const auto &a = f.Atoms();
  EXPECT_EQ(a[0].ID, 1);
  EXPECT_DOUBLE_EQ(a[0].Z, 2.5);
  // "-.5e+1" reads as -5, so a leading sign, no digit before the point and a signed exponent are
  // all accepted.
  EXPECT_DOUBLE_EQ(a[2].X, -5);
  // Atom 4's line "4 1 1.0 2.0" has only four fields and is dropped, so the fourth atom kept is ID
  // 5.
  EXPECT_EQ(a[3].ID, 5);
  EXPECT_DOUBLE_EQ(a[3].X, 0) << "an unreadable coordinate keeps 0";
  EXPECT_DOUBLE_EQ(a[3].Z, 8);
}

TEST(LAMMPSData, SectionEndsAtEmptyLineOrAtTheNextHeading) {
  // Atoms directly after the masses (no blank line) is still found, and the
  // data lines after an empty line are no longer masses.
  const auto f = Parse("2 atoms\nMasses\n\n1 12\nAtoms\n1 1 1 2 3\n2 1 4 5 6\n\n7 8\n");
  // Only "1 12" is a mass, because "Atoms" ends the Masses section without a blank line in
  // between.
  ASSERT_EQ(f.Masses().size(), 1u);
  // "7 8" after the blank line is not read as a third atom.
  EXPECT_EQ(f.AtomCount(), 2);
  // Here the blank line ends Masses, so "2 14" is never read.
  const auto g = Parse("Masses\n1 12\n\n2 14\n");
  EXPECT_EQ(g.Masses().size(), 1u);
}

TEST(LAMMPSData, HeaderAndBoxLines) {
  struct HeaderCase {
    const char *line, *key;
    bool ok;
    int value;
  };
  // "12 bonds" fails because the key must match, "1.5 atoms" fails because the count must be an
  // integer, and leading spaces and tabs are allowed.
  const HeaderCase headers[] = {
      {"100 atoms", "atoms", true, 100}, {"  7\tatom types", "atom types", true, 7}, {"many atoms", "atoms", false, 0},
      {"12 bonds", "atoms", false, 0},   {"1.5 atoms", "atoms", false, 0},
  };
  for (const auto &c : headers) {
    int v = -1;
    EXPECT_EQ(TLAMMPSDumpFile::ParseHeaderInt(c.line, c.key, v), c.ok) << c.line;
    EXPECT_EQ(v, c.ok ? c.value : -1) << "a failed read changes nothing: " << c.line;
  }
  struct BoxCase {
    const char *line;
    bool ok;
    double lo, hi;
  };
  // Fields may be separated by any run of spaces or tabs; a line needs both numbers and both
  // names, and the numbers must be readable.
  const BoxCase boxes[] = {
      {"-2 3.5 xlo xhi", true, -2, 3.5},
      {"0\t1e2  zlo   zhi", true, 0, 100},
      {"1 2 xlo", false, 0, 0},
      {"a 2 xlo xhi", false, 0, 0},
  };
  for (const auto &c : boxes) {
    double lo = -9, hi = -9;
    EXPECT_EQ(TLAMMPSDumpFile::ParseBoxLine(c.line, lo, hi), c.ok) << c.line;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(lo, c.lo);
      EXPECT_DOUBLE_EQ(hi, c.hi);
    } else {
      // On failure only lo is checked, and it must still hold the -9 it started with.
      EXPECT_EQ(lo, -9);
    }
  }
}

TEST(LAMMPSData, SummaryText) {
  // Bounds are printed with two decimals and sizes and masses with one, so 26.98 shows as 27.0.
  // The empty parse shows that the Masses and Velocities blocks appear only when there is
  // something to report.
  EXPECT_EQ(Parse(kDataFile).GetSummaryText(),
            "Atoms: 4\nAtom types: 3\n\nBox bounds:\n  X: -1.50 .. 18.50\n  Y: 0.00 .. 20.00\n"
            "  Z: 0.00 .. 10.00\n  Size: 20.0 x 20.0 x 10.0\n\nMasses:\n  Type 1: 27.0\n  Type 2: 63.5\n"
            "  Type 3: 0.0\n\nVelocities: present\n");
  EXPECT_EQ(Parse("").GetSummaryText(),
            "Atoms: 0\nAtom types: 0\n\nBox bounds:\n  X: 0.00 .. 0.00\n  Y: 0.00 .. 0.00\n"
            "  Z: 0.00 .. 0.00\n  Size: 0.0 x 0.0 x 0.0\n\n");
}

TEST(LAMMPSData, AtomTypeColoursRepeatEveryTenTypes) {
  using C = qortext::TRgbColor;
  EXPECT_EQ(TLAMMPSDumpFile::AtomTypeColor(1), (C{0, 0, 204}));
  EXPECT_EQ(TLAMMPSDumpFile::AtomTypeColor(10), (C{204, 204, 0}));
  // Type 11 wraps to type 1's colour, and both type 0 and a negative type get the same grey.
  EXPECT_EQ(TLAMMPSDumpFile::AtomTypeColor(11), TLAMMPSDumpFile::AtomTypeColor(1));
  EXPECT_EQ(TLAMMPSDumpFile::AtomTypeColor(0), (C{128, 128, 128}));
  EXPECT_EQ(TLAMMPSDumpFile::AtomTypeColor(-25), (C{128, 128, 128}));
}

TEST(LAMMPSData, SlabKeepsAtomsNearTheMiddlePlane) {
  TBoxBounds box;
  box.YLo = 0;
  box.YHi = 40;
  const auto slab = TSlab::For(box, true, 50);  // a quarter of the height either side of y = 20
  for (const auto &[y, kept] :
       std::vector<std::pair<double, bool>>{{20, true}, {10, true}, {30, true}, {9.99, false}, {30.01, false}, {0, false}})
    EXPECT_EQ(slab.Keeps({1, 1, 0, y, 0}), kept) << y;
  // A slab made with false keeps even an atom far outside the box.
  EXPECT_TRUE(TSlab::For(box, false, 50).Keeps({1, 1, 0, -100, 0}));
}

TEST(LAMMPSData, PartialCopyShowsTheAtomsItHolds) {
  TLAMMPSDataContent c;
  c.AtomTypeCount = 2;
  c.Box = {0, 10, 0, 10, 0, 10};
  c.Atoms = MakeLatticeAtoms(1000, 2, c.Box);
  const std::string text = LAMMPSDataText(c);
  const auto cut = text.find("\n500 ") + 4;  // in the middle of atom 500's line
  const auto f = Parse(std::string_view(text).substr(0, cut));
  // The cut leaves atom 500's line as just "500", which has too few fields, so 499 atoms remain.
  EXPECT_EQ(f.AtomCount(), 499);
  // The box comes before the atoms in the text, so the truncation does not affect it.
  EXPECT_DOUBLE_EQ(f.Box().XHi, 10);
}

TEST(LAMMPSData, WriterAndFileReaderRoundTrip) {
  TLAMMPSDataContent c;
  c.AtomTypeCount = 3;
  c.Box = {-5, 5, -2.5, 2.5, 0, 12.75};
  c.Masses = {{1, 1.008}, {2, 12.011}, {3, 15.999}};
  c.Atoms = MakeLatticeAtoms(64, 3, c.Box);
  c.WriteVelocities = true;
  qortest::TempDir dir;
  const auto path = dir.file("cell.dump");
  // The file starts with a UTF-8 byte order mark, and reading from the file must get past it.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << LAMMPSDataText(c);

  TLAMMPSDumpFile f;
  f.ParseFromFile(path);
  // FileName keeps the full path string that was passed in.
  EXPECT_EQ(f.FileName(), path.string());
  EXPECT_EQ(f.AtomCount(), 64);
  EXPECT_TRUE(f.HasVelocities());
  ASSERT_EQ(f.Atoms().size(), c.Atoms.size());
  for (std::size_t i = 0; i < c.Atoms.size(); ++i) {
    EXPECT_EQ(f.Atoms()[i].AtomType, c.Atoms[i].AtomType);
    EXPECT_DOUBLE_EQ(f.Atoms()[i].Y, c.Atoms[i].Y);
  }
  EXPECT_DOUBLE_EQ(f.Box().ZHi, 12.75);
  EXPECT_DOUBLE_EQ(f.Masses()[2].Mass, 15.999);

  // A missing file throws std::runtime_error; it does not leave an empty result.
  EXPECT_THROW(f.ParseFromFile(dir.file("missing.dump")), std::runtime_error);
}

TEST(LAMMPSData, HeaderClaimingBillionsOfAtomsReadsWhatIsThere) {
  // The header count is not trusted: only one atom line is present, so AtomCount is 1.
  const auto f = Parse("2000000000 atoms\nAtoms\n\n1 1 0 0 0\n");
  EXPECT_EQ(f.AtomCount(), 1);
}
