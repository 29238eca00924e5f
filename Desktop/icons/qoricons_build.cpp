// Build-time tool: renders the pictures of the icon table from the Breeze
// icon themes to PNG and writes the resource collection file that rcc turns
// into "Icons/QORIcons.rcc".
//
//   qoricons_build <breeze theme folder> <breeze-dark theme folder> <output folder>
//
// Fails (exit 1) when a table entry names an icon neither theme folder holds,
// so a typo in the table stops the build instead of leaving a blank picture.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

#include "shared/unit_IconTable.h"

namespace {

// Resource name as the image module forms it: theme, group, the name in
// upper case with blanks as "_".
QString resourceName(const char *theme, const char *group, const char *name) {
  return QString::fromLatin1(theme) + QString::fromLatin1(group) +
         QString::fromUtf8(name).toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
}

// The SVG drawn for the size closest above the target (the largest when all
// are smaller): the theme draws small sizes with fewer details.
QString findIcon(const QString &themeDir, const QString &icon, int size) {
  QString best;
  int bestSize = 0;
  const QDir root(themeDir);
  for (const QString &context : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QDir contextDir(root.filePath(context));
    for (const QString &sizeName : contextDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
      bool numeric = false;
      const int s = sizeName.toInt(&numeric);
      if (!numeric) continue;  // "symbolic", "22@2x"
      const QString file = contextDir.filePath(sizeName + QLatin1Char('/') + icon + QStringLiteral(".svg"));
      if (!QFile::exists(file)) continue;
      const bool better =
          best.isEmpty() || (s >= size && (bestSize < size || s < bestSize)) || (s < size && bestSize < size && s > bestSize);
      if (better) {
        best = file;
        bestSize = s;
      }
    }
  }
  return best;
}

bool render(const QString &svgFile, int size, const QString &pngFile) {
  QSvgRenderer renderer(svgFile);
  if (!renderer.isValid()) return false;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  renderer.render(&painter, QRectF(0, 0, size, size));
  painter.end();
  return image.save(pngFile, "PNG");
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: qoricons_build <breeze folder> <breeze-dark folder> <output folder>\n");
    return 1;
  }
  struct Theme {
    const char *prefix;
    QString dir;
  } themes[] = {{"LIGHT_", args[1]}, {"DARK_", args[2]}};
  const QDir out(args[3]);
  if (!out.mkpath(QStringLiteral("png"))) {
    std::fprintf(stderr, "qoricons_build: cannot create %s\n", qPrintable(out.filePath("png")));
    return 1;
  }

  QString qrc;
  QTextStream q(&qrc);
  q << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/QORIcons\">\n";
  QSet<QString> done;
  int failures = 0;
  for (const Theme &theme : themes) {
    for (const auto &group : qoricons::Groups) {
      for (int i = 0; i < group.Count; ++i) {
        const auto &entry = group.Entries[i];
        const QString res = resourceName(theme.prefix, group.GroupPrefix, entry.Name);
        if (done.contains(res)) continue;  // a name listed twice in a group
        done.insert(res);
        const QString svg = findIcon(theme.dir, QString::fromLatin1(entry.Breeze), group.DesignSize);
        const QString png = out.filePath(QStringLiteral("png/") + res + QStringLiteral(".png"));
        if (svg.isEmpty() || !render(svg, group.DesignSize, png)) {
          std::fprintf(stderr, "qoricons_build: %s: no usable icon \"%s\" in %s\n", qPrintable(res), entry.Breeze,
                       qPrintable(theme.dir));
          ++failures;
          continue;
        }
        q << "  <file alias=\"" << res << "\">png/" << res << ".png</file>\n";
      }
    }
  }
  q << "</qresource>\n</RCC>\n";
  q.flush();
  if (failures) return 1;

  const QString qrcPath = out.filePath(QStringLiteral("QORIcons.qrc"));
  QFile f(qrcPath);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(qrc.toUtf8()) < 0) {
    std::fprintf(stderr, "qoricons_build: cannot write %s\n", qPrintable(qrcPath));
    return 1;
  }
  return 0;
}
