// The serving loop driven in memory: which line gets which reply, what goes to
// the diagnostic stream, and what runs.
#include <gtest/gtest.h>

#include <sstream>

#include "unit_MCPRequestLoop.h"

using namespace qormcp;

namespace {

class RequestLoopTest : public ::testing::Test {
 protected:
  RequestLoopTest() : FRegistry(TToolContext{}), FLoop(FRegistry, FDiag) {
    FRegistry.Context().AfterCall = [this] { ++FAfterCalls; };
    FRegistry.Register("echo", "Echo", TSchemaBuilder().Integer("item_id", "Item").Required({"item_id"}).Build(),
                       [this](const TToolArgs &a, TToolContext &) {
                         ++FRuns;
                         return Json{{"item_id", a.RequiredInt("item_id")}, {"x", CompactNumber(2.0)}};
                       });
    FRegistry.Register("fail", "Fails", TSchemaBuilder().Build(),
                       [](const TToolArgs &, TToolContext &) -> Json { throw EToolError("it broke"); });
    FRegistry.Register("bytes", "Invalid UTF-8", TSchemaBuilder().Build(), [](const TToolArgs &, TToolContext &) {
      return Json{{"t", std::string("a\xC3")}};
    });
  }
  int DiagLines() const {
    const std::string s = FDiag.str();
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }
  std::ostringstream FDiag;
  TToolRegistry FRegistry;
  TMCPRequestLoop FLoop;
  int FRuns = 0;
  int FAfterCalls = 0;
};

constexpr const char *kNone = nullptr;

}  // namespace

TEST_F(RequestLoopTest, RepliesByLine) {
  struct Case {
    const char *line;
    const char *reply;  // kNone: no reply
    int diag;           // diagnostic lines written
  };
  const Case cases[] = {
      {"", kNone, 0},
      {"   ", kNone, 0},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
       R"("serverInfo":{"name":"qor-mcp-server","version":"1.0.0"}}})",
       0},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kNone, 0},
      {R"({"jsonrpc":"2.0","id":2,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found"}})", 0},
      {R"({"jsonrpc":"2.0","id":"abc","method":"nope"})",
       R"({"jsonrpc":"2.0","id":"abc","error":{"code":-32601,"message":"Method not found"}})", 0},
      {R"({"jsonrpc":"2.0","id":null,"method":"nope"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})", 0},
      {R"({"jsonrpc":"2.0","id":{"a":[1,2]},"method":"nope"})",
       R"({"jsonrpc":"2.0","id":{"a":[1,2]},"error":{"code":-32601,"message":"Method not found"}})", 0},
      {R"({"jsonrpc":"2.0","id":3,"method":42})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found"}})", 0},
      {R"({"jsonrpc":"2.0","id":4,"method":"ping"})", R"({"jsonrpc":"2.0","id":4,"result":{}})", 0},
      {R"({"jsonrpc":"2.0","id":5,"method":true})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})", 1},
      {R"({"jsonrpc":"2.0","method":null})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})",
       1},
      {R"([{"jsonrpc":"2.0","id":6,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})", 1},
      {"{not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})", 1},
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", kNone, 1},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call"})",
       R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"Missing params.name"}],"isError":true}})", 0},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"arguments":{}}})",
       R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"Missing params.name"}],"isError":true}})", 0},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"missing"}})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Tool not found: missing"}})", 0},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"ECHO","arguments":{"item_id":1}}})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32601,"message":"Tool not found: ECHO"}})", 0},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"echo","arguments":{"item_id":5}}})",
       R"({"jsonrpc":"2.0","id":11,"result":{"content":[{"type":"text","text":"{\"item_id\":5,\"x\":2}"}]}})", 0},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"echo","arguments":[5]}})",
       R"({"jsonrpc":"2.0","id":12,"result":{"content":[{"type":"text","text":"Missing required parameter: item_id"}],"isError":true}})",
       0},
      {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"fail"}})",
       R"({"jsonrpc":"2.0","id":13,"result":{"content":[{"type":"text","text":"it broke"}],"isError":true}})", 0},
      {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"bytes"}})",
       "{\"jsonrpc\":\"2.0\",\"id\":14,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"{\\\"t\\\":\\\"a\xEF\xBF\xBD\\\"}"
       "\"}]}}",
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    const int diagBefore = DiagLines();
    auto reply = FLoop.HandleLine(c.line);
    if (c.reply) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(*reply, c.reply);
    } else {
      EXPECT_FALSE(reply.has_value()) << *reply;
    }
    EXPECT_EQ(DiagLines() - diagBefore, c.diag);
  }
}

TEST_F(RequestLoopTest, NotificationsRunNoTool) {
  EXPECT_FALSE(FLoop.HandleLine(R"({"method":"tools/call","params":{"name":"echo","arguments":{"item_id":1}}})"));
  EXPECT_EQ(FRuns, 0);
  EXPECT_TRUE(FLoop.HandleLine(R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":{"item_id":1}}})"));
  EXPECT_EQ(FRuns, 1);
}

TEST_F(RequestLoopTest, AfterCallRunsForSuccessAndFailure) {
  FLoop.HandleLine(R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":{"item_id":1}}})");
  FLoop.HandleLine(R"({"id":2,"method":"tools/call","params":{"name":"fail"}})");
  FLoop.HandleLine(R"({"id":3,"method":"tools/call","params":{"name":"echo"}})");
  EXPECT_EQ(FAfterCalls, 3);
}

TEST_F(RequestLoopTest, ParseFailureNotesTheLine) {
  FLoop.HandleLine("garbage here");
  EXPECT_EQ(FDiag.str(), "QOR MCP Server: failed to parse request: garbage here\n");
}

TEST_F(RequestLoopTest, RunAnswersInOrderOneLineEachAndReadsALastLineWithoutBreak) {
  std::istringstream in(
      "{\"id\":1,\"method\":\"ping\"}\n\n{\"method\":\"x\"}\r\n{\"id\":2,\"method\":\"tools/list\"}\n"
      "{\"id\":3,\"method\":\"ping\"}");
  std::ostringstream out;
  FLoop.Run(in, out);
  std::istringstream lines(out.str());
  std::vector<Json> replies;
  for (std::string l; std::getline(lines, l);) replies.push_back(Json::parse(l));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[1]["id"], 2);
  EXPECT_EQ(replies[1]["result"]["tools"].size(), 3u);
  EXPECT_EQ(replies[2]["id"], 3);
  EXPECT_EQ(out.str().back(), '\n');
}

TEST_F(RequestLoopTest, RunOnEmptyInputWritesNothing) {
  std::istringstream in("");
  std::ostringstream out;
  FLoop.Run(in, out);
  EXPECT_EQ(out.str(), "");
}
