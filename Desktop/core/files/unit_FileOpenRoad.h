#pragma once
// The road of an attached file from a click to the screen: in local mode the
// file under the storage root, in remote mode a copy in the private
// temporary folder (a partial preview copy for viewers that accept one, else
// the whole file through the background downloader). The last fetched copy
// is cached, and copies stay on disk for later clicks while the row says the
// content is unchanged; a partial view says so and offers the whole file.
// Fetches and slow preparation a viewer needs (a conversion, a large file
// read) run on workers before the file is shown; the latest click wins.
// Double clicks open the whole file with the default application: the user
// who may change it gets a copy of its own, which the tracker watches so
// that edits go back (never a copy the road fetches into); one who may not
// gets a read-only copy that goes nowhere.
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "shared/unit_Background.h"
#include "settings/unit_NCWParams.h"

class TDataModel;
class TParallelDownloader;
class TRemoteFileTracker;

// The content viewer as the road uses it.
class IFileDisplay {
 public:
  virtual ~IFileDisplay() = default;
  // Whether the viewer of that dotted extension can show the first bytes of a file.
  virtual bool AcceptsPartial(const QString &Extension) = 0;
  virtual void DisplayFile(const QString &Path, qint32 FileId) = 0;
  // Under the file just displayed: the text saying only part of it is shown
  // (with a way to load it whole); empty hides it. Every display hides it.
  virtual void ShowPartialNotice(const QString &Text) = 0;
  // Slow work the viewer of this file would do on the main thread while
  // loading it (a conversion), as a task that may run on a worker before
  // DisplayFile; empty when there is none.
  virtual std::function<void()> PrepareDisplay(const QString &Path) = 0;
  virtual void ShowDownloadProgress(const QString &FileName) = 0;
  // A file being fetched or read before it is shown: the viewer says so
  // (Text, and a bar that moves) until DisplayFile or ShowDashboard.
  virtual void ShowBusy(const QString &Text) = 0;
  virtual void UpdateDownloadProgress(int Percent) = 0;
  virtual void ShowDashboard() = 0;
  // In place of a file: the text saying why it is not shown.
  virtual void ShowMessage(const QString &Text) = 0;
};

// "The contents of "scan.mit" are not in the store." for a file row whose bytes are not there.
QString MissingContentsText(const QString &FileName);

// A file the store does not have (the server answered 404).
class EStoredFileMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a file row's content is stored; empty paths when the row is gone.
struct TStoredFileRef {
  QString LocalRelative;  // below the storage root, "/" or "\" separators
  QString RemotePath;     // relative to the WebDAV URL
  QString Hash;           // MD5 of the content, as recorded
  qint64 Version = 0;     // of the row; changes with every change of it
};

// "Only the first 512 KB of this file are shown." for a partial copy of Bytes.
QString PartialNoticeText(qint64 Bytes);

// The row's paths and hash from the data model.
TStoredFileRef StoredFileRefOf(TDataModel *Model, qint32 FileId);
// Whether the logged-in user may change the file's content (the rule every
// change to an item's files follows); False without such a file or user.
bool UserMayChangeFile(TDataModel *Model, qint32 FileId);

// The settings of the moment (read at every request).
struct TFileOpenSetup {
  bool Remote = false;
  QString StorageRoot;
  QString WebDAVUrl, WebDAVUser, WebDAVPassword, CAFile;
  TRemotePreviewMode PreviewMode = rpmPreview;
};

struct TFileOpenPorts {
  IFileDisplay *Display = nullptr;
  std::function<TFileOpenSetup()> Setup;
  std::function<TStoredFileRef(qint32 FileId)> FileRef;
  std::function<void(const QString &Text)> ShowPath;  // the status pane; empty text clears it
  std::function<bool(const QString &Path)> Open;      // empty: the default application (ShellOpen)
  // Whether the user may change the file; empty: nobody may.
  std::function<bool(qint32 FileId)> MayChange;
  std::function<qint64()> Clock;                      // milliseconds; empty: a monotonic clock
  // A file that could not be fetched for showing (the text says which).
  std::function<void(const QString &Text)> Error;
  // The window that waits while a read-only copy is made (Cancel stops it); null: in place.
  IProgress *Progress = nullptr;
};

class TFileOpenRoad {
 public:
  static constexpr qint64 kPreviewBytes = 524288;
  static constexpr qint64 kExtendedBytes = 2097152;
  // The progress panel appears only for downloads that take longer.
  static constexpr qint64 kProgressDelayMs = 300;
  // Its bar moves at most this often.
  static constexpr qint64 kProgressDrawMs = 200;

  explicit TFileOpenRoad(TFileOpenPorts Ports);
  ~TFileOpenRoad();
  TFileOpenRoad(const TFileOpenRoad &) = delete;
  TFileOpenRoad &operator=(const TFileOpenRoad &) = delete;

  // Remote copies opened with the default application are tracked by it (null: none).
  void SetTracker(TRemoteFileTracker *Tracker) { FTracker = Tracker; }

  // Shows the file in the content viewer.
  void ImageClick(qint32 FileId);
  // Opens the whole file with the default application.
  void ImageDblClick(qint32 FileId);
  // Shows the whole file in place of a partial view of it (remote mode).
  void LoadWhole(qint32 FileId);
  // Puts the file's location into the status pane; 0 or less clears it.
  void FileSelected(qint32 FileId);

