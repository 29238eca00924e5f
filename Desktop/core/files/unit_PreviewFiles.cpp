/*
 * Places preview pictures (below the storage root, in the remote store, or privately in the render
 * temp folder), collects the hashes a signature vouches for per file, and lists the tiles of the
 * strip by reading the item tree model. UpdateStoredFile first refuses a missing or signed file
 * and hashes the local copy. When the file has a stored path, it then begins a byte replacement on
 * a worker store and records the new hash through RecordChangedFile. If the row takes the hash,
 * the replacement is committed; otherwise the bytes are taken back. Each store step gets a fresh
 * store from Request.Stores and runs under Request.Progress.
 */
#include "files/unit_PreviewFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include "ConnectionModule.h"
#include "entities/Entities.h"
#include "models/unit_SignatureModel.h"
#include "orm/ObjectManager.h"
#include "unit_BytesReplacement.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "util/unit_Md5.h"
#include "util/unit_TempFolder.h"
#include "files/unit_RemoteFileTracker.h"

QString LocalPreviewPath(const QString &StorageRoot, qint32 ItemId, qint32 FileId) {
  return QDir(StorageRoot).filePath(StoredPreviewPath(TStoreLayout::Local, ItemId, FileId));
}

QString RemotePreviewPath(qint32 ItemId, qint32 FileId) { return StoredPreviewPath(TStoreLayout::WebDAV, ItemId, FileId); }

namespace {
// Empty when there is no private temporary folder, and every picture helper below then yields an
// empty path or false.
QString picturesFolder() {
  const QString render = PrivateTempSubFolder(QStringLiteral("render"));
  return render.isEmpty() ? QString() : render + QStringLiteral("/pictures");
}
}  // namespace

QString PrivatePicturePath(qint32 ItemId, qint32 FileId) {
  const QString folder = picturesFolder();
  return folder.isEmpty() ? QString() : QStringLiteral("%1/%2_%3.png").arg(folder).arg(ItemId).arg(FileId);
}

// The digest is lowercased, so an upper- and a lowercase hex digest name the same picture; an
// empty digest gives no path at all.
QString CheckedPicturePath(qint32 ItemId, qint32 FileId, const QString &Digest) {
  const QString folder = picturesFolder();
  return folder.isEmpty() || Digest.isEmpty()
             ? QString()
             : QStringLiteral("%1/checked/%2_%3_%4.png").arg(folder).arg(ItemId).arg(FileId).arg(Digest.toLower());
}

// The trailing slash keeps a neighbouring folder whose name merely begins with "pictures" from
// counting.
bool IsPrivatePicture(const QString &Path) {
  const QString folder = picturesFolder();
  return !folder.isEmpty() && Path.startsWith(folder + QLatin1Char('/'));
}

// Only a current-kind signature carries SHA-256 hashes and a picture hash; other kinds give the
// rows' MD5. When the records do not match the signature, Bytes and Picture stay empty.
std::map<qint32, TSignedPicture> SignedPictures(TSignatureModel &Signatures, const std::vector<qint32> &ItemIds) {
  std::map<qint32, TSignedPicture> out;
  for (const qint32 item : Signatures.SignedAmong(ItemIds)) {
    const TSignatureCheck check = Signatures.CheckSignature(item);
    const bool current = check.Kind == TSignatureKind::Current;
    for (const TSignedFile &f : check.Files) {
      TSignedPicture p;
      p.Sha256 = current;
      if (check.RecordsMatch) {
        p.Bytes = current ? f.Signed.Bytes : f.Hash;
        p.Picture = current ? f.Signed.Picture : QString();
      }
      out[f.Id] = p;
    }
  }
  return out;
}

QString FileSha256(const QString &Path) {
  QFile f(Path);
  QCryptographicHash sha(QCryptographicHash::Sha256);
  // Either a failed open or a failed read returns empty, never a partial digest.
  if (!f.open(QIODevice::ReadOnly) || !sha.addData(&f)) return {};
  return QString::fromLatin1(sha.result().toHex());
}

