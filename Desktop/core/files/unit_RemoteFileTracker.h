#pragma once
// Watches local copies of stored files that the user opened in other
// programs and puts changed content back on the remote store. Checks run on
// the thread that owns the tracker (the main thread); the hash of a changed
// copy runs on a worker, and so does each upload, with its own WebDAV
// client; their results come back through that thread's event loop, where
// what follows is decided and the file's row and the audit log are written.
// Before the tracker is let go, FlushPendingUploads puts every change on the
// server that can be put there.
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shared/unit_Background.h"
#include "unit_FileStore.h"
#include "unit_OwedBytes.h"

class QObject;
class QTimer;
class TConnectionModule;
class TBytesReplacement;
class TObjectManager;

enum class TRecordOutcome { Recorded, ChangedMeanwhile, Gone };
// Stores the new content hash of a file whose bytes were replaced in the
// store, as the user, with its audit entry, in one transaction; each attempt
// on a new object manager so that a row changed meanwhile is read again.
// With BaseHash, only while the row still holds it (the hash the copy was
// opened from): ChangedMeanwhile otherwise.
TRecordOutcome RecordChangedFile(const std::function<std::unique_ptr<TObjectManager>()> &NewManager, qint32 FileId, qint32 UserId,
                                 const QString &NewHash, const std::optional<QString> &BaseHash = std::nullopt);
// Reads the session's own copy of a file again after RecordChangedFile: its
// next change (a rename, a delete) then meets the row as it is now, not a
// conflict with "another user".
void ReadFileAgain(TObjectManager &Session, qint32 FileId);

enum TTrackedFileStatus { tfsIdle, tfsModified, tfsUploading, tfsError };

struct TTrackedFile {
  qint32 FileId = 0;
  QString LocalPath;
  QString RemotePath;
  // Where the file's row said it was stored when it was opened: a later
  // change of that (rename, new type, move) sends the copy there instead.
  QString StoredPathAtOpen;
  QString OriginalHash;
  // The copy's content when it was tracked (or stored by Update File) is
  // being hashed on a worker: until then it is neither judged nor uploaded.
  bool BaselinePending = false;
  // The row's hash when the copy was opened (then after each upload of it):
  // the copy goes to the store only while the row still holds it.
  QString RowHashAtOpen;
  qint64 LastKnownSize = -1;
  QDateTime LastKnownTime;
  TTrackedFileStatus Status = tfsIdle;
  int RetryCount = 0;
  qint64 NextAttemptMs = 0;  // a failed upload is retried at this clock time
};

// Success is false for a failed upload and for a refused one; Message is then
// the text for the user.
using TUploadCompleteEvent = std::function<void(qint32 FileId, bool Success, const QString &Message)>;
using TTrackerStatusEvent = std::function<void(const QString &Text)>;

class TRemoteFileTracker {
 public:
  static constexpr int kCheckIntervalMs = 3000;
  static constexpr int kMaxRetries = 5;
  static constexpr int kSweepAtEndMs = 10000;
  // Milliseconds since some fixed point; injectable so that tests need not wait.
  using TClock = std::function<qint64()>;

  // A store of its own for one upload at a time.
  using TStores = std::function<std::unique_ptr<IFileStore>()>;
  // UserId is written as the modifying user and in the audit log.
  TRemoteFileTracker(TConnectionModule &Module, qint32 UserId, const QString &BaseUrl, const QString &UserName,
                     const QString &Password, const QString &CAFile = QString(), TClock Clock = TClock());
  // Copies of files in Stores (a WebDAV store, or the storage folder on disk).
  // Owed: what the store still owes the user's program, shared with Update
  // File and Reupload and with the tracker that follows this one (null: a
  // list of its own, in memory).
  TRemoteFileTracker(TConnectionModule &Module, qint32 UserId, TStores Stores, TClock Clock = TClock(),
                     std::shared_ptr<TOwedBytes> Owed = nullptr);
  // Stops a running upload and waits for it; its result is dropped
  // (FlushPendingUploads first keeps it).
  ~TRemoteFileTracker();
  TRemoteFileTracker(const TRemoteFileTracker &) = delete;
  TRemoteFileTracker &operator=(const TRemoteFileTracker &) = delete;

  // Starts the check every kCheckIntervalMs (tests call Tick instead).
  void Start();
  void Stop();

