#pragma once
// Scratch files for the fuzz targets: in memory when the system offers it, as
// the readers under test sync their writes and a disk makes that the cost of
// every input.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qorfuzz {

inline QString ScratchTemplate() {
  return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/qorfuzz-XXXXXX")
                                                   : QDir::temp().filePath(QStringLiteral("qorfuzz-XXXXXX"));
}

// The input as a file; plain stdio, as a QFile's buffers cost more than the
// write under the sanitizers.
inline void WriteFile(const QString &path, const uint8_t *data, size_t size) {
  std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  if (std::fclose(f) != 0) abort();
}

}  // namespace qorfuzz
