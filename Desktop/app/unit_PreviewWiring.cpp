#include "unit_PreviewWiring.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

#include "values/dlg_ExtractValues.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "files/unit_ContentViewerLogic.h"
#include "values/unit_ExtractValuesLogic.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "files/unit_FileOpenRoad.h"
#include "unit_FileOpenWiring.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "mainwindow/unit_MainController.h"
#include "files/unit_ParallelDownloader.h"
#include "files/unit_RemoteFileTracker.h"
#include "shared/unit_Prompter.h"
#include "files/unit_QORThumbnailList.h"
#include "startup/unit_Session.h"
#include "settings/unit_Settings.h"
#include "util/unit_Md5.h"
#include "util/unit_TempFolder.h"
#include "unit_WebDAVFileStore.h"
#include "webdav/unit_WebDAVClient.h"
#include "shared/unit_DesktopLog.h"
#include "shared/unit_Background.h"
#include "shared/unit_WidgetProgress.h"
#include "models/unit_FileModel.h"
#include "models/unit_ViewerStateModel.h"
#include "unit_DataModel.h"

namespace {
std::vector<TFetchedPicture> webdavFetch(const TPreviewSetup &Setup, const QStringList &Paths) {
  std::vector<TFetchedPicture> out;
  try {
    TWebDAVClient client(Setup.WebDAVUrl, Setup.WebDAVUser, Setup.WebDAVPassword, Setup.CAFile);
    client.SetAbortCheck([] { return WorkersStopping(); });
    for (const QString &p : Paths) {
      QByteArray bytes;
      const TWebDAVResponse answer = client.Get(p, [&bytes](const char *Data, size_t Size) {
        bytes.append(Data, qsizetype(Size));
        return true;
      });
      TFetchedPicture picture;
      if (answer.Status == 200)
        picture.Data = bytes;
      else
        picture.Missing = answer.Status == 404 || answer.Status == 410;
      out.push_back(picture);
    }
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Fetching stored previews"));
  }
  out.resize(Paths.size());
  return out;
}

bool webdavUpload(const TPreviewSetup &Setup, const QString &Local, const QString &Remote, const std::function<bool()> &Stopped) {
  try {
    TWebDAVClient client(Setup.WebDAVUrl, Setup.WebDAVUser, Setup.WebDAVPassword, Setup.CAFile);
    client.SetAbortCheck(Stopped);
    client.EnsureCollections(Remote);
    return client.UploadFile(Local, Remote);
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Uploading the preview ") + Remote);
    return false;
  }
}

// A copy to render from, kept apart from the copy the user opens (and may be
// editing): a render never replaces the user's copy. Each copy is a file of
// its own, so that removing one after its render never takes another's.
QString webdavDownload(const TPreviewSetup &Setup, const QString &Remote, qint32 FileId, qint64 MaxBytes) {
  static std::atomic<quint64> serial{0};
  try {
    const QString name = Remote.section(QLatin1Char('/'), -1);
    const QString root = TPreviewWiring::RenderCopiesFolder();
    if (name.isEmpty() || name == QLatin1String("..") || root.isEmpty()) return {};
    const QString target = QStringLiteral("%1/%2-%3/%4").arg(root).arg(FileId).arg(++serial).arg(name);
    TWebDAVFileStore store(std::make_unique<TWebDAVClient>(Setup.WebDAVUrl, Setup.WebDAVUser, Setup.WebDAVPassword, Setup.CAFile));
    store.SetStopCheck([] { return WorkersStopping(); });
    // A viewer that reads the first bytes gets only those: never a whole large file for a thumbnail.
    bool truncated = false;
    const bool got = !store.FetchFirst(Remote, target, MaxBytes, truncated).isEmpty();
    if (!got) QDir().rmdir(QFileInfo(target).absolutePath());
    return got ? target : QString();
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Downloading ") + Remote + QStringLiteral(" to render it"));
    return {};
  }
}

}  // namespace

TPreviewWiring::TPreviewWiring(TPreviewPorts Ports, TPreviewQueue::TRenderer Renderer, bool OffThread, QObject *Parent)
    : TPreviewWiring(
          std::move(Ports),
          [Renderer = std::move(Renderer), OffThread](const TPreviewQueueItem &) {
            return TPreviewQueue::TRoute{Renderer, OffThread};
          },
          Parent) {}

