/*
 * Provides a private temporary folder for this user, with a single mutex guarding it so that
 * concurrent callers agree on the per-process fallback. PrivateTempFolder tries the shared name
 * first, then the remembered fallback, then creates a new folder with mkdtemp.
 * PrivateTempSubFolder builds on it.
 */
#include "unit_TempFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex gMutex;
QString gFallback;  // per-process folder, when the shared name cannot be trusted

// Ours, a real folder, and closed to everybody else.
bool isPrivateFolder(const QByteArray &path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link bearing the folder's name fails the S_ISDIR
  // test, and any group or other permission bit also fails.
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool ensurePrivateFolder(const QByteArray &path) {
  // A folder that already exists passes mkdir through EEXIST and is then judged by isPrivateFolder
  // like a new one.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  return isPrivateFolder(path);
}

bool validSegment(const QString &name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace

QString PrivateTempFolder() {
  QMutexLocker lock(&gMutex);
  const QString shared = QDir::tempPath() + "/QOR3-" + QString::number(::geteuid());
  if (ensurePrivateFolder(QFile::encodeName(shared))) return shared;
  if (!gFallback.isEmpty() && isPrivateFolder(QFile::encodeName(gFallback))) return gFallback;
  QByteArray tmpl = QFile::encodeName(shared + "-XXXXXX");
  if (!::mkdtemp(tmpl.data())) return QString();
  gFallback = QFile::decodeName(tmpl);
  return gFallback;
}

QString PrivateTempSubFolder(const QString &Name) {
  if (!validSegment(Name)) return QString();
  const QString root = PrivateTempFolder();
  if (root.isEmpty()) return QString();
  const QString sub = root + '/' + Name;
  return ensurePrivateFolder(QFile::encodeName(sub)) ? sub : QString();
}
