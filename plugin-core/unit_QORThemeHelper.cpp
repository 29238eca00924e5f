/*
 * Derives chart and editor colours from the application palette. Panel brightness decides whether
 * the style counts as dark, and that choice selects the grid colour, the wall offset and the
 * series palette. ApplyChartTheme and ApplyRichEditTheme push these colours onto a chart or
 * widget. Both read the shared ThemePluginsEnabled flag first and change nothing while it is
 * false, so it must be set before they are called.
 */
#include "unit_QORThemeHelper.h"

#include "QorChart.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>

// Starts false, so nothing is themed until a host sets it.
bool ThemePluginsEnabled = false;

namespace {

QPalette StylePalette() {
  // Without a GUI application there is no style: read as a light one.
  return qGuiApp ? QGuiApplication::palette() : QPalette(Qt::black, Qt::white);
}

// Weighted brightness from 0 to 255.
double Luma(const QColor& c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); }

int Clamp(int channel) { return std::clamp(channel, 0, 255); }

}  // namespace

QColor ThemePanelColor() { return StylePalette().color(QPalette::Window).toRgb(); }
QColor ThemeTextColor() { return StylePalette().color(QPalette::WindowText).toRgb(); }
// Example: a panel of 53,53,53 has luma 53, below 128, so the style counts as dark.
bool IsDarkTheme() { return Luma(ThemePanelColor()) < 128; }
QColor ThemeGridColor() { return IsDarkTheme() ? QColor(0x55, 0x55, 0x55) : QColor(0xC0, 0xC0, 0xC0); }

QColor ThemeWallColor() {
  const QColor p = ThemePanelColor();
  // The wall is lightened by 30 on dark panels and darkened by 10 on light ones; Clamp keeps each
  // channel within 0 to 255. Example: a white panel gives 245,245,245.
  const int d = IsDarkTheme() ? 30 : -10;
  return QColor(Clamp(p.red() + d), Clamp(p.green() + d), Clamp(p.blue() + d));
}

const std::array<QColor, 8>& ThemePalette(bool dark) {
  // These are function statics, so the returned references stay valid for the rest of the program.
  static const std::array<QColor, 8> darkPalette{QColor(0x33, 0x99, 0xCC), QColor(0xDD, 0x66, 0x44), QColor(0x55, 0xBB, 0x55),
                                                 QColor(0xAA, 0x77, 0xCC), QColor(0xBB, 0xAA, 0x44), QColor(0xCC, 0x88, 0x66),
                                                 QColor(0xDD, 0xBB, 0x88), QColor(0xCC, 0x88, 0xAA)};
  static const std::array<QColor, 8> lightPalette{QColor(0x00, 0x00, 0x80), QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x80, 0x00),
                                                  QColor(0x80, 0x00, 0x80), QColor(0x00, 0x80, 0x80), QColor(0x80, 0x00, 0x00),
                                                  QColor(0x80, 0x80, 0x00), QColor(0xFF, 0x00, 0xFF)};
  return dark ? darkPalette : lightPalette;
}

void ApplyChartTheme(QorChart* chart) {
  if (!ThemePluginsEnabled || !chart) return;
  chart->applyTheme({ThemePanelColor(), ThemeTextColor(), ThemeGridColor(), ThemeWallColor(), ThemePalette(IsDarkTheme())});
}

void ApplyRichEditTheme(QWidget* editor) {
  if (!ThemePluginsEnabled || !editor) return;
  QPalette palette = editor->palette();
  // Both the Base/Text and the Window/WindowText roles are set, so editor content and its
  // surroundings get the same colours.
  palette.setColor(QPalette::Base, ThemePanelColor());
  palette.setColor(QPalette::Window, ThemePanelColor());
  palette.setColor(QPalette::Text, ThemeTextColor());
  palette.setColor(QPalette::WindowText, ThemeTextColor());
  editor->setPalette(palette);
}
