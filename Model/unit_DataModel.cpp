/*
 * Builds and tears down the data layer: one object manager, one model per entity family
 * constructed on it, and the current user. Demo and seed setup fill the database through their
 * generators and then choose the current user. The demo administrator is made or renewed with a
 * random password, and its audit row is written in the same unit of work. Login sets the user and
 * then opens the projects, folders and items data sets. The file path lookups walk from the file
 * to its item and the item's project to build a stored path.
 */
#include "unit_DataModel.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "Bcrypt.h"
#include "templates/unit_DemoData.h"
#include "unit_FileStore.h"

#include "models/unit_ActionTypeModel.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_AuditModel.h"
#include "models/unit_CommentModel.h"
#include "models/unit_DBSettingsModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_EquipmentTypeModel.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_FileModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_RecycleBinModel.h"
#include "models/unit_SearchModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ValueTypeModel.h"
#include "models/unit_ViewerStateModel.h"

// The destructor clears this pointer only when it points at the object being destroyed.
TDataModel *DataModel = nullptr;

TDataModel::TDataModel(TConnectionModule &Connection) : TDataModel(Connection.GetManager()) {}

// Every model gets a reference to the same manager, so the manager is moved in before the first
// model is made.
TDataModel::TDataModel(std::unique_ptr<TObjectManager> Manager) {
  SetupDateFormat();
  FManager = std::move(Manager);
  TObjectManager &m = *FManager;
  FUsers = std::make_unique<TUserModel>(m);
  FProjects = std::make_unique<TProjectsModel>(m);
  FFolders = std::make_unique<TFolderModel>(m);
  FItems = std::make_unique<TItemModel>(m);
  FHistory = std::make_unique<TUserHistoryModel>(m);
  FActionTypes = std::make_unique<TActionTypeModel>(m);
  FEquipmentTypes = std::make_unique<TEquipmentTypeModel>(m);
  FEquipments = std::make_unique<TEquipmentModel>(m);
  FFileTypes = std::make_unique<TFileTypeModel>(m);
  FFiles = std::make_unique<TFileModel>(m);
  FValueTypes = std::make_unique<TValueTypeModel>(m);
  FTemplates = std::make_unique<TTemplateModel>(m);
  FProtocolStatus = std::make_unique<TProtocolStatusModel>(m);
  FAuditLog = std::make_unique<TAuditLogModel>(m);
  FProjectPermissions = std::make_unique<TProjectPermissionModel>(m);
  FSignatures = std::make_unique<TSignatureModel>(m);
  FFavorites = std::make_unique<TFavoritesModel>(m);
  FTags = std::make_unique<TTagModel>(m);
  FComments = std::make_unique<TCommentModel>(m);
  FExperimentTemplates = std::make_unique<TExperimentTemplateModel>(m);
  FRecycleBin = std::make_unique<TRecycleBinModel>(m);
  FDBSettings = std::make_unique<TDBSettingsModel>(m);
  FSearch = std::make_unique<TSearchModel>(m);
  FItemLinks = std::make_unique<TItemLinkModel>(m);
  FViewerStates = std::make_unique<TViewerStateModel>(m);
  FAuditRules = std::make_unique<TAuditModel>(m);
}

TDataModel::~TDataModel() {
  // Every model and the current user are released before the manager they reference is cleared and
  // destroyed.
  FAuditRules.reset();
  FViewerStates.reset();
  FItemLinks.reset();
  FSearch.reset();
  FRecycleBin.reset();
  FExperimentTemplates.reset();
  FComments.reset();
  FTags.reset();
  FFavorites.reset();
  FSignatures.reset();
  FProjectPermissions.reset();
  FAuditLog.reset();
  FProtocolStatus.reset();
  FTemplates.reset();
  FValueTypes.reset();
  FFiles.reset();
  FFileTypes.reset();
  FEquipments.reset();
  FEquipmentTypes.reset();
  FActionTypes.reset();
  FHistory.reset();
  FItems.reset();
  FFolders.reset();
  FProjects.reset();
  FUsers.reset();
  FDBSettings.reset();
  FUser.reset();
  // Entities hold each other only through the manager's links, which Clear breaks.
  FManager->Clear();
  FManager.reset();
  if (DataModel == this) DataModel = nullptr;
}

namespace {

// Letters and digits that cannot be mistaken for one another when typed from the hint.
QString randomDemoPassword() {
  // 23 lower-case, 24 upper-case and 8 digits make 55 characters; sizeof minus 1 leaves out the
  // terminating NUL.
  static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  constexpr int alphabetSize = sizeof alphabet - 1;
  unsigned char bytes[64];
  QString out;
  // With 55 characters, 256 - 256 % 55 = 220, so bytes 220 to 255 are dropped and each character
  // comes from exactly four byte values; when one batch of 64 bytes does not yield 14 characters,
  // another batch is drawn.
  while (out.size() < 14) {
    // A failing generator throws rather than returning a shorter or weaker password.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("The system random generator failed");
    for (unsigned char b : bytes) {
      // Rejection sampling keeps every character equally likely.
      if (b >= 256 - 256 % alphabetSize) continue;
      out += QLatin1Char(alphabet[b % alphabetSize]);
      if (out.size() == 14) break;
    }
  }
  return out;
}

}  // namespace

