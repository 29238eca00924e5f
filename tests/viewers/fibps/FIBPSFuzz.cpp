// Feeds arbitrary bytes to the height-map reader and, when they parse, to the
// routines that walk the grid.
#include "FIBPSMeasure.h"
#include "unit_FIBPSData.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TFIBPSData d;
  try {
    d.ParseFromBytes(data, size);
  } catch (const EFIBPSError &) {
    return 0;
  }
  static const TColorRamp ramp = BuildColorRamp();
  if (int64_t(d.PixW) * d.PixH <= 4096) {
    (void)RenderHeightMap(d, ramp);
    (void)HeightDataToText(d, QLatin1Char('.'));
  }
  (void)CalcRoughness(d, QRect(0, 0, 8, 8));
  TProfile p = ExtractProfile(d, 0, -1);
  RegionDetrend(p, {0, d.PhysW, 0, 0, true});
  (void)FormatRecipeInfo(d.FRecipe);
  return 0;
}
