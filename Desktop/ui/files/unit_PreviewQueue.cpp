/*
 * Keeps a list of files and takes one per timer tick. For each file the router picks a renderer;
 * the picture is drawn on the main thread or on a worker, then written as PNG on a worker. The
 * result comes back to Finish, which emits the signals. FIndex points at the next file to take.
 * While FBusy is set, the file before FIndex is the one being rendered. FGeneration lets Stop
 * disown a render in progress, and FWorking holds every worker so Shutdown can wait for all of
 * them.
 */
#include "files/unit_PreviewQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <QSaveFile>
#include "shared/unit_DesktopLog.h"

#include "shared/unit_Background.h"
#include "unit_PrivateFiles.h"

TPreviewQueue::TPreviewQueue(TRouter Router, QObject *Owner) : QObject(Owner), FRouter(std::move(Router)) {
  // Each tick starts at most one file, so a queue of 10 files takes at least 2 seconds even when
  // rendering is instant.
  FTimer.setInterval(200);
  connect(&FTimer, &QTimer::timeout, this, &TPreviewQueue::Tick);
}

TPreviewQueue::TPreviewQueue(TRenderer Renderer, bool OffThread, QObject *Owner)
    : TPreviewQueue(
          [Renderer = std::move(Renderer), OffThread](const TPreviewQueueItem &) {
            return TRoute{Renderer, OffThread};
          },
          Owner) {}

TPreviewQueue::~TPreviewQueue() { Shutdown(); }

void TPreviewQueue::Shutdown() {
  Stop();
  // A worker never outlives the queue it reports to, nor the renderers it uses.
  for (QFuture<void> &w : FWorking) w.waitForFinished();
  FWorking.clear();
}

void TPreviewQueue::dropFile(const TPreviewQueueItem &Item) {
  // Only copies marked DropFile are removed. An item without a path has nothing to remove.
  if (!Item.DropFile || Item.FilePath.isEmpty()) return;
  QFile::remove(Item.FilePath);
  QDir().rmdir(QFileInfo(Item.FilePath).absolutePath());  // only when empty
}

void TPreviewQueue::dropFileLater(const TPreviewQueueItem &Item) { dropFilesLater({Item}); }

void TPreviewQueue::dropFilesLater(std::vector<TPreviewQueueItem> Items) {
  std::erase_if(Items, [](const TPreviewQueueItem &i) { return !i.DropFile || i.FilePath.isEmpty(); });
  if (Items.empty()) return;
  // Finished futures are pruned here and in OffThread, so FWorking holds only running work.
  std::erase_if(FWorking, [](const QFuture<void> &w) { return w.isFinished(); });
  FWorking.push_back(StartWork(nullptr, [Items = std::move(Items)](TWork &) {
    for (const TPreviewQueueItem &i : Items) dropFile(i);
  }));
}

void TPreviewQueue::Start(std::vector<TPreviewQueueItem> Queue) {
  if (Queue.empty()) return;
  // A render in progress is dropped with the queue: its file goes again.
  std::vector<TPreviewQueueItem> extracting;
  // With FBusy set and FIndex 3, the scan starts at 2. The file being rendered is included because
  // Stop will discard its result, so its values would otherwise never be read.
  for (size_t i = FBusy && FIndex > 0 ? FIndex - 1 : FIndex; i < FQueue.size(); ++i)
    if (FQueue[i].ExtractKeyValues) extracting.push_back(FQueue[i]);
  // The copies of files that wait and go with the queue go too (the one
  // being rendered goes when its worker is done with it).
  std::vector<TPreviewQueueItem> drop;
  for (size_t i = FIndex; i < FQueue.size(); ++i)
    if (!FQueue[i].ExtractKeyValues) drop.push_back(FQueue[i]);
  // Cutting the queue at FIndex stops Stop from removing the copies already gathered in drop a
  // second time. The copy being rendered is left alone: its worker or Tick removes it.
  FQueue.resize(std::min(FQueue.size(), FIndex));
  Stop();
  for (TPreviewQueueItem &item : Queue)
    if (!absorb(item))
      FQueue.push_back(std::move(item));
    else
      drop.push_back(std::move(item));
  // Re-queued extracting items go after the new ones. If an item matches one already queued, it
  // only passes on its wish to extract.
  for (TPreviewQueueItem &item : extracting)
    if (!absorb(item)) FQueue.push_back(std::move(item));
  dropFilesLater(std::move(drop));
  FTimer.start();
}

