#include "unit_WriteGates.h"

#include "models/unit_ProjectAccess.h"
#include "unit_MCPTools.h"

namespace qormcp {

bool ActsForOthers(const TGateUser &user) { return user.Role == dbSuper || user.Role == dbAdmin; }

TGateUser RequireWriteRole(const TToolContext &ctx) {
  std::optional<TGateUser> user;
  if (ctx.UserId && ctx.Gates) user = ctx.Gates->FindUser(*ctx.UserId);
  // A user archived or removed since start-up no longer acts.
  if (!user || user->IsArchived) throw EToolError("No authenticated user configured. Log in to QOR3 desktop app first.");
  if (user->Role != dbPowerUser && !ActsForOthers(*user))
    throw EToolError("Access denied: role \"" + RoleName(user->Role).toStdString() + "\" cannot write.");
  return *user;
}

TGateUser RequireProjectWrite(const TToolContext &ctx, std::int64_t projectId) {
  TGateUser user = RequireWriteRole(ctx);
  const std::string id = std::to_string(projectId);
  auto project = ctx.Gates->FindProject(projectId);
  if (!project) throw EToolError("Project not found: " + id);
  if (project->IsArchived) throw EToolError("Project " + id + " is archived and cannot be modified.");
  TAccessFacts facts;
  facts.User = TAccessUser{static_cast<qint32>(user.Id), user.Role, true, false};
  facts.ProjectExists = true;
  facts.Owns = project->OwnerId == user.Id;
  if (user.Role < kEveryProjectRole) facts.Permission = ctx.Gates->FindPermission(projectId, user.Id);
  if (!CanWriteProject(ProjectAccess(facts))) throw EToolError("Access denied: no write permission on project " + id);
  return user;
}

}  // namespace qormcp
