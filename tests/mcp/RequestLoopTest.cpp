// The serving loop driven in memory: which line gets which reply, what goes to
// the diagnostic stream, and what runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "db/Connection.h"
#include "orm/ObjectManager.h"
#include "unit_MCPRequestLoop.h"

using namespace qormcp;

namespace {

// Every test drives one loop over one registry. Replies come back from HandleLine or Run's output
// stream, and diagnostics collect in FDiag.
class RequestLoopTest : public ::testing::Test {
 protected:
  // The members are initialised in declaration order, so FDiag exists before FLoop receives it and
  // FRegistry exists before FLoop refers to it.
  RequestLoopTest() : FRegistry(TToolContext{}), FLoop(FRegistry, FDiag) {
    FRegistry.Context().AfterCall = [this] { ++FAfterCalls; };
    // echo requires an integer item_id. Its reply shows CompactNumber(2.0) written as 2.
    FRegistry.Register("echo", "Echo", TSchemaBuilder().Integer("item_id", "Item").Required({"item_id"}).Build(),
                       [this](const TToolArgs &a, TToolContext &) {
                         ++FRuns;
                         return Json{{"item_id", a.RequiredInt("item_id")}, {"x", CompactNumber(2.0)}};
                       });
    FRegistry.Register("fail", "Fails", TSchemaBuilder().Build(),
                       [](const TToolArgs &, TToolContext &) -> Json { throw EToolError("it broke"); });
    // "a\xC3" ends in the middle of a UTF-8 sequence. The expected reply carries U+FFFD, the
    // replacement character, in its place rather than a failure.
    FRegistry.Register("bytes", "Invalid UTF-8", TSchemaBuilder().Build(), [](const TToolArgs &, TToolContext &) {
      return Json{{"t", std::string("a\xC3")}};
    });
  }
  // An upload that says which roots it would be judged by.
  void RegisterUploadProbe() {
    // Reports the roots the loop put in the context, or null when none are known. The roots tests
    // read the outcome of the roots exchange through this reply.
    FRegistry.Register("upload_file", "Roots", TSchemaBuilder().Build(), [](const TToolArgs &, TToolContext &ctx) {
      return ctx.ClientRoots ? Json{{"roots", *ctx.ClientRoots}} : Json{{"roots", nullptr}};
    });
  }
  // Counts newlines, which gives the number of diagnostic lines written so far.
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
  // The cases show the rules. Blank lines and notifications get no reply. A known method sent with
  // an id but as the wrong kind is "Method not found". An id that is not a string, number or null
  // is turned into null and marked Invalid Request. Batches are refused. A bare response is
  // dropped with a diagnostic. A tools/call without a name gives an isError result, while an
  // unknown tool, matched by exact case, is a protocol error.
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
      // Only a string, a number or null is an id.
      {R"({"jsonrpc":"2.0","id":{"a":[1,2]},"method":"nope"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})", 1},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})", 1},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})", 1},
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
  // Each case must write exactly c.diag new diagnostic lines, measured against the count before
  // the call.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    const int diagBefore = DiagLines();
    auto reply = FLoop.HandleLine(c.line);
    if (c.reply) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(*reply, c.reply);
    } else {
      // *reply is evaluated only when the expectation fails, which is exactly when reply holds a
      // value.
      EXPECT_FALSE(reply.has_value()) << *reply;
    }
    EXPECT_EQ(DiagLines() - diagBefore, c.diag);
  }
}

TEST_F(RequestLoopTest, NotificationsRunNoTool) {
  // The request has no id, so it is a notification. The tool must not run even though the request
  // is otherwise valid.
  EXPECT_FALSE(FLoop.HandleLine(R"({"method":"tools/call","params":{"name":"echo","arguments":{"item_id":1}}})"));
  EXPECT_EQ(FRuns, 0);
  EXPECT_TRUE(FLoop.HandleLine(R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":{"item_id":1}}})"));
  EXPECT_EQ(FRuns, 1);
}

