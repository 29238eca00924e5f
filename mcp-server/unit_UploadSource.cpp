#include "unit_UploadSource.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/unit_ConfigPaths.h"
#include "settings/unit_StoredLogin.h"
#include "unit_MCPTools.h"

namespace qormcp {

namespace {

// A folder an upload may read below, as the file system knows it.
struct TShared {
  dev_t Dev = 0;
  ino_t Ino = 0;
  QString Canonical;
  bool Home = false;  // the home folder of a client without roots: no hidden folders
};

// Why one way to the file was refused; Outside: it did not lead below the
// shared folder at all (another way may still).
struct TRefusal {
  std::string Message;
  bool Outside = false;
};

class TFd {
 public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() { reset(); }
  TFd(TFd &&o) noexcept : FFd(o.release()) {}
  TFd &operator=(TFd &&o) noexcept {
    if (this != &o) {
      reset();
      FFd = o.release();
    }
    return *this;
  }
  int get() const { return FFd; }
  int release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  void reset() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd;
};

std::string Why(int Error) { return std::strerror(Error); }

bool Below(const QString &File, const QString &Folder) {
  if (Folder == QLatin1String("/")) return File.startsWith(QLatin1Char('/'));
  return File.startsWith(Folder + QLatin1Char('/'));
}

bool HiddenBelow(const QString &File, const QString &Folder) {
  for (const QString &part : File.mid(Folder.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (part.startsWith(QLatin1Char('.'))) return true;
  return false;
}

std::optional<TShared> SharedFolder(const QString &Path, bool Home) {
  const QString canonical = QFileInfo(Path).canonicalFilePath();
  struct stat st {};
  if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::nullopt;
  return TShared{st.st_dev, st.st_ino, canonical, Home};
}

class TOpener {
 public:
  TOpener(const std::optional<std::vector<std::string>> &Roots, std::string Path) : FPath(std::move(Path)) {
    if (Roots) {
      for (const std::string &root : *Roots) {
        FListed += (FListed.empty() ? "" : ", ") + root;
        if (auto shared = SharedFolder(QString::fromStdString(root), false)) FShared.push_back(*shared);
      }
    } else if (const auto home = SharedFolder(QDir::homePath(), true); home && home->Canonical != QLatin1String("/")) {
      // A home folder of "/" (HOME unset or set so) would be every file.
      FShared.push_back(*home);
    }
    FRoots = Roots.has_value();
    FNoRoots = Roots && Roots->empty();
  }

  // The descriptor of the file, opened from the first leading folder that
  // is a shared one; the refusal otherwise.
  TFd Open(const TShared *&Within) {
    const QStringList parts = QString::fromStdString(FPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype lead = 0; lead < parts.size(); ++lead) {
      const QString folder = QLatin1Char('/') + parts.mid(0, lead).join(QLatin1Char('/'));
      TFd at(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat st {};
      if (at.get() < 0 || ::fstat(at.get(), &st) != 0) continue;
      for (const TShared &shared : FShared) {
        if (shared.Dev != st.st_dev || shared.Ino != st.st_ino) continue;
        try {
          TFd file = Walk(std::move(at), parts.mid(lead), shared);
          Within = &shared;
          return file;
        } catch (const TRefusal &r) {
          // ".." that climbed out of this folder may still end in another shared one.
          if (!r.Outside) throw EToolError(r.Message);
        }
        break;
      }
    }
    throw EToolError(Outside());
  }

  std::string Outside() const {
    const std::string p = FPath;
    if (FNoRoots) return "Access denied: " + p + " cannot be uploaded: this client shares no folders (its list of roots is empty).";
    if (FRoots)
      return "Access denied: " + p + " is outside the folders this client shares (its roots: " +
             (FShared.empty() ? std::string("none on this computer") : FListed) + ").";
    return "Access denied: " + p +
           " is outside the home folder or inside a hidden folder; a client that declares no roots may upload only "
           "files of the home folder outside hidden folders.";
  }

  [[noreturn]] void Refuse(const std::string &Message) const { throw TRefusal{Message, false}; }
  [[noreturn]] void NotFound() const { throw TRefusal{"File not found: " + FPath, false}; }
  [[noreturn]] void Unreadable(int Error) const { throw TRefusal{"Cannot read file: " + FPath + " (" + Why(Error) + ")", false}; }
  [[noreturn]] void ThroughLink(const QString &Link) const {
    Refuse("Access denied: " + FPath + " goes through the symbolic link " + Link.toStdString() +
           "; an upload reads a file only by its own path.");
  }

 private:
  // From the shared folder At down Rest, never through a link: the folders
  // with O_NOFOLLOW one by one, then the file itself.
  TFd Walk(TFd At, const QStringList &Rest, const TShared &Shared) {
    std::vector<TFd> chain;
    chain.push_back(std::move(At));
    QStringList walked;  // the names from the shared folder down, for messages
    const auto hidden = [&](const QString &Name) {
      if (Shared.Home && Name.startsWith(QLatin1Char('.'))) throw TRefusal{Outside(), false};
    };
    for (qsizetype i = 0; i + 1 < Rest.size(); ++i) {
      const QString &name = Rest[i];
      if (name == QLatin1String(".")) continue;
      if (name == QLatin1String("..")) {
        if (chain.size() == 1) throw TRefusal{Outside(), true};
        chain.pop_back();
        walked.removeLast();
        continue;
      }
      hidden(name);
      walked << name;
      const QByteArray n = QFile::encodeName(name);
      TFd next(::openat(chain.back().get(), n.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (next.get() < 0) {
        const int error = errno;
        if (::fstatat(chain.back().get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          ThroughLink(Shared.Canonical + QLatin1Char('/') + walked.join(QLatin1Char('/')));
        if (error == ENOENT || error == ENOTDIR) NotFound();
        Unreadable(error);
      }
      if (::fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        ThroughLink(Shared.Canonical + QLatin1Char('/') + walked.join(QLatin1Char('/')));
      chain.push_back(std::move(next));
    }
    const QString &last = Rest.last();
    if (last == QLatin1String(".") || last == QLatin1String(".."))
      Refuse("Cannot upload " + FPath + ": it is not a regular file.");
    hidden(last);
    const QByteArray n = QFile::encodeName(last);
    // Looked at before it is opened: opening a device or a pipe may act on it.
    struct stat st {};
    if (::fstatat(chain.back().get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) NotFound();
      Unreadable(errno);
    }
    if (S_ISLNK(st.st_mode))
      Refuse("Access denied: " + FPath + " is a symbolic link; an upload reads a file only by its own path.");
    if (!S_ISREG(st.st_mode)) Refuse("Cannot upload " + FPath + ": it is not a regular file.");
    TFd file(::openat(chain.back().get(), n.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
      if (errno == ELOOP)
        Refuse("Access denied: " + FPath + " is a symbolic link; an upload reads a file only by its own path.");
      if (errno == ENOENT) NotFound();
      Unreadable(errno);
    }
    return file;
  }

  std::string FPath;
  std::vector<TShared> FShared;
  std::string FListed;  // the roots as the client gave them
  bool FRoots = false;
  bool FNoRoots = false;
};

bool Inside(const QString &File, const QString &Folder) {
  const QString root = QFileInfo(Folder).canonicalFilePath();
  return !root.isEmpty() && (File == root || Below(File, root));
}

// Where an open file lies now, as the kernel names it; empty when it cannot tell.
QString RealPathOf(int Fd) {
  const QByteArray proc = "/proc/self/fd/" + QByteArray::number(Fd);
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink(proc.constData(), buf.data(), buf.size() - 1);
  if (n <= 0 || std::size_t(n) >= buf.size() - 1) return {};
  return QFile::decodeName(QByteArray(buf.data(), qsizetype(n)));
}

bool SameFile(const struct stat &Opened, const QString &Path) {
  struct stat other {};
  return ::stat(QFile::encodeName(Path).constData(), &other) == 0 && other.st_dev == Opened.st_dev &&
         other.st_ino == Opened.st_ino;
}

}  // namespace

TUploadSource::TUploadSource(const std::optional<std::vector<std::string>> &Roots, const std::string &LocalPath) {
  struct stat st {};
  if (::stat(LocalPath.c_str(), &st) != 0 && errno == ENOENT) throw EToolError("File not found: " + LocalPath);
  TOpener opener(Roots, LocalPath);
  const TShared *shared = nullptr;
  TFd fd = opener.Open(shared);
  // What was opened is judged, not the name: it may have changed meanwhile.
  if (::fstat(fd.get(), &st) != 0) throw EToolError("Cannot read file: " + LocalPath + " (" + Why(errno) + ")");
  if (!S_ISREG(st.st_mode)) throw EToolError("Cannot upload " + LocalPath + ": it is not a regular file.");
  FRealPath = RealPathOf(fd.get());
  // A folder on the way moved out of the shared one while it was walked.
  if (FRealPath.isEmpty() || !Below(FRealPath, shared->Canonical) ||
      (shared->Home && HiddenBelow(FRealPath, shared->Canonical)))
    throw EToolError(opener.Outside());

  // The settings folder holds the stored passwords and the key that opens
  // them, and the remembered login may live in the runtime folder: none of
  // it may leave through an upload, under any name.
  const QString login = TStoredLogin::StoredLoginPath(QString::fromLatin1(TStoredLogin::DesktopTarget));
  if (Inside(FRealPath, UserConfigFolder()) || Inside(FRealPath, QFileInfo(login).absolutePath()) ||
      SameFile(st, ProtectionKeyPath()) || SameFile(st, login) || SameFile(st, UserSettingsPath()))
    throw EToolError("Access denied: " + LocalPath + " belongs to the settings and cannot be uploaded.");
  // Another name of the file may lie anywhere: the shared folder would not
  // be what decides what is read.
  if (st.st_nlink != 1)
    throw EToolError("Access denied: " + LocalPath + " has other names (hard links) and cannot be uploaded.");

  // Reads do not wait on a file that is a plain file.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  FFile.setFileName(QString::fromStdString(LocalPath));
  if (!FFile.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    throw EToolError("Cannot read file: " + LocalPath + " (" + FFile.errorString().toStdString() + ")");
  FFd = fd.release();
}

TUploadSource::~TUploadSource() {
  FFile.close();
  if (FFd >= 0) ::close(FFd);
}

}  // namespace qormcp
