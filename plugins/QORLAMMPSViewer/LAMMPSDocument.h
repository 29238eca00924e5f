#pragma once
// What the LAMMPS viewer shows: a script or a data file, and its view state.
// Owned by the plug-in so that key values, information and previews work
// without a frame.

#include "unit_LAMMPSDumpParser.h"

#include <QString>

struct TLAMMPSDocument {
  enum Page { ScriptPage = 0, DataPage = 1 };

  QString FileName;    // full path of the last loaded file
  QString ScriptText;  // the script of a ".lmpin" file
  int ScriptLineCount = 0;
  TLAMMPSDumpFile Dump;  // the data of a ".dump" file
  QString StatusBase;

  int Tab = ScriptPage;
  bool CrossSection = false;
  int Slab = 10;  // percent, 1 ... 50

  TSlab CurrentSlab() const { return TSlab::For(Dump.Box(), CrossSection, Slab); }
};
