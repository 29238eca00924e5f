#pragma once
// The remote file store as the data model sees it (IFileStore): removals and
// moves go to the WebDAV client. Header only, so that qorwebdav does not
// depend on the model; the programs and tests that include it link both.
#include <QCryptographicHash>
#include <QSet>

#include <memory>

#include "unit_FileStore.h"
#include "unit_WebDAVClient.h"

class TWebDAVFileStore : public IFileStore {
 public:
  explicit TWebDAVFileStore(TWebDAVClient &Client) : FClient(Client) {}
  // A store with a client of its own (for work on another thread).
  explicit TWebDAVFileStore(std::unique_ptr<TWebDAVClient> Client) : FOwned(std::move(Client)), FClient(*FOwned) {}
  TStoreLayout Layout() const override { return TStoreLayout::WebDAV; }
  // A resource that is not there counts as removed (the client takes 404 as done).
  bool RemoveFile(const QString &RelativePath) override { return FClient.DeleteResource(RelativePath); }
  // MOVE never overwrites ("Overwrite: F"). The folders of a target are
  // made once per store: moving a tree sends one MOVE per file, not the
  // folder chain again each time.
  bool MoveFile(const QString &From, const QString &To) override {
    const QString folder = To.left(To.lastIndexOf(QLatin1Char('/')) + 1);
    const bool known = FMadeFolders.contains(folder);
    if (!known) {
      FClient.EnsureCollections(To);
      FMadeFolders.insert(folder);
    }
    if (FClient.MoveResource(From, To)) return true;
    if (!known) return false;
    // The folder may have gone since: once more after making it again.
    FClient.EnsureCollections(To);
    return FClient.MoveResource(From, To);
  }

  bool CopyFile(const QString &From, const QString &To) override {
    FClient.EnsureCollections(To);
    return FClient.CopyResource(From, To);
  }
  bool Exists(const QString &RelativePath) override { return FClient.Exists(RelativePath); }
  // Streamed through the hash, never held whole.
  std::optional<QString> Md5Hex(const QString &RelativePath) override {
    QCryptographicHash md5(QCryptographicHash::Md5);
    const TWebDAVResponse r = FClient.Get(RelativePath, [&](const char *Data, size_t Size) {
      md5.addData(QByteArrayView(Data, qsizetype(Size)));
      return true;
    });
    if (r.Status != 200 || !r.Error.isEmpty() || r.Aborted) return std::nullopt;
    return QString::fromLatin1(md5.result().toHex());
  }
  std::optional<QStringList> List(const QString &Folder) override { return FClient.ListCollection(Folder); }
  void SetStopCheck(std::function<bool()> Check) override { FClient.SetAbortCheck(std::move(Check)); }

 private:
  std::unique_ptr<TWebDAVClient> FOwned;
  TWebDAVClient &FClient;
  QSet<QString> FMadeFolders;
};
