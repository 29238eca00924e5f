#pragma once
// What the nanoindentation viewer shows, without any widget: the file, which
// indents are checked, the average switch and the selected indent. Key values,
// detailed information, view states and the export come from here, so they
// work while no frame exists; the frame only displays this model.

#include "unit_MitEvaluation.h"
#include "unit_MitFileParser.h"

#include <string>
#include <vector>

struct TMitKeyValue {
  std::string Name;
  std::string Units;
  bool IsResult = true;  // else an experimental condition
  bool IsKey = false;
  double Value = 0;
};

class TMitViewModel {
 public:
  // Replaces everything; after a load every indent is checked and the first
  // selected. Throws EMitFileError, leaving the model empty.
  void Load(const std::string& fileName);
  void Clear();

  const TMitFile& File() const { return FFile; }
  const std::vector<TMitRecord>& Records() const { return FFile.Records(); }
  int RecordCount() const { return FFile.RecordCount(); }
  std::string FileNameOnly() const;

  bool IsChecked(int index) const;
  void SetChecked(int index, bool checked);
  void SetAllChecked(bool checked);
  TMitSelection Selection() const;

  bool ShowAverage() const { return FShowAverage; }
  void SetShowAverage(bool on) { FShowAverage = on; }
  int SelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int index) { FSelectedIndex = index; }

  std::string StatusText() const;
  // Texts for people: the numbers carry the given decimal separator.
  std::string InfoText(std::string_view decimalPoint = ".") const;
  std::vector<std::string> ExportLines(std::string_view decimalPoint = ".") const;
  std::vector<TMitKeyValue> KeyValues() const;

  // {"v":1,"checked":[...],"average":...}; empty when there are no indents.
  std::string SaveState() const;
  // True when the text was applied (the view then refreshes).
  bool RestoreState(const std::string& state);

 private:
  TMitFile FFile;
  std::vector<bool> FChecked;
  bool FShowAverage = false;
  int FSelectedIndex = -1;
};
