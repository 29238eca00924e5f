#pragma once
// Who may change what. Every writing tool passes RequireWriteRole, and every
// change inside a project RequireProjectWrite (the reading tools have their
// own gates, unit_ReadGates). The gates read the user, the project and its
// permission afresh on each call; the project part is the model's access
// rule (unit_ProjectAccess).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/unit_Types.h"
#include "unit_ToolContext.h"

namespace qormcp {

struct TGateUser {
  std::int64_t Id = 0;
  TDBRole Role = dbGuest;
  bool IsArchived = false;
};

struct TGateProject {
  std::int64_t Id = 0;
  bool IsArchived = false;
  std::int64_t OwnerId = 0;  // 0: no owner
};

struct TReachedProject {
  std::int64_t Id = 0;
  TProjectAccess Access = paNone;
};

// Fresh rows from the database; nullopt when there is no such row.
class IWriteGateSource {
 public:
  virtual ~IWriteGateSource() = default;
  virtual std::optional<TGateUser> FindUser(std::int64_t userId) = 0;
  virtual std::optional<TGateProject> FindProject(std::int64_t projectId) = 0;
  // The level of the user's latest permission row on the project.
  virtual std::optional<TAccessLevel> FindPermission(std::int64_t projectId, std::int64_t userId) = 0;
  // The projects the access rule lets the user reach (owned or shared), each
  // with the user's level; for roles below those that reach every project.
  virtual std::vector<TReachedProject> ReachedProjects(std::int64_t userId) = 0;
};

// Both return the acting user as read for this call; throw EToolError when refused.
TGateUser RequireWriteRole(const TToolContext &ctx);
// A project the user may not even read is refused as NotFound says (by
// default "Project not found: <id>"), as one that does not exist is: the
// answer tells no one which ids exist.
TGateUser RequireProjectWrite(const TToolContext &ctx, std::int64_t projectId, const std::string &NotFound = {});
// Whether the user may read the project (owns it, holds a permission on it,
// or reaches every project).
bool MayReadProject(const TToolContext &ctx, const TGateUser &user, std::int64_t projectId);
// Supervisor and Admin: they may act for other users.
bool ActsForOthers(const TGateUser &user);

}  // namespace qormcp
