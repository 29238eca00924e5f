#include "files/unit_FileOpenRoad.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>

#include <limits>
#include <stdexcept>
#include <utility>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "files/unit_ContentViewerLogic.h"
#include "unit_DataModel.h"
#include "models/unit_FileModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_UserModel.h"
#include "util/unit_Md5.h"
#include "unit_PrivateFiles.h"
#include "files/unit_OpenedCopies.h"
#include "files/unit_ParallelDownloader.h"
#include "files/unit_RemoteFileTracker.h"
#include "shared/unit_Background.h"
#include "shared/unit_SharedRoutines.h"
#include "unit_WebDAVFileStore.h"
#include "webdav/unit_WebDAVClient.h"
#include "shared/unit_DesktopLog.h"

namespace {

QString fileNamePart(const QString &Path) {
  QString p = Path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p.section(QLatin1Char('/'), -1);
}

qint64 partialBytes(TRemotePreviewMode Mode) {
  switch (Mode) {
    case rpmPreview:
      return TFileOpenRoad::kPreviewBytes;
    case rpmExtended:
      return TFileOpenRoad::kExtendedBytes;
    case rpmFullFile:
      break;
  }
  return 0;
}

QString defaultFetchPartial(const TFileOpenSetup &Setup, const QString &RemotePath, qint64 MaxBytes, qint32 FileId,
                            bool &Truncated, const std::function<bool()> &Stopped) {
  const QString target = TFileOpenRoad::PartialCopyPath(RemotePath, FileId);
  TWebDAVFileStore store(std::make_unique<TWebDAVClient>(Setup.WebDAVUrl, Setup.WebDAVUser, Setup.WebDAVPassword, Setup.CAFile));
  store.SetStopCheck(Stopped);
  if (!target.isEmpty() && !store.FetchFirst(RemotePath, target, MaxBytes, Truncated).isEmpty()) return target;
  if (Stopped && Stopped()) return {};
  if (store.FetchMissing()) throw EStoredFileMissing(store.Failure().toStdString());
  // The server's answer goes with the failure to the user.
  throw std::runtime_error(
      QStringLiteral("Cannot fetch a preview of %1: %2").arg(fileNamePart(RemotePath), store.Failure()).toStdString());
}

// What a kept partial copy was fetched from: the row's hash and version and
// the size asked for. A copy is used again only while all of them hold.
QByteArray partialKey(const TStoredFileRef &Ref, qint64 Bytes, bool Truncated) {
  return (Ref.Hash + '|' + QString::number(Ref.Version) + '|' + QString::number(Bytes) + '|' +
          (Truncated ? QStringLiteral("1") : QStringLiteral("0")))
      .toUtf8();
}

}  // namespace

QString PartialNoticeText(qint64 Bytes) {
  const QString size = Bytes % (1024 * 1024) == 0 ? QStringLiteral("%1 MB").arg(Bytes / (1024 * 1024))
                                                  : QStringLiteral("%1 KB").arg((Bytes + 1023) / 1024);
  return QStringLiteral("Only the first %1 of this file are shown.").arg(size);
}

QString TFileOpenRoad::ReadOnlyCopy(qint32 FileId, const QString &Path, TWork &Work) {
  const QString name = QFileInfo(Path).fileName();
  const QString copies = TOpenedCopies::ReadOnlyFolder(FileId);
  QString error = QStringLiteral("no private temporary folder");
  if (!copies.isEmpty() && !name.isEmpty()) {
    const QString target = copies + QLatin1Char('/') + name;
    // The program that has the last copy open keeps it; this one is new.
    QFile::remove(target);
    bool stopped = false;
    const auto step = [&](const QByteArray &, qint64 Done, qint64 Total) {
      stopped = Work.Stopped();
      Work.Progress(Done, Total);
      return !stopped;
    };
    if (CopyPrivateFileInBlocks(Path, target, step, &error) && QFile::setPermissions(target, QFile::ReadOwner)) return target;
    QFile::remove(target);
    if (stopped) return {};
  }
  throw std::runtime_error(QStringLiteral("Cannot make a read-only copy of %1: %2").arg(name, error).toStdString());
}

QString TFileOpenRoad::PartialCopyPath(const QString &RemotePath, qint32 FileId) {
  const QString whole = TParallelDownloader::LocalPathFor(RemotePath, FileId);
  if (whole.isEmpty()) return {};
  const QFileInfo info(whole);
  return info.absolutePath() + QStringLiteral("/partial/") + info.fileName();
}

