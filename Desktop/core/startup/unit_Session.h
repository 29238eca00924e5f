#pragma once
// The connected session: database mode, the data model of the current
// connection (also published as the global DataModel), the store of attached
// files and, in remote mode, the WebDAV client.
#include <QString>

#include <functional>
#include <memory>

#include "entities/unit_Types.h"
#include "settings/unit_NCWParams.h"

class TDataModel;
class TUser;
class TWebDAVClient;
class IFileStore;

class TSession {
 public:
  TSession();
  ~TSession();
  TSession(const TSession &) = delete;
  TSession &operator=(const TSession &) = delete;

  TNCWDBMode Mode = ctLocal;

  // Takes the new data model and publishes it; the previous one is freed.
  void SetDataModel(std::unique_ptr<TDataModel> Model);
  void ReleaseDataModel();
  TDataModel *DataModel() const { return FDataModel.get(); }

  // The logged-in user; null before login.
  std::shared_ptr<TUser> User() const;
  TDBRole Role() const;

  // Local mode: files below StorageRoot. Remote mode: the WebDAV store.
  void OpenLocalStore(const QString &StorageRoot);
  void OpenRemoteStore(const QString &Url, const QString &User, const QString &Password, const QString &CAFile);
  IFileStore *FileStore() const { return FFileStore.get(); }
  // The same store for moving stored files (items carried into another project).
  TWebDAVClient *WebDAV() const { return FWebDAV.get(); }
  // Makes clients of the store open at the time of the call (also after new
  // settings), from any thread: a client serves one thread. Null outside
  // remote mode.
  std::function<std::unique_ptr<TWebDAVClient>()> WebDAVClients() const;
  // The same for the store of either mode: a store of its own (on disk, or
  // with a WebDAV client of its own) for one thread at a time; null while
  // no store is open.
  std::function<std::unique_ptr<IFileStore>()> FileStores() const;
  // What store-relative paths of the store open now are relative to: the
  // WebDAV base URL, or the storage root with a closing "/". Empty without a store.
  QString StoreBase() const;

 private:
  struct TStoreAddress;
  std::shared_ptr<TStoreAddress> FAddress;
  std::unique_ptr<TDataModel> FDataModel;
  std::unique_ptr<TWebDAVClient> FWebDAV;
  std::unique_ptr<IFileStore> FFileStore;
};

// The id of the user logged in to Model; 0 when there is none (or no model).
qint32 UserIdOf(TDataModel *Model);
