#include "files/unit_RemoteFileTracker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "ConnectionModule.h"
#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "orm/ObjectManager.h"
#include "db/TDateTime.h"
#include "unit_AuditText.h"
#include "unit_AuditWriter.h"
#include "unit_BytesReplacement.h"
#include "unit_FileStore.h"
#include "db/Connection.h"
#include "util/unit_Md5.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"
#include "shared/unit_DesktopLog.h"
#include "files/unit_OpenedCopies.h"

// The results upload workers leave for the owning thread: taken by whoever
// comes first, the worker's outcome on the event loop or a flush waiting for it.
struct TRemoteFileTracker::TUploadResult {
  qint32 FileId = 0;
  QString LocalPath, RemotePath, NewHash;
  std::shared_ptr<TBytesReplacement> Replacement;
  bool Ok = false;
};

struct TRemoteFileTracker::TShared {
  std::mutex Lock;
  std::vector<TUploadResult> Results;
};

namespace {

QString normalised(const QString &Path) {
  const QString canonical = QFileInfo(Path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(Path).absoluteFilePath()) : canonical;
}

// Where the row of a file says it is stored; empty when the file, its item
// or its project is gone.
QString storedPathOf(TObjectManager &Manager, const TFile &File, TStoreLayout Layout) {
  const auto item = File.Item.Get();
  const auto project = item ? Manager.Find<TProject>(item->ProjectID) : nullptr;
  return project ? StoredFilePath(Layout, project->FileFolder, item->FolderName(), File.FullName()) : QString();
}

// A copy no check watches any more: a save there would be lost unseen, so
// the program that has it open is refused the save instead.
void letGo(const QString &Path) {
  constexpr QFileDevice::Permissions writable =
      QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  const QFileDevice::Permissions now = QFile::permissions(Path);
  if (now & writable) QFile::setPermissions(Path, now & ~writable);
}

// MD5 of a file read in blocks; empty when it cannot be read or the work
// is stopped (the file is then looked at again).
QString HashOf(const QString &Path, TWork &Work) {
  return TMd5::FileHex(Path, [&Work] { return Work.Stopped(); });
}

bool sameStamp(const QString &Path, qint64 Size, const QDateTime &Time) {
  const QFileInfo info(Path);
  return info.exists() && info.size() == Size && info.lastModified() == Time;
}

TRemoteFileTracker::TStores webdavStores(QString BaseUrl, const QString &UserName, const QString &Password,
                                         const QString &CAFile) {
  if (!BaseUrl.isEmpty() && !BaseUrl.endsWith('/')) BaseUrl += '/';
  return [=]() -> std::unique_ptr<IFileStore> {
    return std::make_unique<TWebDAVFileStore>(std::make_unique<TWebDAVClient>(BaseUrl, UserName, Password, CAFile));
  };
}

}  // namespace

namespace {
// Lets the former bytes of recorded replacements go, then works off what
// the store owes; stops at the first step the store does not allow.
void settle(IFileStore &Store, TOwedBytes &Owed, const std::vector<std::shared_ptr<TBytesReplacement>> &Commits,
            const std::vector<TOwedBytes::TPlanned> &Plan, const std::function<bool()> &Stopped) {
  for (const auto &r : Commits) {
    if (Stopped()) return;
    r->Commit(Store);
  }
  // What the commits settled is not worked off again.
  const std::vector<TOwedBytes::TEntry> left = Owed.Entries();
  std::vector<TOwedBytes::TPlanned> plan;
  for (const TOwedBytes::TPlanned &p : Plan)
    if (std::find(left.begin(), left.end(), p.Entry) != left.end()) plan.push_back(p);
  Owed.Settle(Store, plan, Stopped);
}
}  // namespace

TRemoteFileTracker::TRemoteFileTracker(TConnectionModule &Module, qint32 UserId, const QString &BaseUrl, const QString &UserName,
                                       const QString &Password, const QString &CAFile, TClock Clock)
    : TRemoteFileTracker(Module, UserId, webdavStores(BaseUrl, UserName, Password, CAFile), std::move(Clock)) {}