  // Tracks LocalPath, the local copy of RemotePath for the file row FileId;
  // its present content is taken as the stored one (a copy left read-only
  // is writable again). A path already tracked gets the new details. Hash:
  // the copy's MD5 when the caller knows it; otherwise the copy is hashed on
  // a worker, and should it change before that is done, the row's hash
  // stands for what it held. OpenedFrom: the row's hash the copy was made
  // from (default: the row's hash now). Found: a copy an earlier session let
  // go, Hash what it held then: an edit made since is an edit like any other.
  void Track(qint32 FileId, const QString &LocalPath, const QString &RemotePath, const QString &Hash = QString(),
             const std::optional<QString> &OpenedFrom = std::nullopt, bool Found = false);
  void Untrack(const QString &LocalPath);
  // A tracked copy may hold edits not yet uploaded: a download must not replace it.
  bool IsTracked(const QString &LocalPath) const;
  // The row's hash a tracked copy was opened from; nullopt when not tracked.
  std::optional<QString> OpenedFrom(const QString &LocalPath) const;
  // A tracked copy of the file opened from RowHash (or stored since from it); empty when none.
  QString CopyOpenedFrom(qint32 FileId, const QString &RowHash) const;
  // The copy of the file tracked last; empty when none.
  QString CopyOf(qint32 FileId) const;
  // The copy was stored by other means (Update File): the row holds Hash now.
  // The copy is hashed again on a worker; changed meanwhile, it is compared
  // with Hash.
  void Stored(const QString &LocalPath, const QString &Hash);

  // One check of every tracked file; does nothing while an upload runs. A
  // file whose size or time changed is hashed on a worker; what its hash
  // means (nothing changed, refused, upload) is decided here when it comes
  // back. A file changed again while it is hashed is hashed anew: the later
  // hash wins. What the store still owes is worked off on a worker (at
  // once, then after 3 s, 6 s, 12 s, then every 24 s), and after each upload.
  void Tick();
  bool IsUploading() const;
  qint32 UserId() const { return FUserId; }
  bool IsHashing() const;
  // What the store still owes is being worked off on a worker.
  bool IsSweeping() const { return FSweeping; }
  const std::shared_ptr<TOwedBytes> &Owed() const { return FOwed; }

  // Before the tracker is let go (quit, logout, a closed session lock, new
  // WebDAV settings): the checks stop for good; a running upload is waited for
  // and its result recorded; then every tracked file is checked once, however
  // recently it was saved, and each changed one is uploaded before this
  // returns; set-aside bytes still in the store are tried once more (for
  // kSweepAtEndMs at most). The waiting and the uploads run on workers under Progress's
  // window, where the user may cancel what is left (without Progress: in
  // place). Returns the warning naming the files whose changes are still not
  // on the server (PendingAtShutdown), empty when every change is there;
  // failures are told only there, not through OnUploadComplete. The copies
  // stay as they are: an edit saved into one later is found by the next
  // session (TOpenedCopies).
  QString FlushPendingUploads(IProgress *Progress = nullptr);

  // Files whose changes are not on the server (changed, uploading or failed),
  // by local path; and the warning naming them, empty when there are none.
  QStringList Pending() const;
  QString PendingAtShutdown() const;

  const std::vector<TTrackedFile> &Entries() const { return FEntries; }
  QString StatusText() const;

  TUploadCompleteEvent OnUploadComplete;
  TTrackerStatusEvent OnStatusChange;
  // The stored file changed (another seat, Update File) since the copy was
  // opened: nothing of the copy was stored over it. True keeps the copy as a
  // new file of the same item; false discards it (it is tracked no more,
  // and read-only). Asked once per change of the copy.
  std::function<bool(qint32 FileId, const QString &Title)> OnChangedMeanwhile;
  // The window that waits while a kept copy is stored (null: in place).
  void SetProgress(IProgress *Progress) { FProgress = Progress; }

  struct TShared;

