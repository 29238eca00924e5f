#pragma once
// The serving stage: one JSON-RPC request per input line, one reply line per
// answered request, strictly in order. Streams are given, so tests drive it
// in memory and the program hands it the real standard streams.
#include <iosfwd>
#include <optional>
#include <string>

#include "unit_MCPProtocol.h"
#include "unit_MCPTools.h"

namespace qormcp {

class TMCPRequestLoop {
 public:
  // diag receives the loop's diagnostic lines (standard error in the program).
  TMCPRequestLoop(TToolRegistry &registry, std::ostream &diag) : FRegistry(registry), FDiag(diag) {}

  // The reply to one line, or nullopt when the line gets none (blank line,
  // notification, a response sent to us).
  std::optional<std::string> HandleLine(const std::string &line);

  // Reads lines until the input ends; each reply is written as one line and
  // flushed at once. Throws when the output can no longer be written.
  void Run(std::istream &in, std::ostream &out);

 private:
  std::string CallTool(const TMCPRequest &req);
  TToolRegistry &FRegistry;
  std::ostream &FDiag;
};

}  // namespace qormcp