TRemoteFileTracker::TRemoteFileTracker(TConnectionModule &Module, qint32 UserId, TStores Stores, TClock Clock,
                                       std::shared_ptr<TOwedBytes> Owed)
    : FModule(Module),
      FUserId(UserId),
      FStores(std::move(Stores)),
      FClock(std::move(Clock)),
      FShared(std::make_shared<TShared>()),
      FOwed(Owed ? std::move(Owed) : std::make_shared<TOwedBytes>()),
      FReceiver(std::make_unique<QObject>()) {
  if (const auto probe = FStores ? FStores() : nullptr) FLayout = probe->Layout();
  if (!FClock) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    FClock = [timer] { return timer->elapsed(); };
  }
}

TRemoteFileTracker::~TRemoteFileTracker() {
  Stop();
  FHash.cancel();
  FHash.waitForFinished();
  FUpload.cancel();
  FUpload.waitForFinished();
  FSweep.cancel();
  FSweep.waitForFinished();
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

void TRemoteFileTracker::Track(qint32 FileId, const QString &LocalPath, const QString &RemotePath, const QString &Hash,
                               const std::optional<QString> &OpenedFrom, bool Found) {
  TTrackedFile fresh;
  fresh.FileId = FileId;
  fresh.LocalPath = normalised(LocalPath);
  fresh.RemotePath = RemotePath;
  // A copy an earlier session let go (read-only) is the user's to edit again.
  if (const QFileDevice::Permissions p = QFile::permissions(fresh.LocalPath); p && !(p & QFileDevice::WriteOwner))
    QFile::setPermissions(fresh.LocalPath, p | QFileDevice::WriteOwner | QFileDevice::WriteUser);
  const QFileInfo info(fresh.LocalPath);
  fresh.LastKnownSize = info.size();
  fresh.LastKnownTime = info.lastModified();
  try {
    auto manager = FModule.GetManager();
    if (const auto file = manager->Find<TFile>(FileId)) {
      fresh.StoredPathAtOpen = storedPathOf(*manager, *file, FLayout);
      fresh.RowHashAtOpen = file->Hash;
    }
  } catch (const std::exception &) {
    // Without it the copy goes back to where it came from.
    qor::log::Caught(lcPreview, QStringLiteral("Reading where file %1 is stored").arg(FileId));
  }
  if (OpenedFrom) fresh.RowHashAtOpen = *OpenedFrom;
  // Whatever it looks like now, its first check reads it.
  if (Found) fresh.LastKnownSize = -1;
  if (TTrackedFile *entry = Find(LocalPath)) {
    // An upload under way keeps its entry; the new details apply to later checks.
    if (entry->Status == tfsUploading) {
      entry->FileId = FileId;
      entry->RemotePath = RemotePath;
      return;
    }
    // Opened again from the same stored file: its edits so far still count.
    if (entry->FileId == FileId && entry->RowHashAtOpen == fresh.RowHashAtOpen) return;
  }
  // Read through only when the opener does not know it, on a worker (a large copy would stall the window).
  fresh.OriginalHash = Hash.toLower();
  fresh.BaselinePending = Hash.isEmpty();
  // A hash under way of this path is of the copy as it stood for before.
  if (FHashing && FHashing->LocalPath == fresh.LocalPath) DropHash();
  TTrackedFile *entry = Find(LocalPath);
  if (entry)
    *entry = fresh;
  else
    entry = &FEntries.emplace_back(fresh);
  if (entry->BaselinePending && !FHashing && !FFlushing)
    StartHash(*entry, entry->LastKnownSize, entry->LastKnownTime, false, true);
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

QString TRemoteFileTracker::CopyOpenedFrom(qint32 FileId, const QString &RowHash) const {
  for (const TTrackedFile &entry : FEntries)
    if (entry.FileId == FileId && entry.RowHashAtOpen == RowHash && QFileInfo::exists(entry.LocalPath)) return entry.LocalPath;
  return {};
}

QString TRemoteFileTracker::CopyOf(qint32 FileId) const {
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->FileId == FileId && QFileInfo::exists(it->LocalPath)) return it->LocalPath;
  return {};
}

void TRemoteFileTracker::noteCopy(const TTrackedFile &Entry) {
  if (const auto note = TOpenedCopies::NoteOf(Entry.LocalPath); note && note->FileId == Entry.FileId)
    TOpenedCopies::Note({Entry.FileId, note->UserId, Entry.LocalPath, Entry.RowHashAtOpen, Entry.OriginalHash});
}

std::optional<QString> TRemoteFileTracker::OpenedFrom(const QString &LocalPath) const {
  const QString path = normalised(LocalPath);
  for (const TTrackedFile &entry : FEntries)
    if (entry.LocalPath == path) return entry.RowHashAtOpen;
  return std::nullopt;
}

void TRemoteFileTracker::Stored(const QString &LocalPath, const QString &Hash) {
  TTrackedFile *entry = Find(LocalPath);
  if (!entry || entry->Status == tfsUploading) return;
  entry->RowHashAtOpen = Hash;
  // What the copy holds now is taken as stored, once hashed on a worker.
  entry->OriginalHash = Hash;
  noteCopy(*entry);
  entry->BaselinePending = true;
  const QFileInfo info(entry->LocalPath);
  entry->LastKnownSize = info.size();
  entry->LastKnownTime = info.lastModified();
  entry->Status = tfsIdle;
  entry->RetryCount = 0;
  if (FHashing && FHashing->LocalPath == entry->LocalPath) DropHash();
  if (!FHashing && !FFlushing) StartHash(*entry, entry->LastKnownSize, entry->LastKnownTime, false, true);
  ReportStatus();
}

bool TRemoteFileTracker::IsUploading() const { return FProcessing; }

bool TRemoteFileTracker::IsHashing() const { return FHashing.has_value(); }

bool TRemoteFileTracker::DatabaseBusy() const {
  // A command of the window is half-way (its transaction open while a
  // progress window turns the loop): what the tracker writes must not join
  // it, and would be rolled back with it.
  const auto connection = FModule.DBConnection();
  return connection && connection->inTransaction();
}

void TRemoteFileTracker::Tick() {
  Sweep();
  if (FProcessing || FAsking || DatabaseBusy()) return;
  // An upload and a take-back never run at once: the upload may store the same bytes.
  if (FSweeping && FSweepTakesBack) return;
  if (FHashing) {
    // Changed again while it is hashed: that hash is of the past. A
    // baseline's worker is done already, or it is asked again, and finds
    // the copy changed without reading it.
    if (sameStamp(FHashing->LocalPath, FHashing->Size, FHashing->Time)) return;
    if (FHashing->Baseline && FHash.isFinished()) {
      const THashing hashing = *FHashing;
      return HashDone(hashing, *FHashResult);
    } else {
      DropHash();
    }
  }
  Walk();
}

void TRemoteFileTracker::Walk() {
  bool removed = false;
  for (auto i = FEntries.size(); i-- > 0;) {
    if (!QFileInfo::exists(FEntries[i].LocalPath)) {
      FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      continue;
    }
    Check(FEntries[i]);
    if (FProcessing || FHashing) break;  // one hash or upload at a time; the rest wait until it is back
  }
  if (removed) ReportStatus();
}

void TRemoteFileTracker::Check(TTrackedFile &Entry, bool Force) {
  if (Entry.Status == tfsUploading) return;
  if (Entry.BaselinePending) {
    if (!FFlushing) return StartHash(Entry, Entry.LastKnownSize, Entry.LastKnownTime, false, true);
    THashResult result;
    const QString local = Entry.LocalPath;
    const qint64 size = Entry.LastKnownSize;
    const QDateTime time = Entry.LastKnownTime;
    RunWithProgress(FFlushProgress, QStringLiteral("Checking %1...").arg(QFileInfo(local).fileName()), false, [&](TWork &Work) {
      if (!sameStamp(local, size, time)) return;
      result.Hash = HashOf(local, Work);
      result.Same = sameStamp(local, size, time);
    });
    TakeBaseline(Entry, result);
    // Still as it was tracked: nothing to upload.
    if (result.Same) return;
  }
  const QFileInfo info(Entry.LocalPath);
  const QDateTime time = info.lastModified();
  if (!time.isValid()) return;
  const bool unchanged =
      info.size() == Entry.LastKnownSize && Entry.LastKnownTime.isValid() && std::abs(time.msecsTo(Entry.LastKnownTime)) < 1000;
  // A failed upload is tried again after its back-off even when the file
  // has not changed since: the user's edits must not wait for another save.
  const bool retryDue = Entry.Status == tfsModified && Now() >= Entry.NextAttemptMs;
  if (unchanged && !retryDue && !Force) return;
  if (!FFlushing) return StartHash(Entry, info.size(), time, unchanged);
  // At the end, on a worker while the progress window turns; the checks wait for it.
  QString hash;
  const QString local = Entry.LocalPath;
  RunWithProgress(FFlushProgress, QStringLiteral("Checking %1...").arg(QFileInfo(local).fileName()), false,
                  [&](TWork &Work) { hash = HashOf(local, Work); });
  Decide(Entry, hash, info.size(), time, unchanged);
}

void TRemoteFileTracker::StartHash(const TTrackedFile &Entry, qint64 Size, const QDateTime &Time, bool Unchanged, bool Baseline) {
  THashing hashing{++FHashGeneration, Entry.LocalPath, Size, Time, Unchanged, Baseline};
  FHashing = hashing;
  auto result = std::make_shared<THashResult>();
  FHashResult = result;
  FHash = StartWork(
      FReceiver.get(),
      [result, hashing](TWork &Work) {
        // A baseline is of the content the copy had when tracked: one changed
        // before or while it is read is not that content.
        if (hashing.Baseline && !sameStamp(hashing.LocalPath, hashing.Size, hashing.Time)) return;
        result->Hash = HashOf(hashing.LocalPath, Work);
        if (hashing.Baseline) result->Same = sameStamp(hashing.LocalPath, hashing.Size, hashing.Time);
      },
      [this, hashing, result](std::exception_ptr) { HashDone(hashing, *result); });
}

void TRemoteFileTracker::TakeBaseline(TTrackedFile &Entry, const THashResult &Result) {
  Entry.BaselinePending = false;
  // Changed before its hash was taken: the row's hash (what the store held
  // when the copy was made or stored) stands for what it held, and the next
  // check compares the new content with that. An unreadable copy keeps an
  // empty hash, as its checks do.
  Entry.OriginalHash = Result.Same ? Result.Hash : Entry.RowHashAtOpen;
}

void TRemoteFileTracker::DropHash() {
  if (!FHashing) return;
  FHashing.reset();
  ++FHashGeneration;
  // Not waited for (a slow disk must not hold the window): it stops at its
  // next block and touches nothing of the tracker.
  FHash.cancel();
}

void TRemoteFileTracker::HashDone(const THashing &Hashing, const THashResult &Result) {
  // A hash dropped (the file changed again, the end came) is of the past.
  if (!FHashing || FHashing->Generation != Hashing.Generation) return;
  if (Hashing.Baseline) {
    // Nothing is written for a baseline: no need to wait for the window's work.
    FHashing.reset();
    if (TTrackedFile *entry = Find(Hashing.LocalPath); entry && entry->BaselinePending) TakeBaseline(*entry, Result);
    if (!FProcessing && !FFlushing) Walk();
    return;
  }
  const QString &Hash = Result.Hash;
  // What the hash means is written with the window's own work; while a
  // command of the window is half-way, or the user is asked, it waits.
  if (FAsking || DatabaseBusy()) {
    QTimer::singleShot(200, FReceiver.get(), [this, Hashing, Result] { HashDone(Hashing, Result); });
    return;
  }
  FHashing.reset();
  const QFileInfo info(Hashing.LocalPath);
  // Saved again while it was read: the next check hashes what is there now.
  if (info.size() != Hashing.Size || info.lastModified() != Hashing.Time) return;
  TTrackedFile *entry = Find(Hashing.LocalPath);
  if (!entry || entry->Status == tfsUploading || entry->BaselinePending) return;
  Decide(*entry, Hash, Hashing.Size, Hashing.Time, Hashing.Unchanged);
  // The other files of this check, unless an upload started (an unreadable
  // file waits for the next check).
  if (!Hash.isEmpty() && !FProcessing && !FHashing && !FFlushing) Walk();
}

void TRemoteFileTracker::Decide(TTrackedFile &Entry, const QString &Hash, qint64 Size, const QDateTime &Time, bool Unchanged) {
  if (Hash.isEmpty()) return;
  Entry.LastKnownSize = Size;
  Entry.LastKnownTime = Time;
  if (Hash == Entry.OriginalHash) {
    Entry.Status = tfsIdle;
    Entry.RetryCount = 0;
    return;
  }
  // A new change after five failures starts a fresh series of attempts.
  if (Entry.Status == tfsError && !Unchanged) Entry.RetryCount = 0;
  if (Refused(Entry)) return;
  // The user cancelled the uploads at the end: the change stays pending.
  if (FFlushing && FFlushCancelled) {
    Entry.Status = tfsModified;
    return;
  }
  StartUpload(Entry, Hash);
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
      // Someone stored other bytes since the copy was opened: never over them unseen.
      if (no.isEmpty() && file->Hash != Entry.RowHashAtOpen) {
        const QString local = Entry.LocalPath;
        Entry.Status = tfsError;
        ChangedMeanwhile(local);
        return true;
      }
      // The copy goes where the file is stored now: a new title, type or
      // item since it was opened moved it.
      const QString now = storedPathOf(*manager, *file, FLayout);
      if (!now.isEmpty() && !Entry.StoredPathAtOpen.isEmpty() && now != Entry.StoredPathAtOpen) {
        Entry.RemotePath = now;
        Entry.StoredPathAtOpen = now;
      }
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
  auto upload = [=, shared = FShared, stores = FStores, owed = FOwed](TWork &Work) {
    // The list goes with the replacement: a tracker let go meanwhile leaves it to the next.
    auto replacement = std::shared_ptr<TBytesReplacement>(new TBytesReplacement(*owed, fileId, remote),
                                                          [owed](TBytesReplacement *R) { delete R; });
    bool ok = false;
    try {
      const std::unique_ptr<IFileStore> store = stores ? stores() : nullptr;
      if (store) {
        // Cancelled, or the program ends: a stalled server is not waited for.
        store->SetStopCheck(Work.StopCheck());
        if (!Work.Stopped()) ok = replacement->Begin(*store, local);
      }
    } catch (...) {
      qor::log::Caught(lcPreview, QStringLiteral("Uploading the changed file ") + local);
      ok = false;
    }
    if (!ok && !replacement->Failure().isEmpty())
      qCWarning(lcPreview).noquote() << QStringLiteral("Uploading %1: %2").arg(local, replacement->Failure());
    std::lock_guard<std::mutex> lock(shared->Lock);
    shared->Results.push_back({fileId, local, remote, ok ? replacement->Md5() : NewHash, replacement, ok});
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
  if (!FFlushing && (FAsking || DatabaseBusy())) {
    QTimer::singleShot(200, FReceiver.get(), [this] { DeliverResults(); });
    return;
  }
  std::vector<TUploadResult> results;
  {
    std::lock_guard<std::mutex> lock(FShared->Lock);
    results.swap(FShared->Results);
  }
  for (const TUploadResult &r : results) UploadDone(r);
}

QString TRemoteFileTracker::FlushPendingUploads(IProgress *Progress) {
  Stop();
  // Every file is checked below, however it looked before.
  DropHash();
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
      // A copy let go by its check (the stored file changed meanwhile) leaves the list.
      const size_t before = FEntries.size();
      Check(FEntries[i], true);
      if (FEntries.size() == before) ++i;
    }
  }
  sweepAtEnd();
  // Nothing watches the copies from here on: edits not uploaded stay in them, and the next session finds them.
  return PendingAtShutdown();
}

