#pragma once
// The cross-section scatter of a data file: atom x against z, one point series
// per atom type in the type's colour.

#include "QorChartPicture.h"
#include "unit_LAMMPSDumpParser.h"

class QorChart;

// What the chart shows, without widgets (a preview drawn on a worker).
QorChartPicture LAMMPSPicture(const TLAMMPSDumpFile& file, const TSlab& slab);
// Rebuilds the chart; returns the number of atoms shown.
int BuildLAMMPSScatter(QorChart* chart, const TLAMMPSDumpFile& file, const TSlab& slab);
