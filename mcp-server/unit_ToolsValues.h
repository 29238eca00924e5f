#pragma once
#include "unit_MCPTools.h"

namespace qormcp {

// "get_values", "query_values", "list_value_types", "correlate_values".
void RegisterValueTools(TToolRegistry &registry);

}  // namespace qormcp
