#pragma once
#include "unit_MCPTools.h"

namespace qormcp {

// "list_projects", "list_folders", "list_items", "get_item", "search".
void RegisterNavigationTools(TToolRegistry &registry);

}  // namespace qormcp