bool TPreviewWiring::fileStillUnder(qint32 FileId, qint32 ItemId) {
  TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr;
  if (!dm) return true;
  try {
    auto &c = dm->Manager().Connection();
    auto st =
        c.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND %3 = ?")
                      .arg(c.quote(QStringLiteral("Files")), c.quote(QStringLiteral("Id")), c.quote(QStringLiteral("ItemID"))));
    st->bindAll({qint64(FileId), qint64(ItemId)});
    st->execute();
    return st->next() && qor::db::toInt(st->value(0, qor::db::ValueType::Integer)) > 0;
  } catch (const std::exception &) {
    qor::log::Caught(lcPreview, QStringLiteral("Asking whether file %1 is still stored").arg(FileId));
    return true;  // unknown: the picture stays, as it would have
  }
}

QString TPreviewWiring::RenderCopiesFolder() { return PrivateTempSubFolder(QStringLiteral("render")); }

QString TPreviewWiring::picturePath(const TPreviewSetup &Setup, qint32 ItemId, qint32 FileId) {
  return Setup.StorePictures ? LocalPreviewPath(Setup.StorageRoot, ItemId, FileId) : PrivatePicturePath(ItemId, FileId);
}

QString TPreviewWiring::madePicturePath(const TPreviewSetup &Setup, const TPreviewTile &Tile) const {
  const auto signedFile = FSigned.find(Tile.FileId);
  if (signedFile == FSigned.end()) return picturePath(Setup, Tile.ItemId, Tile.FileId);
  return CheckedPicturePath(Tile.ItemId, Tile.FileId, signedFile->second.Bytes);
}

void TPreviewWiring::readSignedPictures(const std::vector<TPreviewTile> &Tiles, bool Merge) {
  if (!Merge) FSigned.clear();
  TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr;
  if (!dm) return;
  std::vector<qint32> items;
  for (const TPreviewTile &t : Tiles)
    if (std::find(items.begin(), items.end(), t.ItemId) == items.end()) items.push_back(t.ItemId);
  try {
    for (auto &[file, picture] : SignedPictures(dm->Signatures(), items)) FSigned[file] = picture;
  } catch (const std::exception &) {
    // Unknown: every file of these items is treated as signed with nothing to show.
    qor::log::Caught(lcPreview, QStringLiteral("Reading the signatures of the shown items"));
    for (const TPreviewTile &t : Tiles) FSigned[t.FileId] = {};
  }
}

void TPreviewWiring::RemoveRenderCopies() {
  const QString root = PrivateTempFolder();
  if (!root.isEmpty()) QDir(root + QStringLiteral("/render")).removeRecursively();
}

TPreviewWiring::TPreviewWiring(TPreviewPorts Ports, TPreviewQueue::TRouter Router, QObject *Parent)
    : QObject(Parent), FPorts(std::move(Ports)) {
  // Copies a program left that ended otherwise than through its shutdown.
  RemoveRenderCopies();
  if (!FPorts.Fetch) FPorts.Fetch = webdavFetch;
  if (!FPorts.Upload) FPorts.Upload = webdavUpload;
  if (!FPorts.Download) FPorts.Download = webdavDownload;
  FQueue = new TPreviewQueue(std::move(Router), this);
  FQueue->WantKeyValues = true;
  FQueue->OnUpload = [this](const TPreviewQueueItem &Item) {
    // A file deleted or moved to another item while its picture was made
    // leaves no picture in the store: the picture's name holds the item.
    if (!fileStillUnder(Item.FileId, Item.ItemId)) {
      QFile::remove(Item.PreviewPath);
      return;
    }
    const TPreviewSetup setup = FPorts.Setup();
    // A guest's picture, and one made from a signed file's checked bytes,
    // stay with this user (for this session), never with the notebook.
    if (!setup.StorePictures || IsPrivatePicture(Item.PreviewPath)) return;
    if (setup.Remote) uploadInBackground(setup, Item.PreviewPath, RemotePreviewPath(Item.ItemId, Item.FileId));
  };
  connect(FQueue, &TPreviewQueue::Status, this, &TPreviewWiring::status);
  // The tile gets the picture already in memory: nothing is read back.
  connect(FQueue, &TPreviewQueue::Updated, this, [this](qint32 FileId, const QString &, const QImage &Picture) {
    if (FPorts.Strip) FPorts.Strip->UpdateFromImage(FileId, Picture);
  });
  connect(FQueue, &TPreviewQueue::Complete, this, &TPreviewWiring::showNewPictures);
  connect(FQueue, &TPreviewQueue::KeyValuesExtracted, this, &TPreviewWiring::AddKeyValues);
  connect(FQueue, &TPreviewQueue::ValuesSettled, this, &TPreviewWiring::valuesSettled);
}

TPreviewWiring::~TPreviewWiring() = default;

void TPreviewWiring::status(const QString &Text) {
  if (FPorts.Status) FPorts.Status(Text);
}

void TPreviewWiring::notePendingValues() {
  if (const int n = FQueue->PendingValues())
    qCInfo(lcPreview).noquote()
        << QStringLiteral("The key values of %1 added file(s) are read at the next login of their user").arg(n);
}

