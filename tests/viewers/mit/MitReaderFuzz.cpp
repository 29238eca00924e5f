// Any byte string either parses or fails with EMitFileError; nothing else.
#include "unit_MitEvaluation.h"
#include "unit_MitFileParser.h"

#include <cstdint>

// Every record of a file that parses is checked and passed through the curve, average and export
// code, so all of that code must cope with whatever the parser accepts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMitFile file;
  try {
    file.ParseFromBuffer(data, size);
  } catch (const EMitFileError&) {
    return 0;
  }
  TMitSelection selection{&file.Records(), {}};
  for (int i = 0; i < file.RecordCount(); ++i) {
    selection.Checked.push_back(i);
    GenerateCurve(file.Records()[size_t(i)]);
  }
  CalcAverage(selection);
  SeriesToText("fuzz.mit", selection, true);
  return 0;
}
