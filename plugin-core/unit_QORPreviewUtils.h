#pragma once

#include "qorplugincore_global.h"

#include <QImage>
#include <QSize>

// Target size of a w x h picture fitted into maxWidth x maxHeight keeping its
// aspect ratio; no side below 1. Empty when any size is not positive.
QORPLUGINCORE_EXPORT QSize ScaledPreviewSize(int width, int height, int maxWidth, int maxHeight);

// A new 32-bit image of the graphic fitted into the box (smooth scaling);
// a null image when the graphic is missing or empty.
QORPLUGINCORE_EXPORT QImage CreateScaledPreview(const QImage& graphic, int maxWidth, int maxHeight);
