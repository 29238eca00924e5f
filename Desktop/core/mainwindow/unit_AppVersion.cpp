/*
 * Formats the build's four version macros into a dotted string once; a build without them stops
 * with an error.
 */
#include "mainwindow/unit_AppVersion.h"

#ifndef QOR_VERSION_MAJOR
#error "the build defines QOR_VERSION_MAJOR, _MINOR, _PATCH and _TWEAK for this file"
#endif

QString GetAppVersion() {
  static const QString version =
      QStringLiteral("%1.%2.%3.%4").arg(QOR_VERSION_MAJOR).arg(QOR_VERSION_MINOR).arg(QOR_VERSION_PATCH).arg(QOR_VERSION_TWEAK);
  return version;
}
