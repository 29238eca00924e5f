#include "files/unit_ParallelDownloader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "shared/unit_Background.h"
#include "util/unit_Md5.h"
#include "files/unit_OpenedCopies.h"
#include <limits>
#include "unit_WebDAVFileStore.h"
#include "webdav/unit_WebDAVClient.h"
#include "shared/unit_DesktopLog.h"

struct TParallelDownloader::TState : std::enable_shared_from_this<TState> {
  QString BaseUrl;
  QString User;
  QString Password;
  QString CAFile;
  QObject *Receiver = nullptr;

  mutable std::mutex Lock;
  bool Busy = false;
  // Id of the latest download; a worker whose id is not this one is cancelled.
  quint64 DownloadID = 0;
  qint64 BytesReceived = 0;
  qint64 TotalBytes = 0;
  qint64 ReportedStep = -1;  // the last step of progress posted
  TDownloadProgressEvent OnProgress;
  TDownloadCompleteEvent OnComplete;

  bool Current(quint64 Id) const {
    std::lock_guard<std::mutex> lock(Lock);
    return Id == DownloadID;
  }

  // A client whose requests stop as soon as download Id is no longer wanted,
  // also while a stalled server sends nothing.
  std::unique_ptr<TWebDAVClient> NewClient(quint64 Id) const {
    auto client = std::make_unique<TWebDAVClient>(BaseUrl, User, Password, CAFile);
    client->SetAbortCheck([this, Id] { return !Current(Id) || WorkersStopping(); });
    return client;
  }

  // The bytes arrived so far; false when the download was cancelled meanwhile.
  bool SetReceived(quint64 Id, qint64 Bytes) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Id != DownloadID) return false;
    BytesReceived = Bytes;
    return true;
  }

  void ReportProgress(quint64 Id) {
    // Posted under the lock: the receiver is gone once the downloader is
    // destroyed, and the id check tells a worker so.
    std::lock_guard<std::mutex> lock(Lock);
    if (Id != DownloadID || !Receiver) return;
    const qint64 received = BytesReceived, total = TotalBytes;
    // A thousandth of the file (a MiB when its size is unknown) at a time:
    // one report per block would flood the window's event loop.
    const qint64 step = total > 0 ? received * 1000 / total : received >> 20;
    if (step == ReportedStep) return;
    ReportedStep = step;
    // The id is checked again on the main thread: a download started after
    // this was queued must not see an older download's report.
    QMetaObject::invokeMethod(
        Receiver,
        [self = shared_from_this(), Id, received, total] {
          TDownloadProgressEvent event;
          {
            std::lock_guard<std::mutex> lock(self->Lock);
            if (Id != self->DownloadID) return;
            event = self->OnProgress;
          }
          if (event) event(received, total);
        },
        Qt::QueuedConnection);
  }

  void ReportComplete(quint64 Id, bool Success, const QString &LocalPath, int Status = 0) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Id != DownloadID || !Receiver) return;
    Busy = false;
    QMetaObject::invokeMethod(
        Receiver,
        [self = shared_from_this(), Id, Success, path = Success ? LocalPath : QString(), Status] {
          TDownloadCompleteEvent event;
          {
            std::lock_guard<std::mutex> lock(self->Lock);
            if (Id != self->DownloadID) return;
            event = std::move(self->OnComplete);
            self->OnComplete = nullptr;
            self->OnProgress = nullptr;
          }
          if (event) event(Success, path, Success ? 0 : Status);
        },
        Qt::QueuedConnection);
  }
};

namespace {

using TState = TParallelDownloader::TState;

// What downloads learnt of their copies' content, by path.
struct TKnownHash {
  qint64 Size = -1;
  QDateTime Time;
  QString Hash;
};
std::mutex &knownLock() {
  static std::mutex lock;
  return lock;
}
QHash<QString, TKnownHash> &knownHashes() {
  static QHash<QString, TKnownHash> hashes;
  return hashes;
}
void rememberHash(const QString &Path, const QString &Hash) {
  const QFileInfo info(Path);
  if (Hash.isEmpty() || !info.isFile()) return;
  std::lock_guard<std::mutex> lock(knownLock());
  knownHashes()[info.absoluteFilePath()] = {info.size(), info.lastModified(), Hash.toLower()};
}

// Logs why a download failed; false.
bool failed(const QString &RemotePath, const QString &Why) {
  qCWarning(lcPreview).noquote() << QStringLiteral("Download of %1 failed: %2").arg(RemotePath, Why);
  return false;
}

// A local copy counts only when it is the very content the row describes: the
// same size alone could be a partial preview or an older version.
bool reusable(const QString &Target, qint64 Total, const QString &ExpectedHash) {
  if (ExpectedHash.isEmpty() || Total <= 0) return false;
  const QFileInfo info(Target);
  if (!info.isFile() || info.size() != Total) return false;
  if (TParallelDownloader::KnownHash(Target).compare(ExpectedHash, Qt::CaseInsensitive) == 0) return true;
  const QString hash = TMd5::FileHex(Target);
  rememberHash(Target, hash);
  return hash.compare(ExpectedHash, Qt::CaseInsensitive) == 0;
}

void runWorker(TState &State, quint64 Id, const QString &RemotePath, const QString &Target, const QString &ExpectedHash) {
  bool ok = false;
  try {
    std::unique_ptr<TWebDAVClient> client = State.NewClient(Id);
    client->SetTimeouts(10000, 60);
    const THeadInfo head = client->Head(RemotePath);
    client.reset();
    if (head.Status != 200 && head.Status != 204) {
      // A download no longer wanted stops its HEAD: no failure of the store.
      if (!State.Current(Id)) return;
      failed(RemotePath, head.Status > 0 ? QStringLiteral("HEAD answered HTTP %1").arg(head.Status)
                                         : QStringLiteral("no answer to HEAD"));
      State.ReportComplete(Id, false, QString(), head.Status);
      return;
    }
    const qint64 total = std::max<qint64>(head.ContentLength, 0);
    {
      std::lock_guard<std::mutex> lock(State.Lock);
      if (Id != State.DownloadID) return;
      State.TotalBytes = total;
    }
    if (reusable(Target, total, ExpectedHash)) {
      {
        std::lock_guard<std::mutex> lock(State.Lock);
        State.BytesReceived = total;
      }
      State.ReportComplete(Id, true, Target);
      return;
    }
    // The store's one road for stored bytes: in one stream, or in parts at once for a large file.
    TWebDAVFileStore store(State.NewClient(Id));
    store.SetStopCheck([&State, Id] { return !State.Current(Id) || WorkersStopping(); });
    store.SetProgress([&State, Id](qint64 Done, qint64) {
      if (State.SetReceived(Id, Done)) State.ReportProgress(Id);
    });
    const QString hash = store.FetchAfterHead(RemotePath, Target, head);
    if (!State.Current(Id)) return;
    ok = !hash.isEmpty();
    if (ok && total > 0 && QFileInfo(Target).size() != total)
      ok = failed(RemotePath, QStringLiteral("%1 of %2 bytes arrived").arg(QFileInfo(Target).size()).arg(total));
    else if (!ok)
      failed(RemotePath, store.Failure());
    if (ok) rememberHash(Target, hash);
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Download of ") + RemotePath);
    ok = false;
  }
  State.ReportComplete(Id, ok, Target);
}

}  // namespace