void TRemoteFileTracker::sweepAtEnd() {
  // A sweep under way may wait on a stalled server: it gives up, and the last try below is bounded.
  if (!FSweep.isFinished()) {
    FSweep.cancel();
    if (FFlushProgress) FFlushProgress->Wait(FSweep, QStringLiteral("Removing replaced copies from the store..."), false);
    FSweep.waitForFinished();
  }
  FSweeping = false;
  if (FCommits.empty() && FOwed->Empty()) return;
  QElapsedTimer spent;
  spent.start();
  const std::vector<TOwedBytes::TPlanned> plan = review();
  const auto commits = std::exchange(FCommits, {});
  RunWithProgress(FFlushProgress, QStringLiteral("Removing replaced copies from the store..."), true, [&](TWork &Work) {
    const auto stop = [&Work, &spent] { return Work.Stopped() || spent.hasExpired(kSweepAtEndMs); };
    if (const std::unique_ptr<IFileStore> store = FStores ? FStores() : nullptr) {
      store->SetStopCheck(stop);
      settle(*store, *FOwed, commits, plan, stop);
    }
  });
  // Kept for the next tracker of this window and the next session.
  if (const auto left = FOwed->Entries(); !left.empty())
    qCWarning(lcPreview).noquote() << QStringLiteral("The store still owes %1 step(s); they are done once it can be reached")
                                          .arg(left.size());
}

