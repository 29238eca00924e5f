#include "unit_MCPProtocol.h"

#include <charconv>

namespace qormcp {

namespace {

bool IsBlank(const std::string &s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// The envelope up to the member that follows the id: the id is written as
// the client sent it, never built into a value.
std::string Head(const TRequestId &id, const char *member) {
  return R"({"jsonrpc":"2.0","id":)" + id.Text() + ",\"" + member + "\":";
}

std::string Envelope(const TRequestId &id, const char *member, const Json &value) {
  return Head(id, member) + DumpCompact(value) + '}';
}

// No request of this protocol nests deeply; a value nested thousands of
// levels deep would be copied and freed recursively (a stack overflow), so
// the line is measured before it is parsed.
constexpr int kMaxNesting = 64;
bool NestedTooDeeply(const std::string &line) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

bool IsIdValue(const Json &v) { return v.is_string() || v.is_number() || v.is_null(); }

// The text of the top-level "id" member when it is a number the parser turned
// into a double (a fraction, an exponent, or beyond 64 bits): a second,
// value-less pass over the line that keeps the number's text.
class TIdNumberText : public nlohmann::json_sax<Json> {
 public:
  std::string Text;
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t &s) override {
    if (FIdNext) Text = s;
    return Value();
  }
  bool string(string_t &) override { return Value(); }
  bool binary(binary_t &) override { return Value(); }
  bool start_object(std::size_t) override {
    Value();
    ++FDepth;
    return true;
  }
  bool key(string_t &k) override {
    FIdNext = FDepth == 1 && k == "id";
    if (FIdNext) Text.clear();  // a repeated member: the last one counts, as in the value
    return true;
  }
  bool end_object() override {
    --FDepth;
    return true;
  }
  bool start_array(std::size_t) override {
    Value();
    ++FDepth;
    return true;
  }
  bool end_array() override {
    --FDepth;
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

 private:
  bool Value() {
    FIdNext = false;
    return true;
  }
  int FDepth = 0;
  bool FIdNext = false;
};

// A numeric method counts as the text of the number.
std::string NumberText(const Json &n) {
  if (n.is_number_integer()) return n.dump();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n.get<double>());
  return ec == std::errc() ? std::string(buf, end) : n.dump();
}

}  // namespace

TRequestId::TRequestId(const Json &id) {
  // Checked before anything is copied or written: a nested value would be
  // walked recursively.
  if (id.is_string() || id.is_number()) FText = DumpCompact(id);
}

TRequestId TRequestId::FromText(std::string text) {
  TRequestId id;
  id.FText = std::move(text);
  return id;
}

TParseStatus TMCPProtocol::ParseRequest(const std::string &line, TMCPRequest &req) {
  req = TMCPRequest{};
  if (IsBlank(line)) return TParseStatus::Blank;
  if (NestedTooDeeply(line)) return TParseStatus::InvalidRequest;
  Json parsed = Json::parse(line, nullptr, false);
  if (parsed.is_discarded()) return TParseStatus::NotJson;
  if (!parsed.is_object()) return TParseStatus::InvalidRequest;
  auto method = parsed.find("method");
  if (method == parsed.end()) {
    if (parsed.contains("result") || parsed.contains("error")) {
      req.RawJSON = std::move(parsed);
      return TParseStatus::Response;
    }
  }
  if (auto id = parsed.find("id"); id != parsed.end()) {
    if (!IsIdValue(*id)) {
      req.Id = TRequestId();
      return TParseStatus::InvalidRequest;
    }
    if (id->is_number_float()) {
      TIdNumberText text;
      Json::sax_parse(line, &text);
      req.Id = text.Text.empty() ? TRequestId(*id) : TRequestId::FromText(std::move(text.Text));
    } else {
      req.Id = TRequestId(*id);
    }
  }
  req.IsNotification = !req.Id.has_value();
  if (method == parsed.end() || !(method->is_string() || method->is_number())) {
    return TParseStatus::InvalidRequest;
  }
  req.Method = method->is_string() ? method->get<std::string>() : NumberText(*method);
  req.RawJSON = std::move(parsed);
  if (auto p = req.RawJSON.find("params"); p != req.RawJSON.end() && p->is_object()) req.Params = &*p;
  return TParseStatus::Ok;
}

std::string TMCPProtocol::MakeResult(const TRequestId &id, const Json *result) {
  return Envelope(id, "result", result ? *result : Json::object());
}

std::string TMCPProtocol::MakeError(const TRequestId &id, int code, const std::string &msg) {
  return Envelope(id, "error", Json{{"code", code}, {"message", msg}});
}

std::string TMCPProtocol::MakeRequest(const std::string &id, const std::string &method) {
  Json env = Json::object();
  env["jsonrpc"] = "2.0";
  env["id"] = id;
  env["method"] = method;
  return DumpCompact(env);
}

std::string TMCPProtocol::ToolResultHead(const TRequestId &id) {
  return Head(id, "result") + R"({"content":[{"type":"text","text":")";
}

const char *TMCPProtocol::ToolResultTail() { return R"("}]}})"; }

std::string TMCPProtocol::MakeToolResult(const TRequestId &id, std::string content) {
  // The text is written into the envelope's text once, not built into a JSON
  // value and dumped again.
  std::string out = ToolResultHead(id);
  out.reserve(out.size() + content.size() + content.size() / 8 + 8);
  AppendJsonStringBody(out, content);
  out += ToolResultTail();
  return out;
}

std::string TMCPProtocol::MakeToolError(const TRequestId &id, const std::string &errorMsg) {
  return Envelope(id, "result",
                  Json{{"content", Json::array({Json{{"type", "text"}, {"text", errorMsg}}})}, {"isError", true}});
}

std::string TMCPProtocol::MakeInitializeResult(const TRequestId &id) {
  return Envelope(id, "result",
                  Json{{"protocolVersion", "2024-11-05"},
                       {"capabilities", Json{{"tools", Json::object()}}},
                       {"serverInfo", Json{{"name", "qor-mcp-server"}, {"version", "1.0.0"}}}});
}

std::string TMCPProtocol::MakeToolsListResult(const TRequestId &id, const Json *tools) {
  return Envelope(id, "result", Json{{"tools", tools ? *tools : Json::array()}});
}

}  // namespace qormcp
