/*
 * Builds the project tree's view model and its search, recycle-bin and service-import logic from a
 * session's data model. Each factory reads the session's data model and its user, and returns null
 * when either is missing. The others pass the session's file stores and a progress sink on.
 */
#include "projecttree/unit_ProjectTreeSession.h"

#include "shared/dm_TreeImages.h"
#include "entities/Entities.h"
#include "models/unit_RecycleBinModel.h"
#include "models/unit_SearchModel.h"
#include "unit_DataModel.h"
#include "projecttree/unit_ProjectTreeVM.h"
#include "projecttree/unit_RecycleBinLogic.h"
#include "projecttree/unit_SearchLogic.h"
#include "db/Connection.h"
#include "admin/unit_ServiceImportLogic.h"
#include "startup/unit_Session.h"

// Collects pointers to the data model's sub-models. They point into the data model, so the result
// is usable only while that model lives.
TProjectTreeModels ProjectTreeModelsOf(TDataModel &Model) {
  TProjectTreeModels m;
  m.Projects = &Model.Projects();
  m.Items = &Model.Items();
  m.History = &Model.History();
  m.Users = &Model.Users();
  m.Favorites = &Model.Favorites();
  m.Folders = &Model.Folders();
  m.Permissions = &Model.ProjectPermissions();
  return m;
}

std::unique_ptr<TProjectTreeVM> MakeProjectTreeVM(TSession &Session, const TdmTreeImages *Images, IProgress *Progress,
                                                  QObject *Parent) {
  TDataModel *dm = Session.DataModel();
  if (!dm || !dm->User()) return nullptr;
  auto vm = std::make_unique<TProjectTreeVM>(ProjectTreeModelsOf(*dm), dm->User(), Parent);
  // Without images the view model gets no icon lists, and its DecorationRole returns nothing.
  if (Images) vm->SetImages(&Images->List(TdmTreeImages::ProjectTree), &Images->List(TdmTreeImages::MenuImages));
  vm->SetFileStores(Session.FileStores(), Progress);
  return vm;
}

std::unique_ptr<TSearchLogic> MakeSearchLogic(TSession &Session) {
  TDataModel *dm = Session.DataModel();
  if (!dm || !dm->User()) return nullptr;
  // The search logic is bound to the user's id and role as they are at this call.
  return std::make_unique<TSearchLogic>(dm->Search(), dm->User()->Id, dm->User()->Role);
}

std::unique_ptr<TRecycleBinLogic> MakeRecycleBinLogic(TSession &Session, IProgress *Progress) {
  TDataModel *dm = Session.DataModel();
  if (!dm || !dm->User()) return nullptr;
  return std::make_unique<TRecycleBinLogic>(dm->RecycleBin(), dm->User()->Id, Session.FileStores(), Progress);
}

std::unique_ptr<TServiceImportLogic> MakeServiceImportLogic(TSession &Session, IProgress *Progress) {
  TDataModel *dm = Session.DataModel();
  if (!dm || !dm->User()) return nullptr;
  // The import runs on a worker with a connection of its own.
  std::shared_ptr<qor::db::Connection> conn = dm->Manager().SharedConnection();
  return std::make_unique<TServiceImportLogic>(
      dm->Manager(), [conn] { return conn->openWorker(); }, Progress);
}
