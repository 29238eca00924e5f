#pragma once
// The line chart of columnar data: every further column against the first.

#include "QorChartPicture.h"

class QorChart;
class TColumnarData;
struct TColumnarReading;

// What the chart shows, without widgets (made on any thread; a preview is
// drawn from it on a worker).
QorChartPicture ColumnarPicture(const TColumnarData& data);
// How the viewer reads a file: large ones in pieces on the viewers' pool.
TColumnarReading ColumnarReading();
// Rebuilds the chart with automatic axes.
void BuildColumnarChart(QorChart* chart, const QorChartPicture& picture);
