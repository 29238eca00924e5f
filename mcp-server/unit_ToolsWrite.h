#pragma once
#include "unit_MCPTools.h"

namespace qormcp {

// "create_project", "create_folder", "create_item", "upload_file",
// "rename_file", "add_value", "move_item", "move_folder". Each passes the
// write gates before it changes anything, then changes the notebook through
// the models' operations (the desktop's road too), which flush through the
// conflict-safe flush and write one audit row "MCP: ..." for the acting user.
// Stored files and rows are kept in step: a failed store step leaves the rows
// as they were.
void RegisterWriteTools(TToolRegistry &registry);

}  // namespace qormcp