void TPreviewWiring::Reset() {
  notePendingValues();
  FQueue->Stop();
  FRendered.clear();
  ClearTiles();
}

void TPreviewWiring::Shutdown() {
  notePendingValues();
  FQueue->Shutdown();
  ClearTiles();
  RemoveRenderCopies();
}

void TPreviewWiring::showNewPictures() {
  TQORThumbnailList *strip = FPorts.Strip;
  if (!strip) return;
  const TPreviewSetup setup = FPorts.Setup();
  for (const TPreviewTile &t : FShown)
    if (TQORFilePreview *tile = strip->Tile(t.FileId); tile && !tile->HasPicture())
      strip->Update(t.FileId, madePicturePath(setup, t));
}

void TPreviewWiring::ClearTiles() {
  FShown.clear();
  if (FPorts.Strip) FPorts.Strip->Clear();
}

std::vector<TPreviewTile> TPreviewWiring::firstRenders(const std::vector<TPreviewTile> &Tiles) {
  std::vector<TPreviewTile> out;
  for (const TPreviewTile &t : Tiles) {
    if (FRendered.contains(t.FileId)) continue;
    FRendered.insert(t.FileId);
    out.push_back(t);
  }
  return out;
}

void TPreviewWiring::ShowTiles(const std::vector<TPreviewTile> &Tiles) {
  TQORThumbnailList *strip = FPorts.Strip;
  if (!strip) return;
  strip->Clear();
  FShown = Tiles;
  const TPreviewSetup setup = FPorts.Setup();
  QList<qint32> ids;
  QStringList paths;
  std::vector<TPreviewTile> unpictured;
  std::vector<TQORThumbnailList::TTileSpec> specs;
  readSignedPictures(Tiles);
  for (const TPreviewTile &t : Tiles) {
    // A picture made for this user (a guest's, one of a signed file from
    // its checked bytes) comes first; a signed file's stored picture only
    // when it is the one the signature holds.
    const QString made = madePicturePath(setup, t);
    const auto signedFile = FSigned.find(t.FileId);
    QString local = LocalPreviewPath(setup.StorageRoot, t.ItemId, t.FileId);
    if (signedFile != FSigned.end()) {
      const TSignedPicture &p = signedFile->second;
      if (QFileInfo(made).isFile() || p.Picture.isEmpty() || (QFileInfo(local).isFile() && FileSha256(local) != p.Picture))
        local = made;
    } else if (!setup.StorePictures && QFileInfo(made).isFile()) {
      local = made;
    }
    specs.push_back({t.FileId, t.Caption, local});
    if (QFileInfo(local).isFile()) continue;
    if (signedFile != FSigned.end() && local == made) {
      unpictured.push_back(t);
      continue;
    }
    // A file that came without a picture (a demo's, an imported one) gets one now.
    if (!setup.Remote) {
      unpictured.push_back(t);
      continue;
    }
    const QString remote = RemotePreviewPath(t.ItemId, t.FileId);
    // A picture already on its way reaches this strip's tile when it arrives.
    if (FInFlight.contains(remote)) continue;
    FInFlight.insert(remote);
    ids << t.FileId;
    paths << remote;
  }
  // Tiles are added as they come: a strip of a thousand files never holds the window.
  strip->AddTiles(std::move(specs));
  if (!unpictured.empty()) renderFromStore(firstRenders(unpictured), false);
  if (paths.isEmpty()) return;
  auto data = std::make_shared<std::vector<TFetchedPicture>>();
  StartWork(
      this,
      [setup, paths, data, fetch = FPorts.Fetch](TWork &) {
        *data = fetch(setup, paths);
        data->resize(paths.size());
      },
      [this, ids, paths, data](std::exception_ptr) {
        data->resize(paths.size());
        deliver(ids, paths, *data);
      });
}

void TPreviewWiring::deliver(const QList<qint32> &Ids, const QStringList &Paths, const std::vector<TFetchedPicture> &Data) {
  int count = 0;
  std::vector<TPreviewTile> missing;
  for (int i = 0; i < Paths.size(); ++i) {
    FInFlight.remove(Paths[i]);
    if (Data[i].Missing) {
      // The store has no picture of this file: it is made from the file and sent there.
      for (const TPreviewTile &t : FShown)
        if (t.FileId == Ids[i]) missing.push_back(t);
      continue;
    }
    if (!Data[i].Data || !FPorts.Strip) continue;
    // A signed file's stored picture only when it is the one signed.
    if (const auto signedFile = FSigned.find(Ids[i]); signedFile != FSigned.end() &&
        QString::fromLatin1(QCryptographicHash::hash(*Data[i].Data, QCryptographicHash::Sha256).toHex()) !=
            signedFile->second.Picture) {
      for (const TPreviewTile &t : FShown)
        if (t.FileId == Ids[i]) missing.push_back(t);
      continue;
    }
    FPorts.Strip->UpdateFromData(Ids[i], *Data[i].Data);
    ++count;
  }
  emit PicturesDelivered(count);
  if (!missing.empty()) renderFromStore(firstRenders(missing), false);
}