TFileOpenRoad::TFileOpenRoad(TFileOpenPorts Ports)
    : FetchPartial(defaultFetchPartial), FPorts(std::move(Ports)), FReceiver(std::make_unique<QObject>()) {}

TFileOpenRoad::~TFileOpenRoad() {
  // Outcomes still to come are dropped with the receiver; the workers end on their own.
  FReceiver.reset();
  for (QFuture<void> &w : FWorking) w.cancel();
  ReleaseDownloader();
}

void TFileOpenRoad::Shutdown() {
  FShutDown = true;
  ++FShowSerial;
  ReleaseDownloader();
  // A preparation works for a viewer that is about to be unloaded.
  for (QFuture<void> &w : FWorking) {
    w.cancel();
    w.waitForFinished();
  }
  FWorking.clear();
}

void TFileOpenRoad::Track(const QFuture<void> &Work) {
  std::erase_if(FWorking, [](const QFuture<void> &w) { return w.isFinished(); });
  FWorking.push_back(Work);
}

qint64 TFileOpenRoad::Now() const {
  if (FPorts.Clock) return FPorts.Clock();
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.elapsed();
}

void TFileOpenRoad::ForgetCache() {
  FCachedFileId = -1;
  FCachedPath.clear();
  FCachedHash.clear();
  FCachedPartial = false;
}

void TFileOpenRoad::ReleaseDownloader() {
  ++FRequestSerial;
  FWhole = {};
  if (FDownloader) FDownloader->Cancel();
  FDownloader.reset();
  FDownloaderKey.clear();
}

void TFileOpenRoad::NoteSetup(const TFileOpenSetup &Setup) {
  // A copy fetched under another preview mode may be shorter than this one wants.
  if (FHaveMode && FMode != Setup.PreviewMode) ForgetCache();
  FMode = Setup.PreviewMode;
  FHaveMode = true;
}

TParallelDownloader &TFileOpenRoad::Downloader(const TFileOpenSetup &Setup) {
  const QString key = Setup.WebDAVUrl + QChar(0) + Setup.WebDAVUser + QChar(0) + Setup.WebDAVPassword + QChar(0) + Setup.CAFile;
  if (!FDownloader || key != FDownloaderKey) {
    ReleaseDownloader();
    FDownloader = std::make_unique<TParallelDownloader>(Setup.WebDAVUrl, Setup.WebDAVUser, Setup.WebDAVPassword, Setup.CAFile);
    FDownloaderKey = key;
  }
  return *FDownloader;
}

bool TFileOpenRoad::LocalPath(qint32 FileId, QString &Path) {
  const TFileOpenSetup setup = FPorts.Setup();
  QString relative = FPorts.FileRef(FileId).LocalRelative;
  if (relative.isEmpty() || setup.StorageRoot.isEmpty()) return false;
  relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
  Path = QDir::cleanPath(QDir(setup.StorageRoot).filePath(relative));
  return true;
}

void TFileOpenRoad::Cache(qint32 FileId, const QString &Hash, const QString &Path, bool Partial, qint64 PartialBytes) {
  FCachedFileId = FileId;
  FCachedHash = Hash;
  FCachedPath = Path;
  FCachedPartial = Partial;
  FCachedBytes = Partial ? PartialBytes : 0;
}

bool TFileOpenRoad::holdsCopyOf(qint32 FileId, const TStoredFileRef &Ref) const {
  return FCachedFileId == FileId && FCachedHash == Ref.Hash && QFileInfo(FCachedPath).isFile();
}

void TFileOpenRoad::Show(qint32 FileId, const QString &Path, const QString &Notice, bool LocalStatus) {
  if (FShutDown) return;
  const quint64 serial = ++FShowSerial;
  const auto display = [this, FileId, Path, Notice, LocalStatus] {
    FPorts.Display->DisplayFile(Path, FileId);
    FPorts.Display->ShowPartialNotice(Notice);
    if (LocalStatus && FPorts.ShowPath) FPorts.ShowPath(Path);
  };
  std::function<void()> prepare = FPorts.Display->PrepareDisplay(Path);
  if (!prepare) return display();
  // The viewer's slow step runs off the main thread; the file is shown when
  // it is done, unless another request came first.
  if (FPorts.ShowPath) FPorts.ShowPath(QStringLiteral("Preparing %1...").arg(fileNamePart(Path)));
  FPorts.Display->ShowBusy(QStringLiteral("Reading %1...").arg(fileNamePart(Path)));
  Track(StartWork(
      FReceiver.get(),
      [prepare](TWork &) {
        // LoadFromFile meets the same fault on the main thread and tells it.
        try {
          prepare();
        } catch (...) {
          qor::log::Caught(lcPreview, QStringLiteral("Preparing a file to show"));
        }
      },
      [this, serial, display, FileId, LocalStatus](std::exception_ptr) {
        if (serial != FShowSerial || FShutDown) return;
        display();
        if (!LocalStatus) FileSelected(FileId);
      }));
}

