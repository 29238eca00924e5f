// Request parsing and reply envelopes, member order included.
#include <gtest/gtest.h>

#include "unit_MCPProtocol.h"

using namespace qormcp;

TEST(ParseRequest, ClassifiesLines) {
  struct Case {
    const char *line;
    TParseStatus status;
    const char *method;
    const char *id;  // the id's text, nullptr for none
    bool params;
  };
  // Whitespace, including a lone "\r", is Blank, and trailing text after an object is NotJson.
  // Arrays, batches included, are InvalidRequest. An object with result or error and no method is
  // a Response. A string or number id is kept even when the method is invalid; an object or false
  // id reads as null. A numeric method becomes its text, 12 giving "12", and a huge integer id
  // keeps its digits.
  const Case cases[] = {
      {"", TParseStatus::Blank, "", nullptr, false},
      {"  \t\r", TParseStatus::Blank, "", nullptr, false},
      {"{", TParseStatus::NotJson, "", nullptr, false},
      {"hello", TParseStatus::NotJson, "", nullptr, false},
      {R"({"id":1,"method":"a"} x)", TParseStatus::NotJson, "", nullptr, false},
      {"[]", TParseStatus::InvalidRequest, "", nullptr, false},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", TParseStatus::InvalidRequest, "", nullptr, false},
      {"42", TParseStatus::InvalidRequest, "", nullptr, false},
      {R"({"id":3})", TParseStatus::InvalidRequest, "", "3", false},
      {R"({"id":3,"method":true})", TParseStatus::InvalidRequest, "", "3", false},
      {R"({"method":null})", TParseStatus::InvalidRequest, "", nullptr, false},
      {R"({"id":"x","method":{"a":1}})", TParseStatus::InvalidRequest, "", "\"x\"", false},
      {R"({"id":4,"result":{}})", TParseStatus::Response, "", nullptr, false},
      {R"({"id":4,"error":{"code":1}})", TParseStatus::Response, "", nullptr, false},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", TParseStatus::Ok, "initialize", "1", true},
      {R"({"method":"notifications/initialized"})", TParseStatus::Ok, "notifications/initialized", nullptr, false},
      {R"({"id":null,"method":"x"})", TParseStatus::Ok, "x", "null", false},
      {R"({"id":{"k":[1]},"method":"x","params":[1]})", TParseStatus::InvalidRequest, "", "null", false},
      {R"({"id":false,"method":"x"})", TParseStatus::InvalidRequest, "", "null", false},
      {R"({"id":12345678901234567890123,"method":"x"})", TParseStatus::Ok, "x", "12345678901234567890123", false},
      {R"({"id":"s","method":12})", TParseStatus::Ok, "12", "\"s\"", false},
      {R"({"id":"s","method":1.5})", TParseStatus::Ok, "1.5", "\"s\"", false},
      {"{\"id\":1,\"method\":\"x\"}\r", TParseStatus::Ok, "x", "1", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    TMCPRequest req;
    EXPECT_EQ(TMCPProtocol::ParseRequest(c.line, req), c.status);
    // A Response carries no request members, so nothing else is checked for it.
    if (c.status == TParseStatus::Response) continue;
    EXPECT_EQ(req.Method, c.method);
    ASSERT_EQ(req.Id.has_value(), c.id != nullptr);
    if (c.id) EXPECT_EQ(req.Id->Text(), c.id);
    // An explicit "id":null counts as an id, so that request is not a notification.
    if (c.status == TParseStatus::Ok) EXPECT_EQ(req.IsNotification, c.id == nullptr);
    // Params are set only for an Ok request that has them; the invalid case with "params":[1]
    // leaves them null.
    EXPECT_EQ(req.Params != nullptr, c.params);
  }
}

TEST(Envelopes, MembersInProtocolOrder) {
  const std::optional<Json> id7 = Json(7);
  Json tools = Json::array({Json{{"name", "t"}}});
  Json custom = Json{{"z", 1}, {"a", 2}};
  // A null result pointer gives an empty object.
  EXPECT_EQ(TMCPProtocol::MakeResult(id7, nullptr), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  // Custom members keep their insertion order, z before a, rather than being sorted.
  EXPECT_EQ(TMCPProtocol::MakeResult(id7, &custom), R"({"jsonrpc":"2.0","id":7,"result":{"z":1,"a":2}})");
  // A missing id is written as null.
  EXPECT_EQ(TMCPProtocol::MakeError(std::nullopt, -32601, "Method not found"),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})");
  // The tool text is embedded as an escaped JSON string.
  EXPECT_EQ(TMCPProtocol::MakeToolResult(id7, R"({"a":1})"),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"a\":1}"}]}})");
  // isError follows content inside the result.
  EXPECT_EQ(TMCPProtocol::MakeToolError(id7, "boom"),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"boom"}],"isError":true}})");
  // A null tool list is written as an empty array.
  EXPECT_EQ(TMCPProtocol::MakeToolsListResult(id7, nullptr), R"({"jsonrpc":"2.0","id":7,"result":{"tools":[]}})");
  EXPECT_EQ(TMCPProtocol::MakeToolsListResult(id7, &tools), R"({"jsonrpc":"2.0","id":7,"result":{"tools":[{"name":"t"}]}})");
  // The initialize result takes the id directly, here the string "a".
  EXPECT_EQ(TMCPProtocol::MakeInitializeResult(Json("a")),
            R"({"jsonrpc":"2.0","id":"a","result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
            R"("serverInfo":{"name":"qor-mcp-server","version":"1.0.0"}}})");
}
