/*
 * Keeps the viewer's state apart from any widget: the parsed file, one check flag per record, the
 * average switch and the selected index. Load and Clear reset the file, the flags and the
 * selection together, so after either one FChecked has one entry per record. Selection turns the
 * flags into record indices, and the info text, key values and export are all derived from it.
 * SaveState and RestoreState carry only the checks and the average switch, as JSON.
 */
#include "unit_MitViewModel.h"

#include <nlohmann/json.hpp>

// The average switch is not reset here, so it survives Clear and Load.
void TMitViewModel::Clear() {
  FFile = TMitFile();
  FChecked.clear();
  FSelectedIndex = -1;
}

void TMitViewModel::Load(const std::string& fileName) {
  Clear();
  try {
    FFile.ParseFromFile(fileName);
  } catch (...) {
    // A file that fails half-way shows nothing rather than a partial list.
    Clear();
    // The second Clear discards whatever the parser stored before it failed.
    throw;
  }
  // One flag per record, all checked; an empty file leaves no selection.
  FChecked.assign(size_t(FFile.RecordCount()), true);
  FSelectedIndex = FFile.RecordCount() > 0 ? 0 : -1;
}

std::string TMitViewModel::FileNameOnly() const {
  const std::string& path = FFile.FileName();
  // Only '/' counts as a separator: "/data/a.mit" gives "a.mit", and a name without one is
  // returned whole.
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool TMitViewModel::IsChecked(int index) const {
  // An index outside the flags reads as unchecked; SetChecked ignores it in the same way.
  return index >= 0 && size_t(index) < FChecked.size() && FChecked[size_t(index)];
}

void TMitViewModel::SetChecked(int index, bool checked) {
  if (index >= 0 && size_t(index) < FChecked.size()) FChecked[size_t(index)] = checked;
}

void TMitViewModel::SetAllChecked(bool checked) { FChecked.assign(FChecked.size(), checked); }

TMitSelection TMitViewModel::Selection() const {
  TMitSelection selection;
  // The pointer refers to FFile's vector and stays valid only until the next Load or Clear.
  selection.Records = &FFile.Records();
  for (size_t i = 0; i < FChecked.size(); ++i)
    if (FChecked[i]) selection.Checked.push_back(int(i));
  return selection;
}

std::string TMitViewModel::StatusText() const {
  return FileNameOnly() + "  |  v" + std::to_string(FFile.Version()) + "  |  " + std::to_string(RecordCount()) + " records";
}

std::string TMitViewModel::InfoText(std::string_view decimalPoint) const {
  const auto fixed = [decimalPoint](double v, int decimals) { return FormatFixed(v, decimals, decimalPoint); };
  const TMitSelection selection = Selection();
  // Two or more checked indents give their averages; with zero or one checked, the text describes
  // the selected record, whether it is checked or not.
  if (selection.size() >= 2) {
    const TMitSummary s = Summarize(selection);
    auto pm = [&](const TMitStats& stats, int decimals) {
      return fixed(stats.Mean, decimals) + " +/- " + fixed(stats.StdDev, decimals);
    };
    return "Average (" + std::to_string(selection.size()) + " indents)\n\nH: " + pm(s.H, 1) + " GPa\nEr: " + pm(s.Er, 1) +
           " GPa\nhc: " + pm(s.Hc, 1) + " nm\nFmax: " + pm(s.Fmax, 3) + " mN";
  }
  if (FSelectedIndex < 0 || FSelectedIndex >= RecordCount()) return "No indents selected";
  const TMitRecord& r = Records()[size_t(FSelectedIndex)];
  std::string text = r.Description + "\n\nIndenter: " + r.IndenterType + "\nMaterial: " + r.Material +
                     "\n\nH: " + fixed(r.H_GPa, 1) + " GPa\nEr: " + fixed(r.Er_GPa, 1) + " GPa\nS: " + fixed(r.S_mNnm, 4) +
                     " mN/nm\nhmax: " + fixed(r.HmaxNm, 1) + " nm\nhc: " + fixed(r.HcNm, 1) + " nm\nFmax: " + fixed(r.FmaxMN, 3) +
                     " mN\nm: " + fixed(r.MExp, 3);
  const int n = int(r.DataPoints.size());
  if (n > 1) {
    // The last point with Phase below 0.5 ends the loading phase: with Fmax 10 mN and that point
    // at 20 s after the first, the rate is 0.5 mN/s.
    int lastLoading = -1;
    for (int i = 0; i < n; ++i)
      if (r.Phase(i) < 0.5) lastLoading = i;
    // Index 0 or none gives no time span, so no rate is shown.
    if (lastLoading > 0) {
      const double span = r.Time(lastLoading) - r.Time(0);
      const double rate = span > 0 ? r.FmaxMN / span : 0;
      if (rate > 0) text += "\n\nLoading rate: " + fixed(rate, 3) + " mN/s";
    }
    const double testTime = r.Time(n - 1) - r.Time(0);
    if (testTime > 0) text += "\nTest time: " + fixed(testTime, 1) + " s";
    double sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
      const double t = r.Temperature(i);
      // Only readings between 0 and 1000 are averaged; if no reading passes, the temperature line
      // is omitted.
      if (t > 0 && t < 1000) {
        sum += t;
        ++count;
      }
    }
    if (count > 0 && sum / count > 0) text += "\nTemperature: " + fixed(sum / count, 1) + " \u00B0C";
  }
  return text;
}