void TPreviewWiring::QueueJobs(const std::vector<TPreviewJob> &Jobs) {
  const TPreviewSetup setup = FPorts.Setup();
  TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr;
  std::vector<TPreviewQueueItem> items;
  for (const TPreviewJob &j : Jobs) {
    const QString ext = j.Ext.startsWith(QLatin1Char('.')) || j.Ext.isEmpty() ? j.Ext : QLatin1Char('.') + j.Ext;
    // A new file: pictured and its values read here, never again because it is shown.
    const TStoredFileRef ref = StoredFileRefOf(dm, j.FileId);
    items.push_back({j.FileId, j.ItemId, j.SourcePath, picturePath(setup, j.ItemId, j.FileId), ext,
                     setup.Remote ? ref.RemotePath : ref.LocalRelative, true});
    FRendered.insert(j.FileId);
  }
  // Recorded first: whatever ends the session before the queue reaches
  // them, the values are read at this user's next login.
  if (const qint32 user = UserIdOf(dm); user > 0 && !items.empty()) {
    std::vector<qint32> ids;
    for (const TPreviewQueueItem &i : items) ids.push_back(i.FileId);
    try {
      dm->ViewerStates().MarkValuesPending(user, ids);
    } catch (...) {
      qor::log::Caught(lcPreview, QStringLiteral("Noting the values still to be read"));
    }
  }
  FQueue->Append(std::move(items));
}

void TPreviewWiring::valuesSettled(qint32 FileId) {
  TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr;
  const qint32 user = UserIdOf(dm);
  if (user <= 0) return;
  try {
    dm->ViewerStates().ClearValuesPending(user, FileId);
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Noting the values of file %1 as read").arg(FileId));
  }
}

void TPreviewWiring::ResumePendingValues() {
  TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr;
  const qint32 user = UserIdOf(dm);
  if (user <= 0) return;
  std::vector<TPreviewTile> tiles;
  try {
    for (qint32 id : dm->ViewerStates().PendingValues(user)) {
      const auto file = dm->Files().GetFile(id);
      const qint32 item = file ? file->Item.Id().value_or(0) : 0;
      // A file gone for good has no values to give.
      if (item <= 0) {
        dm->ViewerStates().ClearValuesPending(user, id);
        continue;
      }
      tiles.push_back({id, item, QString()});
      FRendered.insert(id);
    }
  } catch (...) {
    qor::log::Caught(lcPreview, QStringLiteral("Reading the values still to be read"));
    return;
  }
  if (tiles.empty()) return;
  status(QStringLiteral("Reading the key values of %1 file(s) added in an earlier session...").arg(tiles.size()));
  renderFromStore(tiles, false, true);
}

void TPreviewWiring::uploadInBackground(const TPreviewSetup &Setup, const QString &Local, const QString &Remote) {
  auto ok = std::make_shared<bool>(false);
  StartWork(
      this,
      [Setup, Local, Remote, ok, upload = FPorts.Upload](TWork &Work) { *ok = upload(Setup, Local, Remote, Work.StopCheck()); },
      [this, ok](std::exception_ptr) {
        if (!*ok) status(QStringLiteral("Preview upload failed"));
      });
}

void TPreviewWiring::RegeneratePreviews(const TItemTreeModel &Model, const QModelIndex &Selected) {
  const QModelIndex node = Selected.siblingAtColumn(0);
  if (Model.KindOf(node) != TItemNodeKind::Item) {
    status(QStringLiteral("Select an item (not a file or protocol) to regenerate previews."));
    return;
  }
  const qint32 itemId = node.data(TItemTreeModel::ItemIdRole).toInt();
  const TPreviewScope scope = FPorts.Setup().Scope;
  const std::vector<TPreviewTile> tiles = ScopeTiles(Model, itemId, scope == psEntireProc ? psEntireProc : psItemAndChildren);
  // Signed files are pictured from their checked bytes, for this user only.
  readSignedPictures(tiles, true);
  renderFromStore(tiles, true);
}