TDemoCredentials TDataModel::CreateDemoData(const QString &CSVFolder, const QString &StorageRoot, const QString &DemoFilter,
                                            const std::function<void(const QString &)> &OnStatus, QStringList *ReportCategories,
                                            QStringList *ExperimentCategories, QStringList *Unmatched) {
  TDemoDataGenerator::PopulateDatabase(*this, CSVFolder, StorageRoot, DemoFilter, OnStatus, ReportCategories,
                                       ExperimentCategories, Unmatched);
  // A notebook filled with demo data before: the account gets this start's password.
  if (auto renewed = RenewDemoAdmin()) return *renewed;
  // No demo account exists yet: a new one is made under the fixed name with a fresh password.
  TDemoCredentials credentials{QString::fromLatin1(DemoAdminName), randomDemoPassword()};
  // The account and its audit row are stored together or not at all.
  TUnitOfWork work(*FManager);
  auto admin = FUsers->AddUser(credentials.Username, QStringLiteral("Demo"), QStringLiteral("Administrator (demo)"),
                               credentials.Password, dbAdmin);
  WriteAuditLog(*FManager, aetUser, admin->Id, aoCreate, admin->Id,
                QStringLiteral("Created user \"%1\" (Admin) for the demo data").arg(credentials.Username));
  work.Commit();
  // The account becomes the current user only after its unit committed.
  FUser = admin;
  return credentials;
}

std::optional<TDemoCredentials> TDataModel::RenewDemoAdmin() {
  TUserDictionary d;
  const QString name = QString::fromLatin1(DemoAdminName);
  // With several accounts of that name, the one with the lowest key is renewed.
  auto found = FManager->Query<TUser>().Where(Eq(d.Username(), name)).OrderBy(d.Id()).List();
  if (found.empty()) return std::nullopt;
  TDemoCredentials credentials{name, randomDemoPassword()};
  std::shared_ptr<TUser> admin = found.front();
  // The hash is computed before the unit of work opens, so the unit holds only the writes.
  const QString hash = TBCrypt::HashPassword(credentials.Password);
  TUnitOfWork work(*FManager);
  // The account is reset to an unarchived administrator, whatever role and archive state it had
  // before.
  admin->Password = hash;
  admin->Role = dbAdmin;
  admin->IsArchived = false;
  FManager->Flush(admin);
  WriteAuditLog(*FManager, aetUser, admin->Id, aoUpdate, admin->Id,
                QStringLiteral("Set a new password for user \"%1\" (Admin) for this demo start").arg(name));
  work.Commit();
  FUser = admin;
  return credentials;
}

void TDataModel::CreateSeedData(const QString &CSVFolder) {
  TSeedDataGenerator::PopulateDatabase(*this, CSVFolder);
  // Key 1 may not exist, and then the current user is null.
  FUser = FManager->Find<TUser>(1);
}

bool TDataModel::Login(const QString &UserName, const QString &Password) {
  // A failed login changes neither the current user nor any data set.
  if (!FUsers->Login(UserName, Password)) return false;
  FUser = FUsers->CurrentUser();
  // The projects model gets the user's key, role and permission model before its data set opens;
  // folders and items open after it.
  FProjects->AssignUser(FUser->Id, FUser->Role);
  FProjects->SetPermissionModel(FProjectPermissions.get());
  FProjects->OpenDataSet();
  FFolders->OpenDataSet();
  FItems->OpenDataSet();
  return true;
}

void TDataModel::RecordAudit(TAuditEntityType AEntityType, qint32 AEntityId, TAuditOperation AOperation,
                             const QString &ADescription) {
  // Outside a unit of work it is a programming error, logged in or not.
  if (!FManager->InWork()) throw EAuditOutsideWork();
  // Inside a unit of work but with no one logged in, nothing is written and no error is raised.
  if (!FUser) return;
  WriteAuditLog(*FManager, AEntityType, AEntityId, AOperation, FUser->Id, ADescription);
}

namespace {
// The file's stored path in that layout; empty when the file, its item or its project is gone.
QString storedPath(TObjectManager &m, qint32 id, TStoreLayout layout) {
  // Each missing link (file, item, project) returns an empty path instead of a partial one.
  auto file = m.Find<TFile>(id);
  if (!file) return {};
  auto item = file->Item.Get();
  if (!item) return {};
  auto project = m.Find<TProject>(item->ProjectID);
  if (!project) return {};
  return StoredFilePath(layout, project->FileFolder, item->FolderName(), file->FullName());
}
}  // namespace

QString TDataModel::GetFileName(qint32 ID) {
  // The disk form keeps its backslashes; no part holds one (they are made safe).
  return storedPath(*FManager, ID, TStoreLayout::Local).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Keeps the "/" separators of the WebDAV layout.
QString TDataModel::GetFilePathDAV(qint32 ID) { return storedPath(*FManager, ID, TStoreLayout::WebDAV); }

QString TDataModel::GetStoredPath(qint32 ID, TStoreLayout Layout) { return storedPath(*FManager, ID, Layout); }
