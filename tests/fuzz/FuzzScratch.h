#pragma once
// Scratch files for the fuzz targets: in memory when the system offers it, as
// the readers under test sync their writes and a disk makes that the cost of
// every input.
#include <QDir>
#include <QTemporaryDir>

namespace qorfuzz {

inline QString ScratchTemplate() {
  return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/qorfuzz-XXXXXX")
                                                   : QDir::temp().filePath(QStringLiteral("qorfuzz-XXXXXX"));
}

}  // namespace qorfuzz
