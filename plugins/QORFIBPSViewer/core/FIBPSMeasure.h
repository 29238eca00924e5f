#pragma once
// Rendering, measuring and text routines of the height-map viewer, free of
// widgets so that tests, previews and the MCP server use them directly.

#include "unit_FIBPSData.h"

#include <QChar>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include <array>
#include <optional>
#include <vector>

using TColorRamp = std::array<QRgb, 256>;

// Blue - cyan - green - yellow - red in four runs of 64.
TColorRamp BuildColorRamp();
// Grey for a missing height, the middle entry for a flat map.
QRgb MapColor(float h, float minH, float maxH, const TColorRamp &ramp);
// One pixel per map pixel, 24 bits; a null image for an empty map.
QImage RenderHeightMap(const TFIBPSData &data, const TColorRamp &ramp);

// Fixed-point text with the user's decimal separator, no grouping.
QString FixedText(double v, int decimals);
// Height or length in micrometres: below 1 as "%.2f nm", else "%.4f µm".
QString FormatH(double v);

struct TProfilePoint {
  double X;  // position along the profile, micrometres
  double H;  // height, micrometres (NaN where missing)
};
using TProfile = std::vector<TProfilePoint>;

struct TStepRegion {
  double XMin = 0;
  double XMax = 0;
  double AvgH = 0;
  int Count = 0;
  bool HasRegion = false;
};

// The row profile (row >= 0) or else the column profile (col >= 0).
TProfile ExtractProfile(const TFIBPSData &data, int row, int col);
// Levels the profile by the least-squares line through the points of the
// region; missing heights take no part in the fit.
void RegionDetrend(TProfile &profile, const TStepRegion &region);
// Mean height and count of the points of the region that are numbers.
void CalcRegionAverage(const TProfile &profile, TStepRegion &region);

struct TRoughness {
  double Ra = 0;
  double Rq = 0;
  double Rz = 0;
};
// Over the heights in the rectangle (inclusive bounds) that are numbers.
TRoughness CalcRoughness(const TFIBPSData &data, const QRect &rect);
// The map-pixel rectangle spanned by two corner pixels, both included,
// whichever way the mouse was dragged.
QRect CornerRect(QPoint a, QPoint b);

struct TDistance {
  double XY = 0;
  double dH = 0;
  double D3 = 0;
};
TDistance CalcDistance(const TFIBPSData &data, QPoint a, QPoint b);

QString DistanceResultText(const TDistance &d);
QString StepHeightResultText(const TStepRegion &a, const TStepRegion &b);
QString RoughnessResultText(const TRoughness &r);

// A recipe text counts as a number only when the whole text reads as one with
// "." as decimal separator.
std::optional<double> RecipeNumber(const QString &text);
// Objective code 0..6 as the magnification it stands for; any other number as
// it is; nothing for a text that is no number.
std::optional<double> ObjectiveMagnification(const QString &objectiveType);
QString FormatRecipeInfo(const TFIBPSRecipe &recipe);
QString HeightDataToText(const TFIBPSData &data, QChar decimalPoint);

// View arithmetic of the frame.
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 8.0;
double ClampZoom(double zoom);
double WheelZoom(double zoom, int wheelDelta);
double FitZoom(QSize bitmap, QSize client);
// Map pixel under a mouse position on an image control of the given size that
// shows the bitmap stretched; nullopt outside the map.
std::optional<QPoint> ImagePixToData(QPoint mouse, QSize imageControl, QSize bitmap);
