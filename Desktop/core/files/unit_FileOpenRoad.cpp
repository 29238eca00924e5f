#include "files/unit_FileOpenRoad.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <stdexcept>

#include "entities/Entities.h"
#include "files/unit_ContentViewerLogic.h"
#include "unit_DataModel.h"
#include "models/unit_FileModel.h"
#include "unit_Md5.h"
#include "files/unit_ParallelDownloader.h"
#include "files/unit_RemoteFileTracker.h"
#include "shared/unit_SharedRoutines.h"
#include "unit_WebDAVClient.h"
#include "shared/unit_WaitCursor.h"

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
                            bool &Truncated) {
  TWebDAVClient client(Setup.WebDAVUrl, Setup.WebDAVUser, Setup.WebDAVPassword, Setup.CAFile);
  return client.DownloadPartialToTemp(RemotePath, MaxBytes, Truncated, FileId);
}

}  // namespace

TFileOpenRoad::TFileOpenRoad(TFileOpenPorts Ports)
    : FetchPartial(defaultFetchPartial), FPorts(std::move(Ports)), FAlive(std::make_shared<bool>(true)) {}

TFileOpenRoad::~TFileOpenRoad() {
  *FAlive = false;
  ReleaseDownloader();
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
  FCachedPartial = false;
}

void TFileOpenRoad::ReleaseDownloader() {
  ++FRequestSerial;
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

void TFileOpenRoad::Cache(qint32 FileId, const QString &Path, bool Partial) {
  FCachedFileId = FileId;
  FCachedPath = Path;
  FCachedPartial = Partial;
}

QString TFileOpenRoad::WholeCopyAt(const TStoredFileRef &Ref, qint32 FileId) const {
  const QString path = TParallelDownloader::LocalPathFor(Ref.RemotePath, FileId);
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  // The user's edited copy is never replaced by a fetch.
  if (FTracker && FTracker->IsTracked(path)) return path;
  if (Ref.Hash.isEmpty()) return {};
  return TMd5::FileHex(path).compare(Ref.Hash, Qt::CaseInsensitive) == 0 ? path : QString();
}

void TFileOpenRoad::OpenWhole(qint32 FileId, const QString &Path, const QString &RemotePath) {
  if (FPorts.Open ? FPorts.Open(Path) : ShellOpen(Path)) {
    if (FPorts.ShowPath) FPorts.ShowPath(Path);
    if (FTracker && !RemotePath.isEmpty()) FTracker->Track(FileId, Path, RemotePath);
  }
}

void TFileOpenRoad::ImageClick(qint32 FileId) {
  if (FileId <= 0) return;
  const TFileOpenSetup setup = FPorts.Setup();
  if (!setup.Remote) {
    QString path;
    if (!LocalPath(FileId, path) || !QFileInfo(path).isFile()) return;
    FPorts.Display->DisplayFile(path, FileId);
    if (FPorts.ShowPath) FPorts.ShowPath(path);
    return;
  }
  NoteSetup(setup);
  const TStoredFileRef ref = FPorts.FileRef(FileId);
  if (ref.RemotePath.isEmpty()) return;
  if (FCachedFileId == FileId && QFileInfo(FCachedPath).isFile()) {
    FPorts.Display->DisplayFile(FCachedPath, FileId);
    return;
  }
  const QString whole = WholeCopyAt(ref, FileId);
  if (!whole.isEmpty()) {
    Cache(FileId, whole, false);
    FPorts.Display->DisplayFile(whole, FileId);
    return;
  }
  const qint64 bytes = partialBytes(setup.PreviewMode);
  if (bytes > 0 && FPorts.Display->AcceptsPartial(FileExtension(ref.RemotePath))) {
    bool truncated = false;
    QString path;
    {
      const TWaitCursor wait;
      path = FetchPartial(setup, ref.RemotePath, bytes, FileId, truncated);
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
      throw std::runtime_error(("Cannot fetch a preview of " + fileNamePart(ref.RemotePath)).toStdString());
    ++FRequestSerial;  // a whole download still running is no longer wanted here
    Cache(FileId, path, truncated);
    FPorts.Display->DisplayFile(path, FileId);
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
    OpenWhole(FileId, path, QString());
    return;
  }
  NoteSetup(setup);
  const TStoredFileRef ref = FPorts.FileRef(FileId);
  if (ref.RemotePath.isEmpty()) return;
  if (FCachedFileId == FileId && !FCachedPartial && QFileInfo(FCachedPath).isFile()) {
    OpenWhole(FileId, FCachedPath, ref.RemotePath);
    return;
  }
  const QString whole = WholeCopyAt(ref, FileId);
  if (!whole.isEmpty()) {
    Cache(FileId, whole, false);
    OpenWhole(FileId, whole, ref.RemotePath);
    return;
  }
  DownloadWhole(setup, FileId, ref, true);
}

void TFileOpenRoad::DownloadWhole(const TFileOpenSetup &Setup, qint32 FileId, const TStoredFileRef &Ref, bool OpenAfter) {
  TParallelDownloader &downloader = Downloader(Setup);  // a new downloader drops older requests first
  const quint64 serial = ++FRequestSerial;
  const QString name = fileNamePart(Ref.RemotePath);
  const QString remote = Ref.RemotePath;
  const qint64 start = Now();
  auto shown = std::make_shared<bool>(false);
  std::weak_ptr<bool> alive = FAlive;
  auto latest = [this, alive, serial] {
    const auto a = alive.lock();
    return a && *a && FRequestSerial == serial;
  };
  downloader.Download(
      remote, FileId, Ref.Hash,
      [this, latest, shown, start, name](qint64 Received, qint64 Total) {
        if (!latest()) return;
        if (!*shown && Now() - start > kProgressDelayMs) {
          FPorts.Display->ShowDownloadProgress(name);
          *shown = true;
        }
        if (*shown && Total > 0) FPorts.Display->UpdateDownloadProgress(int(Received * 100 / Total));
      },
      [this, latest, FileId, remote, OpenAfter](bool Success, const QString &Path) {
        if (!latest()) return;
        if (!Success) {
          FPorts.Display->ShowDashboard();
          return;
        }
        Cache(FileId, Path, false);
        if (OpenAfter)
          OpenWhole(FileId, Path, remote);
        else
          FPorts.Display->DisplayFile(Path, FileId);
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
  FPorts.ShowPath(LocalPath(FileId, path) ? path : QString());
}

TStoredFileRef StoredFileRefOf(TDataModel *Model, qint32 FileId) {
  TStoredFileRef ref;
  if (!Model || FileId <= 0) return ref;
  const auto file = Model->Files().GetFile(FileId);
  if (!file) return ref;
  ref.LocalRelative = Model->GetFileName(FileId);
  ref.RemotePath = Model->GetFilePathDAV(FileId);
  ref.Hash = QString(file->Hash);
  return ref;
}
