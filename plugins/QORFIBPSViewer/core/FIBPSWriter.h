#pragma once
// Builds ".fibps" height maps byte by byte, for tests, benchmarks and the
// sample files. The layout is the one the reader expects: an XML recipe, a
// gap, "$" and a GUID, the header and the heights (little-endian).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

struct TFIBPSSample {
  // Recipe elements in writing order (element name, text).
  std::vector<std::pair<QString, QString>> Elements = {
      {"BackscanMicrons", "10"},  {"ScanLengthMicrons", "50"}, {"UserSpecifiedScanSpeedPercentage", "100"},
      {"ScanAverages", "1"},      {"ObjectiveType", "5"},      {"VSIAnalysisMethod", "0"},
      {"MeasPurpose", "Surface"}, {"AuthorName", "Lab"}};
  bool XmlDeclaration = true;
  QByteArray Preamble;  // bytes before the recipe
  int GapBytes = 24;    // bytes between "</PFRecipes>" and the "$" marker
  float PhysW = 100;
  float PhysH = 100;
  uint32_t PixW = 0;
  uint32_t PixH = 0;
  std::vector<float> Heights;  // PixW x PixH, row by row
};

QByteArray WriteFIBPS(const TFIBPSSample &sample);
// A smooth test surface: a tilted plane with a raised square in the middle.
TFIBPSSample SyntheticSurface(uint32_t w, uint32_t h);
