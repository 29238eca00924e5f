#pragma once
// Reader of nanoindentation result files (".mit") and the Oliver-Pharr
// evaluation of each indent. Plain C++: used by the viewer, the server and the
// fuzzer alike.
//
// The reader is tolerant: it finds a record's pieces by marker strings and
// plausibility tests, and falls back to estimates where the file's own
// evaluation is missing or implausible. Every count and offset it reads is
// checked against the data it holds, so a damaged file gives an EMitFileError
// or an estimated record, never an over-read or a huge allocation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

class EMitFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One measured point: 14 little-endian single floats (56 bytes).
using TMitDataRow = std::array<float, 14>;

struct TMitRecord {
  std::string Description;
  std::string IndenterType;  // begins with "TIndentor"; empty without an indenter block
  std::string Material;
  std::int32_t DataPointCount = 0;
  std::vector<TMitDataRow> DataPoints;
  double HcNm = 0;      // contact depth
  double FmaxRefN = 0;  // maximum force from the file, N
  bool EstimatedDepth = false;
  std::vector<double> AreaHc;  // area function: contact depths, nm, ascending
  std::vector<double> AreaAp;  // projected areas, nm²
  double Beta = 0;
  double FmaxMN = 0;
  double HmaxNm = 0;
  double HfNm = 0;
  double HrNm = 0;
  double MExp = 0;
  double Epsilon = 0;
  double H_GPa = 0;
  double Er_GPa = 0;
  double S_mNnm = 0;
  double A_nm2 = 0;

  double Depth(int i) const { return DataPoints[size_t(i)][6]; }
  double Temperature(int i) const { return DataPoints[size_t(i)][7]; }
  double RawForce(int i) const { return DataPoints[size_t(i)][8]; }
  double Phase(int i) const { return DataPoints[size_t(i)][11]; }
  double ForceSetpoint(int i) const { return DataPoints[size_t(i)][12]; }
  double Time(int i) const { return DataPoints[size_t(i)][13]; }

  // Projected contact area (nm²) at contact depth h (nm).
  double CalcArea(double h) const;
  // Fills FmaxMN, Beta when unset, the unset depths, S, A, H and Er.
  void CalcOliverPharr();
};

class TMitFile {
 public:
  static constexpr std::uint32_t Magic = 0x11011972;

  // Throws EMitFileError when the file cannot be opened or is malformed.
  void ParseFromFile(const std::string& fileName);
  void ParseFromStream(std::istream& stream);
  void ParseFromBuffer(const std::uint8_t* data, std::size_t size);

  int RecordCount() const { return int(FRecords.size()); }
  TMitRecord GetRecord(int index) const { return FRecords.at(size_t(index)); }
  const std::vector<TMitRecord>& Records() const { return FRecords; }
  const std::string& FileName() const { return FFileName; }
  std::uint8_t Version() const { return FVersion; }

 private:
  std::vector<TMitRecord> FRecords;
  std::string FFileName;
  std::uint8_t FVersion = 0;
};
