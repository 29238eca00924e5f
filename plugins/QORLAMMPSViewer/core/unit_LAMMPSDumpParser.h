#pragma once
// Reader of LAMMPS data files: header counts, box bounds, the Masses and
// Atoms sections and whether velocities follow.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ViewerText.h"

struct TMassRecord {
  int AtomType = 0;
  double Mass = 0;
};

struct TAtomRecord {
  int ID = 0;
  int AtomType = 0;
  double X = 0, Y = 0, Z = 0;
};

struct TBoxBounds {
  double XLo = 0, XHi = 0, YLo = 0, YHi = 0, ZLo = 0, ZHi = 0;
};

class TLAMMPSDumpFile {
 public:
  // Reads and parses a file; throws std::runtime_error when it cannot be read.
  void ParseFromFile(const std::filesystem::path &fileName);
  // Parses decoded text (also what a partially fetched file gives).
  void ParseText(std::string_view text);
  void ParseLines(const std::vector<std::string_view> &lines);
  // Back to no atoms, no masses, no velocities (the box is kept).
  void Clear();

  static bool ParseHeaderInt(std::string_view line, std::string_view key, int &value);
  static bool ParseBoxLine(std::string_view line, double &lo, double &hi);
  // A text for people: the numbers carry the given decimal separator.
  std::string GetSummaryText(std::string_view decimalPoint = ".") const;
  static qortext::TRgbColor AtomTypeColor(int atomType);

  int AtomCount() const { return FAtomCount; }
  int AtomTypeCount() const { return FAtomTypeCount; }
  const TBoxBounds &Box() const { return FBox; }
  const std::vector<TMassRecord> &Masses() const { return FMasses; }
  const std::vector<TAtomRecord> &Atoms() const { return FAtoms; }
  bool HasVelocities() const { return FHasVelocities; }
  const std::string &FileName() const { return FFileName; }
  void SetFileName(std::string name) { FFileName = std::move(name); }

 private:
  int FAtomCount = 0;
  int FAtomTypeCount = 0;
  TBoxBounds FBox;
  std::vector<TMassRecord> FMasses;
  std::vector<TAtomRecord> FAtoms;
  bool FHasVelocities = false;
  std::string FFileName;
};

// Atoms that the cross-section keeps: all of them without it, otherwise those
// with |y - mid| <= half, mid the middle of the box in y and half the slab
// percentage of half the box height.
struct TSlab {
  bool Enabled = false;
  int Percent = 10;
  double Mid = 0, Half = 0;
  static TSlab For(const TBoxBounds &box, bool enabled, int percent);
  bool Keeps(const TAtomRecord &a) const;
};
