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
// Refuses a project that exists and that the reader may not read; one that
// does not exist passes (the tool says what it says of a missing project).
void RequireProjectRead(const TToolContext &ctx, const TReader &reader, std::int64_t projectId);
// Refuses an item the reader may not see (Subject names it in the refusal:
// "item 12", "file 7").
void RequireItemRead(const TReader &reader, const TItemRow &item, const std::string &subject);
// The item when it exists and the reader may see it; nullopt when it does
// not exist; throws when it may not be seen.
std::optional<TItemRow> ReadableItem(const TToolContext &ctx, const TReader &reader, std::int64_t itemId);

}  // namespace qormcp
