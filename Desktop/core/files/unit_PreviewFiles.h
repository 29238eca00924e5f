#pragma once
// Where preview pictures live, which files the thumbnail strip shows for a
// click, and the "Update File" command of the content viewer.
#include <QModelIndex>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include "files/unit_RemoteFileTracker.h"
#include "shared/unit_Background.h"
#include "settings/unit_NCWParams.h"

class TItemTreeModel;
class TObjectManager;
class TSignatureModel;

// The local picture below the storage root and its name in the remote store
// (relative to the WebDAV base URL); both keep the store's naming.
QString LocalPreviewPath(const QString &StorageRoot, qint32 ItemId, qint32 FileId);
QString RemotePreviewPath(qint32 ItemId, qint32 FileId);

// Pictures made for this user's eyes only, in the private temporary folder,
// never stored with the notebook: a guest's, and those of a signed item's
// files made from bytes checked against its signature (named by the digest
// the bytes were checked against, so a picture is found only for the very
// bytes that were signed). Empty without a private folder.
QString PrivatePicturePath(qint32 ItemId, qint32 FileId);
QString CheckedPicturePath(qint32 ItemId, qint32 FileId, const QString &Digest);
bool IsPrivatePicture(const QString &Path);

// What a signed item's file picture must come from: its bytes hashing to
// Bytes (SHA-256 for a signature of the current kind, else the MD5 its rows
// hold; empty: nothing to show, its records are not what was signed), or a
// stored picture hashing (SHA-256) to Picture, which the signature holds.
struct TSignedPicture {
  bool Sha256 = false;
  QString Bytes, Picture;
};
// Those of the files of the signed items among ItemIds, by file id.
std::map<qint32, TSignedPicture> SignedPictures(TSignatureModel &Signatures, const std::vector<qint32> &ItemIds);
// The SHA-256 of a local file; empty when it cannot be read.
QString FileSha256(const QString &Path);

// One tile of the strip: a file and the item that holds it.
struct TPreviewTile {
  qint32 FileId = 0;
  qint32 ItemId = 0;
  QString Caption;
};

// The files of the item node with that id, in tree order.
std::vector<TPreviewTile> ItemFileTiles(const TItemTreeModel &Model, qint32 ItemId);
// The tiles for a click on an item (or one of its entries) under the scope:
// the item's files; every file under the item, descending into child items;
// the same from the nearest Proc at or above it; or none.
std::vector<TPreviewTile> ScopeTiles(const TItemTreeModel &Model, qint32 ItemId, TPreviewScope Scope);

// "Update File": the user edited the local copy of a stored file in another
// program and wants it stored.
struct TUpdateFileRequest {
  qint32 FileId = 0;
  qint32 UserId = 0;
  QString LocalCopy;
  // Where the file's bytes are stored, which the copy's replace; empty where
  // the copy is the stored file itself (a file on disk the user edited in place).
  QString StoredPath;
  // A store of its own for each step on a worker.
  std::function<std::unique_ptr<IFileStore>()> Stores;
  // What the store still owes (shared with the tracker); null: a list of its own.
  std::shared_ptr<TOwedBytes> Owed;
  // The window that waits while the store works (Cancel stops the upload); null: in place.
  IProgress *Progress = nullptr;
  // The row's hash the copy was opened from, when known: the copy is stored
  // only while the row still holds it.
  std::optional<QString> OpenedFrom;
  std::function<std::unique_ptr<TObjectManager>()> NewManager;
};
enum class TUpdateFileOutcome { Updated, Refused, NoLocalCopy, Unreadable, UploadFailed, RecordFailed, ChangedMeanwhile, Cancelled };
struct TUpdateFileResult {
  TUpdateFileOutcome Outcome = TUpdateFileOutcome::Refused;
  QString Message;  // for the user
  QString Hash = {};     // Updated: the hash recorded
  QString Details = {};  // the cause of a failure (the store's answer)
};
// A file of a signed item is refused before anything is read or sent: its
// stored content may not change.
TUpdateFileResult UpdateStoredFile(const TUpdateFileRequest &Request);
// Makes object managers on the program's open database, for work that keeps
// its own connection; each is null when none is open.
std::function<std::unique_ptr<TObjectManager>()> ProgramManagerFactory();
