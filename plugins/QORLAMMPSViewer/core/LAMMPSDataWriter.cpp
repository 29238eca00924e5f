/*
 * Produces LAMMPS data text from a TLAMMPSDataContent. The text holds the header counts, the box
 * bounds, an optional Masses section, an Atoms section in atomic style (id, type, x, y, z) and an
 * optional Velocities section of zeros. MakeLatticeAtoms supplies atoms for such content as a
 * reproducible, jittered simple cubic lattice.
 */
#include "LAMMPSDataWriter.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace {

std::string Num(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest exact form
  // If the conversion fails, the field is written empty.
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace

void WriteLAMMPSData(std::ostream &out, const TLAMMPSDataContent &c) {
  out << c.Title << "\n\n";
  // The atom count is the vector's size; the type count is written as given and not checked
  // against the atoms.
  out << c.Atoms.size() << " atoms\n";
  out << c.AtomTypeCount << " atom types\n\n";
  out << Num(c.Box.XLo) << ' ' << Num(c.Box.XHi) << " xlo xhi\n";
  out << Num(c.Box.YLo) << ' ' << Num(c.Box.YHi) << " ylo yhi\n";
  out << Num(c.Box.ZLo) << ' ' << Num(c.Box.ZHi) << " zlo zhi\n";
  if (!c.Masses.empty()) {
    out << "\nMasses\n\n";
    for (const auto &m : c.Masses) out << m.AtomType << ' ' << Num(m.Mass) << '\n';
  }
  out << "\nAtoms # atomic\n\n";
  std::string line;
  for (const auto &a : c.Atoms) {
    line.clear();
    line += std::to_string(a.ID);
    line += ' ';
    line += std::to_string(a.AtomType);
    line += ' ';
    line += Num(a.X);
    line += ' ';
    line += Num(a.Y);
    line += ' ';
    line += Num(a.Z);
    line += '\n';
    out << line;
  }
  if (c.WriteVelocities) {
    out << "\nVelocities\n\n";
    for (const auto &a : c.Atoms) out << a.ID << " 0 0 0\n";
  }
}

std::string LAMMPSDataText(const TLAMMPSDataContent &content) {
  std::ostringstream s;
  WriteLAMMPSData(s, content);
  return s.str();
}

std::vector<TAtomRecord> MakeLatticeAtoms(int atomCount, int typeCount, const TBoxBounds &box) {
  std::vector<TAtomRecord> atoms;
  if (atomCount <= 0) return atoms;
  atoms.reserve(static_cast<std::size_t>(atomCount));
  // Cells per side: 10 atoms gives a cube root of 2.15, rounded up to 3, so there are 27 cells and
  // the last ones stay empty.
  const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(atomCount))));
  const double dx = (box.XHi - box.XLo) / side, dy = (box.YHi - box.YLo) / side, dz = (box.ZHi - box.ZLo) / side;
  // With a fixed seed, every call with the same arguments yields the same atoms.
  std::uint32_t seed = 12345;
  auto jitter = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the state are scaled to [0, 1) and then to [-0.1, 0.1) of a cell.
    return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
  };
  for (int i = 0; i < atomCount; ++i) {
    // Atom index 10 of a grid with 3 cells per side sits at ix 1, iy 0, iz 1.
    const int ix = i % side, iy = (i / side) % side, iz = i / (side * side);
    TAtomRecord a;
    a.ID = i + 1;
    // With 2 types the types alternate like a checkerboard; with no types every atom is type 1.
    a.AtomType = typeCount > 0 ? 1 + (ix + iy + iz) % typeCount : 1;
    a.X = box.XLo + (ix + 0.5 + jitter()) * dx;
    a.Y = box.YLo + (iy + 0.5 + jitter()) * dy;
    a.Z = box.ZLo + (iz + 0.5 + jitter()) * dz;
    atoms.push_back(a);
  }
  return atoms;
}