TRecordOutcome RecordChangedFile(const std::function<std::unique_ptr<TObjectManager>()> &NewManager, qint32 FileId, qint32 UserId,
                                 const QString &NewHash, const std::optional<QString> &BaseHash) {
  // A row changed meanwhile by someone else is read again: the hash must
  // describe what is now on the server.
  for (int attempt = 0;; ++attempt) {
    auto manager = NewManager();
    // The hash and its audit row commit together.
    TUnitOfWork work(*manager);
    auto file = manager->Find<TFile>(FileId);
    if (!file) return TRecordOutcome::Gone;
    if (BaseHash && file->Hash != *BaseHash) return TRecordOutcome::ChangedMeanwhile;
    file->Hash = NewHash;
    file->ModifiedDate = TDateTime::Now();
    file->ModifiedBy = UserId;
    try {
      WriteAuditLog(*manager, aetFile, FileId, aoUpdate, UserId, "Uploaded the changed file " + Quoted(file->Title));
      work.Commit();
      return TRecordOutcome::Recorded;
    } catch (const EOptimisticLock &) {
      qor::log::Caught(lcPreview, QStringLiteral("Recording the upload of file %1").arg(FileId));
      if (attempt > 0) throw;
    }
  }
}

void ReadFileAgain(TObjectManager &Session, qint32 FileId) {
  if (const auto file = Session.Find<TFile>(FileId)) Session.Refresh(file);
}

