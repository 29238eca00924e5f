#pragma once
// A data model on a fresh database (either backend) with two users, a
// project with a folder, and the reference rows items need.
#include "Bcrypt.h"
#include "ModelTestSupport.h"
#include "entities/Entities.h"
#include "models/unit_FileModel.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_UserModel.h"
#include "unit_DataModel.h"
#include "unit_NewFileBytes.h"

namespace qortest {

class NotebookFixture : public BothBackends {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<TUser> addUser(const QString &name, TDBRole role);
  // A project of `owner` through the model (audited like the desktop does).
  std::shared_ptr<TProject> addProject(const QString &title, const std::shared_ptr<TUser> &owner);
  // An item at the items model's current location.
  std::shared_ptr<TItem> addItem(const QString &title, TItemLevel level, qint32 parent = 0);

  // The bytes of a new file of Item, stored in Store under their name of
  // their own, as Add File stores them before the row is written.
  std::unique_ptr<TNewFileBytes> landedBytes(IFileStore &Store, const std::shared_ptr<TItem> &Item,
                                             const QByteArray &Content = "bytes", TStoreDebts Debts = {});

  qint64 count(const QString &sql, const qor::db::Params &p = {});
  qint64 auditRows() { return count("SELECT COUNT(*) FROM AuditLog"); }
  // Every row of the content tables as text, to show that nothing changed.
  QString contentDump();
  // Runs an SQL statement behind the manager's back.
  void exec(const QString &sql, const qor::db::Params &p = {});

  TObjectManager &m() { return dm->Manager(); }
  TProjectsModel &projects() { return dm->Projects(); }
  TItemModel &items() { return dm->Items(); }
  TSignatureModel &signatures() { return dm->Signatures(); }

  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  std::shared_ptr<TUser> ada, bob;
  std::shared_ptr<TProject> alloy;
  std::shared_ptr<TFolder> runs;
  std::shared_ptr<TFileType> tif;
  std::shared_ptr<TValueType> temperature;
  std::shared_ptr<TActionType> anneal;
  std::shared_ptr<TEquipment> furnace;
};

}  // namespace qortest
