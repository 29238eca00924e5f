#include "unit_PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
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

namespace {

// A short write leaves no error on the file (the system said how much it
// took, not why it stopped); the rest is written again, and that write is
// refused with the cause (a full disk says so).
bool writeWhole(QFile &Out, const QByteArray &Block) {
  for (qint64 done = 0; done < Block.size();) {
    const qint64 n = Out.write(Block.constData() + done, Block.size() - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

QString systemError(int Code) { return QString::fromLocal8Bit(std::strerror(Code)); }

}  // namespace

bool CreatePrivateFile(const QString &File) {
  const int fd = ::open(QFile::encodeName(File).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool MakePrivateFile(const QString &File) { return QFile::setPermissions(File, QFile::ReadOwner | QFile::WriteOwner); }

bool CopyAsNewFile(const QString &From, const QString &To) {
  QFile in(From), out(To);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
    return false;
  for (QByteArray block; !(block = in.read(1 << 20)).isEmpty();)
    if (!writeWhole(out, block)) return false;
  return in.error() == QFileDevice::NoError;
}

bool CopyPrivateFile(const QString &From, const QString &To, QString *Error) {
  return CopyPrivateFileInBlocks(From, To, {}, Error);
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
  if (!CreatePrivateFile(To)) return fail(QStringLiteral("cannot create the copy: %1").arg(systemError(errno)), false);
  // Unbuffered: every write reaches the system here, where its failure is read.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return fail(out.errorString(), true);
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
    if (!writeWhole(out, block)) return fail(out.errorString(), true);
  }
  return true;
}