TRecordOutcome TRemoteFileTracker::RecordUpload(qint32 FileId, const QString &NewHash, const std::optional<QString> &BaseHash) {
  return RecordChangedFile([this] { return FModule.GetManager(); }, FileId, FUserId, NewHash, BaseHash);
}

void TRemoteFileTracker::UploadDone(const TUploadResult &Result) {
  FProcessing = false;
  const qint32 FileId = Result.FileId;
  const QString &LocalPath = Result.LocalPath, &NewHash = Result.NewHash;
  TTrackedFile *entry = Find(LocalPath);
  if (!Result.Ok) {
    if (entry) UploadFailed(*entry);
    return;
  }
  // Bytes whose row does not take them go back; the store is as it was, or
  // the take-back waits for the store and the user is told what is where.
  QString notBack;
  const auto undo = [&] {
    const auto work = [&](TWork &Work) {
      if (const std::unique_ptr<IFileStore> store = FStores ? FStores() : nullptr) {
        store->SetStopCheck(Work.StopCheck());
        Result.Replacement->TakeBack(*store);
      }
    };
    RunWithProgress(FFlushing ? FFlushProgress : FProgress,
                    QStringLiteral("Taking back %1...").arg(QFileInfo(LocalPath).fileName()), false, work);
    notBack = Result.Replacement->NotBack();
  };
  std::optional<QString> base;
  if (entry) base = entry->RowHashAtOpen;
  TRecordOutcome outcome = TRecordOutcome::Gone;
  QString problem;
  try {
    outcome = RecordUpload(FileId, NewHash, base);
  } catch (const std::exception &e) {
    qor::log::Caught(lcPreview, QStringLiteral("Recording the upload of file %1").arg(FileId));
    problem = e.what();
  }
  if (!problem.isEmpty() || outcome != TRecordOutcome::Recorded)
    undo();
  else
    Committed(Result.Replacement);
  // The copy was let go meanwhile.
  if (!entry) {
    if (!notBack.isEmpty()) Report(FileId, false, notBack);
    return;
  }
  if (!notBack.isEmpty() && problem.isEmpty() && outcome == TRecordOutcome::ChangedMeanwhile) {
    entry->Status = tfsError;
    ReportStatus();
    Report(FileId, false, notBack);
    ChangedMeanwhile(LocalPath);
    return;
  }
  if (outcome == TRecordOutcome::ChangedMeanwhile) {
    entry->Status = tfsError;
    ChangedMeanwhile(LocalPath);
    return;
  }
  if (outcome == TRecordOutcome::Gone && problem.isEmpty()) problem = QStringLiteral("the file is no longer in the notebook");
  if (!problem.isEmpty()) {
    entry->Status = tfsError;
    ReportStatus();
    QString message = QString("The changes of \"%1\" were not stored: %2.").arg(QFileInfo(LocalPath).fileName(), problem);
    if (!notBack.isEmpty()) message += QLatin1Char(' ') + notBack;
    Report(FileId, false, message);
    return;
  }
  entry->OriginalHash = NewHash;
  entry->RowHashAtOpen = NewHash;
  entry->Status = tfsIdle;
  entry->RetryCount = 0;
  noteCopy(*entry);
  ReportStatus();
  Report(FileId, true, QString());
}

