#pragma once
// JSON-RPC 2.0 envelopes of the Model Context Protocol: parsing one request
// line and building every reply. No state; dispatch lives in the request loop.
#include <optional>
#include <string>

#include "unit_JSONCompact.h"

namespace qormcp {

// Standard JSON-RPC error codes the server answers with.
enum : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
};

struct TMCPRequest {
  std::optional<Json> Id;  // absent for a notification; may hold JSON null
  std::string Method;
  const Json *Params = nullptr;  // "params" when it is an object; points into RawJSON
  bool IsNotification = false;
  Json RawJSON;
};

// Why a line is not a usable request; each kind gets a different answer.
enum class TParseStatus {
  Ok,
  Blank,           // empty after trimming: ignored silently
  NotJson,         // answered -32700 with id null
  InvalidRequest,  // JSON, but not an object with a string or number "method"
  Response,        // an object with "result"/"error" and no "method": never answered
};

class TMCPProtocol {
 public:
  static TParseStatus ParseRequest(const std::string &line, TMCPRequest &req);

  // Each returns one line of compact JSON without line break. Id nullopt is
  // written as JSON null.
  static std::string MakeResult(const std::optional<Json> &id, const Json *result);
  static std::string MakeError(const std::optional<Json> &id, int code, const std::string &msg);
  static std::string MakeToolResult(const std::optional<Json> &id, std::string content);
  // A tool result written in place: the head up to the opening quote of the
  // "text" member, the text's body (escaped), then the tail.
  static std::string ToolResultHead(const std::optional<Json> &id);
  static const char *ToolResultTail();
  static std::string MakeToolError(const std::optional<Json> &id, const std::string &errorMsg);
  static std::string MakeInitializeResult(const std::optional<Json> &id);
  static std::string MakeToolsListResult(const std::optional<Json> &id, const Json *tools);
};

}  // namespace qormcp
