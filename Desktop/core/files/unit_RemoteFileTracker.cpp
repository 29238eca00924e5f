#include "files/unit_RemoteFileTracker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "ConnectionModule.h"
#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "orm/ObjectManager.h"
#include "db/TDateTime.h"
#include "unit_AuditText.h"
#include "unit_AuditWriter.h"
#include "unit_Md5.h"
#include "unit_WebDAVClient.h"
#include "shared/unit_DesktopLog.h"

// The results upload workers leave for the owning thread: taken by whoever
// comes first, the worker's outcome on the event loop or a flush waiting for it.
struct TRemoteFileTracker::TShared {
  struct TResult {
    qint32 FileId = 0;
    QString LocalPath, NewHash;
    bool Ok = false;
  };
  std::mutex Lock;
  std::vector<TResult> Results;
};

namespace {

QString normalised(const QString &Path) {
  const QString canonical = QFileInfo(Path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(Path).absoluteFilePath()) : canonical;
}

}  // namespace

TRemoteFileTracker::TRemoteFileTracker(TConnectionModule &Module, qint32 UserId, const QString &BaseUrl, const QString &UserName,
                                       const QString &Password, const QString &CAFile, TClock Clock)
    : FModule(Module),
      FUserId(UserId),
      FBaseUrl(BaseUrl),
      FUser(UserName),
      FPassword(Password),
      FCAFile(CAFile),
      FClock(std::move(Clock)),
      FShared(std::make_shared<TShared>()),
      FReceiver(std::make_unique<QObject>()) {
  if (!FBaseUrl.isEmpty() && !FBaseUrl.endsWith('/')) FBaseUrl += '/';
  if (!FClock) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    FClock = [timer] { return timer->elapsed(); };
  }
}

TRemoteFileTracker::~TRemoteFileTracker() {
  Stop();
  FUpload.cancel();
  FUpload.waitForFinished();
  // A result still queued dies with the receiver.
  FReceiver.reset();
}

qint64 TRemoteFileTracker::Now() const { return FClock(); }

void TRemoteFileTracker::Start() {
  if (!FTimer) {
    FTimer = std::make_unique<QTimer>();
    QObject::connect(FTimer.get(), &QTimer::timeout, FReceiver.get(), [this] { Tick(); });
  }
  FTimer->start(kCheckIntervalMs);
}

void TRemoteFileTracker::Stop() {
  if (FTimer) FTimer->stop();
}

TTrackedFile *TRemoteFileTracker::Find(const QString &LocalPath) {
  const QString path = normalised(LocalPath);
  for (TTrackedFile &entry : FEntries)
    if (entry.LocalPath == path) return &entry;
  return nullptr;
}

void TRemoteFileTracker::Track(qint32 FileId, const QString &LocalPath, const QString &RemotePath) {
  TTrackedFile fresh;
  fresh.FileId = FileId;
  fresh.LocalPath = normalised(LocalPath);
  fresh.RemotePath = RemotePath;
  const QFileInfo info(fresh.LocalPath);
  fresh.LastKnownSize = info.size();
  fresh.LastKnownTime = info.lastModified();
  fresh.OriginalHash = TMd5::FileHex(fresh.LocalPath);
  if (TTrackedFile *entry = Find(LocalPath)) {
    // An upload under way keeps its entry; the new details apply to later checks.
    if (entry->Status == tfsUploading) {
      entry->FileId = FileId;
      entry->RemotePath = RemotePath;
      return;
    }
    *entry = fresh;
  } else {
    FEntries.push_back(fresh);
  }
  ReportStatus();
}

void TRemoteFileTracker::Untrack(const QString &LocalPath) {
  const QString path = normalised(LocalPath);
  std::erase_if(FEntries, [&](const TTrackedFile &e) { return e.LocalPath == path && e.Status != tfsUploading; });
  ReportStatus();
}

bool TRemoteFileTracker::IsTracked(const QString &LocalPath) const {
  const QString path = normalised(LocalPath);
  for (const TTrackedFile &entry : FEntries)
    if (entry.LocalPath == path) return true;
  return false;
}

bool TRemoteFileTracker::IsUploading() const { return FProcessing; }

void TRemoteFileTracker::Tick() {
  if (FProcessing) return;
  bool removed = false;
  for (auto i = FEntries.size(); i-- > 0;) {
    if (!QFileInfo::exists(FEntries[i].LocalPath)) {
      FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      continue;
    }
    Check(FEntries[i]);
    if (FProcessing) break;  // one upload at a time; the rest wait for the next tick
  }
  if (removed) ReportStatus();
}