void TRemoteFileTracker::Committed(std::shared_ptr<TBytesReplacement> Replacement) {
  FCommits.push_back(std::move(Replacement));
  // The end of a flush lets them go.
  if (FFlushing) return;
  // The server answered just now: these and any an outage left are tried at once, on a worker.
  FNextSweepMs = 0;
  FSweepAgain = FSweeping;
  Sweep();
}

std::vector<TOwedBytes::TPlanned> TRemoteFileTracker::review() {
  try {
    if (const auto manager = FModule.GetManager()) return FOwed->Review(*manager, FUserId, FLayout);
  } catch (...) {
    // The notebook cannot be read now: what waits for its rows waits on.
    qor::log::Caught(lcPreview, QStringLiteral("Reading what the store still owes"));
  }
  std::vector<TOwedBytes::TPlanned> plan;
  for (const TOwedBytes::TEntry &e : FOwed->Entries()) plan.push_back({e, std::nullopt});
  return plan;
}


void TRemoteFileTracker::Sweep() {
  if (FSweeping || FFlushing || (FCommits.empty() && FOwed->Empty()) || Now() < FNextSweepMs) return;
  std::vector<TOwedBytes::TPlanned> plan = review();
  // Replacements whose new bytes landed may be taken back: never beside an
  // upload, which may store the same bytes.
  FSweepTakesBack = std::any_of(plan.begin(), plan.end(), [](const TOwedBytes::TPlanned &p) {
    return p.Entry.Kind == TOwedBytes::TKind::Replacement && !p.Entry.Md5.isEmpty();
  });
  if (FProcessing && FSweepTakesBack) return;
  FSweeping = true;
  FSweepAgain = false;
  FSweep = StartWork(
      FReceiver.get(),
      [owed = FOwed, stores = FStores, commits = std::exchange(FCommits, {}), plan = std::move(plan)](TWork &Work) {
        if (const std::unique_ptr<IFileStore> store = stores ? stores() : nullptr) {
          store->SetStopCheck(Work.StopCheck());
          settle(*store, *owed, commits, plan, Work.StopCheck());
        }
      },
      [this](std::exception_ptr Failure) {
        if (Failure) {
          try {
            std::rethrow_exception(Failure);
          } catch (...) {
            qor::log::Caught(lcPreview, QStringLiteral("Working off what the store still owes"));
          }
        }
        SweepDone();
      });
}

