#pragma once
// Renders preview pictures one file at a time and hands extracted key values
// to its owner. How each file is rendered is a port (the router): the
// program renders through the content viewer's plug-ins, tests and tools
// through their own. A renderer that may run off the main thread reads the
// file and draws its picture on a worker; one that may not renders on the
// main thread. The picture is encoded and written on a worker either way, and
// the owner hears of each result, the picture in memory with it, through signals.
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "unit_QORPluginTypes.h"

struct TPreviewQueueItem {
  qint32 FileId = 0;
  qint32 ItemId = 0;
  QString FilePath;     // the local file to render
  QString PreviewPath;  // the local PNG to write
  QString Extension;    // with its dot; picks the viewer
  // The stored file the picture is of (store-relative), which messages name:
  // FilePath may be the user's original or a temporary copy.
  QString StoredFile;
  // A new file's values are read once, when it is added; a picture made
  // because a file is shown or asked for again reads none.
  bool ExtractKeyValues = false;
  // FilePath is a copy made only to render from: it goes (with its folder,
  // when that is left empty) once the file was rendered or dropped.
  bool DropFile = false;
};

// What a renderer made of one file. Loaded false: no viewer claims the
// extension or it cannot read the file.
struct TPreviewRender {
  bool Loaded = false;
  QImage Picture;  // null: the viewer gives no preview
  TPluginKeyValues KeyValues;
  QString Failure;  // why the file could not be read, when the renderer said
};

class TPreviewQueue : public QObject {
  Q_OBJECT
 public:
  static constexpr int PreviewWidth = 400;
  static constexpr int PreviewHeight = 300;

  using TRenderer = std::function<TPreviewRender(const TPreviewQueueItem &Item, bool WantKeyValues)>;
  // How one file is rendered, chosen on the main thread when its turn comes.
  // No Render: nothing can render it (skipped). OffThread: Render may run on
  // the queue's worker (it shares nothing with the user interface).
  struct TRoute {
    TRenderer Render;
    bool OffThread = false;
  };
  using TRouter = std::function<TRoute(const TPreviewQueueItem &Item)>;
  explicit TPreviewQueue(TRouter Router, QObject *Owner = nullptr);
  // Every file by one renderer.
  TPreviewQueue(TRenderer Renderer, bool OffThread, QObject *Owner = nullptr);
  ~TPreviewQueue() override;

  // Remote mode: called on the main thread after a picture was written, to
  // send it to the store; its result is not the queue's business.
  std::function<void(const TPreviewQueueItem &Item)> OnUpload;
  // Whether anyone wants key values (they are skipped otherwise).
  bool WantKeyValues = false;

  // An empty array changes nothing; otherwise replaces the queue and starts.
  // Files whose values were still to be extracted keep that.
  void Start(std::vector<TPreviewQueueItem> Queue);
  // Adds to a running queue (the files waiting are kept), else starts. A
  // file already waiting or being rendered is not queued again; it only takes
  // over the wish to extract its values.
  void Append(std::vector<TPreviewQueueItem> Items);
  // Drops the queue; no signal. A render in progress finishes unseen.
  void Stop();
  // Stop, and wait for the workers of renders in progress (before the
  // renderers' packages go).
  void Shutdown();
  bool IsRunning() const;
  // Files waiting (or being rendered) whose values are still to be read.
  int PendingValues() const;
  int Interval() const { return FTimer.interval(); }
  void SetInterval(int Ms) { FTimer.setInterval(Ms); }

  // Writes the picture as PNG through a temporary name, so that a failed
  // write leaves no broken file; the folder is made. False when it fails,
  // with the reason in Why.
  static bool WritePreview(const QImage &Picture, const QString &Path, QString *Why = nullptr);
  // The file a message names: the stored file, else the file read.
  static QString NameOf(const TPreviewQueueItem &Item);

 signals:
  void Status(const QString &Text);  // empty at the end
  // The picture was written to PreviewPath; Picture is what was written.
  void Updated(qint32 FileId, const QString &PreviewPath, const QImage &Picture);
  void Complete();
  void KeyValuesExtracted(qint32 ItemId, const TPluginKeyValues &KeyValues);
  // A file whose values were wanted was tried (after KeyValuesExtracted, if
  // any): read, or found unreadable. Not for files dropped with the queue.
  void ValuesSettled(qint32 FileId);

 private:
  struct TResult {
    TPreviewRender Render;
    bool Written = false;
    QString WriteFailure;
  };
  void Tick();
  // Removes the copy an item was rendered from, when it is one to drop.
  static void dropFile(const TPreviewQueueItem &Item);
  // The same on a worker (Shutdown waits for it): removing a large copy, or
  // a thousand small ones with their folders, can hold the disk for a second.
  void dropFileLater(const TPreviewQueueItem &Item);
  void dropFilesLater(std::vector<TPreviewQueueItem> Items);
  void settled(const TPreviewQueueItem &Item);
  // True when the file of Item is waiting or being rendered already (and
  // then carries Item's wish to extract); Item is not to be queued.
  bool absorb(const TPreviewQueueItem &Item);
  // Runs Work on a worker; Finish gets the result unless the queue was stopped meanwhile.
  void OffThread(const TPreviewQueueItem &Item, std::function<void(TResult &)> Work);
  void Finish(const TPreviewQueueItem &Item, const TResult &Result, quint64 Generation);

  TRouter FRouter;
  QTimer FTimer;
  std::vector<QFuture<void>> FWorking;
  std::vector<TPreviewQueueItem> FQueue;
  size_t FIndex = 0;
  bool FBusy = false;       // one render at a time
  quint64 FGeneration = 0;  // results of a stopped queue are dropped
};