namespace {
TPreviewTile tileOf(const QModelIndex &Index) {
  TPreviewTile t;
  t.FileId = Index.data(TItemTreeModel::FileIdRole).toInt();
  t.ItemId = Index.data(TItemTreeModel::ItemIdRole).toInt();
  t.Caption = Index.data(Qt::DisplayRole).toString();  // the file's title
  return t;
}

// Descends into item nodes only; any other kind of node is skipped together with everything below
// it.
void walk(const TItemTreeModel &Model, const QModelIndex &Parent, std::vector<TPreviewTile> &Out) {
  for (int r = 0; r < Model.rowCount(Parent); ++r) {
    const QModelIndex child = Model.index(r, 0, Parent);
    switch (Model.KindOf(child)) {
      case TItemNodeKind::File:
        Out.push_back(tileOf(child));
        break;
      case TItemNodeKind::Item:
        walk(Model, child, Out);
        break;
      default:
        break;
    }
  }
}
}  // namespace

// Direct file children only: files of child items are not included.
std::vector<TPreviewTile> ItemFileTiles(const TItemTreeModel &Model, qint32 ItemId) {
  std::vector<TPreviewTile> out;
  const QModelIndex item = Model.IndexOfItem(ItemId);
  if (!item.isValid()) return out;
  for (int r = 0; r < Model.rowCount(item); ++r) {
    const QModelIndex child = Model.index(r, 0, item);
    if (Model.KindOf(child) == TItemNodeKind::File) out.push_back(tileOf(child));
  }
  return out;
}

std::vector<TPreviewTile> ScopeTiles(const TItemTreeModel &Model, qint32 ItemId, TPreviewScope Scope) {
  std::vector<TPreviewTile> out;
  switch (Scope) {
    case psSiblingFiles:
      return out;
    case psCurrentItem:
      return ItemFileTiles(Model, ItemId);
    case psItemAndChildren:
    case psEntireProc:
      break;
  }
  // Reached only for psItemAndChildren and psEntireProc.
  QModelIndex start = Model.IndexOfItem(ItemId);
  if (!start.isValid()) return out;
  // Climbs from the clicked item itself upward; when no Proc-level item is found, start stays the
  // clicked item and the result equals psItemAndChildren.
  if (Scope == psEntireProc) {
    for (QModelIndex i = start; i.isValid(); i = i.parent()) {
      const auto item = Model.KindOf(i) == TItemNodeKind::Item ? Model.ItemRowOf(i) : nullptr;
      if (item && item->Level == TItemLevel::Proc) {
        start = i;
        break;
      }
    }
  }
  walk(Model, start, out);
  return out;
}

