#pragma once
// The program's visual styles: Qt's styles with a light palette, and
// "Carbon", the Fusion style with a dark palette.
#include <QPalette>
#include <QString>
#include <QStringList>

class TStyleManager {
 public:
  static constexpr const char *DarkStyle = "Carbon";
  static constexpr const char *DefaultStyle = "Fusion";

  // Every style name that can be applied, sorted without regard to case.
  static QStringList StyleNames();
  // Applies the style named (without regard to case); False when unknown.
  static bool ApplyStyle(const QString &Name);
  static QString ActiveStyleName();

  // The saved style when it applies; else "Carbon" when the desktop is dark;
  // else the default style.
  static void ApplySavedStyle(const QString &SavedName, bool DesktopIsDark);

  static QPalette LightPalette();
  static QPalette DarkPalette();
};
