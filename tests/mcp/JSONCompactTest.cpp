// Compact numbers: whole values as integers, the rest to six significant
// digits, never dependent on the locale, non-finite values as null.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>

#include "TempDir.h"
#include "unit_JSONCompact.h"
#include "unit_MCPProtocol.h"

using qormcp::CompactCopy;
using qormcp::CompactNumber;
using qormcp::DumpCompact;
using qormcp::TJsonText;
using qormcp::Json;

namespace {

struct NumberCase {
  double in;
  const char *text;
};

const NumberCase kNumberCases[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {3.0, "3"},
    {-12.0, "-12"},
    {0.1, "0.1"},
    {3.14159265, "3.14159"},
    {-2.718281828, "-2.71828"},
    {1234567.8, "1234570.0"},
    {123456.7, "123457.0"},
    {2147483646.0, "2147483646"},
    {-2147483646.0, "-2147483646"},
    {2147483647.0, "2147480000.0"},
    {-2147483647.0, "-2147480000.0"},
    {1e15, "1e+15"},
    {1.23456789e-7, "1.23457e-07"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {std::numeric_limits<double>::infinity(), "null"},
    {-std::numeric_limits<double>::infinity(), "null"},
};

void ExpectNumberTable() {
  for (const auto &c : kNumberCases) {
    EXPECT_EQ(DumpCompact(CompactNumber(c.in)), c.text) << "input " << c.in;
  }
  EXPECT_TRUE(CompactNumber(3.0).is_number_integer());
  EXPECT_TRUE(CompactNumber(2147483647.0).is_number_float());
}

// A decimal comma in both the C and the C++ global locale, restored afterwards.
class CommaLocale {
 public:
  CommaLocale() : FOldCpp(std::locale()) {
    FOldC = std::setlocale(LC_ALL, nullptr);
    FHaveC = TrySetCLocale();
    struct Comma : std::numpunct<char> {
      char do_decimal_point() const override { return ','; }
      char do_thousands_sep() const override { return '.'; }
      std::string do_grouping() const override { return "\3"; }
    };
    std::locale::global(std::locale(std::locale::classic(), new Comma));
  }
  ~CommaLocale() {
    std::locale::global(FOldCpp);
    std::setlocale(LC_ALL, FOldC.c_str());
  }
  bool HaveCLocale() const { return FHaveC; }

 private:
  // Uses an installed German locale, or compiles one into a private folder
  // when the locale sources are there.
  bool TrySetCLocale() {
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8"})
      if (std::setlocale(LC_ALL, name)) return true;
    const std::string out = (FDir.path() / "de_DE.UTF-8").string();
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + out + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    setenv("LOCPATH", FDir.path().c_str(), 1);
    bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
  }
  qortest::TempDir FDir;
  std::locale FOldCpp;
  std::string FOldC;
  bool FHaveC = false;
};

}  // namespace

TEST(CompactNumber, WholeValuesBecomeIntegersOthersSixSignificantDigits) { ExpectNumberTable(); }

TEST(CompactNumber, SameTextUnderADecimalCommaLocale) {
  CommaLocale comma;
  if (comma.HaveCLocale()) {
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  }
  ExpectNumberTable();
  // Numbers inside requests are read the same way too.
  qormcp::TMCPRequest req;
  ASSERT_EQ(qormcp::TMCPProtocol::ParseRequest(R"({"id":1,"method":"m","params":{"x":1.5}})", req), qormcp::TParseStatus::Ok);
  EXPECT_DOUBLE_EQ((*req.Params)["x"].get<double>(), 1.5);
  if (!comma.HaveCLocale()) GTEST_SKIP() << "no de_DE locale could be made; only the C++ locale was switched";
}

TEST(CompactCopy, KeepsStructureAndCompactsEveryNumber) {
  Json in = Json::parse(R"({"b":2.0,"a":[1.23456789,true,null,"t",{"z":7,"y":1e300}],"n":-0.5})");
  Json out = CompactCopy(in);
  EXPECT_EQ(DumpCompact(out), R"({"b":2,"a":[1.23457,true,null,"t",{"z":7,"y":1e+300}],"n":-0.5})");
}

TEST(DumpCompact, InvalidUtf8IsReplacedNotThrown) {
  Json v = {{"text", std::string("ok \xff\xfe end")}};
  std::string out;
  ASSERT_NO_THROW(out = DumpCompact(v));
  EXPECT_EQ(out, "{\"text\":\"ok \xEF\xBF\xBD\xEF\xBF\xBD end\"}");
}

// Writing a text straight into a JSON string gives what the dump of that
// string gives, for every kind of byte run, well-formed or not.
TEST(AppendJsonString, SameAsTheDumpOfTheString) {
  std::vector<std::string> texts = {
      "",
      "plain text",
      R"({"a":"b \"q\" c\\d","n":[1,2]})",
      std::string("nul \0 inside", 12),
      "\x7f del stays",
      "\xC2\xB5m, \xE2\x80\x94 dash, \xF0\x9F\x94\xAC microscope",
      "cut \xE2\x80",              // truncated three-byte form
      "overlong \xC0\xAF \xE0\x80\xAF",
      "surrogate \xED\xA0\x80",
      "beyond \xF4\x90\x80\x80",
      "lone \x80 continuation",
      "\xF0\x9F\x94",  // truncated at the end
  };
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += char(c);
  texts.push_back(controls);
  for (const auto &t : texts) {
    std::string out = "prefix ";
    qormcp::AppendJsonString(out, t);
    EXPECT_EQ(out, "prefix " + DumpCompact(Json(t))) << testing::PrintToString(t);
  }
  // The envelope of a tool result is that of a dumped JSON value.
  const std::string content = DumpCompact(Json{{"t", "x\"y\\z\n\xC2\xB5"}});
  Json env = Json::object();
  env["jsonrpc"] = "2.0";
  env["id"] = 3;
  env["result"] = Json{{"content", Json::array({Json{{"type", "text"}, {"text", content}}})}};
  EXPECT_EQ(qormcp::TMCPProtocol::MakeToolResult(Json(3), content), DumpCompact(env));
}

