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