void TRemoteFileTracker::SweepDone() {
  FSweeping = false;
  if (FOwed->Empty() && FCommits.empty()) {
    FSweepFailures = 0;
    FNextSweepMs = 0;
    return;
  }
  if (FSweepAgain) return Sweep();
  // 3 s, 6 s, 12 s, then every 24 s: a server that is down is not hammered.
  FSweepFailures = std::min(FSweepFailures + 1, 4);
  FNextSweepMs = Now() + qint64(kCheckIntervalMs) * (qint64(1) << (FSweepFailures - 1));
}

void TRemoteFileTracker::ChangedMeanwhile(const QString &LocalPath) {
  TTrackedFile *entry = Find(LocalPath);
  if (!entry) return;
  const qint32 fileId = entry->FileId;
  QString title = QFileInfo(LocalPath).fileName();
  try {
    if (const auto file = FModule.GetManager()->Find<TFile>(fileId)) title = file->Title;
  } catch (const std::exception &) {
    qor::log::Caught(lcPreview, QStringLiteral("Reading file %1").arg(fileId));
  }
  ReportStatus();
  // Asked once: the checks the question's own loop runs meanwhile do not ask again.
  if (FAsking) return;
  FAsking = true;
  const bool keep = OnChangedMeanwhile && OnChangedMeanwhile(fileId, title);
  FAsking = false;
  QString why;
  if (keep && !KeepAsNewFile(fileId, LocalPath, why)) {
    // Still only in the copy: it stays tracked and named at the end.
    if ((entry = Find(LocalPath))) entry->Status = tfsError;
    Report(fileId, false, QString("Your changes of \"%1\" could not be kept as a new file: %2").arg(title, why));
    return;
  }
  // Kept as a file of its own, or discarded: this copy no longer stands for
  // the stored file, and no later session takes it up again.
  std::erase_if(FEntries, [&](const TTrackedFile &e) { return e.LocalPath == normalised(LocalPath); });
  TOpenedCopies::ForgetNote(LocalPath);
  letGo(LocalPath);
  ReportStatus();
}

