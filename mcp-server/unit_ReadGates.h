#pragma once
// Who may read what: the acting user sees what the desktop shows that user.
// Projects by the access rule (unit_ProjectAccess), everything in a project
// through it, items in the recycle bin only where the user may change the
// project (as the recycle bin lists them). Without an acting user no project
// data is read. Reference data (types, equipment, rules) needs no gate.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "models/unit_ProjectAccess.h"
#include "unit_ToolData.h"
#include "unit_WriteGates.h"

namespace qormcp {

// The acting user as read for one call, with the projects it reaches.
struct TReader {
  TGateUser User;
  bool Every = false;  // reaches every project, and items of none
  std::map<std::int64_t, TProjectAccess> Projects;

  bool Sees(std::int64_t projectId) const { return Every || Projects.count(projectId) != 0; }
  bool MayChange(std::int64_t projectId) const {
    const auto it = Projects.find(projectId);
    return Every || (it != Projects.end() && CanWriteProject(it->second));
  }
  // The projects a listing keeps; nullopt: every one.
  std::optional<std::vector<std::int64_t>> ProjectScope() const;
};

// The reader as the model's access rule takes them.
TAccessUser AccessUserOf(const TReader &reader);
// Throws EToolError naming the setting when no active user acts.
TReader RequireReader(const TToolContext &ctx);
// A project the reader may not read is refused as one that does not exist
// ("Project not found: <id>"): the answer tells no one which ids exist. One
// that does not exist passes for the roles that read every project (the
// tool says what it says of a missing project).
void RequireProjectRead(const TToolContext &ctx, const TReader &reader, std::int64_t projectId);
// Whether the reader may see the item (its project; in the recycle bin, where
// the reader may change the project).
bool MaySee(const TReader &reader, const TItemRow &item);
// The item when it exists and the reader may see it; nullopt otherwise, so
// that a missing item and one not the reader's get the same answer.
std::optional<TItemRow> ReadableItem(const TToolContext &ctx, const TReader &reader, std::int64_t itemId);

}  // namespace qormcp
