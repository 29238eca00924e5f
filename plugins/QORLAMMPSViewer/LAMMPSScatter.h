#pragma once
// The cross-section scatter of a data file: atom x against z, one point series
// per atom type in the type's colour.

#include "unit_LAMMPSDumpParser.h"

class QorChart;

// Rebuilds the chart; returns the number of atoms shown.
int BuildLAMMPSScatter(QorChart* chart, const TLAMMPSDumpFile& file, const TSlab& slab);
