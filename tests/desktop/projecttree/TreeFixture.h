#pragma once
// A small notebook for the project tree and its dialogs, on either backend:
//
//   users   ada (admin), sam (supervisor), olga, bob, rita (users), gus (guest),
//           zed (archived)
//   olga    Alloy "Heat treatment": Runs (Raw, Calib), Reports; Casting;
//           Old (archived)
//   bob     Beam: Tests; Bridge (shared read-write with olga, read-only with
//           gus and rita; Beam read-write with olga)
//   gus     Gus notes     ada  Admin stuff     sam  Sam project
//   items   Alloy/Runs: procedure P1 (item S1 below it, a stored file);
//           Beam/Tests: procedure B1 (a stored file); Bridge: procedure BR1;
//           recycled: D-Alloy (Alloy), D-Beam (Beam), D-Bridge (Bridge)
//   olga's favourites: Alloy, Runs
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>

#include "ModelTestSupport.h"
#include "entities/Entities.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_RecycleBinModel.h"
#include "models/unit_SearchModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "unit_DataModel.h"
#include "projecttree/unit_ProjectTreeVM.h"
#include "unit_FileStore.h"

namespace treetest {

class TreeFixture : public qortest::BothBackends {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<TUser> addUser(const QString &name, const QString &first, const QString &last, TDBRole role);
  std::shared_ptr<TItem> addItem(qint32 project, qint32 folder, const QString &title, TItemLevel level, qint32 parent = 0);
  // A file row of the item and its bytes in the local store.
  std::shared_ptr<TFile> addStoredFile(const std::shared_ptr<TItem> &item, const QString &title);
  QString storedPath(qint32 fileId);  // store-relative path as the item now lies
  bool storedExists(const QString &relative) const;

  // A view model acting for the user, filled, with history loaded.
  std::unique_ptr<TProjectTreeVM> treeFor(const std::shared_ptr<TUser> &user);
  void login(const std::shared_ptr<TUser> &user);

  qint64 scalar(const QString &sql, const qor::db::Params &p = {});
  // Every row of the tables the tree changes, to show that nothing changed.
  QString dump();

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  QString storeRoot;
  TLocalFileStore *localStore() { return store.get(); }
  std::unique_ptr<TLocalFileStore> store;
  std::shared_ptr<TUser> ada, sam, olga, bob, rita, gus, zed;
  std::shared_ptr<TProject> alloy, casting, old, beam, bridge, gusNotes, adminStuff, samProject;
  std::shared_ptr<TFolder> runs, raw, calib, reports, tests;
  std::shared_ptr<TItem> p1, s1, b1, br1, dAlloy, dBeam, dBridge;
  std::shared_ptr<TFile> p1File, b1File;
  std::shared_ptr<TFileType> dat;
};

// The rows of a tree model as indented lines "title | description", with
// " (i)" for italic rows; only column 0 and 1.
QStringList TreeLines(const QAbstractItemModel &model);
// The node (not a favourite) whose title (TitleRole) is this, searched depth first.
QModelIndex FindTitle(const QAbstractItemModel &model, const QString &title);

// Runs QAbstractItemModelTester on the model for the scope and turns its
// complaints into test failures.
class ModelChecked {
 public:
  explicit ModelChecked(QAbstractItemModel *model);
  ~ModelChecked();

 private:
  std::unique_ptr<QObject> FTester;
};

}  // namespace treetest
