#pragma once
// Viewers follow the desktop's visual style only while ThemePluginsEnabled
// is set (the desktop sets it from its dark-charts setting).

#include "qorplugincore_global.h"

#include <QColor>

#include <array>

class QorChart;
class QWidget;

QORPLUGINCORE_EXPORT extern bool ThemePluginsEnabled;

QORPLUGINCORE_EXPORT bool IsDarkTheme();
QORPLUGINCORE_EXPORT QColor ThemePanelColor();
QORPLUGINCORE_EXPORT QColor ThemeTextColor();
QORPLUGINCORE_EXPORT QColor ThemeGridColor();
QORPLUGINCORE_EXPORT QColor ThemeWallColor();
// The series palette of a dark or light style.
QORPLUGINCORE_EXPORT const std::array<QColor, 8>& ThemePalette(bool dark);

// Both do nothing while ThemePluginsEnabled is false.
QORPLUGINCORE_EXPORT void ApplyChartTheme(QorChart* chart);
// For a rich text or plain text editor (any widget): background and text colour.
QORPLUGINCORE_EXPORT void ApplyRichEditTheme(QWidget* editor);