// Text written member by member is the dump of the same value, and embedded
// it is that dump as the body of a JSON string.
TEST(JsonText, SameAsTheDumpPlainAndEmbedded) {
  const std::string odd = "q\"b\\s\n\t\x01 \xC2\xB5 bad \xFF end";
  Json v = Json::object();
  v["empty"] = Json::array();
  v["list"] = Json::array({CompactNumber(1.0), CompactNumber(-0.5), CompactNumber(1.23456789), CompactNumber(1e-5),
                           CompactNumber(1e300), CompactNumber(std::nan("")), Json(odd), Json(true), Json(nullptr),
                           Json(std::uint64_t(18446744073709551615ULL)), Json::object()});
  v["nested"] = Json::object({{"n", std::int64_t(-9007199254740993LL)}, {"f", false}});
  auto write = [&](TJsonText &o) {
    o.BeginObject().Key("empty").BeginArray().EndArray().Key("list").BeginArray();
    for (const auto &x : v["list"])
      if (x.is_object())
        o.BeginObject().EndObject();
      else
        o.Scalar(x);
    o.EndArray().Key("nested").BeginObject().Key("n").Int(-9007199254740993LL).Key("f").Scalar(Json(false)).EndObject();
    o.EndObject();
  };
  std::string plain, embedded = "x";
  TJsonText p(plain, false), e(embedded, true);
  write(p);
  write(e);
  EXPECT_EQ(plain, DumpCompact(v));
  std::string body = "x";
  qormcp::AppendJsonStringBody(body, DumpCompact(v));
  EXPECT_EQ(embedded, body);
}
