#pragma once
// Small Qt helpers for tests: readable Qt values in failure messages and
// writing a fixture file. Header-only, so the support library needs no Qt.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <ostream>

#include "TempDir.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(", ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace qortest {

// Writes bytes to a file in dir and returns its path.
inline QString writeFile(const TempDir &dir, const char *name, const QByteArray &bytes) {
  const QString path = QString::fromStdString(dir.file(name).string());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

}  // namespace qortest
