#include "shared/unit_ThemeDetect.h"

namespace {

// Luma times 1000, in whole numbers so that 128 is exactly 128.
int luma1000(const QColor &Color) {
  const QColor c = Color.toRgb();
  return 299 * c.red() + 587 * c.green() + 114 * c.blue();
}

}  // namespace

int ColorLuma(const QColor &Color) { return luma1000(Color) / 1000; }

bool IsDarkColor(const QColor &Color) { return luma1000(Color) < 128 * 1000; }

bool IsDarkPalette(const QPalette &Palette) { return IsDarkColor(Palette.color(QPalette::Active, QPalette::Button)); }