void TPreviewQueue::Append(std::vector<TPreviewQueueItem> Items) {
  if (!IsRunning()) return Start(std::move(Items));
  std::vector<TPreviewQueueItem> drop;  // rendered from the copies already waiting
  for (TPreviewQueueItem &item : Items)
    if (!absorb(item))
      FQueue.push_back(std::move(item));
    else
      drop.push_back(std::move(item));
  dropFilesLater(std::move(drop));
}

bool TPreviewQueue::absorb(const TPreviewQueueItem &Item) {
  // The file being rendered (off the main thread) is the one before FIndex.
  const size_t from = FBusy && FIndex > 0 ? FIndex - 1 : FIndex;
  for (size_t i = from; i < FQueue.size(); ++i) {
    if (FQueue[i].FileId != Item.FileId || FQueue[i].ItemId != Item.ItemId) continue;
    if (i >= FIndex) {
      FQueue[i].ExtractKeyValues = FQueue[i].ExtractKeyValues || Item.ExtractKeyValues;
      return true;
    }
    // Being rendered: again only for values it does not read.
    if (FQueue[i].ExtractKeyValues || !Item.ExtractKeyValues) return true;
  }
  return false;
}

void TPreviewQueue::Stop() {
  FTimer.stop();
  // Removes the copies of files still waiting, not the one being rendered.
  dropFilesLater(std::vector<TPreviewQueueItem>(FQueue.begin() + std::ptrdiff_t(std::min(FIndex, FQueue.size())), FQueue.end()));
  FQueue.clear();
  FIndex = 0;
  // Clearing FBusy lets the next Start tick at once, even while the old worker runs.
  FBusy = false;
  // The old worker's Finish sees a different generation and does nothing.
  ++FGeneration;
}

bool TPreviewQueue::IsRunning() const { return FTimer.isActive(); }

int TPreviewQueue::PendingValues() const {
  int n = 0;
  // The count includes the file being rendered, as it may still deliver values.
  for (size_t i = FBusy && FIndex > 0 ? FIndex - 1 : FIndex; i < FQueue.size(); ++i)
    if (FQueue[i].ExtractKeyValues) ++n;
  return n;
}

void TPreviewQueue::settled(const TPreviewQueueItem &Item) {
  if (WantKeyValues && Item.ExtractKeyValues) emit ValuesSettled(Item.FileId);
}

bool TPreviewQueue::WritePreview(const QImage &Picture, const QString &Path, QString *Why) {
  const auto fail = [Why](const QString &Text) {
    if (Why) *Why = Text;
    return false;
  };
  if (Picture.isNull()) return fail(QStringLiteral("its viewer drew no picture of it"));
  if (!MakePrivateFolder(QFileInfo(Path).absolutePath()))
    return fail(QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(Path).absolutePath()));
  // QSaveFile writes to a temporary file and renames it only on commit. cancelWriting discards the
  // partial file.
  QSaveFile out(Path);
  if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
  if (!Picture.save(&out, "PNG")) {
    // A device error is reported when there is one; otherwise the failure is taken to be in
    // encoding.
    const QString why = out.error() != QFileDevice::NoError ? out.errorString() : QStringLiteral("the picture cannot be encoded");
    out.cancelWriting();
    return fail(why);
  }
  if (!out.commit()) return fail(out.errorString());
  if (!MakePrivateFile(Path)) return fail(QStringLiteral("it cannot be made private"));
  return true;
}

QString TPreviewQueue::NameOf(const TPreviewQueueItem &Item) { return Item.StoredFile.isEmpty() ? Item.FilePath : Item.StoredFile; }

namespace {
// Each item is tried once: a file that cannot be rendered is passed over, never retried.
TPreviewRender renderOnce(const TPreviewQueue::TRenderer &Renderer, const TPreviewQueueItem &Item, bool WantKeys) {
  // Any exception becomes a render with Loaded false. Only a std::exception supplies a Failure
  // text.
  TPreviewRender failed;
  try {
    return Renderer(Item, WantKeys);
  } catch (const std::exception &e) {
    qor::log::Caught(lcPreview, QStringLiteral("Preview of ") + TPreviewQueue::NameOf(Item));
    failed.Failure = QString::fromUtf8(e.what());
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Preview of ") + TPreviewQueue::NameOf(Item));
  }
  return failed;
}

QString unreadable(const TPreviewQueueItem &Item, const TPreviewRender &Render) {
  // With Failure "bad header", the text ends "could not read the file (bad header)". With no
  // Failure, it ends at "file".
  return QStringLiteral("No preview of %1: its viewer could not read the file%2")
      .arg(TPreviewQueue::NameOf(Item), Render.Failure.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Render.Failure));
}
}  // namespace

