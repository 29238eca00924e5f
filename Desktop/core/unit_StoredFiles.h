#pragma once
// Moving the stored bytes of attached files when their store path changes
// (items carried into another project change the project part of the path),
// undoable as a whole: the move is made first, the database change after it,
// and everything goes back when the database change does not happen.
#include <QString>

#include <utility>
#include <vector>

#include "unit_FileStore.h"

class TWebDAVClient;

// Where the bytes lie: a folder on disk or a WebDAV store.
class IStoredFiles {
 public:
  virtual ~IStoredFiles() = default;
  virtual TStoreLayout Layout() const = 0;
  // Moves one stored file (store-relative paths, "/" separators). True when
  // the bytes now lie at NewPath, or when there were none at OldPath.
  virtual bool Move(const QString &OldPath, const QString &NewPath) = 0;
};

class TLocalStoredFiles : public IStoredFiles {
 public:
  explicit TLocalStoredFiles(QString Root) : FRoot(std::move(Root)) {}
  TStoreLayout Layout() const override { return TStoreLayout::Local; }
  bool Move(const QString &OldPath, const QString &NewPath) override;

 private:
  QString FRoot;
};

class TWebDAVStoredFiles : public IStoredFiles {
 public:
  explicit TWebDAVStoredFiles(TWebDAVClient &Client) : FClient(Client) {}
  TStoreLayout Layout() const override { return TStoreLayout::WebDAV; }
  bool Move(const QString &OldPath, const QString &NewPath) override;

 private:
  TWebDAVClient &FClient;
};

// The store path of one attached file: "Projects/<project folder>/<item
// folder>/<file>" on disk, "files/Projects/..." on WebDAV, each part made safe.
QString StoredFilePath(TStoreLayout Layout, const QString &ProjectFolder, const QString &ItemFolder, const QString &FileName);

// A group of moves that is kept or undone together.
class TStoredFileRelocation {
 public:
  // Store may be null: then nothing is moved (no store is open).
  explicit TStoredFileRelocation(IStoredFiles *Store) : FStore(Store) {}
  ~TStoredFileRelocation() = default;
  TStoredFileRelocation(const TStoredFileRelocation &) = delete;
  TStoredFileRelocation &operator=(const TStoredFileRelocation &) = delete;

  // False (with everything moved so far put back) when the file cannot be moved.
  bool Move(const QString &OldPath, const QString &NewPath);
  // Puts back what was moved, newest first; best effort.
  void Undo();
  const QString &FailedPath() const { return FFailedPath; }
  TStoreLayout Layout() const { return FStore ? FStore->Layout() : TStoreLayout::Local; }
  bool HasStore() const { return FStore != nullptr; }

 private:
  IStoredFiles *FStore;
  std::vector<std::pair<QString, QString>> FMoved;
  QString FFailedPath;
};