void TPreviewWiring::renderFromStore(const std::vector<TPreviewTile> &Tiles, bool Replace, bool Extract) {
  if (Tiles.empty() && !Replace) return;
  const TPreviewSetup setup = FPorts.Setup();
  TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr;
  struct TSource {
    TPreviewQueueItem Job;
    QString Remote;
    qint64 MaxBytes = 0;
    // A signed file: rendered only from bytes that hash to what was signed.
    std::optional<TSignedPicture> Check;
  };
  std::vector<TSource> sources;
  if (dm) {
    // The tree lists files as rows: their records are read together, not one by one.
    std::vector<qint32> ids;
    for (const TPreviewTile &t : Tiles) ids.push_back(t.FileId);
    dm->Files().LoadFiles(ids);
  }
  for (const TPreviewTile &t : Tiles) {
    const TStoredFileRef ref = StoredFileRefOf(dm, t.FileId);
    TSource s;
    s.Job = {t.FileId,
             t.ItemId,
             QString(),
             madePicturePath(setup, t),
             FileExtension(setup.Remote ? ref.RemotePath : ref.LocalRelative),
             setup.Remote ? ref.RemotePath : ref.LocalRelative};
    s.Job.ExtractKeyValues = Extract;
    if (const auto signedFile = FSigned.find(t.FileId); signedFile != FSigned.end()) {
      // Records that are not what was signed: no picture of their files.
      if (signedFile->second.Bytes.isEmpty() || s.Job.PreviewPath.isEmpty()) continue;
      s.Check = signedFile->second;
    }
    // No viewer pictures it: nothing is fetched only to be thrown away.
    const bool pictured = !FPorts.Viewer || FPorts.Viewer->FindPlugin(s.Job.Extension);
    if (setup.Remote) {
      if (pictured || Extract) {
        s.Remote = ref.RemotePath;
        s.Job.DropFile = true;
        // Only the first bytes for a viewer that pictures a file from them; values come from the whole file,
        // and a signed file's picture from the whole file checked against its signature.
        s.MaxBytes = !Extract && !s.Check && FPorts.Viewer && FPorts.Viewer->AcceptsPartial(s.Job.Extension) ? setup.PartialBytes : 0;
      }
    } else if (!ref.LocalRelative.isEmpty() && !setup.StorageRoot.isEmpty())
      s.Job.FilePath = QDir::cleanPath(QDir(setup.StorageRoot).filePath(QString(ref.LocalRelative).replace('\\', '/')));
    sources.push_back(s);
  }
  // Queues the files that are here; Regenerate Previews reports the rest.
  const auto start = [Replace](QPointer<TPreviewWiring> Self, std::vector<TSource> Sources) {
    if (!Self) {
      for (const TSource &s : Sources)
        if (s.Job.DropFile && !s.Job.FilePath.isEmpty()) QFile::remove(s.Job.FilePath);
      return;
    }
    std::vector<TPreviewQueueItem> jobs;
    int skipped = 0;
    for (const TSource &s : Sources) {
      if (!s.Job.FilePath.isEmpty() && QFileInfo(s.Job.FilePath).isFile())
        jobs.push_back(s.Job);
      else
        ++skipped;
    }
    if (!Replace)
      Self->FQueue->Append(std::move(jobs));
    else if (jobs.empty())
      Self->status(QStringLiteral("No files found (%1 skipped).").arg(skipped));
    else
      Self->FQueue->Start(std::move(jobs));
  };
  QPointer<TPreviewWiring> self(this);
  const bool checks = std::any_of(sources.begin(), sources.end(), [](const TSource &s) { return s.Check.has_value(); });
  if (!setup.Remote && !checks) return start(self, std::move(sources));
  // The main thread never waits for the store, nor reads a whole file to check it.
  auto fetched = std::make_shared<std::vector<TSource>>(std::move(sources));
  StartWork(
      this,
      [self, setup, fetched, Replace, download = FPorts.Download](TWork &Work) {
        std::vector<TSource> &all = *fetched;
        for (size_t i = 0; i < all.size() && !Work.Stopped(); ++i) {
          if (Replace)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, i] {
                  if (self) self->status(QStringLiteral("Downloading file %1...").arg(i + 1));
                },
                Qt::QueuedConnection);
          if (setup.Remote && !all[i].Remote.isEmpty())
            all[i].Job.FilePath = download(setup, all[i].Remote, all[i].Job.FileId, all[i].MaxBytes);
          if (!all[i].Check || all[i].Job.FilePath.isEmpty()) continue;
          const QString read = all[i].Check->Sha256 ? FileSha256(all[i].Job.FilePath) : TMd5::FileHex(all[i].Job.FilePath);
          if (read.compare(all[i].Check->Bytes, Qt::CaseInsensitive) == 0) continue;
          // Not the signed bytes: no picture is made of them.
          qCWarning(lcPreview).noquote()
              << QStringLiteral("The stored bytes of file %1 differ from its signed content: no picture is shown")
                     .arg(all[i].Job.FileId);
          if (all[i].Job.DropFile) QFile::remove(all[i].Job.FilePath);
          all[i].Job.FilePath.clear();
        }
      },
      [self, fetched, start](std::exception_ptr) { start(self, *fetched); });
}

