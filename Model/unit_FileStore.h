#pragma once
// Where the bytes of attached files and their preview pictures lie: a folder
// on disk (local mode) or a WebDAV store (remote mode). The model removes
// stored files through this interface; the WebDAV form is adapted outside the
// model so that the model does not depend on the HTTP client.
#include <QString>
#include <QStringList>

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
};

// Files below a storage root on disk.
class TLocalFileStore : public IFileStore {
 public:
  explicit TLocalFileStore(QString Root) : FRoot(std::move(Root)) {}
  TStoreLayout Layout() const override { return TStoreLayout::Local; }
  bool RemoveFile(const QString &RelativePath) override;

 private:
  QString FRoot;
};

// Store-relative paths of every attached file of the item and of each file's
// preview picture, in the store's layout:
//   Local:  "Projects/<project>/<item>/<file>", "Previews/[1000]/<item>_<file>.png"
//   WebDAV: "files/Projects/<project>/<item>/<file>", "previews/[1000]/<item>_<file>.png"
QStringList StoredPathsOfItem(TObjectManager &Manager, TItem &Item, TStoreLayout Layout);