  // The next request fetches again.
  void ForgetCache();
  // Cancels a running download and frees the downloader (settings changed, shutdown).
  void ReleaseDownloader();
  // Quit: also waits for a preparation in progress (the viewer it works for
  // is about to be unloaded); nothing is shown any more.
  void Shutdown();

  qint32 CachedFileId() const { return FCachedFileId; }
  const QString &CachedPath() const { return FCachedPath; }
  bool CachedPartial() const { return FCachedPartial; }

  // Fetches the first MaxBytes of RemotePath into the file's partial-copy
  // folder (PartialCopyPath), on a worker; the local path, empty on failure.
  // Truncated: fewer bytes than the file has. Stopped: the fetch is no
  // longer wanted. Throws EStoredFileMissing when the store does not have the
  // file. Replaceable so that the road can be tested without a server.
  std::function<QString(const TFileOpenSetup &Setup, const QString &RemotePath, qint64 MaxBytes, qint32 FileId, bool &Truncated,
                        const std::function<bool()> &Stopped)>
      FetchPartial;

  // Where a partial copy of RemotePath for FileId is kept, apart from the whole copy.
  static QString PartialCopyPath(const QString &RemotePath, qint32 FileId);
  // A copy of Path, the whole content of the file FileId, that its user may
  // read but not change (mode 0400), in the notebook's private temporary folder;
  // made anew at each call, so it holds what Path holds now, block by block
  // (Work: progress, and whether it is still wanted; empty when it is not).
  // Throws when it cannot be made.
  static QString ReadOnlyCopy(qint32 FileId, const QString &Path, TWork &Work);

 private:
  struct TRequest;
  bool LocalPath(qint32 FileId, QString &Path);
  // The copy last shown, for the stored content it was fetched for (Hash):
  // once the store holds other bytes (a reupload, another user's update) the
  // file is fetched again, and the old bytes are neither shown nor left as
  // the copy "Update File" sends.
  void Cache(qint32 FileId, const QString &Hash, const QString &Path, bool Partial, qint64 PartialBytes = 0);
  bool holdsCopyOf(qint32 FileId, const TStoredFileRef &Ref) const;
  // Displays Path, after the viewer's preparation on a worker when it needs
  // one; a newer request supersedes this one meanwhile.
  void Show(qint32 FileId, const QString &Path, const QString &Notice, bool LocalStatus);
  // The first bytes fetched on a worker, then shown, unless another request came first.
  void FetchPartialThenShow(const TFileOpenSetup &Setup, qint32 FileId, const TStoredFileRef &Ref, qint64 Bytes);
  // In place of a file whose bytes are not in the store: the viewer and the status pane say so.
  void ShowMissing(const QString &FileName);
  // Keeps the futures of workers still running, for Shutdown.
  void Track(const QFuture<void> &Work);
  // A partial copy kept for this row and size, or empty.
  QString KeptPartialCopy(const TStoredFileRef &Ref, qint32 FileId, qint64 Bytes, bool &Truncated) const;
  static void KeepPartialCopy(const QString &Path, const TStoredFileRef &Ref, qint64 Bytes, bool Truncated);
  // Hands the user a copy of Path (the file's whole content as its row held
  // RowHash) for another program: one of its own that edits go back from,
  // or a read-only one.
  void OpenWhole(qint32 FileId, const QString &Path, const QString &RemotePath, const QString &RowHash);
  // The whole copy already here, matching the row's hash.
  QString WholeCopyAt(const TStoredFileRef &Ref, qint32 FileId) const;
  // ImageClick; CopyChecked: a whole copy left from before was hashed on a worker meanwhile.
  void clickShow(qint32 FileId, bool CopyChecked);
  // Fetches the whole file to show it or (OpenAfter) open it; a request for
  // the file already on its way joins that download.
  void DownloadWhole(const TFileOpenSetup &Setup, qint32 FileId, const TStoredFileRef &Ref, bool OpenAfter);
  TParallelDownloader &Downloader(const TFileOpenSetup &Setup);
  void NoteSetup(const TFileOpenSetup &Setup);
  qint64 Now() const;

  TFileOpenPorts FPorts;
  TRemoteFileTracker *FTracker = nullptr;
  std::unique_ptr<TParallelDownloader> FDownloader;
  QString FDownloaderKey;
  bool FHaveMode = false;
  TRemotePreviewMode FMode = rpmPreview;
  quint64 FRequestSerial = 0;  // the viewer waits for the whole download only while this is its serial
  // The whole download under way and what its file is wanted for: an open
  // the user asked for stays wanted when the viewer turns to other requests.
  struct TWholeFetch {
    quint64 Id = 0;  // 0: none
    quint64 ViewSerial = 0;  // the viewer waits for it while FRequestSerial is this
    qint32 FileId = 0;
    QString Hash;
    bool Show = false, Open = false;
  } FWhole;
  qint32 FCachedFileId = -1;
  QString FCachedPath;
  QString FCachedHash;
  bool FCachedPartial = false;
  qint64 FCachedBytes = 0;
  quint64 FShowSerial = 0;  // only the latest display counts
  // Outcomes of workers come back through it; none after the road went.
  std::unique_ptr<QObject> FReceiver;
  std::vector<QFuture<void>> FWorking;
  bool FShutDown = false;  // nothing is shown any more
};