void TPreviewWiring::UpdatePreview(qint32 ItemId, qint32 FileId) {
  if (ItemId <= 0 || FileId <= 0) return;
  const TPreviewSetup setup = FPorts.Setup();
  if (!setup.StorePictures) return;
  const QString path = LocalPreviewPath(setup.StorageRoot, ItemId, FileId);
  // Only the file's own viewer is pictured, never what was shown after it.
  const QImage picture =
      FPorts.Viewer ? FPorts.Viewer->PictureOfFile(FileId, TPreviewQueue::PreviewWidth, TPreviewQueue::PreviewHeight) : QImage();
  if (picture.isNull()) {
    FRendered.insert(FileId);
    renderFromStore({{FileId, ItemId, QString()}}, false);
    return;
  }
  if (!TPreviewQueue::WritePreview(picture, path)) {
    status(QStringLiteral("The preview could not be written."));
    return;
  }
  if (setup.Remote) uploadInBackground(setup, path, RemotePreviewPath(ItemId, FileId));
  if (FPorts.Strip) FPorts.Strip->UpdateFromImage(FileId, picture);
}

void TPreviewWiring::UpdateFile(qint32 FileId) {
  if (FileId <= 0 || !FPorts.NewManager) return;
  const TPreviewSetup setup = FPorts.Setup();
  TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr;
  TUpdateFileRequest request;
  request.FileId = FileId;
  request.UserId = UserIdOf(dm);
  request.LocalCopy = FPorts.LocalCopy ? FPorts.LocalCopy(setup, FileId) : QString();
  request.NewManager = FPorts.NewManager;
  const TStoredFileRef ref = StoredFileRefOf(dm, FileId);
  const QString stored = setup.Remote ? ref.RemotePath : QString(ref.LocalRelative).replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString storedOnDisk =
      setup.Remote || stored.isEmpty() ? QString() : QDir::cleanPath(QDir(setup.StorageRoot).filePath(stored));
  if (FPorts.OpenedFrom) request.OpenedFrom = FPorts.OpenedFrom(request.LocalCopy);
  // A copy of the stored file replaces its bytes; the stored file on disk, edited in place, only gets its hash recorded.
  if (QFileInfo(request.LocalCopy) != QFileInfo(storedOnDisk)) {
    request.StoredPath = stored;
    request.Stores = FPorts.Stores;
    request.Owed = FPorts.Owed ? FPorts.Owed() : nullptr;
    request.Progress = FPorts.Progress.get();
  }
  const TUpdateFileResult result = UpdateStoredFile(request);
  if (result.Outcome == TUpdateFileOutcome::Updated && FPorts.CopyStored) FPorts.CopyStored(request.LocalCopy, result.Hash);
  if (result.Outcome == TUpdateFileOutcome::Updated && dm) ReadFileAgain(dm->Manager(), FileId);
  if (!FPorts.Prompter || result.Message.isEmpty()) return;
  switch (result.Outcome) {
    case TUpdateFileOutcome::Updated:
      FPorts.Prompter->Inform(result.Message);
      break;
    case TUpdateFileOutcome::UploadFailed:
    case TUpdateFileOutcome::RecordFailed:
    case TUpdateFileOutcome::ChangedMeanwhile:
    case TUpdateFileOutcome::Cancelled:
      FPorts.Prompter->ErrorWithDetails(result.Message, result.Details);
      break;
    default:
      FPorts.Prompter->Warn(result.Message);
      break;
  }
}

void TPreviewWiring::AddKeyValues(qint32 ItemId, const TPluginKeyValues &KeyValues) {
  if (TDataModel *dm = FPorts.DataModel ? FPorts.DataModel() : nullptr)
    if (StoreHeadlineKeyValues(*dm, ItemId, ExtractKeyValuesOf(KeyValues)) > 0) emit ValuesStored(ItemId);
}

