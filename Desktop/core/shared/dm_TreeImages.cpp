/*
 * Fills six image lists from an icon library that is registered with Qt's resource system while
 * the program runs. The constructor copies each list's name, prefixes and design size from the
 * icon table. LoadIcons registers the library once through LoadLibrary and then reads one picture
 * per table entry for a single theme. ApplyThemeIcons reloads only when the palette's theme
 * differs from the one already loaded. LoadGlyph renders one menu picture of the current theme,
 * ScaleForDPI sets each list's Size, and the destructor unregisters the library.
 */
#include "shared/dm_TreeImages.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QResource>

#include <cmath>

#include "shared/unit_IconTable.h"
#include "shared/unit_ThemeDetect.h"

namespace {

// Where rcc puts the pictures inside the library.
const QString kRoot = QStringLiteral(":/QORIcons/");

}  // namespace

// ItemNames hold prefixed names, so the prefix is added before the search: "Add File" in the menu
// list is looked up as "Menu\Add File".
int TImageList::IndexOf(const QString &Name) const { return int(ItemNames.indexOf(ItemPrefix + Name)); }

QIcon TImageList::Icon(int Index) const {
  // An index out of range, or a picture the library lacked, gives a null icon rather than a
  // failure.
  if (Index < 0 || Index >= Images.size() || Images[Index].isNull()) return {};
  return QIcon(QPixmap::fromImage(Images[Index]));
}

TdmTreeImages::TdmTreeImages(const QString &ResourceFile) : FResourceFile(ResourceFile) {
  // Lists and table groups pair by position, so FLists[g] always belongs to Groups[g].
  static_assert(qoricons::GroupCount == ListCount, "one image list per group of the icon table");
  for (int g = 0; g < ListCount; ++g) {
    const auto &group = qoricons::Groups[g];
    TImageList &list = FLists[g];
    list.Name = QString::fromLatin1(group.ListName);
    list.GroupPrefix = QString::fromLatin1(group.GroupPrefix);
    list.ItemPrefix = QString::fromLatin1(group.ItemPrefix);
    // Size equals the design size until ScaleForDPI changes it.
    list.DesignSize = list.Size = group.DesignSize;
  }
}

TdmTreeImages::~TdmTreeImages() {
  // Only a library that LoadLibrary registered successfully is unregistered.
  if (FRegistered) QResource::unregisterResource(FResourceFile);
}

QString TdmTreeImages::ResourceName(TIconTheme Theme, const QString &GroupPrefix, const QString &Name) {
  // Example: itLight, "MENU_" and "Add File" give "LIGHT_MENU_ADD_FILE".
  return (Theme == itDark ? QStringLiteral("DARK_") : QStringLiteral("LIGHT_")) + GroupPrefix +
         Name.toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
}

TIconTheme TdmTreeImages::ThemeForPalette(const QPalette &Palette) { return IsDarkPalette(Palette) ? itDark : itLight; }

TIconTheme TdmTreeImages::DetectIconTheme() { return ThemeForPalette(QGuiApplication::palette()); }

void TdmTreeImages::ApplyThemeIcons() {
  const TIconTheme theme = DetectIconTheme();
  // The first call always loads; later calls load only after the palette's theme has changed.
  if (!FThemeLoaded || theme != FCurrentTheme) LoadIcons(theme);
}

void TdmTreeImages::LoadLibrary() {
  if (FRegistered) return;
  // registerResource also accepts a damaged file silently in some cases; a
  // library without our root is no library.
  if (!QFileInfo(FResourceFile).isFile() || !QResource::registerResource(FResourceFile)) {
    throw EIconResources(QStringLiteral("Cannot load icon resources: %1").arg(FResourceFile));
  }
  FRegistered = true;
  // A registered file without the root folder is unregistered again, so FRegistered stays false
  // and a later call tries anew.
  if (!QFileInfo(kRoot).isDir()) {
    QResource::unregisterResource(FResourceFile);
    FRegistered = false;
    throw EIconResources(QStringLiteral("Cannot load icon resources: %1").arg(FResourceFile));
  }
}

void TdmTreeImages::LoadIcons(TIconTheme Theme) {
  LoadLibrary();
  for (int g = 0; g < ListCount; ++g) {
    const auto &group = qoricons::Groups[g];
    TImageList &list = FLists[g];
    // Both lists are cleared before refilling, so a theme switch replaces the images instead of
    // appending to them.
    list.ItemNames.clear();
    list.Images.clear();
    for (int i = 0; i < group.Count; ++i) {
      const QString name = QString::fromUtf8(group.Entries[i].Name);
      list.ItemNames << list.ItemPrefix + name;
      // A missing picture gives a null QImage that keeps its place, so image indexes still match
      // table positions.
      list.Images << QImage(kRoot + ResourceName(Theme, list.GroupPrefix, name));
    }
  }
  // The theme is recorded only after every group is filled; if LoadLibrary throws, the earlier
  // state stays.
  FCurrentTheme = Theme;
  FThemeLoaded = true;
}

QPixmap TdmTreeImages::LoadGlyph(const QString &ResName, int Size) const {
  // Always taken from the "MENU_" group of the current theme.
  const QString res = ResourceName(FCurrentTheme, QStringLiteral("MENU_"), ResName);
  const QImage picture(kRoot + res);
  if (!FRegistered || picture.isNull()) throw EIconResources(QStringLiteral("Icon resource not found: %1").arg(res));
  QImage glyph(Size, Size, QImage::Format_ARGB32_Premultiplied);
  glyph.fill(Qt::transparent);
  QPainter p(&glyph);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The picture is scaled to fill the whole Size x Size square.
  p.drawImage(QRect(0, 0, Size, Size), picture);
  p.end();
  return QPixmap::fromImage(glyph);
}

void TdmTreeImages::ScaleForDPI(double DotsPerInch) {
  // A non-positive DPI leaves every size as it is.
  if (DotsPerInch <= 0) return;
  for (TImageList &list : FLists) {
    // Example: a design size of 48 at 96 dpi gives lround(48 * 96 / 192) = 24, and at 144 dpi it
    // gives 36.
    const int size = int(std::lround(list.DesignSize * DotsPerInch / 192.0));
    // A size that rounds to 0 at a tiny DPI falls back to the design size.
    list.Size = size > 0 ? size : list.DesignSize;
  }
}
