#pragma once
// The file tools: an item's attached files, the file types, and a file's
// content as its viewer plug-in parses it after download from the file store.
#include <cstdint>
#include <string>

#include "unit_MCPTools.h"

namespace qormcp {

void RegisterFileTools(TToolRegistry &registry);

// Fetches the file from the file store into a fresh folder of the server's own
// area ("mcp") of the private temporary folder; the local path. The caller
// removes the copy and its folder. Throws EToolError when its path cannot be built or the
// download fails.
std::string DownloadFileToTemp(const TToolContext &ctx, std::int64_t fileId);

}  // namespace qormcp