TPreviewQueue::TRenderer ContentViewerRenderer(TframeContentViewer &Viewer) {
  QPointer<TframeContentViewer> viewer(&Viewer);
  return [viewer](const TPreviewQueueItem &Item, bool WantKeyValues) {
    TPreviewRender r;
    if (!viewer) return r;
    IViewerPlugin *plugin = viewer->FindPlugin(Item.Extension);
    if (!plugin) return r;
    // Whatever happens below, the viewer shows the user's file again as it was.
    const auto loan = viewer->Lend(plugin);
    if (!plugin->LoadFromFile(Item.FilePath)) return r;
    r.Loaded = true;
    auto *object = dynamic_cast<QObject *>(plugin);
    if (WantKeyValues)
      if (auto *keys = qobject_cast<IKeyValueProvider *>(object)) r.KeyValues = keys->GetKeyValues();
    if (auto *previews = qobject_cast<IPreviewProvider *>(object))
      r.Picture = previews->GetPreview(TPreviewQueue::PreviewWidth, TPreviewQueue::PreviewHeight);
    return r;
  };
}

TPreviewQueue::TRouter ContentViewerRouter(TframeContentViewer &Viewer) {
  QPointer<TframeContentViewer> viewer(&Viewer);
  const TPreviewQueue::TRenderer onMainThread = ContentViewerRenderer(Viewer);
  return [viewer, onMainThread](const TPreviewQueueItem &Item) -> TPreviewQueue::TRoute {
    IViewerPlugin *plugin = viewer ? viewer->FindPlugin(Item.Extension) : nullptr;
    if (!plugin) return {};
    auto *worker = qobject_cast<IWorkerRenderer *>(dynamic_cast<QObject *>(plugin));
    if (!worker) return {onMainThread, false};
    // The queue waits for its worker before the packages go (Shutdown).
    return {[worker](const TPreviewQueueItem &Job, bool WantKeyValues) {
              TPluginRender done =
                  worker->RenderFile(Job.FilePath, TPreviewQueue::PreviewWidth, TPreviewQueue::PreviewHeight, WantKeyValues);
              TPreviewRender r;
              r.Loaded = done.Loaded;
              r.Picture = std::move(done.Picture);
              r.KeyValues = std::move(done.KeyValues);
              return r;
            },
            true};
  };
}

