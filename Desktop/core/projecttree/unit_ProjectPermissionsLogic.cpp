/*
 * Backs the project share dialog. The constructor looks the project up once, and every other
 * method treats a missing project as nothing to show or change. Candidates is derived from
 * Permissions, and Grant uses Candidates to decide who may be added. Grant and Revoke check
 * mayChange on every call, write through the permission model at once, and set FChanged.
 */
#include "projecttree/unit_ProjectPermissionsLogic.h"

#include <set>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"

TProjectPermissionsLogic::TProjectPermissionsLogic(TProjectPermissionModel &Permissions, TUserModel &Users, qint32 ProjectId,
                                                   std::shared_ptr<TUser> ActingUser)
    : FPermissions(Permissions), FUsers(Users), FActing(std::move(ActingUser)) {
  // May be null for an unknown id. IsValid reports that, and the guards below return empty results
  // or false.
  FProject = FPermissions.Manager().Find<TProject>(ProjectId);
}

TProjectPermissionsLogic::~TProjectPermissionsLogic() = default;

QString TProjectPermissionsLogic::Caption() const {
  return QStringLiteral("Share Project: ") + (FProject ? FProject->Title : QString());
}

QString TProjectPermissionsLogic::OwnerText() const {
  const auto owner = FProject ? FProject->Owner.Get() : nullptr;
  return QStringLiteral("Owner: ") + (owner ? owner->DisplayName() : QString());
}

std::vector<TPermissionRow> TProjectPermissionsLogic::Permissions() {
  std::vector<TPermissionRow> rows;
  if (!FProject) return rows;
  for (const auto &p : FPermissions.GetPermissions(FProject->Id)) {
    const auto user = p->User.Get();
    // A grant whose user cannot be loaded is left out of the list.
    if (!user) continue;
    rows.push_back({user->Id, QStringLiteral("%1  [%2]").arg(user->DisplayName(), p->AccessLevel == alReadWrite ? "RW" : "RO")});
  }
  return rows;
}

std::vector<TShareCandidate> TProjectPermissionsLogic::Candidates() {
  std::vector<TShareCandidate> out;
  if (!FProject) return out;
  std::set<qint32> listed;
  for (const auto &row : Permissions()) listed.insert(row.UserId);
  const auto owner = FProject->Owner.Id();
  for (const auto &u : FUsers.ActiveList()) {
    if (owner && u->Id == *owner) continue;
    if (listed.count(u->Id)) continue;
    // Guests are offered with read-only marked. Users of any role other than guest, user or power
    // user are never offered.
    if (u->Role == dbGuest)
      out.push_back({u->Id, u->DisplayName() + QStringLiteral(" (guest, read-only)"), true});
    else if (u->Role == dbUser || u->Role == dbPowerUser)
      out.push_back({u->Id, u->DisplayName()});
  }
  return out;
}

bool TProjectPermissionsLogic::mayChange() const {
  if (!FProject || !FActing) return false;
  TProjectAccessReader reader(FPermissions.Manager());
  // Requires owner access from the access rule, and a guest is refused even as owner.
  return reader.Access(reader.User(FActing->Id, FActing->Role), FProject->Id) == paOwner && FActing->Role != dbGuest;
}

bool TProjectPermissionsLogic::Grant(qint32 UserId, bool ReadWrite) {
  if (!mayChange()) return false;
  const TShareCandidate *candidate = nullptr;
  const auto candidates = Candidates();
  for (const auto &c : candidates)
    if (c.UserId == UserId) candidate = &c;
  // Only a current candidate can be granted, so the owner, an already listed user or an unoffered
  // role returns false. The candidate points into the local vector, which lives until return.
  if (!candidate) return false;
  const auto user = FUsers.GetUser(UserId);
  if (!user) return false;
  // ReadWrite is downgraded to read-only for a guest.
  const bool write = ReadWrite && !candidate->ReadOnlyOnly;
  FPermissions.GrantAccess(FProject, user, write ? alReadWrite : alReadOnly, FActing->Id);
  FChanged = true;
  return true;
}

bool TProjectPermissionsLogic::Revoke(qint32 UserId) {
  if (!mayChange()) return false;
  // Revoke checks only that the user exists, not that the user is currently listed.
  const auto user = FUsers.GetUser(UserId);
  if (!user) return false;
  FPermissions.RevokeAccess(FProject, user, FActing->Id);
  FChanged = true;
  return true;
}