void TPreviewQueue::Tick() {
  if (FBusy) return;
  // Every file has been taken and none is rendering. The queue resets itself and reports the end.
  if (FIndex >= FQueue.size()) {
    FTimer.stop();
    FQueue.clear();
    FIndex = 0;
    emit Status(QString());
    emit Complete();
    return;
  }
  // FIndex moves past the file before it renders, so while FBusy is set the file sits at FIndex-1,
  // which absorb and PendingValues rely on. The first of 5 shows "1 of 5".
  const TPreviewQueueItem item = FQueue[FIndex++];
  emit Status(QStringLiteral("Generating preview %1 of %2...").arg(FIndex).arg(FQueue.size()));
  // Nothing is there to remove, so the file only counts as settled.
  if (!QFileInfo(item.FilePath).isFile()) {
    qCWarning(lcPreview).noquote() << QStringLiteral("No preview of %1: %2 is not there").arg(NameOf(item), item.FilePath);
    return settled(item);
  }
  TRoute route;
  try {
    route = FRouter(item);
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Choosing how to render the preview of ") + NameOf(item));
    dropFileLater(item);
    return settled(item);
  }
  // The router found no renderer, so the file is skipped and its copy removed.
  if (!route.Render) {
    dropFileLater(item);
    return settled(item);
  }
  const bool wantKeys = WantKeyValues && item.ExtractKeyValues;
  if (route.OffThread) {
    OffThread(item, [renderer = std::move(route.Render), item, wantKeys](TResult &R) {
      R.Render = renderOnce(renderer, item, wantKeys);
      // The copy is removed as soon as it has been read, before the slower write.
      dropFile(item);
      R.Written = R.Render.Loaded && WritePreview(R.Render.Picture, item.PreviewPath, &R.WriteFailure);
    });
    return;
  }
  // A viewer that needs the main thread reads and draws here; the picture is
  // encoded and written on a worker.
  TPreviewRender render = renderOnce(route.Render, item, wantKeys);
  // Here the copy is removed on a worker, so the main thread does not wait on the disk.
  dropFileLater(item);
  if (!render.Loaded) {
    qCWarning(lcPreview).noquote() << unreadable(item, render);
    return settled(item);
  }
  OffThread(item, [render = std::move(render), item](TResult &R) {
    R.Render = render;
    R.Written = WritePreview(R.Render.Picture, item.PreviewPath, &R.WriteFailure);
  });
}

void TPreviewQueue::OffThread(const TPreviewQueueItem &Item, std::function<void(TResult &)> Work) {
  FBusy = true;
  const quint64 generation = FGeneration;
  // The result is shared between the work and the completion callback, which may run after this
  // call returns.
  auto result = std::make_shared<TResult>();
  std::erase_if(FWorking, [](const QFuture<void> &w) { return w.isFinished(); });
  FWorking.push_back(StartWork(
      this, [Work = std::move(Work), result](TWork &) { Work(*result); },
      [this, Item, result, generation](std::exception_ptr) { Finish(Item, *result, generation); }));
}

void TPreviewQueue::Finish(const TPreviewQueueItem &Item, const TResult &Result, quint64 Generation) {
  // A stale result is ignored. FBusy is left as Stop set it, since a newer render may own it now.
  if (Generation != FGeneration) return;
  FBusy = false;
  if (!Result.Render.Loaded) {
    qCWarning(lcPreview).noquote() << unreadable(Item, Result.Render);
    return settled(Item);
  }
  // Key values reach the owner before ValuesSettled, and both come even when writing the picture
  // then fails.
  if (WantKeyValues && Item.ExtractKeyValues && !Result.Render.KeyValues.isEmpty())
    emit KeyValuesExtracted(Item.ItemId, Result.Render.KeyValues);
  settled(Item);
  if (!Result.Written) {
    qCWarning(lcPreview).noquote()
        << QStringLiteral("The preview of %1 could not be written to %2: %3").arg(NameOf(Item), Item.PreviewPath, Result.WriteFailure);
    return;
  }
  // The upload starts only after a picture was written. It comes before Updated.
  if (OnUpload) OnUpload(Item);
  emit Updated(Item.FileId, Item.PreviewPath, Result.Render.Picture);
}