void TFileOpenRoad::FetchPartialThenShow(const TFileOpenSetup &Setup, qint32 FileId, const TStoredFileRef &Ref, qint64 Bytes) {
  ++FRequestSerial;  // a whole download still running is no longer shown
  const quint64 serial = FShowSerial;
  const QString name = fileNamePart(Ref.RemotePath);
  struct TFetched {
    QString Path;
    bool Truncated = false;
  };
  auto fetched = std::make_shared<TFetched>();
  FPorts.Display->ShowBusy(QStringLiteral("Fetching %1...").arg(name));
  Track(StartWork(
      FReceiver.get(),
      [fetch = FetchPartial, Setup, Ref, Bytes, FileId, fetched](TWork &Work) {
        fetched->Path = fetch(Setup, Ref.RemotePath, Bytes, FileId, fetched->Truncated, Work.StopCheck());
      },
      [this, serial, fetched, Ref, Bytes, FileId, name](std::exception_ptr Failure) {
        if (serial != FShowSerial || FShutDown) return;
        if (Failure || fetched->Path.isEmpty() || !QFileInfo(fetched->Path).isFile()) {
          QString why = QStringLiteral("Cannot fetch a preview of %1").arg(name);
          if (Failure) {
            try {
              std::rethrow_exception(Failure);
            } catch (const EStoredFileMissing &) {
              qor::log::Caught(lcPreview, QStringLiteral("Fetching the first bytes of ") + Ref.RemotePath);
              return ShowMissing(name);
            } catch (const std::exception &e) {
              qor::log::Caught(lcPreview, QStringLiteral("Fetching the first bytes of ") + Ref.RemotePath);
              why = QString::fromUtf8(e.what());
            } catch (...) {
              qor::log::Caught(lcPreview, QStringLiteral("Fetching the first bytes of ") + Ref.RemotePath);
            }
          }
          FPorts.Display->ShowDashboard();
          if (FPorts.Error) FPorts.Error(why);
          return;
        }
        KeepPartialCopy(fetched->Path, Ref, Bytes, fetched->Truncated);
        Cache(FileId, Ref.Hash, fetched->Path, fetched->Truncated, Bytes);
        Show(FileId, fetched->Path, fetched->Truncated ? PartialNoticeText(Bytes) : QString(), false);
      }));
}

QString TFileOpenRoad::KeptPartialCopy(const TStoredFileRef &Ref, qint32 FileId, qint64 Bytes, bool &Truncated) const {
  const QString path = PartialCopyPath(Ref.RemotePath, FileId);
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  QFile key(path + QStringLiteral(".key"));
  if (!key.open(QIODevice::ReadOnly)) return {};
  const QByteArray stored = key.readAll();
  for (const bool truncated : {true, false})
    if (stored == partialKey(Ref, Bytes, truncated)) {
      Truncated = truncated;
      return path;
    }
  return {};
}

void TFileOpenRoad::KeepPartialCopy(const QString &Path, const TStoredFileRef &Ref, qint64 Bytes, bool Truncated) {
  QSaveFile key(Path + QStringLiteral(".key"));
  if (!key.open(QIODevice::WriteOnly)) return;
  key.write(partialKey(Ref, Bytes, Truncated));
  key.commit();
}

QString TFileOpenRoad::WholeCopyAt(const TStoredFileRef &Ref, qint32 FileId) const {
  const QString path = TParallelDownloader::LocalPathFor(Ref.RemotePath, FileId);
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  if (Ref.Hash.isEmpty()) return {};
  // Only a hash learnt on a worker counts here: a copy not known to hold the
  // row's content is checked by the download, off the main thread.
  return TParallelDownloader::KnownHash(path).compare(Ref.Hash, Qt::CaseInsensitive) == 0 ? path : QString();
}

