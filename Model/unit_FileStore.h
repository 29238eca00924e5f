#pragma once
// Where the bytes of attached files and their preview pictures lie: a folder
// on disk (local mode) or a WebDAV store (remote mode), and the names they
// are stored under. The model removes and moves stored files through this
// interface; the WebDAV form is adapted outside the model so that the model
// does not depend on the HTTP client.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class TObjectManager;
class TItem;

enum class TStoreLayout { Local, WebDAV };

class IFileStore {
 public:
  virtual ~IFileStore() = default;
  virtual TStoreLayout Layout() const = 0;
  // Removes one file by its store-relative path ("/" separators). True when
  // nothing is left there afterwards, also when nothing was there.
  virtual bool RemoveFile(const QString &RelativePath) = 0;
  // Moves one file to another store-relative path, creating the folders the
  // new path needs. False when it cannot, and when something is already
  // there (nothing is ever overwritten).
  virtual bool MoveFile(const QString &From, const QString &To) = 0;
  // Copies one file, creating the folders the new path needs; false when it
  // cannot, and when something is already there (Failure() says why).
  virtual bool CopyFile(const QString &From, const QString &To) = 0;
  // Whether a file is stored there.
  virtual bool Exists(const QString &RelativePath) = 0;
  // True only when the store answered that nothing is stored there: a store
  // that cannot be reached never says so.
  virtual bool Absent(const QString &RelativePath) { return !Exists(RelativePath); }
  // The MD5 of the stored bytes as 32 lower-case hex digits, read through;
  // nullopt when they cannot be read (a store that cannot tell never vouches).
  virtual std::optional<QString> Md5Hex(const QString &RelativePath) {
    (void)RelativePath;
    return std::nullopt;
  }
  // The names in a folder, sub-folders ending in "/"; nullopt when the folder
  // cannot be read (an absent folder is empty).
  virtual std::optional<QStringList> List(const QString &Folder) = 0;
  // Removes a folder that holds nothing (a move emptied it); a folder that
  // holds anything stays. True when no folder is left there.
  virtual bool RemoveEmptyFolder(const QString &Folder) {
    (void)Folder;
    return false;
  }
  // Stores the bytes of the file Source at Path, where nothing may be stored
  // yet (never over bytes another row points to), and checks that what
  // landed is what was read and that Source did not change meanwhile. The
  // MD5 of what landed (lower-case hex); empty on failure, when only what
  // this call wrote has been removed and Failure() says why.
  virtual QString Put(const QString &Source, const QString &Path) = 0;
  // Reads the bytes stored at Path into the file Target (replaced only on
  // success; private to its user), or only reads them when Target is empty.
  // Their MD5; empty on failure (Failure() says why, FetchMissing() whether
  // the store answered that nothing is stored there).
  virtual QString Fetch(const QString &Path, const QString &Target) = 0;
  // The same for at most the first MaxBytes (a preview of a large file);
  // Truncated: fewer bytes than are stored. A store that cannot read part of
  // a file reads it whole.
  virtual QString FetchFirst(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated) {
    (void)MaxBytes;
    Truncated = false;
    return Fetch(Path, Target);
  }
  bool FetchMissing() const { return FMissing; }
  // Why the last Put, Fetch or CopyFile failed, for the user.
  QString Failure() const { return FFailure; }
  // After a failed Put: whether bytes of it may still lie at its path (the
  // store would not remove them, or the answer to what was sent never came).
  bool PutLeftBytes() const { return FPutLeft; }
  // Asked now and then while a request waits for the store's server or bytes
  // move; true gives the request up as failed.
  virtual void SetStopCheck(std::function<bool()> Check) { FStop = std::move(Check); }
  const std::function<bool()> &StopCheck() const { return FStop; }
  // Told how many bytes of a Put or Fetch moved of how many.
  virtual void SetProgress(std::function<void(qint64 Done, qint64 Total)> Progress) { FProgress = std::move(Progress); }

 protected:
  QString fail(const QString &Why) {
    FFailure = Why;
    return QString();
  }
  QString FFailure;
  bool FPutLeft = false;
  bool FMissing = false;
  std::function<bool()> FStop;
  std::function<void(qint64, qint64)> FProgress;
};

// Files below a storage root on disk.
class TLocalFileStore : public IFileStore {
 public:
  explicit TLocalFileStore(QString Root) : FRoot(std::move(Root)) {}
  TStoreLayout Layout() const override { return TStoreLayout::Local; }
  const QString &Root() const { return FRoot; }
  bool RemoveFile(const QString &RelativePath) override;
  bool MoveFile(const QString &From, const QString &To) override;
  bool CopyFile(const QString &From, const QString &To) override;
  bool Exists(const QString &RelativePath) override;
  std::optional<QString> Md5Hex(const QString &RelativePath) override;
  std::optional<QStringList> List(const QString &Folder) override;
  bool RemoveEmptyFolder(const QString &Folder) override;
  QString Put(const QString &Source, const QString &Path) override;
  QString Fetch(const QString &Path, const QString &Target) override;
  QString FetchFirst(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated) override;

 private:
  QString fetch(const QString &Path, const QString &Target, qint64 MaxBytes, bool &Truncated);
  // The absolute path of a relative one; empty when it would leave the root.
  QString inside(const QString &RelativePath) const;
  std::pair<QString, QString> transfer(const QString &From, const QString &To) const;
  QString FRoot;
};

// The names files are stored under. The key is padded with zeros in square
// brackets, then the title as typed (parts are made safe only when a path
// is built from them).
//   project folder "[00003]Alloy: A"  (5 digits; written once, when the project is created)
//   item folder    "[0007]Run: A/B"   (4 digits, the current title)
//   file           "[0042]scan 1.tif" (4 digits, title, the file type's extension)
QString ProjectFolderName(qint64 ProjectId, const QString &Title);
QString ItemFolderName(qint64 ItemId, const QString &Title);
QString StoredFileName(qint64 FileId, const QString &Title, const QString &Ext);

// A file's store-relative path, each part made safe by StorePathPart:
//   Local:  "Projects/<project folder>/<item folder>/<file name>"
//   WebDAV: "files/Projects/<project folder>/<item folder>/<file name>"
QString StoredFilePath(TStoreLayout Layout, const QString &ProjectFolder, const QString &ItemFolder, const QString &FileName);
// A name in a project's folder itself (bytes on their way to an item whose
// folder is not named yet):
//   Local:  "Projects/<project folder>/<name>", WebDAV: "files/Projects/<project folder>/<name>"
QString StoredProjectPath(TStoreLayout Layout, const QString &ProjectFolder, const QString &Name);
// A file's preview picture:
//   Local:  "Previews/[1000]/<item>_<file>.png", WebDAV: "previews/[1000]/<item>_<file>.png"
QString StoredPreviewPath(TStoreLayout Layout, qint64 ItemId, qint64 FileId);

// Store-relative paths of every attached file of the item and of each file's
// preview picture, in the store's layout (the file's path only while the
// item's project exists).
QStringList StoredPathsOfItem(TObjectManager &Manager, TItem &Item, TStoreLayout Layout);
