#pragma once
// Who may change what. Reading tools apply no rule; every writing tool passes
// RequireWriteRole, and every change inside a project RequireProjectWrite.
// The gates read the user, the project and its permission afresh on each call.
#include <cstdint>
#include <optional>
#include <string>

#include "unit_ToolContext.h"

namespace qormcp {

// Ordinals as stored for users' roles and permissions' access levels.
enum class TGateRole { Guest = 0, User = 1, PowerUser = 2, Supervisor = 3, Admin = 4 };
enum class TGateAccess { ReadOnly = 0, ReadWrite = 1 };

struct TGateUser {
  std::int64_t Id = 0;
  TGateRole Role = TGateRole::Guest;
  bool IsArchived = false;
};

struct TGateProject {
  std::int64_t Id = 0;
  bool IsArchived = false;
  std::int64_t OwnerId = 0;  // 0: no owner
};

// Fresh rows from the database; nullopt when there is no such row.
class IWriteGateSource {
 public:
  virtual ~IWriteGateSource() = default;
  virtual std::optional<TGateUser> FindUser(std::int64_t userId) = 0;
  virtual std::optional<TGateProject> FindProject(std::int64_t projectId) = 0;
  virtual std::optional<TGateAccess> FindPermission(std::int64_t projectId, std::int64_t userId) = 0;
};

// "Guest", "User", "PowerUser", "Supervisor", "Admin".
std::string RoleString(TGateRole role);

// Both return the acting user as read for this call; throw EToolError when refused.
TGateUser RequireWriteRole(const TToolContext &ctx);
TGateUser RequireProjectWrite(const TToolContext &ctx, std::int64_t projectId);

}  // namespace qormcp
