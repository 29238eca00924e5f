/*
 * Formats numbers and DM3 metadata for display. The three number formats (fixed, trailing zeros
 * trimmed, general with an exponent) use the default locale's decimal separator and no group
 * separators. Values that are not finite show as "NAN", "INF" or "-INF". FormatMetadata builds a
 * multi-line summary, one "Name: value" line per field that is set. ScalePaneText gives the pixel
 * scale alone.
 */
#include "DM3Format.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

QLocale numberLocale() {
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc;
}

// Turns the '.' of a number written by snprintf into the locale's separator; for example, "1.5"
// becomes "1,5" where the separator is a comma.
QString withDecimalPoint(QString s) {
  const QString dp = QLocale().decimalPoint();
  if (dp != QLatin1String(".")) s.replace(QLatin1Char('.'), dp);
  return s;
}

QString specialText(double v) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

}  // namespace

QString FixedNumber(double v, int decimals) {
  if (!std::isfinite(v)) return specialText(v);
  return numberLocale().toString(v, 'f', decimals);
}

// Trailing zeros are cut only after a separator, so 2.50 at 2 decimals gives "2.5", 3.00 gives "3"
// and 300 stays "300". A negative value that rounds to zero can leave "-0", which is shown as "0".
QString PatternNumber(double v, int maxDecimals) {
  if (!std::isfinite(v)) return specialText(v);
  QString s = numberLocale().toString(v, 'f', maxDecimals);
  const QString dp = QLocale().decimalPoint();
  if (s.contains(dp)) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(dp)) s.chop(dp.size());
  }
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

QString GeneralNumber(double v, int precision) {
  if (!std::isfinite(v)) return specialText(v);
  if (v == 0) return QStringLiteral("0");
  char buf[64];
  // With precision - 1 digits after the point the mantissa carries precision significant digits.
  // For example, 1234.5 at precision 2 gives "1.2e+03", with exponent 3.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
  char *e = std::strchr(buf, 'e');
  const int exponent = std::atoi(e + 1);
  *e = 0;
  auto stripZeros = [](QString s) {
    if (s.contains(QLatin1Char('.'))) {
      while (s.endsWith(QLatin1Char('0'))) s.chop(1);
      if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    return s;
  };
  // Fixed form applies when the integer digits fit the precision and |v| >= 1e-5. For example,
  // 0.05 at precision 4 has exponent -2 and prints "%.5f" as "0.05000", which becomes "0.05";
  // 1234.5 at precision 2 fails the test and gives "1.2E3".
  if (exponent + 1 <= precision && std::fabs(v) >= 1e-5) {
    std::snprintf(buf, sizeof buf, "%.*f", std::max(precision - 1 - exponent, 0), v);
    return withDecimalPoint(stripZeros(QString::fromLatin1(buf)));
  }
  return withDecimalPoint(stripZeros(QString::fromLatin1(buf)) + QLatin1Char('E') + QString::number(exponent));
}

// Text fields that are empty and numbers that are zero add no line. Size is always listed.
QString FormatMetadata(const TDM3Metadata &m) {
  QStringList lines;
  auto text = [&](const char *name, const QString &value) {
    if (!value.isEmpty()) lines << QLatin1String(name) + QStringLiteral(": ") + value;
  };
  auto number = [&](const char *name, double value, const char *unit) {
    if (value == 0) return;
    QString line = QLatin1String(name) + QStringLiteral(": ") + PatternNumber(value, 2);
    if (unit) line += QLatin1Char(' ') + QString::fromUtf8(unit);
    lines << line;
  };

  text("Name", m.ImageName);
  lines << QStringLiteral("Size: %1 x %2").arg(m.Width).arg(m.Height);
  if (m.Voltage > 0) {
    // For example, 200000 V gives "Voltage: 200 kV" with no decimals.
    if (m.Voltage >= 1000)
      lines << QStringLiteral("Voltage: %1 kV").arg(FixedNumber(m.Voltage / 1000, 0));
    else
      lines << QStringLiteral("Voltage: %1 V").arg(FixedNumber(m.Voltage, 0));
  }
  number("Magnification", m.ActualMagnification, "x");
  if (m.IndicatedMagnification > 0 && m.IndicatedMagnification != m.ActualMagnification)
    number("Indicated Mag", m.IndicatedMagnification, "x");
  if (m.ScaleX > 0 && !m.Units.isEmpty()) lines << QStringLiteral("Scale: %1 %2/px").arg(PatternNumber(m.ScaleX, 4), m.Units);
  text("Microscope", m.Microscope);
  text("Mode", m.OperationMode);
  text("Illumination", m.IlluminationMode);
  text("Camera", m.CameraName);
  number("Exposure", m.ExposureTime, "s");
  number("Cs", m.Cs, "mm");
  // The sign is kept and the unit is chosen by magnitude. For example, 5e-11 gives "50.00 pA",
  // 3e-8 gives "30.00 nA", and 1e-6 or more is given in A with 2 significant digits.
  if (m.BeamCurrent != 0) {
    const double a = std::fabs(m.BeamCurrent);
    if (a < 1e-9)
      lines << QStringLiteral("Beam current: %1 pA").arg(FixedNumber(m.BeamCurrent * 1e12, 2));
    else if (a < 1e-6)
      lines << QStringLiteral("Beam current: %1 nA").arg(FixedNumber(m.BeamCurrent * 1e9, 2));
    else
      lines << QStringLiteral("Beam current: %1 A").arg(GeneralNumber(m.BeamCurrent, 2));
  }
  number("Conv. angle", m.ConvergenceAngle, "mrad");
  number("Defocus", m.Defocus, "nm");
  number("Probe size", m.ProbeSize, "nm");
  number("STEM CL", m.STEMCameraLength, "mm");
  // Once either tilt is set, alpha is always shown, even when it is 0, and beta only when it is
  // not zero.
  if (m.AlphaTilt != 0 || m.BetaTilt != 0) {
    QString tilt = QStringLiteral("Tilt: \u03b1=%1\u00b0").arg(FixedNumber(m.AlphaTilt, 1));
    if (m.BetaTilt != 0) tilt += QStringLiteral(" \u03b2=%1\u00b0").arg(FixedNumber(m.BetaTilt, 1));
    lines << tilt;
  }
  // trimmed drops the joining space when only the date or only the time is set.
  if (!m.AcquisitionDate.isEmpty() || !m.AcquisitionTime.isEmpty())
    text("Acquired", (m.AcquisitionDate + QLatin1Char(' ') + m.AcquisitionTime).trimmed());
  return lines.join(QLatin1Char('\n'));
}

QString ScalePaneText(const TDM3Metadata &m) {
  // !(ScaleX > 0) also rejects NaN. For example, 0.125 in "nm" gives " 0.125 nm/px".
  if (!(m.ScaleX > 0) || m.Units.isEmpty()) return {};
  return QStringLiteral(" %1 %2/px").arg(PatternNumber(m.ScaleX, 4), m.Units);
}
