#pragma once
// The thumbnail strip and the preview queue of the main window: fills the
// strip for the item tree's clicks, fetches missing remote pictures on a
// worker thread, renders previews of new files, and of shown files that have
// none yet (locally or in the store), through the viewer plug-ins, and
// carries out the content viewer's "Update File" and "Update Preview".
#include <QByteArray>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "itemtree/unit_ItemTreeCommands.h"
#include "settings/unit_NCWParams.h"
#include "files/unit_PreviewFiles.h"
#include "files/unit_PreviewQueue.h"

class IPrompter;
class IProgress;
class TDataModel;
class TFileOpenWiring;
class TMainController;
class TObjectManager;
class TItemTreeModel;
class TQORThumbnailList;
class TframeContentViewer;
class TframeItemTree;
class TfrmMain;

// One remote picture asked for: its bytes, or nothing; Missing when the
// store answered that it has none (not when it could not be reached).
struct TFetchedPicture {
  std::optional<QByteArray> Data;
  bool Missing = false;
};

// The settings of the moment, copied so that workers never read them.
struct TPreviewSetup {
  bool Remote = false;
  QString StorageRoot;
  QString WebDAVUrl, WebDAVUser, WebDAVPassword, CAFile;
  TPreviewScope Scope = psCurrentItem;
  // Remote mode: how much of a file a viewer that reads the first bytes gets
  // to picture it (0: the whole file).
  qint64 PartialBytes = 0;
  // Pictures made are stored with the notebook (locally under the storage
  // root, and in the remote store); false for a guest, who writes nothing
  // there: pictures are then made in the private temporary folder and shown.
  bool StorePictures = true;
};

class IFileStore;
class TOwedBytes;

struct TPreviewPorts {
  TQORThumbnailList *Strip = nullptr;
  TframeContentViewer *Viewer = nullptr;  // Update Preview's picture; may be null
  IPrompter *Prompter = nullptr;
  std::shared_ptr<IProgress> Progress;  // "Update File"'s upload; null: in place
  std::function<TPreviewSetup()> Setup;
  std::function<TDataModel *()> DataModel;
  std::function<std::unique_ptr<TObjectManager>()> NewManager;
  std::function<void(const QString &)> Status;
  // Remote mode, on a worker thread: one answer per path. Empty: a WebDAV
  // client of its own.
  std::function<std::vector<TFetchedPicture>(const TPreviewSetup &, const QStringList &)> Fetch;
  // Remote mode, on a worker: puts a local file at a remote path; Stopped:
  // no longer wanted. Empty: a WebDAV client.
  std::function<bool(const TPreviewSetup &, const QString &Local, const QString &Remote, const std::function<bool()> &Stopped)>
      Upload;
  // Remote mode, on a worker thread: a copy of a stored file to render from
  // (its first MaxBytes, or all of it for 0), a new file in the private
  // temporary folder that the queue removes once it is rendered, never where
  // the user's own copy is kept; empty on failure. Empty: a WebDAV client.
  std::function<QString(const TPreviewSetup &, const QString &Remote, qint32 FileId, qint64 MaxBytes)> Download;
  // The local copy of a stored file that "Update File" stores.
  std::function<QString(const TPreviewSetup &, qint32 FileId)> LocalCopy;
  // The store "Update File" replaces stored bytes in, one per worker.
  std::function<std::unique_ptr<IFileStore>()> Stores;
  // The row's hash a tracked copy was opened from; nullopt when the copy is
  // not tracked.
  std::function<std::optional<QString>(const QString &LocalCopy)> OpenedFrom;
  // The copy is now what the row holds (Hash).
  std::function<void(const QString &LocalCopy, const QString &Hash)> CopyStored;
  // What the store still owes the user's program (the opened-file tracker's
  // list, worked off by it). Empty or null: a list of "Update File"'s own.
  std::function<std::shared_ptr<TOwedBytes>()> Owed;
};

class TPreviewWiring : public QObject {
  Q_OBJECT
 public:
  // The queue renders by Router (the content viewer's plug-ins in the program).
  TPreviewWiring(TPreviewPorts Ports, TPreviewQueue::TRouter Router, QObject *Parent = nullptr);
  TPreviewWiring(TPreviewPorts Ports, TPreviewQueue::TRenderer Renderer, bool OffThread, QObject *Parent = nullptr);
  ~TPreviewWiring() override;

