#include "startup/unit_Session.h"

#include "models/unit_RecycleBinModel.h"
#include "unit_DataModel.h"
#include "unit_FileStore.h"
#include "unit_WebDAVClient.h"
#include "unit_WebDAVFileStore.h"

TSession::TSession() = default;

TSession::~TSession() { ReleaseDataModel(); }

void TSession::SetDataModel(std::unique_ptr<TDataModel> Model) {
  ReleaseDataModel();
  FDataModel = std::move(Model);
  ::DataModel = FDataModel.get();
  if (FDataModel) FDataModel->RecycleBin().SetFileStore(FFileStore.get());
}

void TSession::ReleaseDataModel() {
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

void TSession::OpenLocalStore(const QString &StorageRoot) {
  FFileStore = std::make_unique<TLocalFileStore>(StorageRoot);
  FWebDAV.reset();
  FWebDAVClients = {};
  if (FDataModel) FDataModel->RecycleBin().SetFileStore(FFileStore.get());
}

void TSession::OpenRemoteStore(const QString &Url, const QString &User, const QString &Password, const QString &CAFile) {
  FWebDAVClients = [Url, User, Password, CAFile] { return std::make_unique<TWebDAVClient>(Url, User, Password, CAFile); };
  auto client = FWebDAVClients();
  auto store = std::make_unique<TWebDAVFileStore>(*client);
  // The stores refer to the client: the old ones go with it.
  FFileStore = std::move(store);
  FWebDAV = std::move(client);
  if (FDataModel) FDataModel->RecycleBin().SetFileStore(FFileStore.get());
}
