#include "unit_PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool MakePrivateFolder(const QString &Folder) {
  const QString path = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
  if (QFileInfo(path).isDir()) return true;
  // The missing levels, top first; QDir::mkpath would make them 0777 less the umask.
  QStringList missing;
  for (QString p = path; !p.isEmpty() && !QFileInfo::exists(p) && !QFileInfo(p).isSymLink();) {
    missing.prepend(p);
    const QString parent = QFileInfo(p).absolutePath();
    if (parent == p) break;
    p = parent;
  }
  for (const QString &p : missing)
    if (::mkdir(QFile::encodeName(p).constData(), 0700) != 0 && errno != EEXIST) return false;
  return QFileInfo(path).isDir();
}

bool CreatePrivateFile(const QString &File) {
  const int fd = ::open(QFile::encodeName(File).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool MakePrivateFile(const QString &File) { return QFile::setPermissions(File, QFile::ReadOwner | QFile::WriteOwner); }

bool CopyAsNewFile(const QString &From, const QString &To) {
  QFile in(From), out(To);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  for (QByteArray block; !(block = in.read(1 << 20)).isEmpty();)
    if (out.write(block) != block.size()) return false;
  return in.error() == QFileDevice::NoError && out.flush();
}

bool CopyPrivateFile(const QString &From, const QString &To, QString *Error) {
  QFile source(From);
  // The copy takes the source's mode; it is narrowed at once.
  if (!source.copy(To)) {
    if (Error) *Error = source.errorString();
    return false;
  }
  if (MakePrivateFile(To)) return true;
  if (Error) *Error = QStringLiteral("cannot make the copy private");
  QFile::remove(To);
  return false;
}

bool CopyPrivateFileInBlocks(const QString &From, const QString &To,
                             const std::function<bool(const QByteArray &, qint64, qint64)> &Step, QString *Error) {
  QFile in(From), out(To);
  const auto fail = [&](const QString &Why, bool Written) {
    if (Error) *Error = Why;
    if (Written) {
      out.close();
      QFile::remove(To);
    }
    return false;
  };
  if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString(), false);
  if (!CreatePrivateFile(To)) return fail(QStringLiteral("cannot create the copy"), false);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(out.errorString(), true);
  const qint64 total = in.size();
  qint64 done = 0;
  for (;;) {
    const QByteArray block = in.read(1 << 20);
    if (block.isEmpty()) {
      if (in.error() != QFileDevice::NoError) return fail(in.errorString(), true);
      break;
    }
    done += block.size();
    if (Step && !Step(block, done, total)) return fail(QStringLiteral("stopped"), true);
    if (out.write(block) != block.size()) return fail(out.errorString(), true);
  }
  if (!out.flush()) return fail(out.errorString(), true);
  return true;
}
