#include "QorProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The build defines both paths from its install layout (cmake/QorLayout.cmake).
#if !defined(QOR_LIBRARY_FOLDER_FROM_PROGRAM) || !defined(QOR_DATA_FOLDER_FROM_PROGRAM)
#error "the build defines QOR_LIBRARY_FOLDER_FROM_PROGRAM and QOR_DATA_FOLDER_FROM_PROGRAM for this file"
#endif

namespace qor::folders {

QString ProgramFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  // Before (or without) the application object, as Qt finds it.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString LibraryFolder(const QString &Program) {
  return QDir::cleanPath(Program + QStringLiteral("/" QOR_LIBRARY_FOLDER_FROM_PROGRAM));
}

QString DataFolder(const QString &Program) { return QDir::cleanPath(Program + QStringLiteral("/" QOR_DATA_FOLDER_FROM_PROGRAM)); }

}  // namespace qor::folders