TUpdateFileResult UpdateStoredFile(const TUpdateFileRequest &Request) {
  using O = TUpdateFileOutcome;
  // No id or no manager factory: refused with an empty message, before anything is read.
  if (Request.FileId <= 0 || !Request.NewManager) return {O::Refused, QString()};
  {
    // Inside its own block, so this manager is released before any store work starts.
    auto manager = Request.NewManager();
    auto file = manager->Find<TFile>(Request.FileId);
    if (!file) return {O::RecordFailed, QStringLiteral("The file is no longer in the notebook.")};
    if (ItemHasSignature(*manager, file->Item.Id().value_or(0)))
      return {O::Refused, QStringLiteral("The file \"%1\" belongs to a signed item and cannot be changed.").arg(file->Title)};
  }
  if (Request.LocalCopy.isEmpty() || !QFileInfo(Request.LocalCopy).isFile())
    return {O::NoLocalCopy, QStringLiteral("Local file not found. Open the file first, then try again.")};
  const QString hash = TMd5::FileHex(Request.LocalCopy);
  if (hash.isEmpty()) return {O::Unreadable, QStringLiteral("Cannot read file (it may be locked by another application).")};
  // Without a stored path the copy is the stored file itself: nothing is sent, and only the row
  // takes the copy's MD5.
  const bool replace = !Request.StoredPath.isEmpty();
  std::shared_ptr<TOwedBytes> owed = Request.Owed ? Request.Owed : std::make_shared<TOwedBytes>();
  TBytesReplacement replacement(*owed, Request.FileId, Request.StoredPath);
  bool remote = false;
  // One step with a store of its own on a worker while the window waits; false when cancelled.
  const auto onStore = [&](const QString &Text, bool Cancellable, const std::function<void(IFileStore &)> &Step) {
    return RunWithProgress(Request.Progress, Text, Cancellable, [&](TWork &Work) {
      const std::unique_ptr<IFileStore> store = Request.Stores ? Request.Stores() : nullptr;
      // A null store leaves the step unrun, so a replacement is never begun.
      if (!store) return;
      remote = store->Layout() == TStoreLayout::WebDAV;
      store->SetStopCheck(Work.StopCheck());
      store->SetProgress([&Work](qint64 Done, qint64 Total) { Work.Progress(Done, Total); });
      Step(*store);
    });
  };
  if (replace) {
    const QString name = QFileInfo(Request.LocalCopy).fileName();
    const bool ran = onStore(QStringLiteral("Uploading %1...").arg(name), true,
                             [&](IFileStore &Store) { replacement.Begin(Store, Request.LocalCopy); });
    if (!ran && replacement.Begun()) {
      // Cancelled as the bytes took their place: they go back.
      onStore(QStringLiteral("Taking back %1...").arg(QFileInfo(Request.StoredPath).fileName()), false,
              [&](IFileStore &Store) { replacement.TakeBack(Store); });
      return {O::Cancelled, replacement.NotBack()};
    }
    if (!replacement.Begun()) {
      // With no failure text: if the work was cancelled, the result is Cancelled with no message;
      // if there is no store factory, it is UploadFailed with "No file store is open".
      if (replacement.Failure().isEmpty() && (!ran || !Request.Stores))
        return {ran ? O::UploadFailed : O::Cancelled, ran ? QStringLiteral("No file store is open.") : QString()};
      QString details = replacement.Failure();
      if (const QString left = replacement.NotBack(); !left.isEmpty()) details += QLatin1Char('\n') + left;
      // Cancelled before any bytes took their place: the result carries only what the take-back
      // left, not the failure details.
      if (!ran) return {O::Cancelled, replacement.NotBack()};
      return {O::UploadFailed,
              remote ? QStringLiteral("Upload to WebDAV server failed.") : QStringLiteral("The file could not be stored."),
              QString(), details};
    }
  }
  // Empty when the store is as it was; otherwise what is kept where.
  const auto undo = [&] {
    // Without a replacement nothing was sent, so there is nothing to take back.
    if (!replace) return QString();
    onStore(QStringLiteral("Taking back %1...").arg(QFileInfo(Request.StoredPath).fileName()), false,
            [&](IFileStore &Store) { replacement.TakeBack(Store); });
    return replacement.NotBack();
  };
  // When replacing, this is the MD5 the replacement reports for the bytes it stored, not the local
  // hash read above.
  const QString stored = replace ? replacement.Md5() : hash;
  TRecordOutcome outcome = TRecordOutcome::Gone;
  try {
    // When the record throws and the take-back restores everything, the original exception is
    // rethrown; only bytes left behind turn it into a RecordFailed message.
    outcome = RecordChangedFile(Request.NewManager, Request.FileId, Request.UserId, stored, Request.OpenedFrom);
  } catch (const std::exception &e) {
    const QString notBack = undo();
    if (notBack.isEmpty()) throw;
    return {O::RecordFailed, QStringLiteral("The file was not updated: %1. %2").arg(QString::fromUtf8(e.what()), notBack)};
  } catch (...) {
    const QString notBack = undo();
    if (notBack.isEmpty()) throw;
    return {O::RecordFailed, QStringLiteral("The file was not updated. %1").arg(notBack)};
  }
  // If the take-back restores the store fully, the outcome messages below apply unchanged;
  // ChangedMeanwhile keeps that outcome even with bytes left behind.
  if (outcome != TRecordOutcome::Recorded) {
    if (const QString notBack = undo(); !notBack.isEmpty())
      return {outcome == TRecordOutcome::ChangedMeanwhile ? O::ChangedMeanwhile : O::RecordFailed,
              QStringLiteral("The file was not updated. %1").arg(notBack)};
  } else if (replace) {
    // Committing runs only after the row holds the new hash, and it cannot be cancelled, so the
    // record and the store never disagree.
    onStore(QStringLiteral("Uploading %1...").arg(QFileInfo(Request.StoredPath).fileName()), false,
            [&](IFileStore &Store) { replacement.Commit(Store); });
  }
  if (outcome == TRecordOutcome::ChangedMeanwhile)
    return {O::ChangedMeanwhile, QStringLiteral("The file was changed by someone else since you opened it; your copy was not "
                                                "stored over it. Open the file again to see the stored content.")};
  if (outcome == TRecordOutcome::Gone) return {O::RecordFailed, QStringLiteral("The file is no longer in the notebook.")};
  return {O::Updated, QStringLiteral("File updated successfully."), stored};
}

std::function<std::unique_ptr<TObjectManager>()> ProgramManagerFactory() {
  // A null module gives a factory whose every call returns null.
  return []() -> std::unique_ptr<TObjectManager> { return ConnectionModule ? ConnectionModule->GetManager() : nullptr; };
}
