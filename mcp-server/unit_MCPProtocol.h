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

// A request's id as it goes back: the JSON text the client sent, so a number
// keeps every digit (beyond 64 bits, or with a fraction). Only a string, a
// number or null is an id; anything else is written as null.
class TRequestId {
 public:
  TRequestId() = default;  // null
  TRequestId(std::nullopt_t) {}
  TRequestId(const Json &id);
  TRequestId(const std::optional<Json> &id) : TRequestId(id ? TRequestId(*id) : TRequestId()) {}
  // Text already known to be one JSON scalar.
  static TRequestId FromText(std::string text);
  const std::string &Text() const { return FText; }

 private:
  std::string FText = "null";
};

struct TMCPRequest {
  std::optional<TRequestId> Id;  // absent for a notification; may hold JSON null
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
  InvalidRequest,  // JSON, but not an object with a string or number "method",
                   // or an id that is not a string, a number or null, or
                   // nested more deeply than any request is (not parsed)
  Response,        // an object with "result"/"error" and no "method": never answered
                   // (RawJSON holds it)
};

class TMCPProtocol {
 public:
  static TParseStatus ParseRequest(const std::string &line, TMCPRequest &req);

  // Each returns one line of compact JSON without line break.
  static std::string MakeResult(const TRequestId &id, const Json *result);
  static std::string MakeError(const TRequestId &id, int code, const std::string &msg);
  static std::string MakeToolResult(const TRequestId &id, std::string content);
  // A tool result written in place: the head up to the opening quote of the
  // "text" member, the text's body (escaped), then the tail.
  static std::string ToolResultHead(const TRequestId &id);
  static const char *ToolResultTail();
  static std::string MakeToolError(const TRequestId &id, const std::string &errorMsg);
  static std::string MakeInitializeResult(const TRequestId &id);
  static std::string MakeToolsListResult(const TRequestId &id, const Json *tools);
  // A request of ours to the client.
  static std::string MakeRequest(const std::string &id, const std::string &method);
};

}  // namespace qormcp
