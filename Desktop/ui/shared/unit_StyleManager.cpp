/*
 * Chooses and applies the application's Qt style and palette. ApplyStyle maps the dark style name
 * onto Fusion with DarkPalette, and every other name onto the matching Qt style with LightPalette.
 * It records the applied name in a file-level string that ActiveStyleName returns; that string
 * stays empty until a style has been applied.
 */
#include "shared/unit_StyleManager.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {

QString gActive;

// Returns the key spelled as the factory lists it, so "fusion" finds "Fusion"; empty when no key
// matches.
QString findKey(const QString &name) {
  for (const QString &key : QStyleFactory::keys())
    if (key.compare(name, Qt::CaseInsensitive) == 0) return key;
  return {};
}

}  // namespace

QStringList TStyleManager::StyleNames() {
  QStringList names = QStyleFactory::keys();
  // removeDuplicates compares with case, so the dark name is kept unless a factory key is spelled
  // exactly like it.
  names << QString::fromLatin1(DarkStyle);
  names.removeDuplicates();
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

QPalette TStyleManager::LightPalette() {
  // Built once, on the first call, from a temporary Fusion style that is deleted after its
  // standard palette is copied.
  static const QPalette light = [] {
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    const QPalette p = fusion->standardPalette();
    delete fusion;
    return p;
  }();
  return light;
}

QPalette TStyleManager::DarkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), button(0x35, 0x35, 0x35), text(0xe6, 0xe6, 0xe6);
  const QColor disabled(0x80, 0x80, 0x80), highlight(0x3d, 0x7a, 0xd6);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, button);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabled);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Light, button.lighter(150));
  p.setColor(QPalette::Midlight, button.lighter(120));
  p.setColor(QPalette::Mid, button.darker(120));
  p.setColor(QPalette::Dark, button.darker(150));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, highlight.lighter(130));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

bool TStyleManager::ApplyStyle(const QString &Name) {
  const bool dark = Name.compare(QLatin1String(DarkStyle), Qt::CaseInsensitive) == 0;
  const QString key = findKey(dark ? QStringLiteral("Fusion") : Name);
  if (key.isEmpty()) return false;
  QStyle *style = QStyleFactory::create(key);
  if (!style) return false;
  QApplication::setStyle(style);
  QApplication::setPalette(dark ? DarkPalette() : LightPalette());
  // The dark name is stored rather than Fusion, so ActiveStyleName tells the dark style apart from
  // plain Fusion.
  gActive = dark ? QString::fromLatin1(DarkStyle) : key;
  return true;
}

QString TStyleManager::ActiveStyleName() { return gActive; }

void TStyleManager::ApplySavedStyle(const QString &SavedName, bool DesktopIsDark) {
  // An empty or unknown saved name falls through to the choice based on the desktop.
  if (!SavedName.isEmpty() && ApplyStyle(SavedName)) return;
  ApplyStyle(DesktopIsDark ? QString::fromLatin1(DarkStyle) : QString::fromLatin1(DefaultStyle));
}