void TFileOpenRoad::OpenWhole(qint32 FileId, const QString &Path, const QString &RemotePath, const QString &RowHash) {
  // Only a user who may change the file gets a copy whose edits go back;
  // asked now, as rights and signatures may have changed since the click.
  // Edits reach the store only through the tracker: without one the copy is read-only.
  const bool mayChange = FPorts.MayChange && FPorts.MayChange(FileId) && FTracker && !RemotePath.isEmpty();
  QString target;
  // The copy's MD5 for the tracker, learnt where its bytes went by; and the row's hash it stands for.
  QString hash, base = RowHash;
  bool adopted = false, made = false;
  if (mayChange) {
    // A copy handed out before from this very content keeps the edits made to it so far;
    // newer content goes to a copy of its own, and no copy handed out is ever written into.
    target = FTracker->CopyOpenedFrom(FileId, RowHash);
    if (target.isEmpty()) target = TOpenedCopies::PathFor(FTracker->UserId(), FileId, RowHash, QFileInfo(Path).fileName());
    if (target.isEmpty()) {
      if (FPorts.Error) FPorts.Error(QStringLiteral("Cannot make a copy of %1: no private temporary folder").arg(QFileInfo(Path).fileName()));
      return;
    }
    if (QFileInfo::exists(target)) {
      // Left by an earlier session (it was let go): what it holds is the user's, edits included.
      adopted = !FTracker->IsTracked(target);
      if (adopted) {
        const auto note = TOpenedCopies::NoteOf(target);
        hash = note ? note->CopyHash : RowHash;
        base = note ? note->RowHash : RowHash;
      }
    } else {
      QString error;
      bool stopped = false;
      if (!RunWithProgress(FPorts.Progress, QStringLiteral("Copying \"%1\"...").arg(QFileInfo(Path).fileName()), true,
                           [&](TWork &Work) {
                             TMd5 md5;
                             const auto step = [&](const QByteArray &Block, qint64 Done, qint64 Total) {
                               md5.Update(Block.constData(), size_t(Block.size()));
                               if (Done == Total) hash = md5.HexDigest();
                               stopped = Work.Stopped();
                               Work.Progress(Done, Total);
                               return !stopped;
                             };
                             if (!CopyPrivateFileInBlocks(Path, target, step, &error)) QFile::remove(target);
                           }) ||
          stopped)
        return;
      if (!QFileInfo(target).isFile()) {
        if (FPorts.Error) FPorts.Error(QStringLiteral("Cannot make a copy of %1: %2").arg(QFileInfo(Path).fileName(), error));
        return;
      }
      if (hash.isEmpty()) hash = TMd5::FileHex(target);
      TOpenedCopies::Note({FileId, FTracker->UserId(), target, RowHash, hash});
      made = true;
    }
  } else if (!RunWithProgress(FPorts.Progress, QStringLiteral("Copying \"%1\"...").arg(QFileInfo(Path).fileName()), true,
                              [&](TWork &Work) { target = ReadOnlyCopy(FileId, Path, Work); })) {
    // A copy of a large file takes a while: on a worker while the user waits, who may cancel it.
    return;
  }
  if (target.isEmpty()) return;
  if (mayChange) FTracker->Track(FileId, target, RemotePath, hash, base, adopted);
  if (FPorts.Open ? FPorts.Open(target) : ShellOpen(target)) {
    if (FPorts.ShowPath) FPorts.ShowPath(target);
  } else if (made) {
    // Nobody has it: the next open makes it anew.
    FTracker->Untrack(target);
    TOpenedCopies::Remove(target);
  }
}

void TFileOpenRoad::ImageClick(qint32 FileId) { clickShow(FileId, false); }

