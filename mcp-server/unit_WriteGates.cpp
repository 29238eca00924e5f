#include "unit_WriteGates.h"

#include "unit_MCPTools.h"

namespace qormcp {

std::string RoleString(TGateRole role) {
  switch (role) {
    case TGateRole::Guest: return "Guest";
    case TGateRole::User: return "User";
    case TGateRole::PowerUser: return "PowerUser";
    case TGateRole::Supervisor: return "Supervisor";
    case TGateRole::Admin: return "Admin";
  }
  return "Guest";
}

TGateUser RequireWriteRole(const TToolContext &ctx) {
  std::optional<TGateUser> user;
  if (ctx.UserId && ctx.Gates) user = ctx.Gates->FindUser(*ctx.UserId);
  // A user archived or removed since start-up no longer acts.
  if (!user || user->IsArchived)
    throw EToolError("No authenticated user configured. Log in to QOR3 desktop app first.");
  if (user->Role != TGateRole::PowerUser && user->Role != TGateRole::Supervisor &&
      user->Role != TGateRole::Admin)
    throw EToolError("Access denied: role \"" + RoleString(user->Role) + "\" cannot write.");
  return *user;
}

TGateUser RequireProjectWrite(const TToolContext &ctx, std::int64_t projectId) {
  TGateUser user = RequireWriteRole(ctx);
  const std::string id = std::to_string(projectId);
  auto project = ctx.Gates->FindProject(projectId);
  if (!project) throw EToolError("Project not found: " + id);
  if (project->IsArchived) throw EToolError("Project " + id + " is archived and cannot be modified.");
  if (user.Role == TGateRole::Supervisor || user.Role == TGateRole::Admin) return user;
  if (project->OwnerId == user.Id) return user;
  if (ctx.Gates->FindPermission(projectId, user.Id) == TGateAccess::ReadWrite) return user;
  throw EToolError("Access denied: no write permission on project " + id);
}

}  // namespace qormcp
