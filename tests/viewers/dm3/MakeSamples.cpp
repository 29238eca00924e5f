// Writes the sample height maps and microscope images shipped in DemoFiles
// and the seed inputs of the two reader fuzzers:
//   make_fibps_dm3_samples <repository root>
#include "DM3Writer.h"
#include "FIBPSWriter.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdio>

namespace {

// Creates the parent folders first. A failed open or a short write both count as failure, print
// the path to stderr and return false.
bool save(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// Builds the 32 x 32 uncalibrated image that micrograph puts first in every sample.
TDM3ImageSpec thumb() {
  TDM3ImageSpec t;
  t.Width = 32;
  t.Height = 32;
  t.DataType = 23;
  t.Calibrated = false;
  // Packs x * 8 into bits 16 to 23, y * 8 into bits 8 to 15 and 0x40 into the low byte. With x and
  // y below 32, each field stays under 256, so the fields never overlap.
  t.Pixel = [](int x, int y) { return double((x * 8) << 16 | (y * 8) << 8 | 0x40); };
  return t;
}

// Builds a two-image sample: the thumbnail, then a size x size fringe image of the given data
// type, with fixed microscope metadata. The little flag picks the byte order.
TDM3Sample micrograph(bool little, int size, int dataType) {
  TDM3Sample s;
  s.LittleEndian = little;
  TDM3ImageSpec img;
  img.Width = size;
  img.Height = size;
  img.DataType = dataType;
  img.Name = "Lattice fringes";
  img.ScaleX = img.ScaleY = 0.0215;
  img.Units = "nm";
  // Lattice fringes with a slow background, as a high-resolution image shows.
  img.Pixel = [size, dataType](int x, int y) {
    const double v = std::cos(0.9 * x + 0.4 * y) + 0.6 * std::cos(0.35 * x - 0.8 * y) + 2.0 * x / size;
    // v lies between -1.6 and 3.6. Data type 2 keeps it raw; other types get 8000 + 2500 v
    // rounded, which gives integers between 4000 and 17000 (v = 0 gives 8000).
    return dataType == 2 ? v : std::round(8000 + 2500 * v);
  };
  s.Images = {thumb(), img};
  s.Voltage = 200000;
  s.ActualMagnification = 610000;
  s.IndicatedMagnification = 600000;
  s.Microscope = "TEM 200 kV";
  s.OperationMode = "IMAGING";
  s.IlluminationMode = "TEM";
  s.CameraName = "CCD Camera";
  s.ExposureTime = 0.5;
  s.Cs = 1.2;
  s.BeamCurrent = 2.5e-9;
  s.AlphaTilt = 2.5;
  s.AcquisitionDate = "14/03/2024";
  s.AcquisitionTime = "10:21:07";
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <repository root>\n", argv[0]);
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  bool ok = true;

  // A 200-wide, 150-high map; its Elements pairs come back from the reader as recipe fields.
  TFIBPSSample map = SyntheticSurface(200, 150);
  map.Elements = {{"BackscanMicrons", "10"},      {"ScanLengthMicrons", "25"}, {"UserSpecifiedScanSpeedPercentage", "100"},
                  {"ScanAverages", "2"},          {"ObjectiveType", "4"},      {"VSIAnalysisMethod", "0"},
                  {"MeasPurpose", "Step height"}, {"AuthorName", "Lab"}};
  // Index 75 * 200 + 20 + x is row 75 of 150, columns 20 to 25, so the dropout is a run of six NaN
  // heights.
  for (uint32_t x = 0; x < 6; ++x) map.Heights[size_t(75) * 200 + 20 + x] = NAN;  // a dropout, as real scans have
  // ok &= lets the later files still be written after one fails, while the exit code still reports
  // the failure.
  ok &= save(root + "/DemoFiles/Profilometry/Files/step_height_20x.fibps", WriteFIBPS(map));
  ok &= save(root + "/DemoFiles/Microscopy/Files/lattice_pc.dm3", WriteDM3(micrograph(true, 256, 1)));
  ok &= save(root + "/DemoFiles/Microscopy/Files/lattice_mac_float.dm3", WriteDM3(micrograph(false, 128, 2)));

  ok &= save(root + "/tests/viewers/fibps/corpus/small.fibps", WriteFIBPS(SyntheticSurface(6, 4)));
  TFIBPSSample nan = SyntheticSurface(3, 3);
  nan.XmlDeclaration = false;
  nan.Heights[4] = NAN;
  ok &= save(root + "/tests/viewers/fibps/corpus/nan.fibps", WriteFIBPS(nan));
  // One fuzz seed per byte order, each a 6 x 6 image with its own data type.
  for (bool little : {true, false}) {
    TDM3Sample s = micrograph(little, 6, little ? 10 : 12);
    // Shrinks the 32 x 32 thumbnail to 2 x 2 so the seed stays small.
    s.Images[0].Width = s.Images[0].Height = 2;
    ok &= save(root + "/tests/viewers/dm3/corpus/" + (little ? "little.dm3" : "big.dm3"), WriteDM3(s));
  }
  // A little-endian tree built tag by tag: a struct, a text and a string go through the builder. A
  // last node is pushed straight onto Root's Children, with two Encode results joined as its data.
  TDM3Builder b(true);
  b.AddStruct(b.Root(), "S", {2, 6}, {1, 2});
  b.AddText(b.Root(), "T", "text");
  b.AddString(b.Root(), "U", "str");
  b.Root().Children.push_back(TDM3Node{"A", false, {}, {20, 15, 0, 1, 0, 4, 2}, b.Encode(4, 'h') + b.Encode(4, 'i')});
  ok &= save(root + "/tests/viewers/dm3/corpus/types.dm3", b.Write());
  // Exit 0 only when every save succeeded; wrong usage gave 2 above.
  return ok ? 0 : 1;
}
