#pragma once
// Builds microscope image files in the version 3 tag format, in either value
// byte order, for tests, benchmarks and the sample files. Structure fields are
// always big-endian; values follow the chosen order, as acquisition software
// writes them.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// One node of the tag tree: a group (with children) or a data tag (infos and
// the value bytes, already in the file's value order).
struct TDM3Node {
  QByteArray Name;
  bool IsGroup = true;
  std::vector<TDM3Node> Children;
  std::vector<uint32_t> Infos;
  QByteArray Payload;
  QByteArray Marker = "%%%%";

  TDM3Node &Group(const QByteArray &name);  // existing child group or a new one
};

class TDM3Builder {
 public:
  explicit TDM3Builder(bool littleEndian) : FLittle(littleEndian) {}

  TDM3Node &Root() { return FRoot; }
  bool LittleEndian() const { return FLittle; }

  // A single value of the given tag type (2..12).
  void AddNumber(TDM3Node &parent, const QByteArray &name, uint32_t type, double value);
  // Text as an array of 16-bit characters.
  void AddText(TDM3Node &parent, const QByteArray &name, const QString &text);
  // A one-byte string (type 18).
  void AddString(TDM3Node &parent, const QByteArray &name, const QByteArray &text);
  // An array of `count` elements of a simple type, payload in value order.
  void AddArray(TDM3Node &parent, const QByteArray &name, uint32_t elemType, uint32_t count, QByteArray payload);
  // A structure of the given field types with their values.
  void AddStruct(TDM3Node &parent, const QByteArray &name, const std::vector<uint32_t> &types, const std::vector<double> &values);
  // Value bytes of one element in the chosen order.
  QByteArray Encode(uint32_t type, double value) const;

  // Header (version, root length, byte order), the tree and 8 closing zeros.
  QByteArray Write(uint32_t version = 3) const;

 private:
  bool FLittle;
  TDM3Node FRoot;
};

struct TDM3ImageSpec {
  int Width = 0;
  int Height = 0;
  int DataType = 2;  // image data type (1, 2, 6, 7, 9, 10, 11, 12, 23)
  QString Name;
  std::function<double(int x, int y)> Pixel;  // 23: 0xRRGGBB as a number
  bool Calibrated = true;
  double ScaleX = 0.25;
  double ScaleY = 0.25;
  QString Units = QStringLiteral("nm");
};

struct TDM3Sample {
  bool LittleEndian = true;
  std::vector<TDM3ImageSpec> Images;  // ImageList.0, ImageList.1, ...
  // Microscope metadata under the last image's tags; 0 or empty = left out.
  double Voltage = 0;
  double ActualMagnification = 0;
  double IndicatedMagnification = 0;
  QString Microscope;
  QString OperationMode;
  QString IlluminationMode;
  QString CameraName;
  double ExposureTime = 0;
  double Cs = 0;
  double BeamCurrent = 0;
  double ConvergenceAngle = 0;
  double AlphaTilt = 0;
  double BetaTilt = 0;
  double Defocus = 0;
  double STEMCameraLength = 0;
  double ProbeSize = 0;
  QString AcquisitionDate;
  QString AcquisitionTime;
};

// Element tag type used for the pixels of an image data type.
uint32_t DM3ElementTypeFor(int dataType);
QByteArray WriteDM3(const TDM3Sample &sample);
