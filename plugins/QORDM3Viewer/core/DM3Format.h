#pragma once
// Display texts of the microscope-image viewer, with the user's decimal
// separator.

#include "unit_DM3Parser.h"

#include <QString>

// Up to `maxDecimals` decimals, trailing zeros dropped ("0.##", "0.####").
QString PatternNumber(double v, int maxDecimals);
// Fixed notation with exactly `decimals` decimals ("%.1f").
QString FixedNumber(double v, int decimals);
// General format with `precision` significant digits ("%.2g"): fixed unless the
// value has more integer digits than that or is below 0.00001, then
// scientific with an upper-case "E" and no leading zeros in the exponent.
QString GeneralNumber(double v, int precision);

// The metadata lines shown beside the image.
QString FormatMetadata(const TDM3Metadata &m);
// " <scale> <units>/px", or empty without a usable calibration.
QString ScalePaneText(const TDM3Metadata &m);
