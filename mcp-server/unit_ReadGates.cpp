/*
 * Builds and applies the read permissions for one call. RequireReader fetches the acting user
 * afresh along with the projects that user reaches, and the other helpers test projects and items
 * against the resulting TReader.
 */
#include "unit_ReadGates.h"

#include "unit_MCPTools.h"

namespace qormcp {

std::optional<std::vector<std::int64_t>> TReader::ProjectScope() const {
  // Every means no filter; otherwise the ids come out ascending, as the map keeps them.
  if (Every) return std::nullopt;
  std::vector<std::int64_t> ids;
  ids.reserve(Projects.size());
  for (const auto &[id, access] : Projects) ids.push_back(id);
  return ids;
}

TAccessUser AccessUserOf(const TReader &reader) {
  return TAccessUser{static_cast<qint32>(reader.User.Id), reader.User.Role, true, reader.User.IsArchived};
}

TReader RequireReader(const TToolContext &ctx) {
  std::optional<TGateUser> user;
  // With no user id or no gate source, the user stays empty and the call is refused.
  if (ctx.UserId && ctx.Gates) user = ctx.Gates->FindUser(*ctx.UserId);
  // Read afresh: a user archived or removed since start-up no longer reads.
  if (!user || user->IsArchived)
    throw EToolError("No acting user: the setting \"Login.LastUsername\" names no active user of this notebook. "
                     "Log in to QOR3 desktop app first.");
  TReader r;
  r.User = *user;
  // Roles at or above kEveryProjectRole skip the reach lookup entirely.
  r.Every = user->Role >= kEveryProjectRole;
  if (!r.Every)
    for (const TReachedProject &p : ctx.Gates->ReachedProjects(user->Id))
      if (p.Access != paNone) r.Projects[p.Id] = p.Access;
  return r;
}

void RequireProjectRead(const TToolContext &, const TReader &reader, std::int64_t projectId) {
  if (!reader.Sees(projectId)) throw EToolError("Project not found: " + std::to_string(projectId));
}

bool MaySee(const TReader &reader, const TItemRow &item) {
  // A deleted item needs the right to change its project, not just sight of it.
  return item.IsDeleted ? reader.MayChange(item.ProjectId) : reader.Sees(item.ProjectId);
}

std::optional<TItemRow> ReadableItem(const TToolContext &ctx, const TReader &reader, std::int64_t itemId) {
  auto item = ctx.Data->Item(itemId);
  if (item && !MaySee(reader, *item)) return std::nullopt;
  return item;
}

}  // namespace qormcp
