/*
 * Reads and writes the rows that share a project with a user at an access level. Each query
 * filters on the association columns directly and orders by key, and GetSharedProjects is built on
 * GetUserPermissions. Grant, revoke and update each open a unit of work, flush the change, write
 * an audit row and only then commit, so the commit is reached only when neither the flush nor the
 * audit write raised.
 */
#include "models/unit_ProjectPermissionModel.h"

#include "unit_AuditWriter.h"

using namespace qor::orm;

namespace {
// The association columns themselves: no join needed.
const TProp ProjectKey("Project");
const TProp UserKey("User");

// A null user gives an empty name, so the audit text is still built, for example "Revoked access
// from ".
QString displayName(const std::shared_ptr<TUser> &u) { return u ? u->DisplayName() : QString(); }
}  // namespace

TProjectPermissionModel::TProjectPermissionModel(TObjectManager &Manager)
    : TQORModel(Manager, Manager.Schema().of<TProjectPermission>()) {}

QString TProjectPermissionModel::AccessLevelName(TAccessLevel Level) {
  // Any level other than alReadWrite is named "ReadOnly".
  return Level == alReadWrite ? QStringLiteral("ReadWrite") : QStringLiteral("ReadOnly");
}

std::vector<std::shared_ptr<TProjectPermission>> TProjectPermissionModel::GetPermissions(qint32 ProjectID) {
  return FManager.Query<TProjectPermission>().Where(Eq(ProjectKey, ProjectID)).OrderBy(Dic.Id()).List();
}

std::shared_ptr<TProjectPermission> TProjectPermissionModel::GetUserPermission(qint32 ProjectID, qint32 UserID) {
  // Ordered by key and limited to one row, so where the pair has several rows the one with the
  // smallest key is returned; nullptr when there is none.
  auto rows = FManager.Query<TProjectPermission>()
                  .Where(Eq(ProjectKey, ProjectID) && Eq(UserKey, UserID))
                  .OrderBy(Dic.Id())
                  .Take(1)
                  .List();
  return rows.empty() ? nullptr : rows.front();
}

std::vector<std::shared_ptr<TProjectPermission>> TProjectPermissionModel::GetUserPermissions(qint32 UserID) {
  return FManager.Query<TProjectPermission>().Where(Eq(UserKey, UserID)).OrderBy(Dic.Id()).List();
}

std::vector<std::shared_ptr<TProject>> TProjectPermissionModel::GetSharedProjects(qint32 UserID) {
  std::vector<std::shared_ptr<TProject>> out;
  // A permission whose project reference resolves to null is skipped. A project with several
  // permission rows for this user appears once per row.
  for (const auto &p : GetUserPermissions(UserID))
    if (auto project = p->Project.Get()) out.push_back(project);
  return out;
}

std::shared_ptr<TProjectPermission> TProjectPermissionModel::GrantAccess(const std::shared_ptr<TProject> &Project,
                                                                         const std::shared_ptr<TUser> &User,
                                                                         TAccessLevel AccessLevel, qint32 GrantedByUserId) {
  // A new row is inserted without looking for an existing one for the same project and user.
  // Project is dereferenced for the audit key, so it must not be null.
  auto p = std::make_shared<TProjectPermission>();
  p->Project = Project;
  p->User = User;
  p->AccessLevel = AccessLevel;
  p->GrantedBy = GrantedByUserId;
  p->GrantedDate = TDateTime::Now();
  TUnitOfWork work(FManager);
  FManager.Save(p);
  // The insert is flushed before the audit row is written, so an error from the insert raises
  // before anything is audited.
  FManager.Flush();
  WriteAuditLog(FManager, aetProject, Project->Id, aoUpdate, GrantedByUserId,
                "Granted " + AccessLevelName(AccessLevel) + " access to " + displayName(User));
  work.Commit();
  return p;
}

void TProjectPermissionModel::RevokeAccess(const std::shared_ptr<TProject> &Project, const std::shared_ptr<TUser> &User,
                                           qint32 GrantedByUserId) {
  // A null project or user, or no row for the pair, returns without writing anything, including
  // the audit row.
  if (!Project || !User) return;
  auto p = GetUserPermission(Project->Id, User->Id);
  if (!p) return;
  TUnitOfWork work(FManager);
  FManager.Remove(p);
  FManager.Flush();
  WriteAuditLog(FManager, aetProject, Project->Id, aoUpdate, GrantedByUserId, "Revoked access from " + displayName(User));
  work.Commit();
}

void TProjectPermissionModel::UpdateAccess(const std::shared_ptr<TProjectPermission> &Permission, TAccessLevel NewLevel,
                                           qint32 GrantedByUserId) {
  // The entity is changed in place and the Flush below writes it, so Permission must not be null.
  // The audit key falls back to 0 when the permission has no project key.
  Permission->AccessLevel = NewLevel;
  Permission->GrantedBy = GrantedByUserId;
  Permission->GrantedDate = TDateTime::Now();
  TUnitOfWork work(FManager);
  FManager.Flush();
  WriteAuditLog(FManager, aetProject, Permission->Project.Id().value_or(0), aoUpdate, GrantedByUserId,
                "Changed access for " + displayName(Permission->User.Get()) + " to " + AccessLevelName(NewLevel));
  work.Commit();
}
