#include "unit_MCPProtocol.h"

#include <charconv>

namespace qormcp {

namespace {

bool IsBlank(const std::string &s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

Json MakeEnvelope(const std::optional<Json> &id) {
  Json env = Json::object();
  env["jsonrpc"] = "2.0";
  env["id"] = id ? *id : Json(nullptr);
  return env;
}

// A numeric method counts as the text of the number.
std::string NumberText(const Json &n) {
  if (n.is_number_integer()) return n.dump();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n.get<double>());
  return ec == std::errc() ? std::string(buf, end) : n.dump();
}

}  // namespace

TParseStatus TMCPProtocol::ParseRequest(const std::string &line, TMCPRequest &req) {
  req = TMCPRequest{};
  if (IsBlank(line)) return TParseStatus::Blank;
  Json parsed = Json::parse(line, nullptr, false);
  if (parsed.is_discarded()) return TParseStatus::NotJson;
  if (!parsed.is_object()) return TParseStatus::InvalidRequest;
  auto method = parsed.find("method");
  if (method == parsed.end()) {
    if (parsed.contains("result") || parsed.contains("error")) return TParseStatus::Response;
  }
  if (auto id = parsed.find("id"); id != parsed.end()) req.Id = *id;
  req.IsNotification = !req.Id.has_value();
  if (method == parsed.end() || !(method->is_string() || method->is_number())) {
    return TParseStatus::InvalidRequest;
  }
  req.Method = method->is_string() ? method->get<std::string>() : NumberText(*method);
  req.RawJSON = std::move(parsed);
  if (auto p = req.RawJSON.find("params"); p != req.RawJSON.end() && p->is_object()) req.Params = &*p;
  return TParseStatus::Ok;
}

std::string TMCPProtocol::MakeResult(const std::optional<Json> &id, const Json *result) {
  Json env = MakeEnvelope(id);
  env["result"] = result ? *result : Json::object();
  return DumpCompact(env);
}

std::string TMCPProtocol::MakeError(const std::optional<Json> &id, int code, const std::string &msg) {
  Json env = MakeEnvelope(id);
  env["error"] = Json{{"code", code}, {"message", msg}};
  return DumpCompact(env);
}

std::string TMCPProtocol::ToolResultHead(const std::optional<Json> &id) {
  return R"({"jsonrpc":"2.0","id":)" + DumpCompact(id ? *id : Json(nullptr)) + R"(,"result":{"content":[{"type":"text","text":")";
}

const char *TMCPProtocol::ToolResultTail() { return R"("}]}})"; }

std::string TMCPProtocol::MakeToolResult(const std::optional<Json> &id, std::string content) {
  // The text is written into the envelope's text once, not built into a JSON
  // value and dumped again.
  std::string out = ToolResultHead(id);
  out.reserve(out.size() + content.size() + content.size() / 8 + 8);
  AppendJsonStringBody(out, content);
  out += ToolResultTail();
  return out;
}

std::string TMCPProtocol::MakeToolError(const std::optional<Json> &id, const std::string &errorMsg) {
  Json env = MakeEnvelope(id);
  env["result"] = Json{{"content", Json::array({Json{{"type", "text"}, {"text", errorMsg}}})}, {"isError", true}};
  return DumpCompact(env);
}

std::string TMCPProtocol::MakeInitializeResult(const std::optional<Json> &id) {
  Json env = MakeEnvelope(id);
  env["result"] = Json{{"protocolVersion", "2024-11-05"},
                       {"capabilities", Json{{"tools", Json::object()}}},
                       {"serverInfo", Json{{"name", "qor-mcp-server"}, {"version", "1.0.0"}}}};
  return DumpCompact(env);
}

std::string TMCPProtocol::MakeToolsListResult(const std::optional<Json> &id, const Json *tools) {
  Json env = MakeEnvelope(id);
  env["result"] = Json{{"tools", tools ? *tools : Json::array()}};
  return DumpCompact(env);
}

}  // namespace qormcp