TPreviewWiring *WirePreviews(TfrmMain &Main, TframeItemTree *Tree, TMainController &Controller, IPrompter &Prompter,
                             TFileOpenWiring *FileOpen) {
  auto *host = Main.FileThumbnailList;
  auto *layout = host->layout() ? host->layout() : new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *strip = new TQORThumbnailList(host);
  layout->addWidget(strip);

  TPreviewPorts ports;
  ports.Strip = strip;
  ports.Viewer = Main.ContentViewer;
  ports.Prompter = &Prompter;
  ports.Progress = std::make_shared<TWidgetProgress>(&Main);
  ports.Setup = [&Controller] {
    TPreviewSetup s;
    s.Remote = Controller.Session().Mode != ctLocal;
    s.StorageRoot = Controller.StorageRoot();
    // A guest writes nothing to the notebook's store, pictures neither.
    const auto user = Controller.Session().User();
    s.StorePictures = user && user->Role != dbGuest;
    if (TSettings *settings = Controller.Settings()) {
      s.WebDAVUrl = settings->WebDAVUrl();
      s.WebDAVUser = settings->WebDAVUser();
      s.WebDAVPassword = settings->WebDAVPassword();
      s.CAFile = settings->WebDAVCAFile();
      s.Scope = settings->PreviewScope();
      // What the file-open road fetches of a file for a viewer that reads its first bytes.
      switch (settings->RemotePreviewMode()) {
        case rpmPreview:
          s.PartialBytes = TFileOpenRoad::kPreviewBytes;
          break;
        case rpmExtended:
          s.PartialBytes = TFileOpenRoad::kExtendedBytes;
          break;
        case rpmFullFile:
          s.PartialBytes = 0;
          break;
      }
    }
    return s;
  };
  ports.DataModel = [&Controller] { return Controller.Session().DataModel(); };
  ports.NewManager = ProgramManagerFactory();
  ports.Status = [&Main](const QString &Text) { Main.ShowStatusMessage(Text); };
  ports.Stores = Controller.Session().FileStores();
  ports.OpenedFrom = [FileOpen](const QString &LocalCopy) {
    return FileOpen && FileOpen->Tracker() ? FileOpen->Tracker()->OpenedFrom(LocalCopy) : std::nullopt;
  };
  ports.Owed = [FileOpen] { return FileOpen ? FileOpen->Owed() : nullptr; };
  ports.CopyStored = [FileOpen](const QString &LocalCopy, const QString &Hash) {
    if (FileOpen && FileOpen->Tracker()) FileOpen->Tracker()->Stored(LocalCopy, Hash);
  };
  ports.LocalCopy = [&Controller, FileOpen](const TPreviewSetup &Setup, qint32 FileId) {
    // The copy the user opened in another program, when there is one.
    if (FileOpen && FileOpen->Tracker())
      if (const QString copy = FileOpen->Tracker()->CopyOf(FileId); !copy.isEmpty()) return copy;
    const TStoredFileRef ref = StoredFileRefOf(Controller.Session().DataModel(), FileId);
    // Remote: none was opened; local: the stored file itself, edited in place.
    if (Setup.Remote || ref.LocalRelative.isEmpty() || Setup.StorageRoot.isEmpty()) return QString();
    QString relative = ref.LocalRelative;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QDir(Setup.StorageRoot).filePath(relative));
  };
  auto *wiring = new TPreviewWiring(std::move(ports), ContentViewerRouter(*Main.ContentViewer), &Main);

  TframeContentViewer *viewer = Main.ContentViewer;
  QObject::connect(&Main, &TfrmMain::TreesCleared, wiring, &TPreviewWiring::Reset);
  // No render may be running when the viewers' packages are unloaded.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, wiring, &TPreviewWiring::Shutdown);
  if (FileOpen) {
    QObject::connect(strip, &TQORThumbnailList::ImageClicked, wiring, [FileOpen, Tree](qint32 Id) {
      if (Tree) Tree->SelectFile(Id);
      FileOpen->Road().ImageClick(Id);
    });
    QObject::connect(strip, &TQORThumbnailList::ImageDoubleClicked, wiring,
                     [FileOpen](qint32 Id) { FileOpen->Road().ImageDblClick(Id); });
  }
  if (!Tree) return wiring;
  QObject::connect(Tree, &TframeItemTree::ThumbnailsCleared, wiring, &TPreviewWiring::ClearTiles);
  QObject::connect(Tree, &TframeItemTree::ItemPreviewsWanted, wiring, [wiring, Tree](qint32 ItemId) {
    if (Tree->Model()) wiring->ShowTiles(ScopeTiles(*Tree->Model(), ItemId, wiring->Setup().Scope));
  });
  QObject::connect(Tree, &TframeItemTree::FilePreviewsWanted, wiring, [wiring, Tree, strip](qint32 ItemId) {
    if (!Tree->Model()) return;
    wiring->ShowTiles(ItemFileTiles(*Tree->Model(), ItemId));
    strip->Select(Tree->CurrentFile());
  });
  QObject::connect(Tree, &TframeItemTree::FileSelected, strip, [strip](qint32 Id) {
    if (Id > 0) strip->Select(Id);
  });
  // Values a new file brought are shown beside its item at once.
  QObject::connect(wiring, &TPreviewWiring::ValuesStored, Tree, [Tree](qint32 ItemId) {
    if (Tree->Model()) Tree->Model()->ValuesChanged(ItemId);
  });
  // Both replace what is stored for the file: only for those who may change its item.
  const auto mayChange = [Tree](qint32 ItemId, qint32 FileId) {
    TItemTreeCommands *commands = Tree->Commands();
    return commands && commands->Records().MayChangeFile(ItemId, FileId);
  };
  // Offered only to those who may: a guest is never offered what is refused on click.
  QObject::connect(Tree, &TframeItemTree::FileButtonsVisible, viewer, [Tree, viewer](bool Visible) {
    TItemTreeCommands *commands = Tree->Commands();
    const qint32 file = Tree->CurrentFile();
    const qint32 item = Tree->Tree->currentIndex().data(TItemTreeModel::ItemIdRole).toInt();
    viewer->OfferFileChanges(Visible && commands && commands->Records().FileChangeOffered(item, file));
  });
  QObject::connect(viewer, &TframeContentViewer::UpdatePreviewRequested, wiring, [wiring, Tree, mayChange] {
    const qint32 file = Tree->CurrentFile();
    const qint32 item = Tree->Tree->currentIndex().data(TItemTreeModel::ItemIdRole).toInt();
    if (mayChange(item, file)) wiring->UpdatePreview(item, file);
  });
  QObject::connect(viewer, &TframeContentViewer::UpdateFileRequested, wiring, [wiring, Tree, mayChange] {
    const qint32 file = Tree->CurrentFile();
    if (mayChange(Tree->Tree->currentIndex().data(TItemTreeModel::ItemIdRole).toInt(), file)) wiring->UpdateFile(file);
  });
  // The commands are made anew at each log-in; new files' previews go to the queue.
  QObject::connect(&Main, &TfrmMain::UserBound, wiring, [wiring, Tree, FileOpen] {
    if (TItemTreeCommands *commands = Tree->Commands()) {
      commands->OnPreviewJobs = [wiring](const std::vector<TPreviewJob> &Jobs) { wiring->QueueJobs(Jobs); };
      commands->Records().Owed = [FileOpen] { return FileOpen ? FileOpen->Owed() : nullptr; };
    }
    wiring->ResumePendingValues();
  });
  return wiring;
}