void TFileOpenRoad::clickShow(qint32 FileId, bool CopyChecked) {
  if (FileId <= 0) return;
  ++FShowSerial;  // a display still being prepared is no longer wanted
  const TFileOpenSetup setup = FPorts.Setup();
  if (!setup.Remote) {
    QString path;
    if (!LocalPath(FileId, path)) return;
    // A row whose bytes never arrived (an imported package) says so.
    if (!QFileInfo(path).isFile()) return ShowMissing(fileNamePart(path));
    Show(FileId, path, QString(), true);
    return;
  }
  NoteSetup(setup);
  const TStoredFileRef ref = FPorts.FileRef(FileId);
  if (ref.RemotePath.isEmpty()) return;
  if (holdsCopyOf(FileId, ref)) {
    Show(FileId, FCachedPath, FCachedPartial ? PartialNoticeText(FCachedBytes) : QString(), false);
    return;
  }
  const QString whole = WholeCopyAt(ref, FileId);
  if (!whole.isEmpty()) {
    Cache(FileId, ref.Hash, whole, false);
    Show(FileId, whole, QString(), false);
    return;
  }
  // A whole copy left from before whose content is not known yet: hashed on
  // a worker, then shown when it holds the row's content.
  const QString candidate = TParallelDownloader::LocalPathFor(ref.RemotePath, FileId);
  if (!CopyChecked && !ref.Hash.isEmpty() && !candidate.isEmpty() && QFileInfo(candidate).isFile()) {
    const quint64 serial = FShowSerial;
    Track(StartWork(
        FReceiver.get(), [candidate](TWork &) { TParallelDownloader::RememberHash(candidate, TMd5::FileHex(candidate)); },
        [this, serial, FileId](std::exception_ptr) {
          if (serial == FShowSerial && !FShutDown) clickShow(FileId, true);
        }));
    return;
  }
  const qint64 bytes = partialBytes(setup.PreviewMode);
  if (bytes > 0 && FPorts.Display->AcceptsPartial(FileExtension(ref.RemotePath))) {
    bool truncated = false;
    // A copy fetched before for this very content is not fetched again.
    const QString path = KeptPartialCopy(ref, FileId, bytes, truncated);
    if (path.isEmpty()) return FetchPartialThenShow(setup, FileId, ref, bytes);
    ++FRequestSerial;  // a whole download still running is no longer shown
    Cache(FileId, ref.Hash, path, truncated, bytes);
    Show(FileId, path, truncated ? PartialNoticeText(bytes) : QString(), false);
    return;
  }
  DownloadWhole(setup, FileId, ref, false);
}

void TFileOpenRoad::LoadWhole(qint32 FileId) {
  if (FileId <= 0) return;
  ++FShowSerial;
  const TFileOpenSetup setup = FPorts.Setup();
  if (!setup.Remote) return ImageClick(FileId);
  NoteSetup(setup);
  const TStoredFileRef ref = FPorts.FileRef(FileId);
  if (ref.RemotePath.isEmpty()) return;
  const QString whole = WholeCopyAt(ref, FileId);
  if (!whole.isEmpty()) {
    Cache(FileId, ref.Hash, whole, false);
    Show(FileId, whole, QString(), false);
    return;
  }
  DownloadWhole(setup, FileId, ref, false);
}

void TFileOpenRoad::ImageDblClick(qint32 FileId) {
  if (FileId <= 0) return;
  const TFileOpenSetup setup = FPorts.Setup();
  if (!setup.Remote) {
    QString path;
    if (!LocalPath(FileId, path) || !QFileInfo(path).isFile()) return;
    QString relative = FPorts.FileRef(FileId).LocalRelative;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    OpenWhole(FileId, path, relative, FPorts.FileRef(FileId).Hash);
    return;
  }
  NoteSetup(setup);
  const TStoredFileRef ref = FPorts.FileRef(FileId);
  if (ref.RemotePath.isEmpty()) return;
  // A copy handed out before from the same content is handed out again, edits and all.
  if (FTracker && FPorts.MayChange && FPorts.MayChange(FileId))
    if (const QString opened = FTracker->CopyOpenedFrom(FileId, ref.Hash); !opened.isEmpty())
      return OpenWhole(FileId, opened, ref.RemotePath, ref.Hash);
  if (holdsCopyOf(FileId, ref) && !FCachedPartial) {
    OpenWhole(FileId, FCachedPath, ref.RemotePath, ref.Hash);
    return;
  }
  const QString whole = WholeCopyAt(ref, FileId);
  if (!whole.isEmpty()) {
    Cache(FileId, ref.Hash, whole, false);
    OpenWhole(FileId, whole, ref.RemotePath, ref.Hash);
    return;
  }
  DownloadWhole(setup, FileId, ref, true);
}

