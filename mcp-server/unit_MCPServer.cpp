#include "unit_MCPServer.h"

#include <istream>
#include <ostream>
#include <stdexcept>

#include "unit_MCPRequestLoop.h"
#include "unit_SettingsSource.h"
#include "unit_ToolsNavigation.h"
#include "unit_ToolsValues.h"

namespace qormcp {

void RunServer(IMCPSettingsSource &settings, const std::string &programDir, const TServerIO &io) {
  io.Err << "QOR MCP Server: loading config..." << std::endl;
  const TMCPConfig config = LoadRegistryConfig(settings, programDir);
  io.Err << "QOR MCP Server: config loaded, DB=" << config.Connection.Database << std::endl;

  const std::string schemaLog = SchemaLogPath(programDir);
  io.Err << "QOR MCP Server: connecting to MySQL..." << std::endl;
  // The data layer's connection module is not part of this build yet.
  throw std::runtime_error("MySQL connection module is not available in this build");
}

}  // namespace qormcp
