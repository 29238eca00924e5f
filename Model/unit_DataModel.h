#pragma once
// The data layer's composition root: one object manager on the current
// connection, one model per entity family, the logged-in user and the
// storage paths of attached files. The audit writer and the store's naming
// rules live below the models (unit_AuditWriter.h, unit_StorePaths.h) and are
// included here for the callers that reach them through the data model.
#include <functional>
#include <memory>
#include <optional>

#include <QStringList>

#include "ConnectionModule.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_AuditWriter.h"
#include "unit_ConflictHandler.h"
#include "unit_StorePaths.h"

class TUserModel;
class TProjectsModel;
class TFolderModel;
class TItemModel;
class TFileModel;
class TActionTypeModel;
class TValueTypeModel;
class TEquipmentTypeModel;
class TEquipmentModel;
class TFileTypeModel;
class TUserHistoryModel;
class TTemplateModel;
class TProtocolStatusModel;
class TAuditLogModel;
class TProjectPermissionModel;
class TSignatureModel;
class TFavoritesModel;
class TTagModel;
class TCommentModel;
class TExperimentTemplateModel;
class TRecycleBinModel;
class TDBSettingsModel;
class TSearchModel;
class TItemLinkModel;
class TViewerStateModel;
class TAuditModel;
enum class TStoreLayout;

// Who may log in to a freshly made demo notebook, for this start only.
struct TDemoCredentials {
  QString Username;
  QString Password;
};

class TDataModel {
 public:
  // The account that logs in to demo data; the imported demo authors stay archived.
  static constexpr const char *DemoAdminName = "demo.admin";

  explicit TDataModel(TConnectionModule &Connection);
  // On a manager of its own (a worker's connection).
  explicit TDataModel(std::unique_ptr<TObjectManager> Manager);
  ~TDataModel();
  TDataModel(const TDataModel &) = delete;
  TDataModel &operator=(const TDataModel &) = delete;

  bool Login(const QString &UserName, const QString &Password);

  // Reference data and the demo packages (DemoFilter: comma-separated names,
  // empty for all), then the demo administrator made active with a fresh
  // random password and made the current user. The password is returned to
  // the caller only: it is never stored in clear, logged or written to settings.
  TDemoCredentials CreateDemoData(const QString &CSVFolder, const QString &StorageRoot, const QString &DemoFilter,
                                  const std::function<void(const QString &)> &OnStatus = {},
                                  QStringList *ReportCategories = nullptr, QStringList *ExperimentCategories = nullptr,
                                  QStringList *Unmatched = nullptr);
  // A notebook that already holds demo data (a remote demo notebook): its demo
  // administrator made active with a fresh random password for this start,
  // returned as CreateDemoData does; nothing when the notebook has no such account.
  std::optional<TDemoCredentials> RenewDemoAdmin();
  // Reference data and the seed package; the first account (key 1), if any,
  // becomes the current user. The seed ships no account: the caller asks for
  // the first administrator when there is none.
  void CreateSeedData(const QString &CSVFolder);
  // Writes an audit entry for the logged-in user; nothing without one.
  void RecordAudit(TAuditEntityType AEntityType, qint32 AEntityId, TAuditOperation AOperation, const QString &ADescription);
  // Date-time values are always text in SQLite files (the driver's codec); kept for callers.
  void SetupDateFormat() {}

  // Storage-relative paths of a file: "Projects\<project>\<item>\<file>" on
  // disk, "files/Projects/<project>/<item>/<file>" on WebDAV; empty when the
  // file, its item or the item's project does not exist. Every part is made
  // safe: no separators, no "..", no control characters.
  QString GetFileName(qint32 ID);
  QString GetFilePathDAV(qint32 ID);
  // The same with "/" separators in the store's layout.
  QString GetStoredPath(qint32 ID, TStoreLayout Layout);