TEST_F(RequestLoopTest, AfterCallRunsForSuccessAndFailure) {
  // The three calls succeed, throw, and miss a required argument. AfterCall must run after each of
  // them.
  FLoop.HandleLine(R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":{"item_id":1}}})");
  FLoop.HandleLine(R"({"id":2,"method":"tools/call","params":{"name":"fail"}})");
  FLoop.HandleLine(R"({"id":3,"method":"tools/call","params":{"name":"echo"}})");
  EXPECT_EQ(FAfterCalls, 3);
}

TEST_F(RequestLoopTest, ParseFailureNotesTheLine) {
  FLoop.HandleLine("garbage here");
  EXPECT_EQ(FDiag.str(), "QOR MCP Server: failed to parse request: garbage here\n");
}

// A server's conflict raised by any statement of a call (a read included: a
// cluster node's abort for another writer, a lock wait) is told as the
// program's conflict; other server errors keep their text.
TEST_F(RequestLoopTest, AServerConflictIsToldAsAConflictWhereverItWasRaised) {
  // The 1213 deadlock and the 1205 lock wait are both told as the program's conflict. The 1146
  // error passes through with its own text.
  const struct {
    const char *tool;
    int code;
    const char *raised, *told;
  } cases[] = {
      {"deadlock", 1213, "Deadlock found when trying to get lock; try restarting transaction",
       "Concurrent change: another user changed the same records at the same time, so nothing of this change was stored. "
       "Reload and apply your change again."},
      {"lockwait", 1205, "Lock wait timeout exceeded; try restarting transaction",
       "Concurrent change: another user changed the same records at the same time, so nothing of this change was stored. "
       "Reload and apply your change again."},
      {"badtable", 1146, "Table 'Items' doesn't exist", "Table 'Items' doesn't exist"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tool);
    // The lambda captures c by reference. That is sound because the call is made within the same
    // loop iteration.
    FRegistry.Register(c.tool, "Raises", TSchemaBuilder().Build(), [&c](const TToolArgs &, TToolContext &) -> Json {
      throw qor::db::EDatabaseError(QString::fromUtf8(c.raised), c.code);
    });
    const auto reply =
        FLoop.HandleLine(std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + c.tool + R"("}})");
    ASSERT_TRUE(reply.has_value());
    const Json r = Json::parse(*reply);
    EXPECT_TRUE(r["result"]["isError"].get<bool>());
    EXPECT_EQ(r["result"]["content"][0]["text"].get<std::string>(), c.told);
  }
}

// A tool that adds or creates carries no version its caller read: when the
// server gives it up for another writer's change at the same moment it is
// run again, whole, after a short pause, a few times before the conflict is
// told. Any other tool, and any other failure, is told at once.
TEST_F(RequestLoopTest, ATooLThatAddsIsRunAgainWhenTheServerGaveItUp) {
  std::vector<int> pauses;
  // Pauses are recorded instead of slept, so the test runs without delay.
  FLoop.SetConflictPause([&](int Ms) { pauses.push_back(Ms); });
  const auto serverConflict = [] { return qor::db::EDatabaseError(QStringLiteral("Deadlock found"), 1213); };
  // adds_after_two fails twice, runs three times, and stores. adds_never gives up after five runs,
  // which is four pauses. moves is not marked to run again. adds_stale fails on a version it read,
  // not on the server, so it is told at once.
  const struct {
    const char *tool;
    bool runsAgain;
    int failures;  // conflicts raised before it goes through
    bool byServer;
    int runs;      // times it ran
    bool stored;
  } cases[] = {
      {"adds_after_two", true, 2, true, 3, true},
      {"adds_never", true, 99, true, 5, false},
      {"moves", false, 1, true, 1, false},
      {"adds_stale", true, 1, false, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tool);
    int runs = 0;
    pauses.clear();
    FRegistry.Register(c.tool, "Adds", TSchemaBuilder().Build(), [&](const TToolArgs &, TToolContext &) -> Json {
      if (++runs <= c.failures) {
        // The first form wraps a server error and may be run again. The second carries only
        // versions (7 and 3), which marks a stale read that is never retried.
        if (c.byServer) throw EOptimisticLock(QStringLiteral("TValue"), 0, serverConflict());
        throw EOptimisticLock(QStringLiteral("TItem"), QStringLiteral("Items"), 7, 3);
      }
      return Json{{"id", runs}};
    });
    if (c.runsAgain) FRegistry.SetRunsAgain(c.tool);
    const Json r =
        Json::parse(*FLoop.HandleLine(std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") +
                                      c.tool + R"("}})"));
    EXPECT_EQ(runs, c.runs);
    // Pauses happen only between repeated runs. Example: three runs give two pauses.
    EXPECT_EQ(pauses.size(), size_t(c.runsAgain && c.byServer ? c.runs - 1 : 0));
    // Each pause after the first must be at least ten times its position plus one: the second at
    // least 20, the third at least 30, and so on. The first pause is not bounded.
    for (size_t i = 1; i < pauses.size(); ++i) EXPECT_GE(pauses[i], 10 * int(i + 1)) << "the pause grows";
    EXPECT_EQ(r["result"].value("isError", false), !c.stored);
    const std::string text = r["result"]["content"][0]["text"].get<std::string>();
    if (!c.stored) {
      EXPECT_EQ(text.rfind("Concurrent change", 0), 0u) << text;
      // The told text must start with the program's message and leak none of the server's or the
      // object layer's words.
      for (const char *never : {"TItem", "table", "version", "Deadlock"})
        EXPECT_EQ(text.find(never), std::string::npos) << text;
    }
  }
}