void TRemoteFileTracker::Check(TTrackedFile &Entry, bool Force) {
  if (Entry.Status == tfsUploading) return;
  const QFileInfo info(Entry.LocalPath);
  const QDateTime time = info.lastModified();
  if (!time.isValid()) return;
  const bool unchanged =
      info.size() == Entry.LastKnownSize && Entry.LastKnownTime.isValid() && std::abs(time.msecsTo(Entry.LastKnownTime)) < 1000;
  // A failed upload is tried again after its back-off even when the file
  // has not changed since: the user's edits must not wait for another save.
  const bool retryDue = Entry.Status == tfsModified && Now() >= Entry.NextAttemptMs;
  if (unchanged && !retryDue && !Force) return;
  const QString hash = TMd5::FileHex(Entry.LocalPath);
  if (hash.isEmpty()) return;
  Entry.LastKnownSize = info.size();
  Entry.LastKnownTime = time;
  if (hash == Entry.OriginalHash) {
    Entry.Status = tfsIdle;
    Entry.RetryCount = 0;
    return;
  }
  // A new change after five failures starts a fresh series of attempts.
  if (Entry.Status == tfsError && !unchanged) Entry.RetryCount = 0;
  if (Refused(Entry)) return;
  // The user cancelled the uploads at the end: the change stays pending.
  if (FFlushing && FFlushCancelled) {
    Entry.Status = tfsModified;
    return;
  }
  StartUpload(Entry, hash);
}

bool TRemoteFileTracker::Refused(TTrackedFile &Entry) {
  QString reason;
  try {
    auto manager = FModule.GetManager();
    auto file = manager->Find<TFile>(Entry.FileId);
    if (!file) {
      reason = QString("The file \"%1\" is no longer in the notebook; its changes were not uploaded.")
                   .arg(QFileInfo(Entry.LocalPath).fileName());
    } else {
      // The rule of every change to an item's files, as it stands now: rights
      // and signatures may have changed since the file was opened.
      TProjectAccessReader access(*manager);
      const QString no = ItemChangeRefusal(*manager, access.User(FUserId), file->Item.Id().value_or(0));
      if (!no.isEmpty()) reason = QString("The changes to \"%1\" were not uploaded. %2").arg(file->Title, no);
    }
  } catch (const std::exception &e) {
    qor::log::Caught(lcPreview, QStringLiteral("Checking the tracked file ") + Entry.LocalPath);
    reason = QString("The changes of \"%1\" could not be checked: %2").arg(QFileInfo(Entry.LocalPath).fileName(), e.what());
  }
  if (reason.isEmpty()) return false;
  Entry.Status = tfsError;
  ReportStatus();
  Report(Entry.FileId, false, reason);
  return true;
}

void TRemoteFileTracker::Report(qint32 FileId, bool Success, const QString &Message) {
  // A flush names what failed once, at its end.
  if (FFlushing && !Success) return;
  if (OnUploadComplete) OnUploadComplete(FileId, Success, Message);
}

void TRemoteFileTracker::StartUpload(TTrackedFile &Entry, const QString &NewHash) {
  Entry.Status = tfsUploading;
  FProcessing = true;
  ReportStatus();
  const qint32 fileId = Entry.FileId;
  const QString local = Entry.LocalPath, remote = Entry.RemotePath;
  auto upload = [=, shared = FShared, url = FBaseUrl, user = FUser, password = FPassword, ca = FCAFile](TWork &Work) {
    bool ok = false;
    try {
      TWebDAVClient client(url, user, password, ca);
      // Cancelled, or the program ends: a stalled server is not waited for.
      client.SetAbortCheck(Work.StopCheck());
      client.EnsureCollections(remote);
      ok = !Work.Stopped() && client.UploadFile(local, remote);
    } catch (...) {
      qor::log::Caught(lcPreview, QStringLiteral("Uploading the changed file ") + local);
      ok = false;
    }
    std::lock_guard<std::mutex> lock(shared->Lock);
    shared->Results.push_back({fileId, local, NewHash, ok});
  };
  if (FFlushing) {
    // The upload ends, and is recorded, before the flush checks the next file.
    if (!RunWithProgress(FFlushProgress, QStringLiteral("Uploading %1...").arg(QFileInfo(local).fileName()), true, upload))
      FFlushCancelled = true;
    DeliverResults();
    return;
  }
  FUpload = StartWork(FReceiver.get(), upload, [this](std::exception_ptr) { DeliverResults(); });
}

void TRemoteFileTracker::DeliverResults() {
  std::vector<TShared::TResult> results;
  {
    std::lock_guard<std::mutex> lock(FShared->Lock);
    results.swap(FShared->Results);
  }
  for (const TShared::TResult &r : results) UploadDone(r.FileId, r.LocalPath, r.NewHash, r.Ok);
}

