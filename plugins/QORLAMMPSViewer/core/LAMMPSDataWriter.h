#pragma once
// Writes LAMMPS data files (for tests, benchmarks and the demo files).
#include <ostream>
#include <string>
#include <vector>

#include "unit_LAMMPSDumpParser.h"

struct TLAMMPSDataContent {
  std::string Title = "LAMMPS data file";
  int AtomTypeCount = 1;
  TBoxBounds Box;
  std::vector<TMassRecord> Masses;
  std::vector<TAtomRecord> Atoms;
  bool WriteVelocities = false;  // a Velocities section with zero velocities
};

void WriteLAMMPSData(std::ostream &out, const TLAMMPSDataContent &content);
std::string LAMMPSDataText(const TLAMMPSDataContent &content);

// A deterministic slightly disordered simple cubic crystal of `atomCount`
// atoms of `typeCount` types filling the box.
std::vector<TAtomRecord> MakeLatticeAtoms(int atomCount, int typeCount, const TBoxBounds &box);
