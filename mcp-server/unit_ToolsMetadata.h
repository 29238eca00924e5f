#pragma once
#include "unit_MCPTools.h"

namespace qormcp {

// "list_tags", "get_item_links", "list_equipment", "list_action_types",
// "get_protocols", "get_audit_log", "get_comments", "get_signatures",
// "list_users", "get_project_stats", "list_audit_rules". Reading only; they
// work on the entities of the context's object manager.
void RegisterMetadataTools(TToolRegistry &registry);

}  // namespace qormcp