// A cluster's node that is not ready (or one going down) refuses the work: a
// lost connection. The loop connects again at once; a tool that adds runs
// again, any other is told in the program's words, never the server's text.
TEST_F(RequestLoopTest, ANodeThatRefusesWorkIsALostConnectionMadeAgainAtOnce) {
  int reconnects = 0;
  // BeforeCall is counted as the connect step. It runs before each call and again after a lost
  // connection.
  FRegistry.Context().BeforeCall = [&] { ++reconnects; };
  const auto refused = [] {
    return qor::db::EDatabaseError(QStringLiteral("WSREP has not yet prepared node for application use"), 1047);
  };
  int addRuns = 0, moveRuns = 0;
  FRegistry.Register("adds", "Adds", TSchemaBuilder().Build(), [&](const TToolArgs &, TToolContext &) -> Json {
    // Only the first run is refused. The second run, made after reconnecting, goes through.
    if (++addRuns == 1) throw refused();
    return Json{{"id", 1}};
  });
  FRegistry.SetRunsAgain("adds");
  FRegistry.Register("moves", "Moves", TSchemaBuilder().Build(), [&](const TToolArgs &, TToolContext &) -> Json {
    ++moveRuns;
    throw refused();
  });
  const auto call = [&](const char *Tool) {
    return Json::parse(*FLoop.HandleLine(std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") +
                                         Tool + R"("}})"));
  };
  const Json added = call("adds");
  EXPECT_FALSE(added["result"].value("isError", false)) << added.dump();
  EXPECT_EQ(addRuns, 2);
  const int before = reconnects;
  const Json moved = call("moves");
  EXPECT_EQ(moveRuns, 1);
  // A single refused move must trigger BeforeCall more than once: once before the call and once to
  // reconnect after the refusal.
  EXPECT_GT(reconnects, before + 1) << "not connected again after the refusal";
  EXPECT_TRUE(moved["result"]["isError"].get<bool>());
  const std::string text = moved["result"]["content"][0]["text"].get<std::string>();
  EXPECT_EQ(text.rfind("Lost connection to the database server", 0), 0u) << text;
  EXPECT_EQ(text.find("WSREP"), std::string::npos) << text;
}

TEST_F(RequestLoopTest, RunAnswersInOrderOneLineEachAndReadsALastLineWithoutBreak) {
  // The input holds a blank line, a notification ending in CRLF, and a last line with no newline.
  // Only the three requests with ids should get replies.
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
  // tools/list returns the three tools registered in the fixture: echo, fail and bytes.
  EXPECT_EQ(replies[1]["result"]["tools"].size(), 3u);
  EXPECT_EQ(replies[2]["id"], 3);
  // Every reply ends with a newline, the last one included.
  EXPECT_EQ(out.str().back(), '\n');
}

