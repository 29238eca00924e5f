#pragma once
// The "Share Project" dialog's logic: who a project is shared with, whom it
// may still be shared with, and granting and revoking (each written at once).
#include <QString>

#include <memory>
#include <vector>

class TProjectPermissionModel;
class TUserModel;
class TProject;
class TUser;

struct TPermissionRow {
  qint32 UserId = 0;
  QString Text;  // display name, two spaces, "[RO]" or "[RW]"
};

struct TShareCandidate {
  qint32 UserId = 0;
  QString Name;
  bool ReadOnlyOnly = false;  // a guest: read-only whatever is chosen
};

class TProjectPermissionsLogic {
 public:
  // The acting user must own the project (by the access rule) to change anything.
  TProjectPermissionsLogic(TProjectPermissionModel &Permissions, TUserModel &Users, qint32 ProjectId,
                           std::shared_ptr<TUser> ActingUser);
  ~TProjectPermissionsLogic();

  bool IsValid() const { return FProject != nullptr; }
  QString Caption() const;    // "Share Project: " + title
  QString OwnerText() const;  // "Owner: " + the owner's display name
  std::vector<TPermissionRow> Permissions();
  // Active users with role guest, user or power user, not the owner, not yet listed.
  std::vector<TShareCandidate> Candidates();
  // False (nothing written) when refused. A guest is granted read-only.
  bool Grant(qint32 UserId, bool ReadWrite);
  bool Revoke(qint32 UserId);
  // Something was granted or revoked.
  bool Changed() const { return FChanged; }

 private:
  bool mayChange() const;

  TProjectPermissionModel &FPermissions;
  TUserModel &FUsers;
  std::shared_ptr<TProject> FProject;
  std::shared_ptr<TUser> FActing;
  bool FChanged = false;
};
