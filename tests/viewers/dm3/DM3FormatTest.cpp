// Texts the microscope-image viewer shows beside the picture.
#include "DM3Format.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The C locale is set before each test so that numbers use a point, undoing any locale a previous
// test set.
class DM3Format : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

QStringList lines(const TDM3Metadata &m) { return FormatMetadata(m).split('\n'); }

}  // namespace

// The cases show each formatter's behaviour. The pattern form rounds to the given number of
// decimals and drops trailing zeros, so -0.001 becomes "0". The fixed form keeps the sign and
// gives "-0.0". The general form keeps two significant digits, switching to exponent notation for
// 1234.5678, 150 and 2e-6 but not for 99 or 2e-5.
TEST_F(DM3Format, NumberPatterns) {
  struct Case {
    double v;
    const char *pattern2, *fixed1, *general2;
  } cases[] = {
      {0, "0", "0.0", "0"},
      {2.5, "2.5", "2.5", "2.5"},
      {1234.5678, "1234.57", "1234.6", "1.2E3"},
      {-0.001, "0", "-0.0", "-0.001"},
      {2e-5, "0", "0.0", "0.00002"},
      {2e-6, "0", "0.0", "2E-6"},
      {99, "99", "99.0", "99"},
      {150, "150", "150.0", "1.5E2"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PatternNumber(c.v, 2), c.pattern2) << c.v;
    EXPECT_EQ(FixedNumber(c.v, 1), c.fixed1) << c.v;
    EXPECT_EQ(GeneralNumber(c.v, 2), c.general2) << c.v;
  }
  EXPECT_EQ(PatternNumber(0.123456, 4), "0.1235");
}

// Each field set here gives one line, in the order shown. Worked values: 0.123456 is shown as
// 0.1235, 200000 V as 200 kV, 5e-8 A as 50.00 nA, and the tilts -3.54 and 1.25 round to one
// decimal as -3.5 and 1.3.
TEST_F(DM3Format, FullMetadataInDisplayOrder) {
  TDM3Metadata m;
  m.ImageName = "Grain";
  m.Width = 2048;
  m.Height = 1024;
  m.Voltage = 200000;
  m.ActualMagnification = 41000;
  m.IndicatedMagnification = 40000;
  m.ScaleX = 0.123456;
  m.Units = "nm";
  m.Microscope = "TEM";
  m.OperationMode = "IMAGING";
  m.IlluminationMode = "Parallel";
  m.CameraName = "CCD";
  m.ExposureTime = 0.5;
  m.Cs = 1.2;
  m.BeamCurrent = 5e-8;
  m.ConvergenceAngle = 21.5;
  m.Defocus = -50;
  m.ProbeSize = 0.2;
  m.STEMCameraLength = 80;
  m.AlphaTilt = -3.54;
  m.BetaTilt = 1.25;
  m.AcquisitionDate = "14/03/2024";
  m.AcquisitionTime = "10:21:07";
  EXPECT_EQ(FormatMetadata(m),
            QString::fromUtf8("Name: Grain\nSize: 2048 x 1024\nVoltage: 200 kV\nMagnification: 41000 x\n"
                              "Indicated Mag: 40000 x\nScale: 0.1235 nm/px\nMicroscope: TEM\nMode: IMAGING\n"
                              "Illumination: Parallel\nCamera: CCD\nExposure: 0.5 s\nCs: 1.2 mm\n"
                              "Beam current: 50.00 nA\nConv. angle: 21.5 mrad\nDefocus: -50 nm\nProbe size: 0.2 nm\n"
                              "STEM CL: 80 mm\nTilt: \u03b1=-3.5\u00b0 \u03b2=1.3\u00b0\nAcquired: 14/03/2024 10:21:07"));
  EXPECT_EQ(ScalePaneText(m), " 0.1235 nm/px");
}

// With nothing set, only the size line remains, and the scale pane is empty.
TEST_F(DM3Format, EmptyMetadataShowsOnlyTheSize) {
  EXPECT_EQ(FormatMetadata(TDM3Metadata()), "Size: 0 x 0");
  EXPECT_EQ(ScalePaneText(TDM3Metadata()), "");
}

TEST_F(DM3Format, VoltageBeamCurrentTiltAndMagnificationLines) {
  struct Case {
    const char *what;
    std::function<void(TDM3Metadata &)> set;
    QString line;
  } cases[] = {
      {"kV", [](TDM3Metadata &m) { m.Voltage = 200000; }, "Voltage: 200 kV"},
      {"V", [](TDM3Metadata &m) { m.Voltage = 500; }, "Voltage: 500 V"},
      {"pA", [](TDM3Metadata &m) { m.BeamCurrent = 5e-10; }, "Beam current: 500.00 pA"},
      {"nA", [](TDM3Metadata &m) { m.BeamCurrent = 5e-8; }, "Beam current: 50.00 nA"},
      {"A", [](TDM3Metadata &m) { m.BeamCurrent = 2e-5; }, "Beam current: 0.00002 A"},
      {"A large", [](TDM3Metadata &m) { m.BeamCurrent = 0.0123; }, "Beam current: 0.012 A"},
      {"alpha only", [](TDM3Metadata &m) { m.AlphaTilt = 10; }, QString::fromUtf8("Tilt: \u03b1=10.0\u00b0")},
      {"beta only", [](TDM3Metadata &m) { m.BetaTilt = 2; }, QString::fromUtf8("Tilt: \u03b1=0.0\u00b0 \u03b2=2.0\u00b0")},
      {"time only", [](TDM3Metadata &m) { m.AcquisitionTime = "10:00"; }, "Acquired: 10:00"},
  };
  // Each case sets one field, so the expected lines are the size line plus exactly one more.
  for (const Case &c : cases) {
    TDM3Metadata m;
    c.set(m);
    const QStringList l = lines(m);
    ASSERT_EQ(l.size(), 2) << c.what;
    EXPECT_EQ(l[1], c.line) << c.what;
  }

  TDM3Metadata same;
  // When the actual and indicated magnifications are equal, only the Magnification line is shown.
  same.ActualMagnification = same.IndicatedMagnification = 5000;
  EXPECT_EQ(lines(same), QStringList({"Size: 0 x 0", "Magnification: 5000 x"}));
  TDM3Metadata noUnits;
  // A scale with no units gives no Scale line.
  noUnits.ScaleX = 0.5;
  EXPECT_EQ(lines(noUnits), QStringList({"Size: 0 x 0"}));
}

TEST_F(DM3Format, NumbersFollowTheUsersDecimalSeparator) {
  // This overrides the C locale from SetUp for this test only.
  QLocale::setDefault(QLocale(QLocale::German));
  TDM3Metadata m;
  m.ExposureTime = 1.5;
  m.ScaleX = 12345.5;
  m.Units = "nm";
  EXPECT_EQ(lines(m).at(1), "Scale: 12345,5 nm/px");
  EXPECT_EQ(lines(m).at(2), "Exposure: 1,5 s");
  // The decimal comma also applies to small numbers written without an exponent.
  EXPECT_EQ(GeneralNumber(2.5e-5, 2), "0,000025");
}
