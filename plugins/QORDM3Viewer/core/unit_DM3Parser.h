#pragma once
// Reader of electron-microscope images in the version 3 tag-file format
// (".dm3"): flattens the tag tree into dotted paths, finds the main image and
// the thumbnail, collects microscope metadata and turns image data into
// pictures.

#include "LargeBlocks.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

struct TDM3TagValue {
  int64_t IntVal = 0;
  double FloatVal = 0;
  QString StrVal;
  int64_t DataOffset = 0;  // arrays and structures: position of their data
  int64_t DataSize = 0;    // and its size in bytes
  bool IsString = false;
  bool IsFloat = false;
};

struct TDM3Metadata {
  int Width = 0;
  int Height = 0;
  int DataType = 0;
  int PixelDepth = 0;
  double ScaleX = 0;
  double ScaleY = 0;
  QString Units;
  double Voltage = 0;
  double ActualMagnification = 0;
  double IndicatedMagnification = 0;
  QString Microscope;
  QString CameraName;
  QString AcquisitionDate;
  QString AcquisitionTime;
  double ExposureTime = 0;
  double Cs = 0;
  QString IlluminationMode;
  QString ImageName;
  QString OperationMode;
  double BeamCurrent = 0;
  double ConvergenceAngle = 0;
  double AlphaTilt = 0;
  double BetaTilt = 0;
  double Defocus = 0;
  double STEMCameraLength = 0;
  double ProbeSize = 0;

  void Clear() { *this = TDM3Metadata(); }
};

// The reader's error; what() is the message (UTF-8).
class EDM3Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes per pixel of an image data type, 0 for types the viewer cannot show.
int DM3PixelDepth(int dataType);

class TDM3File {
 public:
  // Reads the whole file into memory and parses it; throws EDM3Error.
  void ParseFromFile(const QString &fileName);
  // Parses bytes already in memory; the file object keeps them.
  void ParseFromBytes(std::vector<uint8_t> bytes);

  int FindTag(const QString &path) const;
  int64_t GetTagInt(const QString &path, int64_t def) const;
  double GetTagFloat(const QString &path, double def) const;
  QString GetTagStr(const QString &path, const QString &def) const;

  // The main image: 8-bit grey with a linear stretch, or 32-bit colour for
  // data type 23; a null image when there is none.
  QImage GetBitmap() const;
  // The stored thumbnail, or the main image when there is none.
  QImage GetThumbnail() const;

  QImage NormalizeToGrayscale8(int width, int height, int dataType, int64_t size, int64_t offset) const;
  QImage ReadRGBA(int width, int height, int64_t size, int64_t offset) const;

  const TDM3Metadata &Metadata() const { return FMetadata; }
  const QStringList &Tags() const { return FTags; }
  const std::vector<TDM3TagValue> &TagValues() const { return FTagValues; }
  const QString &FileName() const { return FFileName; }
  int Version() const { return FVersion; }
  bool LittleEndian() const { return FLittleEndian; }
  int64_t MainImageOffset() const { return FMainImageOffset; }
  int64_t MainImageSize() const { return FMainImageSize; }
  int64_t ThumbImageOffset() const { return FThumbImageOffset; }
  int64_t ThumbImageSize() const { return FThumbImageSize; }
  int ThumbWidth() const { return FThumbWidth; }
  int ThumbHeight() const { return FThumbHeight; }
  int ThumbDataType() const { return FThumbDataType; }

 private:
  class Reader;
  void ParseTagGroup(Reader &r, const QString &path, int depth);
  void ParseTagEntry(Reader &r, const QString &path);
  void ReadTagByInfo(Reader &r, const QString &path, const std::vector<uint32_t> &infos);
  void AddTag(const QString &path, TDM3TagValue value);
  void FindImageData();
  void ExtractMetadata();

  void Parse(const uint8_t *data, int64_t size);

  // The file's bytes: a buffer read from disk, or bytes handed in.
  TByteBuffer FOwnedBuffer;
  std::vector<uint8_t> FOwnedStream;
  const uint8_t *FData = nullptr;
  int64_t FSize = 0;
  int FVersion = 0;
  int FRootLength = 0;
  bool FLittleEndian = false;
  TDM3Metadata FMetadata;
  QString FFileName;
  int64_t FMainImageOffset = 0;
  int64_t FMainImageSize = 0;
  int64_t FThumbImageOffset = 0;
  int64_t FThumbImageSize = 0;
  int FThumbWidth = 0;
  int FThumbHeight = 0;
  int FThumbDataType = 0;
  QStringList FTags;
  std::vector<TDM3TagValue> FTagValues;
  QHash<QString, int> FFirstIndex;  // path -> first tag with that path
};