QString TRemoteFileTracker::FlushPendingUploads(IProgress *Progress) {
  Stop();
  FFlushing = true;
  FFlushCancelled = false;
  FFlushProgress = Progress;
  struct TEnd {
    TRemoteFileTracker &T;
    ~TEnd() {
      T.FFlushing = false;
      T.FFlushProgress = nullptr;
    }
  } end{*this};
  // An upload under way: its result (hash, date, audit row) is kept.
  if (!FUpload.isFinished()) {
    if (Progress) Progress->Wait(FUpload, QStringLiteral("Uploading changed files..."), true);
    FFlushCancelled = FUpload.isCanceled();
    FUpload.waitForFinished();
  }
  DeliverResults();
  // Every file once, in list order, also one saved a moment ago.
  for (size_t i = 0; i < FEntries.size();) {
    if (!QFileInfo::exists(FEntries[i].LocalPath)) {
      FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
      ReportStatus();
    } else {
      Check(FEntries[i], true);
      ++i;
    }
  }
  return PendingAtShutdown();
}

bool RecordChangedFile(const std::function<std::unique_ptr<TObjectManager>()> &NewManager, qint32 FileId, qint32 UserId,
                       const QString &NewHash) {
  // A row changed meanwhile by someone else is read again: the hash must
  // describe what is now on the server.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto manager = NewManager();
    auto file = manager->Find<TFile>(FileId);
    if (!file) return false;
    file->Hash = NewHash;
    file->ModifiedDate = TDateTime::Now();
    file->ModifiedBy = UserId;
    try {
      WriteAuditLog(*manager, aetFile, FileId, aoUpdate, UserId, "Uploaded the changed file " + Quoted(file->Title));
      return true;
    } catch (const EOptimisticLock &) {
      qor::log::Caught(lcPreview, QStringLiteral("Recording the upload of file %1").arg(FileId));
    }
  }
  return false;
}

bool TRemoteFileTracker::RecordUpload(qint32 FileId, const QString &NewHash) {
  return RecordChangedFile([this] { return FModule.GetManager(); }, FileId, FUserId, NewHash);
}

void TRemoteFileTracker::UploadDone(qint32 FileId, const QString &LocalPath, const QString &NewHash, bool Ok) {
  FProcessing = false;
  TTrackedFile *entry = Find(LocalPath);
  // The copy was let go meanwhile; what reached the server still goes on record.
  if (!entry && Ok) {
    try {
      RecordUpload(FileId, NewHash);
    } catch (const std::exception &) {
      qor::log::Caught(lcPreview, QStringLiteral("Recording the upload of file %1").arg(FileId));
    }
    return;
  }
  if (!entry) return;
  if (!Ok) {
    UploadFailed(*entry);
    return;
  }
  entry->OriginalHash = NewHash;
  QString problem;
  try {
    if (!RecordUpload(FileId, NewHash)) problem = "the file's record could not be updated";
  } catch (const std::exception &e) {
    qor::log::Caught(lcPreview, QStringLiteral("Recording the upload of file %1").arg(FileId));
    problem = e.what();
  }
  entry->Status = tfsIdle;
  entry->RetryCount = 0;
  ReportStatus();
  if (problem.isEmpty())
    Report(FileId, true, QString());
  else
    Report(FileId, false, QString("\"%1\" was uploaded, but %2.").arg(QFileInfo(LocalPath).fileName(), problem));
}

void TRemoteFileTracker::UploadFailed(TTrackedFile &Entry) {
  ++Entry.RetryCount;
  const QString name = QFileInfo(Entry.LocalPath).fileName();
  QString message;
  if (Entry.RetryCount < kMaxRetries) {
    Entry.Status = tfsModified;
    // 3 s, 6 s, 12 s, 24 s: a server that is down is not hammered.
    Entry.NextAttemptMs = Now() + qint64(kCheckIntervalMs) * (qint64(1) << (Entry.RetryCount - 1));
    message = QString("Upload of %1 failed (attempt %2 of %3); it will be tried again.")
                  .arg(name)
                  .arg(Entry.RetryCount)
                  .arg(kMaxRetries);
  } else {
    Entry.Status = tfsError;
    message = QString("Upload failed after %1 retries: %2").arg(kMaxRetries).arg(name);
  }
  qCWarning(lcPreview).noquote() << message;
  ReportStatus();
  Report(Entry.FileId, false, message);
}

QStringList TRemoteFileTracker::Pending() const {
  QStringList list;
  for (const TTrackedFile &entry : FEntries)
    if (entry.Status != tfsIdle) list << entry.LocalPath;
  return list;
}

QString TRemoteFileTracker::PendingAtShutdown() const {
  const QStringList list = Pending();
  if (list.isEmpty()) return QString();
  return "Changes to these files were not uploaded and are only in the local copies:\n" + list.join('\n');
}

QString TRemoteFileTracker::StatusText() const {
  const auto uploading =
      std::count_if(FEntries.begin(), FEntries.end(), [](const TTrackedFile &e) { return e.Status == tfsUploading; });
  if (uploading > 0) return QString("Uploading: %1 file(s)...").arg(uploading);
  if (!FEntries.empty()) return QString("Tracking: %1 file(s)").arg(FEntries.size());
  return QString();
}

void TRemoteFileTracker::ReportStatus() {
  if (OnStatusChange) OnStatusChange(StatusText());
}