bool TRemoteFileTracker::KeepAsNewFile(qint32 FileId, const QString &LocalPath, QString &Why) {
  try {
    auto manager = FModule.GetManager();
    const auto file = manager->Find<TFile>(FileId);
    const auto item = file ? file->Item.Get() : nullptr;
    if (!item) {
      Why = QStringLiteral("its item is no longer in the notebook");
      return false;
    }
    TItemModel items(*manager);
    std::unique_ptr<IFileStore> store = FStores ? FStores() : nullptr;
    if (!store) {
      Why = QStringLiteral("no file store is open");
      return false;
    }
    const auto project = manager->Find<TProject>(item->ProjectID);
    if (!project) {
      Why = QStringLiteral("the item's project is gone");
      return false;
    }
    const QString title = file->Title + QStringLiteral(" (my changes)");
    IProgress *progress = FFlushing ? FFlushProgress : FProgress;
    // Stored first under a name of their own, then given the new row's name
    // in its short unit of work; removed again unless that unit commits.
    TNewFileBytes bytes(
        FLayout,
        [&](const QString &Text, bool, const std::function<void(IFileStore &)> &Step) {
          return RunWithProgress(progress, Text, false, [&](TWork &) { Step(*store); });
        },
        StoreDebtsOf(FOwed));
    bytes.SetTitle(title);
    const QString incoming = StoredFilePath(FLayout, project->FileFolder, item->FolderName(), bytes.IncomingName());
    QString md5;
    if (!RunWithProgress(progress, QStringLiteral("Storing \"%1\"...").arg(title), true, [&](TWork &Work) {
          store->SetStopCheck(Work.StopCheck());
          md5 = store->Put(LocalPath, incoming);
          store->SetStopCheck({});
        }))
      throw std::runtime_error("cancelled");
    if (md5.isEmpty()) throw std::runtime_error(store->Failure().toStdString());
    bytes.Landed(incoming, md5);
    const auto added = items.AddFile(file->FileType.Get(), title, FUserId, item, bytes);
    if (!added) {
      Why = QStringLiteral("its item is signed and cannot be modified");
      return false;
    }
    Report(added->Id, true, QString());
    return true;
  } catch (const std::exception &e) {
    qor::log::Caught(lcPreview, QStringLiteral("Keeping the changes of file %1 as a new file").arg(FileId));
    Why = QString::fromUtf8(e.what());
    return false;
  }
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
