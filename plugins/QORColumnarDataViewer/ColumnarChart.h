#pragma once
// The line chart of columnar data: every further column against the first.

class QorChart;
class TColumnarData;

// Rebuilds the chart with automatic axes.
void BuildColumnarChart(QorChart* chart, const TColumnarData& data);
