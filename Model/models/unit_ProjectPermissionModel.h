#pragma once
// Sharing projects with other users at an access level.
#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class TProjectPermissionModel : public TQORModel {
 public:
  explicit TProjectPermissionModel(TObjectManager &Manager);
  // The data set is never opened.
  void OpenDataSet() override {}

  // Lists in key order; the caller owns the lists, not the entities.
  std::vector<std::shared_ptr<TProjectPermission>> GetPermissions(qint32 ProjectID);
  std::shared_ptr<TProjectPermission> GetUserPermission(qint32 ProjectID, qint32 UserID);
  // The projects of the user's permissions, one per permission.
  std::vector<std::shared_ptr<TProject>> GetSharedProjects(qint32 UserID);
  // Permissions of the user, in key order.
  std::vector<std::shared_ptr<TProjectPermission>> GetUserPermissions(qint32 UserID);

  // Each flushes (errors raised) and writes an audit row for GrantedByUserId.
  std::shared_ptr<TProjectPermission> GrantAccess(const std::shared_ptr<TProject> &Project, const std::shared_ptr<TUser> &User,
                                                  TAccessLevel AccessLevel, qint32 GrantedByUserId);
  void RevokeAccess(const std::shared_ptr<TProject> &Project, const std::shared_ptr<TUser> &User, qint32 GrantedByUserId);
  void UpdateAccess(const std::shared_ptr<TProjectPermission> &Permission, TAccessLevel NewLevel, qint32 GrantedByUserId);

  // "ReadOnly", "ReadWrite".
  static QString AccessLevelName(TAccessLevel Level);

 private:
  TProjectPermissionDictionary Dic;
};
