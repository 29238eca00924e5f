/*
 * Decides from rows read afresh through ctx.Gates whether the acting user may write at all, and
 * whether they may write in one project. RequireWriteRole vets the user first. RequireProjectWrite
 * then feeds the project's facts to the model's access rule, refusing a missing or unreadable
 * project before an archived one or read-only access.
 */
#include "unit_WriteGates.h"

#include "models/unit_ProjectAccess.h"
#include "unit_MCPTools.h"

namespace qormcp {

bool ActsForOthers(const TGateUser &user) { return user.Role == dbSuper || user.Role == dbAdmin; }

TGateUser RequireWriteRole(const TToolContext &ctx) {
  std::optional<TGateUser> user;
  // Without a user id or a gate source, user stays empty and is refused like an unknown user.
  if (ctx.UserId && ctx.Gates) user = ctx.Gates->FindUser(*ctx.UserId);
  // A user archived or removed since start-up no longer acts.
  if (!user || user->IsArchived) throw EToolError("No authenticated user configured. Log in to QOR3 desktop app first.");
  // Besides power users, only the roles ActsForOthers accepts may write.
  if (user->Role != dbPowerUser && !ActsForOthers(*user))
    throw EToolError("Access denied: role \"" + RoleName(user->Role).toStdString() + "\" cannot write.");
  return *user;
}

namespace {

TProjectAccess AccessOf(const TToolContext &ctx, const TGateUser &user, const TGateProject &project) {
  TAccessFacts facts;
  facts.User = TAccessUser{static_cast<qint32>(user.Id), user.Role, true, false};
  facts.ProjectExists = true;
  facts.Owns = project.OwnerId == user.Id;
  // Roles from kEveryProjectRole up reach every project, so no permission row is looked up for
  // them.
  if (user.Role < kEveryProjectRole) facts.Permission = ctx.Gates->FindPermission(project.Id, user.Id);
  return ProjectAccess(facts);
}

}  // namespace

bool MayReadProject(const TToolContext &ctx, const TGateUser &user, std::int64_t projectId) {
  const auto project = ctx.Gates->FindProject(projectId);
  return project && AccessOf(ctx, user, *project) != paNone;
}

TGateUser RequireProjectWrite(const TToolContext &ctx, std::int64_t projectId, const std::string &NotFound) {
  TGateUser user = RequireWriteRole(ctx);
  const std::string id = std::to_string(projectId);
  auto project = ctx.Gates->FindProject(projectId);
  const TProjectAccess access = project ? AccessOf(ctx, user, *project) : paNone;
  if (access == paNone) throw EToolError(NotFound.empty() ? "Project not found: " + id : NotFound);
  // Reached only when access is not paNone, which needs a found project, so project holds a value
  // here.
  if (project->IsArchived) throw EToolError("Project " + id + " is archived and cannot be modified.");
  if (!CanWriteProject(access)) throw EToolError("Access denied: no write permission on project " + id);
  return user;
}

}  // namespace qormcp
