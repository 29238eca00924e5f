#include "unit_MCPRequestLoop.h"

#include <istream>
#include <ostream>
#include "unit_MCPLog.h"

namespace qormcp {

std::optional<std::string> TMCPRequestLoop::HandleLine(const std::string &line) {
  TMCPRequest req;
  switch (TMCPProtocol::ParseRequest(line, req)) {
    case TParseStatus::Blank:
      return std::nullopt;
    case TParseStatus::NotJson:
      FDiag << "QOR MCP Server: failed to parse request: " << line << std::endl;
      return TMCPProtocol::MakeError(std::nullopt, kParseError, "Parse error");
    case TParseStatus::Response:
      // We never send requests, so a response is stray; answering it could
      // start an endless exchange.
      FDiag << "QOR MCP Server: ignoring response without request: " << line << std::endl;
      return std::nullopt;
    case TParseStatus::InvalidRequest:
      FDiag << "QOR MCP Server: failed to parse request: " << line << std::endl;
      return TMCPProtocol::MakeError(req.Id, kInvalidRequest, "Invalid Request");
    case TParseStatus::Ok:
      break;
  }
  if (req.IsNotification) return std::nullopt;  // whatever the method: nothing runs

  if (req.Method == "initialize") return TMCPProtocol::MakeInitializeResult(req.Id);
  if (req.Method == "ping") return TMCPProtocol::MakeResult(req.Id, nullptr);
  if (req.Method == "tools/list") {
    Json tools = FRegistry.GetToolsList();
    return TMCPProtocol::MakeToolsListResult(req.Id, &tools);
  }
  if (req.Method == "tools/call") return CallTool(req);
  return TMCPProtocol::MakeError(req.Id, kMethodNotFound, "Method not found");
}

std::string TMCPRequestLoop::CallTool(const TMCPRequest &req) {
  try {
    if (!req.Params || !req.Params->contains("name")) throw EToolError("Missing params.name");
    const Json &nameValue = (*req.Params)["name"];
    if (!nameValue.is_string()) throw EToolError("Invalid params.name: expected a string");
    const std::string name = nameValue.get<std::string>();
    const Json *args = nullptr;
    if (auto it = req.Params->find("arguments"); it != req.Params->end() && it->is_object()) args = &*it;
    if (!FRegistry.HasTool(name)) return TMCPProtocol::MakeError(req.Id, kMethodNotFound, "Tool not found: " + name);
    // The result is written straight into the reply's text.
    std::string reply = TMCPProtocol::ToolResultHead(req.Id);
    FRegistry.ExecuteText(name, args, reply, true);
    reply += TMCPProtocol::ToolResultTail();
    return reply;
  } catch (const std::exception &e) {
    qor::log::Caught(lcMcp, QStringLiteral("Tool call"));
    return TMCPProtocol::MakeToolError(req.Id, e.what());
  }
}

void TMCPRequestLoop::Run(std::istream &in, std::ostream &out) {
  std::string line;
  while (std::getline(in, line)) {
    auto reply = HandleLine(line);
    if (!reply) continue;
    out << *reply << '\n';
    out.flush();
    if (!out) throw std::runtime_error("Cannot write to standard output");
  }
}

}  // namespace qormcp
