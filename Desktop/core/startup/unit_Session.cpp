/*
 * Holds what one connected session owns: its data model, which is also published through the
 * global DataModel pointer, and the file store of the current mode, together with the WebDAV
 * client it uses in remote mode. The store's address is kept apart in a mutex-guarded record. That
 * record is shared by pointer with the factory functions, so worker threads can make stores and
 * clients of their own for whatever store is open when they call. Opening a store also points the
 * data model's recycle bin at it.
 */
#include "startup/unit_Session.h"

#include <QDir>

#include <mutex>

#include "models/unit_RecycleBinModel.h"
#include "unit_DataModel.h"
#include "unit_FileStore.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"

// Where the remote store is, shared with the workers that make clients of it.
struct TSession::TStoreAddress {
  // Guards every field below; the factories hold it while they copy the fields into a new store or
  // client.
  std::mutex Lock;
  bool Open = false, Remote = false;
  QString Root;  // local mode
  QString Url, User, Password, CAFile;
};

TSession::TSession() : FAddress(std::make_shared<TStoreAddress>()) {}

TSession::~TSession() { ReleaseDataModel(); }

void TSession::SetDataModel(std::unique_ptr<TDataModel> Model) {
  // The old model is unpublished before it is freed.
  ReleaseDataModel();
  FDataModel = std::move(Model);
  ::DataModel = FDataModel.get();
  // The recycle bin gets the store that is already open. A model set before any store gets null
  // here, and gets the store later from OpenLocalStore or OpenRemoteStore.
  if (FDataModel) FDataModel->RecycleBin().SetFileStore(FFileStore.get());
}

void TSession::ReleaseDataModel() {
  // The global is cleared only when it still points at this session's model, so a model published
  // by someone else is left alone.
  if (::DataModel == FDataModel.get()) ::DataModel = nullptr;
  FDataModel.reset();
}

std::shared_ptr<TUser> TSession::User() const { return FDataModel ? FDataModel->User() : nullptr; }

qint32 UserIdOf(TDataModel *Model) {
  const auto user = Model ? Model->User() : nullptr;
  return user ? qint32(user->Id) : 0;
}

TDBRole TSession::Role() const {
  const auto user = User();
  return user ? user->Role : dbGuest;
}

std::function<std::unique_ptr<TWebDAVClient>()> TSession::WebDAVClients() const {
  // The lambda captures the shared address rather than the session, so it stays usable after the
  // session is gone and always reads the current settings.
  return [address = FAddress]() -> std::unique_ptr<TWebDAVClient> {
    std::lock_guard<std::mutex> lock(address->Lock);
    if (!address->Remote) return nullptr;
    return std::make_unique<TWebDAVClient>(address->Url, address->User, address->Password, address->CAFile);
  };
}

std::function<std::unique_ptr<IFileStore>()> TSession::FileStores() const {
  return [address = FAddress]() -> std::unique_ptr<IFileStore> {
    std::lock_guard<std::mutex> lock(address->Lock);
    if (!address->Open) return nullptr;
    if (!address->Remote) return std::make_unique<TLocalFileStore>(address->Root);
    // Each call builds a WebDAV client of its own, owned by the new store, because a client serves
    // one thread.
    return std::make_unique<TWebDAVFileStore>(
        std::make_unique<TWebDAVClient>(address->Url, address->User, address->Password, address->CAFile));
  };
}

QString TSession::StoreBase() const {
  // FWebDAV is set only in remote mode, since OpenLocalStore resets it, so its base URL wins.
  // Otherwise the local root is used: "data" becomes the absolute path of data plus "/".
  if (FWebDAV) return FWebDAV->BaseUrl();
  std::lock_guard<std::mutex> lock(FAddress->Lock);
  return FAddress->Open ? QDir(FAddress->Root).absolutePath() + QLatin1Char('/') : QString();
}

void TSession::OpenLocalStore(const QString &StorageRoot) {
  // The new store replaces the old one before FWebDAV is reset, so an old WebDAV store is
  // destroyed while the client it refers to still exists.
  FFileStore = std::make_unique<TLocalFileStore>(StorageRoot);
  FWebDAV.reset();
  std::lock_guard<std::mutex> lock(FAddress->Lock);
  FAddress->Open = true;
  FAddress->Remote = false;
  FAddress->Root = StorageRoot;
  if (FDataModel) FDataModel->RecycleBin().SetFileStore(FFileStore.get());
}

void TSession::OpenRemoteStore(const QString &Url, const QString &User, const QString &Password, const QString &CAFile) {
  {
    std::lock_guard<std::mutex> lock(FAddress->Lock);
    FAddress->Open = true;
    FAddress->Remote = true;
    FAddress->Url = Url;
    FAddress->User = User;
    FAddress->Password = Password;
    FAddress->CAFile = CAFile;
  }
  auto client = std::make_unique<TWebDAVClient>(Url, User, Password, CAFile);
  auto store = std::make_unique<TWebDAVFileStore>(*client);
  // The stores refer to the client: the old ones go with it.
  FFileStore = std::move(store);
  // The old client is freed only after the line above has freed the old store that refers to it.
  FWebDAV = std::move(client);
  if (FDataModel) FDataModel->RecycleBin().SetFileStore(FFileStore.get());
}