TEST_F(RequestLoopTest, RunOnEmptyInputWritesNothing) {
  std::istringstream in("");
  std::ostringstream out;
  FLoop.Run(in, out);
  EXPECT_EQ(out.str(), "");
}

// Ids come back exactly as they were sent, whatever number they are: the
// client matches its reply by them.
TEST_F(RequestLoopTest, IdsComeBackAsTheirText) {
  // The list covers values past the signed and unsigned 64-bit limits, decimals with trailing
  // zeros, exponents, an escaped string and null. Each must come back exactly as sent in pings,
  // tool calls and errors alike.
  for (const char *id :
       {"9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616", "-9223372036854775809",
        "123456789012345678901234567890", "1.5", "1.50", "-2.5e-7", "0", "-1", "\"x\\\"y\"", "null"}) {
    SCOPED_TRACE(id);
    const std::string ping = std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})";
    EXPECT_EQ(FLoop.HandleLine(ping), std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"result":{}})");
    const std::string call =
        std::string(R"({"id":)") + id + R"(,"method":"tools/call","params":{"name":"echo","arguments":{"item_id":1}}})";
    const auto reply = FLoop.HandleLine(call);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->rfind(std::string(R"({"jsonrpc":"2.0","id":)") + id + ",\"result\":", 0), 0u) << *reply;
    EXPECT_EQ(FLoop.HandleLine(std::string(R"({"id":)") + id + R"(,"method":"nope"})"),
              std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"error":{"code":-32601,"message":"Method not found"}})");
  }
  // A repeated member: the last one counts.
  EXPECT_EQ(FLoop.HandleLine(R"({"id":1.25,"id":7,"method":"ping"})"), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  EXPECT_EQ(FLoop.HandleLine(R"({"id":7,"id":1.25,"method":"ping"})"), R"({"jsonrpc":"2.0","id":1.25,"result":{}})");
}

