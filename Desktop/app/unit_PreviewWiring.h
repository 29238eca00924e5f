#pragma once
// The thumbnail strip and the preview queue of the main window: fills the
// strip for the item tree's clicks, fetches missing remote pictures on a
// worker thread, renders previews of new files through the viewer plug-ins,
// and carries out the content viewer's "Update File" and "Update Preview".
#include <QByteArray>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "itemtree/unit_ItemTreeCommands.h"
#include "unit_NCWParams.h"
#include "files/unit_PreviewFiles.h"
#include "files/unit_PreviewQueue.h"

class IPrompter;
class TDataModel;
class TFileOpenWiring;
class TMainController;
class TObjectManager;
class TItemTreeModel;
class TQORThumbnailList;
class TframeContentViewer;
class TframeItemTree;
class TfrmMain;

// The settings of the moment, copied so that workers never read them.
struct TPreviewSetup {
  bool Remote = false;
  QString StorageRoot;
  QString WebDAVUrl, WebDAVUser, WebDAVPassword, CAFile;
  TPreviewScope Scope = psCurrentItem;
};

struct TPreviewPorts {
  TQORThumbnailList *Strip = nullptr;
  TframeContentViewer *Viewer = nullptr;  // Update Preview's picture; may be null
  IPrompter *Prompter = nullptr;
  std::function<TPreviewSetup()> Setup;
  std::function<TDataModel *()> DataModel;
  std::function<std::unique_ptr<TObjectManager>()> NewManager;
  std::function<void(const QString &)> Status;
  // Remote mode, on a worker thread: one answer per path, nullopt when the
  // picture could not be fetched. Empty: a WebDAV client of its own.
  std::function<std::vector<std::optional<QByteArray>>(const TPreviewSetup &, const QStringList &)> Fetch;
  // Remote mode: puts a local file at a remote path. Empty: a WebDAV client.
  std::function<bool(const TPreviewSetup &, const QString &Local, const QString &Remote)> Upload;
  // Remote mode, on a worker thread: a whole copy of a stored file in the
  // private temporary folder; empty on failure. Empty: a WebDAV client.
  std::function<QString(const TPreviewSetup &, const QString &Remote, qint32 FileId)> Download;
  // The local copy of a stored file that "Update File" stores.
  std::function<QString(const TPreviewSetup &, qint32 FileId)> LocalCopy;
};

class TPreviewWiring : public QObject {
  Q_OBJECT
 public:
  // The queue renders with Renderer (the content viewer's plug-ins in the program).
  TPreviewWiring(TPreviewPorts Ports, TPreviewQueue::TRenderer Renderer, bool OffThread, QObject *Parent = nullptr);
  ~TPreviewWiring() override;

  // Replaces the strip's tiles; missing pictures are fetched in remote mode.
  void ShowTiles(const std::vector<TPreviewTile> &Tiles);
  // New files' previews; joins a queue already running.
  void QueueJobs(const std::vector<TPreviewJob> &Jobs);
  // "Regenerate Previews" for an item node: every file under it (or under
  // its Proc, by the preview scope) is rendered again; remote files are
  // fetched on a worker thread first.
  void RegeneratePreviews(const TItemTreeModel &Model, const QModelIndex &Selected);
  void UpdatePreview(qint32 ItemId, qint32 FileId);
  void UpdateFile(qint32 FileId);
  // Key values of a rendered file become values of its item (signed items keep theirs).
  void AddKeyValues(qint32 ItemId, const TPluginKeyValues &KeyValues);
  // Logout: stops rendering; late downloads find no tiles.
  void Reset();

  TPreviewQueue &Queue() { return *FQueue; }
  TPreviewSetup Setup() const { return FPorts.Setup(); }
  TQORThumbnailList *Strip() const { return FPorts.Strip; }

 signals:
  // A background fetch was handed to the strip (tests and tools wait on it).
  void PicturesDelivered(int Count);

 private:
  void status(const QString &Text);
  void deliver(const QList<qint32> &Ids, const QStringList &Paths, const std::vector<std::optional<QByteArray>> &Data);
  void uploadInBackground(const TPreviewSetup &Setup, const QString &Local, const QString &Remote);

  TPreviewPorts FPorts;
  TPreviewQueue *FQueue = nullptr;
  std::vector<TPreviewTile> FShown;
  QSet<QString> FInFlight;  // remote pictures being fetched; never asked twice at once
};

// The program's plug-in renderer: the content viewer's viewer for the
// extension (never the catch-all), on the main thread, since the plug-in
// objects are the ones the viewer shows; the shown file is put back after.
TPreviewQueue::TRenderer ContentViewerRenderer(TframeContentViewer &Viewer);

TPreviewWiring *WirePreviews(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter,
                             TFileOpenWiring *FileOpen);