std::vector<std::string> TMitViewModel::ExportLines(std::string_view decimalPoint) const {
  return SeriesToText(FileNameOnly(), Selection(), FShowAverage, decimalPoint);
}

std::vector<TMitKeyValue> TMitViewModel::KeyValues() const {
  const TMitSelection selection = Selection();
  std::vector<TMitKeyValue> values;
  // Nothing checked gives no key values at all.
  if (selection.size() == 0) return values;
  const TMitSummary s = Summarize(selection);
  const TMitStats &sh = s.H, &ser = s.Er, &shc = s.Hc, &sf = s.Fmax;
  // Hardness and modulus are key results, contact depth is a plain result, and maximum force is a
  // key condition.
  values = {{"Hardness", "GPa", true, true, sh.Mean},
            {"Modulus", "GPa", true, true, ser.Mean},
            {"Contact Depth", "nm", true, false, shc.Mean},
            {"Max Force", "mN", false, true, sf.Mean}};
  // Standard deviations only once two or more indents are checked.
  if (selection.size() > 1) {
    values.push_back({"Hardness STD", "GPa", true, false, sh.StdDev});
    values.push_back({"Modulus STD", "GPa", true, false, ser.StdDev});
    values.push_back({"Contact Depth STD", "nm", true, false, shc.StdDev});
    values.push_back({"Max Force STD", "mN", false, false, sf.StdDev});
  }
  values.push_back({"Indent Count", "", false, false, double(selection.size())});
  return values;
}

std::string TMitViewModel::SaveState() const {
  // No records gives an empty text, which RestoreState would not parse.
  if (FChecked.empty()) return {};
  nlohmann::ordered_json state;
  state["v"] = 1;
  // The checked flags are stored as a list of record indices, not as booleans.
  state["checked"] = Selection().Checked;
  state["average"] = FShowAverage;
  return state.dump();
}

bool TMitViewModel::RestoreState(const std::string& text) {
  // With no file loaded there are no flags to set, so nothing is applied.
  if (FChecked.empty()) return false;
  const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
  if (state.is_discarded() || !state.is_object()) return false;
  const auto checked = state.find("checked");
  // An empty or missing list leaves the current checks unchanged; otherwise every flag is cleared
  // and only the listed indices are set.
  if (checked != state.end() && checked->is_array() && !checked->empty()) {
    SetAllChecked(false);
    for (const auto& index : *checked)
      if (index.is_number_integer()) {
        const auto i = index.get<std::int64_t>();
        // Non-integer entries and indices outside this file's records are skipped, so a state
        // saved for another file cannot over-run FChecked.
        if (i >= 0 && i < std::int64_t(FChecked.size())) SetChecked(int(i), true);
      }
  }
  const auto average = state.find("average");
  if (average != state.end() && average->is_boolean()) FShowAverage = average->get<bool>();
  // Returns true even when neither key was present; the "v" field is not read.
  return true;
}