// Nesting a hundred thousand levels deep: an error, not a stack overflow,
// and the loop goes on.
TEST_F(RequestLoopTest, DeeplyNestedRequestsAreAnsweredWithoutRecursion) {
  // Nesting deep enough that a recursive parser would exhaust the stack.
  constexpr int kDepth = 100000;
  const std::string open(kDepth, '['), close(kDepth, ']');
  const std::string invalid = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";
  // A deeply nested id, or a request without a method that nests deeply, is answered as Invalid
  // Request with id null.
  EXPECT_EQ(FLoop.HandleLine(R"({"jsonrpc":"2.0","id":)" + open + close + R"(,"method":"ping"})"), invalid);
  EXPECT_EQ(FLoop.HandleLine(R"({"jsonrpc":"2.0","id":)" + open + close + "}"), invalid);
  std::string objects;
  for (int i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(kDepth, '}');
  EXPECT_EQ(FLoop.HandleLine(R"({"id":)" + objects + R"(,"method":"ping"})"), invalid);
  // Nor in the arguments; such a line is not parsed at all.
  EXPECT_EQ(
      FLoop.HandleLine(R"({"id":2,"method":"tools/call","params":{"name":"echo","arguments":{"item_id":)" + open + close + "}}}"),
      invalid);
  // The echo tool never ran, which shows that the nested arguments were refused before any tool
  // was reached.
  EXPECT_EQ(FRuns, 0);
  // Brackets inside strings are text, and requests nest a few levels at most.
  EXPECT_EQ(FLoop.HandleLine(R"({"id":"[[[[\"{{{","method":"tools/call","params":{"name":"echo","arguments":{"item_id":1,)"
                             R"("x":")" +
                             open + R"("}}})"),
            R"({"jsonrpc":"2.0","id":"[[[[\"{{{","result":{"content":[{"type":"text","text":"{\"item_id\":1,\"x\":2}"}]}})");
  // 63 nested arrays inside the request object are accepted, and 64 are refused. This fixes the
  // depth limit exactly.
  EXPECT_EQ(FLoop.HandleLine(R"({"id":4,"method":"ping","params":)" + std::string(63, '[') + std::string(63, ']') + "}"),
            R"({"jsonrpc":"2.0","id":4,"result":{}})");
  EXPECT_EQ(FLoop.HandleLine(R"({"id":5,"method":"ping","params":)" + std::string(64, '[') + std::string(64, ']') + "}"),
            invalid);
  // The diagnostics quote only the head of such a line.
  EXPECT_LT(FDiag.str().size(), 4000u);
  EXPECT_EQ(FLoop.HandleLine(R"({"id":3,"method":"ping"})"), R"({"jsonrpc":"2.0","id":3,"result":{}})");
}

// A line longer than the limit is refused without being kept; the lines
// around it are answered as usual.
TEST(RequestLoopLines, TooLongALineIsRefusedAndTheNextOneRead) {
  // The third constructor argument sets the line limit to 100 bytes.
  TToolRegistry registry{TToolContext{}};
  std::ostringstream diag;
  TMCPRequestLoop loop(registry, diag, 100);
  // The prefix is 41 bytes and the closing "}} is 3, so 56 pad characters make exactly 100: 41 +
  // 56 + 3. That is where 100 - 44 comes from.
  const std::string fits = R"({"id":1,"method":"ping","params":{"pad":")" + std::string(100 - 44, 'x') + "\"}}";
  ASSERT_EQ(fits.size(), 100u);
  // The input mixes lines: one exactly at the limit, one of about 200000 bytes, a normal line, 101
  // spaces, and a last line with no newline. A blank line over the limit is refused, not skipped.
  std::istringstream in(fits + "\n" + R"({"id":2,"method":"ping","params":{"pad":")" + std::string(200000, 'x') + "\"}}\n" +
                        R"({"id":3,"method":"ping"})" + "\n" + std::string(101, ' ') + "\n" + R"({"id":4,"method":"ping"})");
  std::ostringstream out;
  loop.Run(in, out);
  const std::string tooLong =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: the request is longer than 100 bytes"}})";
  // Each line over the limit gets one reply with id null, and the lines after it are still
  // answered in order.
  EXPECT_EQ(out.str(), std::string(R"({"jsonrpc":"2.0","id":1,"result":{}})") + "\n" + tooLong + "\n" +
                           R"({"jsonrpc":"2.0","id":3,"result":{}})" + "\n" + tooLong + "\n" +
                           R"({"jsonrpc":"2.0","id":4,"result":{}})" + "\n");
  EXPECT_EQ(diag.str(),
            "QOR MCP Server: refused a request line longer than 100 bytes\n"
            "QOR MCP Server: refused a request line longer than 100 bytes\n");
}

// A client with roots is asked for them once it is ready and whenever it says
// they changed; an upload waits for the answer, other calls do not.
TEST_F(RequestLoopTest, UploadsAreJudgedByTheRootsTheClientLists) {
  RegisterUploadProbe();
  const auto run = [&](const std::string &input) {
    std::istringstream in(input);
    std::ostringstream out;
    FLoop.Run(in, out);
    std::vector<std::string> lines;
    std::istringstream split(out.str());
    for (std::string l; std::getline(split, l);) lines.push_back(l);
    return lines;
  };
  const std::string upload = R"({"id":"u","method":"tools/call","params":{"name":"upload_file","arguments":{}}})";
  const auto uploadReply = [](const char *roots) {
    return std::string(R"({"jsonrpc":"2.0","id":"u","result":{"content":[{"type":"text","text":"{\"roots\":)") + roots +
           R"(}"}]}})";
  };
  // The server numbers its own roots/list requests "qor-roots-1", "qor-roots-2", and so on. FLoop
  // is shared, so the numbering carries over from one Run to the next.
  const auto asked = [](int n) {
    return R"({"jsonrpc":"2.0","id":"qor-roots-)" + std::to_string(n) + R"(","method":"roots/list"})";
  };
  const auto answer = [](int n, const std::string &result) {
    return R"({"jsonrpc":"2.0","id":"qor-roots-)" + std::to_string(n) + R"(",)" + result + "}\n";
  };
  const std::string ping = R"({"id":"p","method":"ping"})";
  const std::string pong = R"({"jsonrpc":"2.0","id":"p","result":{}})";

  // Asked after "initialized"; the upload waits, the ping does not.
  EXPECT_EQ(run(R"({"id":0,"method":"initialize","params":{"capabilities":{"roots":{"listChanged":true}}}})"
                "\n"
                R"({"method":"notifications/initialized"})"
                "\n" +
                upload + "\n" + ping + "\n" +
                answer(1, R"("result":{"roots":[{"uri":"file:///data/lab%20one","name":"Lab"},{"uri":"https://x/y"}]})")),
            (std::vector<std::string>{R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2024-11-05",)"
                                      R"("capabilities":{"tools":{}},"serverInfo":{"name":"qor-mcp-server",)"
                                      R"("version":"1.0.0"}}})",
                                      asked(1), pong, uploadReply(R"([\"/data/lab one\"])")}));
  // Changed: asked again; the answer of an older question is not taken for it.
  EXPECT_EQ(run(R"({"method":"notifications/roots/list_changed"})"
                "\n" +
                upload + "\n" + answer(1, R"("result":{"roots":[{"uri":"file:///old"}]})") +
                answer(2, R"("result":{"roots":[{"uri":"file:///new"},{"uri":"file:///b"}]})") + upload),
            (std::vector<std::string>{asked(2), uploadReply(R"([\"/new\",\"/b\"])"), uploadReply(R"([\"/new\",\"/b\"])")}));
  // Roots that are none on this computer share nothing, and so does an empty
  // list; a failed answer is a client without roots.
  const struct {
    const char *result;
    const char *roots;
  } answers[] = {
      {R"("result":{"roots":[{"uri":"https://example.org/"}]})", "[]"},
      {R"("result":{"roots":[]})", "[]"},
      {R"("error":{"code":-32601,"message":"no roots here"})", "null"},
      {R"("result":{})", "null"},
  };
  // n starts at 2 because two questions have already been asked in this fixture.
  int n = 2;
  for (const auto &a : answers) {
    SCOPED_TRACE(a.result);
    ++n;
    EXPECT_EQ(run(R"({"method":"notifications/roots/list_changed"})"
                  "\n" +
                  upload + "\n" + answer(n, a.result)),
              (std::vector<std::string>{asked(n), uploadReply(a.roots)}));
  }
  // The client leaves without answering: the waiting upload is refused.
  EXPECT_EQ(run(R"({"method":"notifications/roots/list_changed"})"
                "\n" +
                upload),
            (std::vector<std::string>{asked(n + 1), R"({"jsonrpc":"2.0","id":"u","result":{"content":[{"type":"text",)"
                                                    R"("text":"Upload refused: the client did not answer the request )"
                                                    R"(for its roots."}],"isError":true}})"}));
}

// A client that declares no roots is never asked; uploads are judged by the
// home folder rule.
TEST_F(RequestLoopTest, AClientWithoutRootsIsNotAsked) {
  RegisterUploadProbe();
  // The client declares only sampling, so the list_changed notification asks nothing. The probe
  // sees null roots, and the only replies are the ones to initialize and the upload.
  std::istringstream in(R"({"id":0,"method":"initialize","params":{"capabilities":{"sampling":{}}}})"
                        "\n"
                        R"({"method":"notifications/initialized"})"
                        "\n"
                        R"({"method":"notifications/roots/list_changed"})"
                        "\n"
                        R"({"id":"u","method":"tools/call","params":{"name":"upload_file"}})");
  std::ostringstream out;
  FLoop.Run(in, out);
  std::istringstream lines(out.str());
  std::vector<std::string> replies;
  for (std::string l; std::getline(lines, l);) replies.push_back(l);
  ASSERT_EQ(replies.size(), 2u) << out.str();
  EXPECT_EQ(replies[1], R"({"jsonrpc":"2.0","id":"u","result":{"content":[{"type":"text","text":"{\"roots\":null}"}]}})");
}