 private:
  // Checks the files from the last to the first until one is hashed or
  // uploaded; files gone are dropped.
  void Walk();
  // Force: hashed even when size and time look unchanged.
  void Check(TTrackedFile &Entry, bool Force = false);
  // A hash on a worker of the file at LocalPath as it was seen (Size, Time).
  struct THashing {
    quint64 Generation = 0;
    QString LocalPath;
    qint64 Size = -1;
    QDateTime Time;
    bool Unchanged = false;  // size and time looked unchanged (a retry)
    bool Baseline = false;   // the content the copy was tracked with
  };
  // What a worker found: for a baseline, whether the copy kept its size and
  // time from before the read to after it (the hash is then of that content).
  struct THashResult {
    QString Hash;
    bool Same = false;
  };
  void StartHash(const TTrackedFile &Entry, qint64 Size, const QDateTime &Time, bool Unchanged, bool Baseline = false);
  void HashDone(const THashing &Hashing, const THashResult &Result);
  // The content a copy was tracked with, when its hash is back (Same: the
  // copy held it throughout the read); otherwise the row's hash stands for it.
  void TakeBaseline(TTrackedFile &Entry, const THashResult &Result);
  // Drops a hash under way: its result is never used.
  void DropHash();
  // What the hash of a changed file means: nothing changed, refused, or an upload.
  void Decide(TTrackedFile &Entry, const QString &Hash, qint64 Size, const QDateTime &Time, bool Unchanged);
  void StartUpload(TTrackedFile &Entry, const QString &NewHash);
  // Records the results the upload workers have left.
  void DeliverResults();
  struct TUploadResult;
  void UploadDone(const TUploadResult &Result);
  void Report(qint32 FileId, bool Success, const QString &Message);
  void UploadFailed(TTrackedFile &Entry);
  // Whether the user may not change the file (gone, no right to its
  // project, a guest, a signed item); refuses and tells when so. Otherwise
  // the entry takes the file's stored path as it is now.
  bool Refused(TTrackedFile &Entry);
  TRecordOutcome RecordUpload(qint32 FileId, const QString &NewHash, const std::optional<QString> &BaseHash);
  // The stored file is not the one the copy was opened from: ask, and keep
  // the copy as a new file or let it go.
  void ChangedMeanwhile(const QString &LocalPath);
  bool KeepAsNewFile(qint32 FileId, const QString &LocalPath, QString &Why);
  void ReportStatus();
  // The copy's note (TOpenedCopies) follows the entry: what the row and the copy hold now.
  void noteCopy(const TTrackedFile &Entry);
  // Works off what the store owes on a worker when some is left and it is time.
  void Sweep();
  void SweepDone();
  // The last try at the end of a flush, bounded by kSweepAtEndMs.
  void sweepAtEnd();
  // A replacement the row took: its former bytes go with the next sweep,
  // which starts at once, with whatever an outage left before.
  void Committed(std::shared_ptr<TBytesReplacement> Replacement);
  // What the store owes, checked and paired with the rows as they are now.
  std::vector<TOwedBytes::TPlanned> review();
  bool DatabaseBusy() const;
  TTrackedFile *Find(const QString &LocalPath);
  qint64 Now() const;

  TConnectionModule &FModule;
  qint32 FUserId;
  TStores FStores;
  TStoreLayout FLayout = TStoreLayout::WebDAV;
  IProgress *FProgress = nullptr;
  TClock FClock;
  std::vector<TTrackedFile> FEntries;
  bool FProcessing = false;
  bool FAsking = false;  // the user is asked about a copy whose file changed meanwhile
  // Inside FlushPendingUploads: uploads run to their end before the next
  // check, and failures are not told one by one.
  bool FFlushing = false;
  bool FFlushCancelled = false;  // the user cancelled: nothing more is uploaded
  IProgress *FFlushProgress = nullptr;
  QFuture<void> FUpload;  // the upload running outside a flush
  QFuture<void> FHash;    // the hash running outside a flush
  std::optional<THashing> FHashing;
  std::shared_ptr<THashResult> FHashResult;  // FHash's result, once it is finished
  quint64 FHashGeneration = 0;
  std::shared_ptr<TShared> FShared;
  std::shared_ptr<TOwedBytes> FOwed;
  // Replacements recorded whose former bytes the next sweep lets go.
  std::vector<std::shared_ptr<TBytesReplacement>> FCommits;
  QFuture<void> FSweep;
  bool FSweeping = false;
  bool FSweepTakesBack = false;  // the sweep under way may take replacements back
  bool FSweepAgain = false;  // more were remembered while a sweep ran
  int FSweepFailures = 0;
  qint64 FNextSweepMs = 0;
  std::unique_ptr<QObject> FReceiver;
  std::unique_ptr<QTimer> FTimer;
};