  // Replaces the strip's tiles; missing pictures are fetched in remote mode.
  // A file with no picture at all (none here, none in the store) is rendered
  // and its picture stored, once per session.
  void ShowTiles(const std::vector<TPreviewTile> &Tiles);
  // The strip emptied (another location, another click): the tiles shown
  // before are not shown again when the queue completes.
  void ClearTiles();
  // New files' previews and values; joins a queue already running.
  void QueueJobs(const std::vector<TPreviewJob> &Jobs);
  // "Regenerate Previews" for an item node: every file under it (or under
  // its Proc, by the preview scope) is rendered again; remote files are
  // fetched on a worker thread first.
  void RegeneratePreviews(const TItemTreeModel &Model, const QModelIndex &Selected);
  // A picture of the file as its viewer shows it; a file the viewer does not
  // show (a note shown since) is rendered from the store instead.
  void UpdatePreview(qint32 ItemId, qint32 FileId);
  void UpdateFile(qint32 FileId);
  // Key values of a rendered file become values of its item (signed items keep theirs).
  void AddKeyValues(qint32 ItemId, const TPluginKeyValues &KeyValues);
  // After a login: the files this user added whose values were not read
  // before the session ended (a logout, a quit, a crash) are read now.
  void ResumePendingValues();
  // Logout: stops rendering; late downloads find no tiles.
  void Reset();
  // Quit: stops rendering and waits for a render in progress.
  void Shutdown();
  // Where copies to render from are made; what is there at a start was left
  // by a program that ended without its shutdown.
  static QString RenderCopiesFolder();
  static void RemoveRenderCopies();

  TPreviewQueue &Queue() { return *FQueue; }
  TPreviewSetup Setup() const { return FPorts.Setup(); }
  TQORThumbnailList *Strip() const { return FPorts.Strip; }

 signals:
  // A background fetch was handed to the strip (tests and tools wait on it).
  void PicturesDelivered(int Count);
  // Values read from a new file were stored with its item.
  void ValuesStored(qint32 ItemId);

 private:
  // The file's row is still in the notebook under the item (unknown counts as there).
  bool fileStillUnder(qint32 FileId, qint32 ItemId);
  void status(const QString &Text);
  void deliver(const QList<qint32> &Ids, const QStringList &Paths, const std::vector<TFetchedPicture> &Data);
  void uploadInBackground(const TPreviewSetup &Setup, const QString &Local, const QString &Remote);
  // The shown tiles that have no picture yet get the one now on disk.
  void showNewPictures();
  // Renders the tiles' files from the store (remote ones fetched on a worker
  // first). Replace: a new queue (Regenerate Previews, which reports what it
  // could not find); else the files join the queue.
  // Extract: the files' values are read too (from the whole file).
  void renderFromStore(const std::vector<TPreviewTile> &Tiles, bool Replace, bool Extract = false);
  // The session's user is done with the file's values.
  void valuesSettled(qint32 FileId);
  // Logout and quit: what the queue drops is read at the next login.
  void notePendingValues();
  // The tiles of files never rendered in this session.
  std::vector<TPreviewTile> firstRenders(const std::vector<TPreviewTile> &Tiles);
  // Where a picture made of a file is written (see StorePictures), and, for
  // a file of a signed item, where one made from its checked bytes is.
  static QString picturePath(const TPreviewSetup &Setup, qint32 ItemId, qint32 FileId);
  QString madePicturePath(const TPreviewSetup &Setup, const TPreviewTile &Tile) const;
  // The files of signed items among the tiles, with what their pictures must
  // come from (read once per ShowTiles; Merge keeps those read before).
  void readSignedPictures(const std::vector<TPreviewTile> &Tiles, bool Merge = false);

  TPreviewPorts FPorts;
  TPreviewQueue *FQueue = nullptr;
  std::vector<TPreviewTile> FShown;
  std::map<qint32, TSignedPicture> FSigned;  // by file id, of the tiles shown
  QSet<QString> FInFlight;  // remote pictures being fetched; never asked twice at once
  QSet<qint32> FRendered;   // files rendered for lack of a picture, once per session
};

// The program's renderers: the content viewer's viewer for the extension
// (never the catch-all). A viewer that declares a worker renderer reads the
// file on the queue's worker with a viewer of its own; any other renders on
// the main thread with the viewer object the user sees, borrowed and given
// back as the user left it (file and view state), also when it fails.
TPreviewQueue::TRouter ContentViewerRouter(TframeContentViewer &Viewer);
// Every file the second way (tests, tools).
TPreviewQueue::TRenderer ContentViewerRenderer(TframeContentViewer &Viewer);

TPreviewWiring *WirePreviews(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter,
                             TFileOpenWiring *FileOpen);