void TFileOpenRoad::DownloadWhole(const TFileOpenSetup &Setup, qint32 FileId, const TStoredFileRef &Ref, bool OpenAfter) {
  TParallelDownloader &downloader = Downloader(Setup);  // a new downloader drops older requests first
  // A double click arrives with clicks of the same row, and the tree publishes
  // its selection again after a rebuild: one download serves them all.
  if (FWhole.Id && FWhole.FileId == FileId && FWhole.Hash == Ref.Hash) {
    FWhole.ViewSerial = ++FRequestSerial;
    (OpenAfter ? FWhole.Open : FWhole.Show) = true;
    return;
  }
  const quint64 id = ++FRequestSerial;
  FWhole = {id, id, FileId, Ref.Hash, !OpenAfter, OpenAfter};
  const QString name = fileNamePart(Ref.RemotePath);
  const QString remote = Ref.RemotePath;
  const qint64 start = Now();
  auto shown = std::make_shared<bool>(false);
  // The downloader (and with it every report) goes with the road.
  auto viewed = [this, id] { return !FShutDown && FWhole.Id == id && FWhole.ViewSerial == FRequestSerial; };
  downloader.Download(
      remote, FileId, Ref.Hash,
      [this, viewed, shown, start, name, drawn = std::make_shared<qint64>(std::numeric_limits<qint64>::min() / 2)](
          qint64 Received, qint64 Total) {
        if (!viewed()) return;
        const qint64 now = Now();
        if (!*shown && now - start > kProgressDelayMs) {
          FPorts.Display->ShowDownloadProgress(name);
          *shown = true;
        }
        // The bar is drawn a few times a second, and once at the end: each
        // drawing of the window costs the event loop time.
        if (!*shown || Total <= 0 || (now - *drawn < kProgressDrawMs && Received < Total)) return;
        *drawn = now;
        FPorts.Display->UpdateDownloadProgress(int(Received * 100 / Total));
      },
      [this, id, viewed, FileId, remote, name](bool Success, const QString &Path, int Status) {
        if (FShutDown || FWhole.Id != id) return;
        const bool inView = viewed();
        const TWholeFetch wanted = std::exchange(FWhole, {});
        if (!Success) {
          // Why is in the log (the downloader's line); the viewer goes back to the dashboard.
          if (inView) Status == 404 ? ShowMissing(name) : FPorts.Display->ShowDashboard();
          // An open the user asked for never fails in silence.
          if (wanted.Open && FPorts.Error && !(inView && Status == 404))
            FPorts.Error(Status == 404 ? MissingContentsText(name)
                                       : QStringLiteral("Cannot open %1: it could not be fetched from the store.").arg(name));
          return;
        }
        Cache(FileId, wanted.Hash, Path, false);
        if (wanted.Show && inView) Show(FileId, Path, QString(), false);
        if (wanted.Open) OpenWhole(FileId, Path, remote, wanted.Hash);
      });
}

void TFileOpenRoad::FileSelected(qint32 FileId) {
  if (!FPorts.ShowPath) return;
  if (FileId <= 0) {
    FPorts.ShowPath(QString());
    return;
  }
  const TFileOpenSetup setup = FPorts.Setup();
  if (setup.Remote) {
    const QString remote = FPorts.FileRef(FileId).RemotePath;
    FPorts.ShowPath(remote.isEmpty() ? QString() : setup.WebDAVUrl + remote);
    return;
  }
  QString path;
  if (!LocalPath(FileId, path)) return FPorts.ShowPath(QString());
  FPorts.ShowPath(QFileInfo(path).isFile() ? path : MissingContentsText(fileNamePart(path)));
}

void TFileOpenRoad::ShowMissing(const QString &FileName) {
  const QString text = MissingContentsText(FileName);
  FPorts.Display->ShowMessage(text);
  if (FPorts.ShowPath) FPorts.ShowPath(text);
}

QString MissingContentsText(const QString &FileName) {
  return QStringLiteral("The contents of \"%1\" are not in the store.").arg(FileName);
}

bool UserMayChangeFile(TDataModel *Model, qint32 FileId) {
  const auto user = Model && FileId > 0 ? Model->User() : nullptr;
  const auto file = user ? Model->Files().GetFile(FileId) : nullptr;
  if (!file) return false;
  TProjectAccessReader access(Model->Manager());
  return ItemChangeRefusal(Model->Manager(), access.User(user->Id, Model->Users().Role()), file->Item.Id().value_or(0))
      .isEmpty();
}

TStoredFileRef StoredFileRefOf(TDataModel *Model, qint32 FileId) {
  TStoredFileRef ref;
  if (!Model || FileId <= 0) return ref;
  const auto file = Model->Files().GetFile(FileId);
  if (!file) return ref;
  // Read as it is now: another seat may have stored other bytes since the session read it.
  TObjectManager &m = Model->Manager();
  if (!m.HasChanges(file) && !m.Refresh(file)) return ref;
  ref.LocalRelative = Model->GetFileName(FileId);
  ref.RemotePath = Model->GetFilePathDAV(FileId);
  ref.Hash = QString(file->Hash);
  ref.Version = qint64(file->Version);
  return ref;
}
