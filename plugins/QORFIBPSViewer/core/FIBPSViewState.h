#pragma once
// View state of the height-map viewer as the hosts store it per user and file.

#include <QString>

enum TToolMode { tmNone = 0, tmProfile, tmDistance, tmRoughness, tmStepHeight };

struct TFIBPSViewState {
  double Zoom = 1;
  bool Flatten = false;
  TToolMode Tool = tmNone;
  int ProfileRow = -1;
  int ProfileCol = -1;
  bool ProfileVert = false;
};

// {"v":1,"zoom":…,"flatten":…,"tool":…,"profileRow":…,"profileCol":…,"profileVert":…}
QString SaveFIBPSViewState(const TFIBPSViewState &state);
// Applies a saved text onto `state`; false (and `state` untouched) when the
// text is not a JSON object. A saved zoom is clamped to the zoom range.
bool RestoreFIBPSViewState(const QString &text, TFIBPSViewState &state);
