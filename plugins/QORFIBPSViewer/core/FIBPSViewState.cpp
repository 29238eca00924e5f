/*
 * Writes the viewer's view state as compact JSON, its members in a fixed order because
 * ordered_json keeps insertion order. Reading it back leaves zoom, flatten and profileVert as
 * passed in when they are missing or of the wrong type. A missing tool becomes tmNone, and missing
 * profile indices become -1.
 */
#include "FIBPSViewState.h"

#include "FIBPSMeasure.h"

#include <nlohmann/json.hpp>

#include <climits>

QString SaveFIBPSViewState(const TFIBPSViewState &s) {
  nlohmann::ordered_json j;
  j["v"] = 1;
  j["zoom"] = s.Zoom;
  j["flatten"] = s.Flatten;
  j["tool"] = int(s.Tool);
  j["profileRow"] = s.ProfileRow;
  j["profileCol"] = s.ProfileCol;
  j["profileVert"] = s.ProfileVert;
  return QString::fromStdString(j.dump());
}

namespace {
// A number that is not whole is truncated toward zero (2.9 → 2); a value outside int range gives
// def.
int intMember(const nlohmann::json &j, const char *key, int def) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return def;
  const double v = it->get<double>();
  if (!(v >= INT_MIN && v <= INT_MAX)) return def;
  return int(v);
}
}  // namespace

bool RestoreFIBPSViewState(const QString &text, TFIBPSViewState &state) {
  // With exceptions off, bad text parses to a discarded value, which is no object, so false is
  // returned.
  const nlohmann::json j = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (!j.is_object()) return false;
  // The work is done on a copy, so state changes only in one assignment at the end.
  TFIBPSViewState s = state;
  if (const auto it = j.find("zoom"); it != j.end() && it->is_number()) s.Zoom = ClampZoom(it->get<double>());
  if (const auto it = j.find("flatten"); it != j.end() && it->is_boolean()) s.Flatten = it->get<bool>();
  const int tool = intMember(j, "tool", 0);
  // A tool outside the enum leaves Tool as it was.
  if (tool >= tmNone && tool <= tmStepHeight) s.Tool = TToolMode(tool);
  // Anything below -1 becomes -1, the no-profile value.
  s.ProfileRow = std::max(intMember(j, "profileRow", -1), -1);
  s.ProfileCol = std::max(intMember(j, "profileCol", -1), -1);
  if (const auto it = j.find("profileVert"); it != j.end() && it->is_boolean()) s.ProfileVert = it->get<bool>();
  state = s;
  return true;
}