  TObjectManager &Manager() const { return *FManager; }
  std::shared_ptr<TUser> User() const { return FUser; }
  void SetUser(std::shared_ptr<TUser> u) { FUser = std::move(u); }

  TUserModel &Users() const { return *FUsers; }
  TProjectsModel &Projects() const { return *FProjects; }
  TFolderModel &Folders() const { return *FFolders; }
  TItemModel &Items() const { return *FItems; }
  TFileModel &Files() const { return *FFiles; }
  TActionTypeModel &ActionTypes() const { return *FActionTypes; }
  TValueTypeModel &ValueTypes() const { return *FValueTypes; }
  TEquipmentTypeModel &EquipmentTypes() const { return *FEquipmentTypes; }
  TEquipmentModel &Equipments() const { return *FEquipments; }
  TFileTypeModel &FileTypes() const { return *FFileTypes; }
  TUserHistoryModel &History() const { return *FHistory; }
  TTemplateModel &Templates() const { return *FTemplates; }
  TProtocolStatusModel &ProtocolStatus() const { return *FProtocolStatus; }
  TAuditLogModel &AuditLog() const { return *FAuditLog; }
  TProjectPermissionModel &ProjectPermissions() const { return *FProjectPermissions; }
  TSignatureModel &Signatures() const { return *FSignatures; }
  TFavoritesModel &Favorites() const { return *FFavorites; }
  TTagModel &Tags() const { return *FTags; }
  TCommentModel &Comments() const { return *FComments; }
  TExperimentTemplateModel &ExperimentTemplates() const { return *FExperimentTemplates; }
  TRecycleBinModel &RecycleBin() const { return *FRecycleBin; }
  TDBSettingsModel &DBSettings() const { return *FDBSettings; }
  TSearchModel &Search() const { return *FSearch; }
  TItemLinkModel &ItemLinks() const { return *FItemLinks; }
  TViewerStateModel &ViewerStates() const { return *FViewerStates; }
  TAuditModel &AuditRules() const { return *FAuditRules; }

 private:
  // Declaration order is the models' documented order; construction and
  // destruction orders are explicit in the constructor and destructor.
  std::unique_ptr<TObjectManager> FManager;
  std::unique_ptr<TUserModel> FUsers;
  std::unique_ptr<TProjectsModel> FProjects;
  std::unique_ptr<TFolderModel> FFolders;
  std::unique_ptr<TItemModel> FItems;
  std::unique_ptr<TFileModel> FFiles;
  std::unique_ptr<TActionTypeModel> FActionTypes;
  std::unique_ptr<TValueTypeModel> FValueTypes;
  std::unique_ptr<TEquipmentTypeModel> FEquipmentTypes;
  std::unique_ptr<TEquipmentModel> FEquipments;
  std::unique_ptr<TFileTypeModel> FFileTypes;
  std::unique_ptr<TUserHistoryModel> FHistory;
  std::unique_ptr<TTemplateModel> FTemplates;
  std::unique_ptr<TProtocolStatusModel> FProtocolStatus;
  std::unique_ptr<TAuditLogModel> FAuditLog;
  std::unique_ptr<TProjectPermissionModel> FProjectPermissions;
  std::unique_ptr<TSignatureModel> FSignatures;
  std::unique_ptr<TFavoritesModel> FFavorites;
  std::unique_ptr<TTagModel> FTags;
  std::unique_ptr<TCommentModel> FComments;
  std::unique_ptr<TExperimentTemplateModel> FExperimentTemplates;
  std::unique_ptr<TRecycleBinModel> FRecycleBin;
  std::unique_ptr<TDBSettingsModel> FDBSettings;
  std::unique_ptr<TSearchModel> FSearch;
  std::unique_ptr<TItemLinkModel> FItemLinks;
  std::unique_ptr<TViewerStateModel> FViewerStates;
  std::unique_ptr<TAuditModel> FAuditRules;
  std::shared_ptr<TUser> FUser;
};

// The program's data model (set by the program after each connect).
extern TDataModel *DataModel;
