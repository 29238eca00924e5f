/*
 * Turns a file extension or a picture file into a 32 x 32 image painted over a solid ground, and
 * converts such images to and from the BMP bytes of the Icon field. Extension icons come from the
 * current Qt icon theme: the MIME type's own icon, then its generic icon, then two generic names,
 * and a hand-drawn folded page when none is found. EnsureIconTheme prepares the search paths and
 * theme names that these lookups depend on.
 */
#include "masterdata/unit_FileTypeIcon.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>

namespace {

QImage onGround(const QColor &Ground) {
  QImage image(FileTypeIconSize, FileTypeIconSize, QImage::Format_ARGB32);
  // The fill gives every pixel a defined value before the icon is painted over it; an invalid
  // Ground falls back to white.
  image.fill(Ground.isValid() ? Ground : QColor(Qt::white));
  return image;
}

QImage drawn(const QIcon &Icon, const QColor &Ground) {
  QImage image = onGround(Ground);
  QPainter p(&image);
  Icon.paint(&p, image.rect());
  return image;
}

// A sheet with a folded corner: the last resort when no theme answers.
QImage plainPage(const QColor &Ground) {
  QImage image = onGround(Ground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
  p.setBrush(Qt::white);
  // Coordinates are pixels of the 32 x 32 image: the sheet spans x 7 to 26 and y 3 to 29, and its
  // corner is cut from (20,3) to (26,9).
  const QPolygonF sheet({{7, 3}, {20, 3}, {26, 9}, {26, 29}, {7, 29}});
  p.drawPolygon(sheet);
  p.drawPolyline(QPolygonF({{20, 3}, {20, 9}, {26, 9}}));
  return image;
}

bool themeExists(const QString &Name) {
  for (const QString &dir : QIcon::themeSearchPaths())
    if (QFileInfo::exists(QDir(dir).filePath(Name + QStringLiteral("/index.theme")))) return true;
  return false;
}

}  // namespace

QString DottedExtension(const QString &Ext) {
  const QString e = Ext.trimmed();
  return e.isEmpty() || e.startsWith(QLatin1Char('.')) ? e : QLatin1Char('.') + e;
}

QImage ExtensionIconImage(const QString &Ext, const QColor &Ground) {
  const QString ext = DottedExtension(Ext);
  // By name only: nothing is read from disk.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + ext, QMimeDatabase::MatchExtension);
  for (const QString &name :
       {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic"), QStringLiteral("unknown")}) {
    // An empty name, or one the theme lacks, moves the loop on to the next, more generic
    // candidate.
    if (name.isEmpty() || !QIcon::hasThemeIcon(name)) continue;
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) return drawn(icon, Ground);
  }
  return plainPage(Ground);
}

QImage PictureFileIconImage(const QString &Path, const QColor &Ground) {
  if (!QFileInfo(Path).isFile() || !QImageReader(Path).canRead()) return {};
  // An icon file holds several sizes: the icon draws the one nearest 32 x 32;
  // a scalable picture is drawn at that size.
  return drawn(QIcon(Path), Ground);
}

QByteArray IconFieldBytes(const QImage &Image) {
  if (Image.isNull()) return {};
  // Any other size is stretched without keeping the aspect ratio, so a 64 x 48 picture also ends
  // up 32 x 32.
  const QImage sized = Image.size() == QSize(FileTypeIconSize, FileTypeIconSize)
                           ? Image
                           : Image.scaled(FileTypeIconSize, FileTypeIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Converting to RGB32 drops the alpha channel before saving, so the stored BMP is opaque and the
  // ground painted under each icon is what shows behind it.
  sized.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
  return bytes;
}

QImage IconFieldImage(const QByteArray &Bytes) { return Bytes.isEmpty() ? QImage() : QImage::fromData(Bytes); }

bool EnsureIconTheme(bool Dark) {
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString &dir :
       QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths << dir;
  // Found folders are appended after the existing search paths, and the paths are set only when at
  // least one folder was added.
  if (paths != QIcon::themeSearchPaths()) QIcon::setThemeSearchPaths(paths);
  const QString current = QIcon::themeName();
  // Only an empty theme name or "hicolor" is replaced, so a theme chosen by the desktop is kept.
  if (current.isEmpty() || current == QLatin1String("hicolor")) {
    const QString wanted =
        Dark && themeExists(QStringLiteral("breeze-dark")) ? QStringLiteral("breeze-dark") : QStringLiteral("breeze");
    if (themeExists(wanted)) QIcon::setThemeName(wanted);
  }
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    if (themeExists(QStringLiteral("breeze"))) QIcon::setFallbackThemeName(QStringLiteral("breeze"));
  // The result tells whether the third name ExtensionIconImage tries can now be found.
  return QIcon::hasThemeIcon(QStringLiteral("text-x-generic"));
}
