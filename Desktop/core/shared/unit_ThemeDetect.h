#pragma once
// Light or dark: a colour counts as dark when its luma
// 0.299 R + 0.587 G + 0.114 B is below 128.
#include <QColor>
#include <QPalette>

int ColorLuma(const QColor &Color);
bool IsDarkColor(const QColor &Color);
// The palette's button face decides, as the icon sets are drawn for buttons.
bool IsDarkPalette(const QPalette &Palette);