TParallelDownloader::TParallelDownloader(const QString &BaseUrl, const QString &UserName, const QString &Password,
                                         const QString &CAFile)
    : FState(std::make_shared<TState>()), FReceiver(std::make_unique<QObject>()) {
  FState->BaseUrl = BaseUrl;
  if (!FState->BaseUrl.isEmpty() && !FState->BaseUrl.endsWith('/')) FState->BaseUrl += '/';
  FState->User = UserName;
  FState->Password = Password;
  FState->CAFile = CAFile;
  FState->Receiver = FReceiver.get();
}

TParallelDownloader::~TParallelDownloader() {
  // Workers are not waited for: a stalled server would hold up the main
  // thread. They find their download cancelled at the next block (or when the
  // request gives up), report nothing and end; the state they share lives on
  // with them. Reports still queued die with the receiver.
  {
    std::lock_guard<std::mutex> lock(FState->Lock);
    ++FState->DownloadID;
    FState->Busy = false;
    FState->OnProgress = nullptr;
    FState->OnComplete = nullptr;
    FState->Receiver = nullptr;
  }
  FReceiver.reset();
}

QString TParallelDownloader::LocalPathFor(const QString &RemotePath, qint64 FileId) {
  const QString name = RemotePath.section('/', -1);
  if (FileId <= 0 || FileId > std::numeric_limits<qint32>::max() || name.isEmpty() || name == "." || name == "..") return QString();
  const QString folder = FileCopiesFolder(qint32(FileId));
  return folder.isEmpty() ? QString() : folder + '/' + name;
}

void TParallelDownloader::RememberHash(const QString &LocalPath, const QString &Hash) { rememberHash(LocalPath, Hash); }

QString TParallelDownloader::KnownHash(const QString &LocalPath) {
  const QFileInfo info(LocalPath);
  std::lock_guard<std::mutex> lock(knownLock());
  const auto known = knownHashes().constFind(info.absoluteFilePath());
  if (known == knownHashes().constEnd() || !info.isFile() || info.size() != known->Size || info.lastModified() != known->Time)
    return {};
  return known->Hash;
}

void TParallelDownloader::Download(const QString &RemotePath, qint64 FileId, const QString &ExpectedHash,
                                   TDownloadProgressEvent OnProgress, TDownloadCompleteEvent OnComplete) {
  quint64 id = 0;
  {
    std::lock_guard<std::mutex> lock(FState->Lock);
    id = ++FState->DownloadID;  // the running download, if any, is cancelled by this
    FState->Busy = true;
    FState->BytesReceived = 0;
    FState->TotalBytes = 0;
    FState->ReportedStep = -1;
    FState->OnProgress = std::move(OnProgress);
    FState->OnComplete = std::move(OnComplete);
  }
  const QString target = LocalPathFor(RemotePath, FileId);
  if (target.isEmpty()) {
    failed(RemotePath, QStringLiteral("no private temporary folder for it"));
    FState->ReportComplete(id, false, QString());
    return;
  }
  // Not waited for here: the worker reports through the receiver, and only while this download is the latest.
  StartWork(nullptr, [state = FState, id, RemotePath, target, ExpectedHash](TWork &) {
    runWorker(*state, id, RemotePath, target, ExpectedHash);
  });
}

void TParallelDownloader::Cancel() {
  std::lock_guard<std::mutex> lock(FState->Lock);
  ++FState->DownloadID;
  FState->Busy = false;
  FState->OnProgress = nullptr;
  FState->OnComplete = nullptr;
}

bool TParallelDownloader::IsBusy() const {
  std::lock_guard<std::mutex> lock(FState->Lock);
  return FState->Busy;
}
