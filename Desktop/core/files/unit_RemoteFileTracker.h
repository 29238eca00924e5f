#pragma once
// Watches local copies of stored files that the user opened in other
// programs and puts changed content back on the remote store. Checks run on
// the thread that owns the tracker (the main thread); each upload runs on a
// worker with its own WebDAV client, and its result comes back through that
// thread's event loop, where the file's row and the audit log are written.
// Before the tracker is let go, FlushPendingUploads puts every change on the
// server that can be put there.
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "shared/unit_Background.h"

class QObject;
class QTimer;
class TConnectionModule;
class TObjectManager;

// Stores the new content hash of a file whose bytes were replaced in the
// store, as the user, with its audit entry; each attempt on a new object
// manager so that a row changed meanwhile is read again. False when the row
// is gone or kept changing.
bool RecordChangedFile(const std::function<std::unique_ptr<TObjectManager>()> &NewManager, qint32 FileId, qint32 UserId,
                       const QString &NewHash);

enum TTrackedFileStatus { tfsIdle, tfsModified, tfsUploading, tfsError };

struct TTrackedFile {
  qint32 FileId = 0;
  QString LocalPath;
  QString RemotePath;
  QString OriginalHash;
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
  // Milliseconds since some fixed point; injectable so that tests need not wait.
  using TClock = std::function<qint64()>;

  // UserId is written as the modifying user and in the audit log.
  TRemoteFileTracker(TConnectionModule &Module, qint32 UserId, const QString &BaseUrl, const QString &UserName,
                     const QString &Password, const QString &CAFile = QString(), TClock Clock = TClock());
  // Stops a running upload and waits for it; its result is dropped
  // (FlushPendingUploads first keeps it).
  ~TRemoteFileTracker();
  TRemoteFileTracker(const TRemoteFileTracker &) = delete;
  TRemoteFileTracker &operator=(const TRemoteFileTracker &) = delete;

  // Starts the check every kCheckIntervalMs (tests call Tick instead).
  void Start();
  void Stop();

  // Tracks LocalPath, the local copy of RemotePath for the file row FileId;
  // its present content is taken as the stored one. A path already tracked
  // gets the new details.
  void Track(qint32 FileId, const QString &LocalPath, const QString &RemotePath);
  void Untrack(const QString &LocalPath);
  // A tracked copy may hold edits not yet uploaded: a download must not replace it.
  bool IsTracked(const QString &LocalPath) const;

  // One check of every tracked file; does nothing while an upload runs.
  void Tick();
  bool IsUploading() const;

  // Before the tracker is let go (quit, logout, a closed session lock, new
  // WebDAV settings): the checks stop for good; a running upload is waited for
  // and its result recorded; then every tracked file is checked once, however
  // recently it was saved, and each changed one is uploaded before this
  // returns. The waiting and the uploads run on workers under Progress's
  // window, where the user may cancel what is left (without Progress: in
  // place). Returns the warning naming the files whose changes are still not
  // on the server (PendingAtShutdown), empty when every change is there;
  // failures are told only there, not through OnUploadComplete.
  QString FlushPendingUploads(IProgress *Progress = nullptr);

  // Files whose changes are not on the server (changed, uploading or failed),
  // by local path; and the warning naming them, empty when there are none.
  QStringList Pending() const;
  QString PendingAtShutdown() const;

  const std::vector<TTrackedFile> &Entries() const { return FEntries; }
  QString StatusText() const;

  TUploadCompleteEvent OnUploadComplete;
  TTrackerStatusEvent OnStatusChange;

  struct TShared;

 private:
  // Force: hashed even when size and time look unchanged.
  void Check(TTrackedFile &Entry, bool Force = false);
  void StartUpload(TTrackedFile &Entry, const QString &NewHash);
  // Records the results the upload workers have left.
  void DeliverResults();
  void UploadDone(qint32 FileId, const QString &LocalPath, const QString &NewHash, bool Ok);
  void Report(qint32 FileId, bool Success, const QString &Message);
  void UploadFailed(TTrackedFile &Entry);
  // Whether the user may not change the file (gone, no right to its
  // project, a guest, a signed item); refuses and tells when so.
  bool Refused(TTrackedFile &Entry);
  bool RecordUpload(qint32 FileId, const QString &NewHash);
  void ReportStatus();
  TTrackedFile *Find(const QString &LocalPath);
  qint64 Now() const;

  TConnectionModule &FModule;
  qint32 FUserId;
  QString FBaseUrl, FUser, FPassword, FCAFile;
  TClock FClock;
  std::vector<TTrackedFile> FEntries;
  bool FProcessing = false;
  // Inside FlushPendingUploads: uploads run to their end before the next
  // check, and failures are not told one by one.
  bool FFlushing = false;
  bool FFlushCancelled = false;  // the user cancelled: nothing more is uploaded
  IProgress *FFlushProgress = nullptr;
  QFuture<void> FUpload;  // the upload running outside a flush
  std::shared_ptr<TShared> FShared;
  std::unique_ptr<QObject> FReceiver;
  std::unique_ptr<QTimer> FTimer;
};
