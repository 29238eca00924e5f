/*
 * Checks the agreed number text. Integers up to ±2147483646 are written as JSON integers, other
 * finite values with six significant digits and an upper-case E exponent, and NaN or infinities as
 * null. JNum, JNumText and JDump must all give the same text.
 */
#include "unit_QORPluginTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

struct NumberCase {
  double Value;
  const char* Text;
  bool Integer;  // written as a JSON integer
  // Prints the value with 17 digits so that failing cases can be told apart.
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << std::setprecision(17) << c.Value; }
};

class JNumTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JNumTable, WritesTheAgreedText) {
  const NumberCase& c = GetParam();
  const auto value = JNum(c.Value);
  EXPECT_EQ(JDump(value), c.Text);
  EXPECT_EQ(JNumText(c.Value), c.Text);
  // The integer flag is checked only for numbers, since NaN and infinities become null.
  if (value.is_number()) EXPECT_EQ(value.is_number_integer(), c.Integer);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The integer cut-off is 2147483646, so 2147483647 already becomes 2.14748E9; -0.0 is written as
// 0, and 123456.7 rounds to the six digits 123457 with no exponent.
INSTANTIATE_TEST_SUITE_P(NumberText, JNumTable,
                         ::testing::Values(NumberCase{0.0, "0", true}, NumberCase{-0.0, "0", true}, NumberCase{42.0, "42", true},
                                           NumberCase{-7.0, "-7", true}, NumberCase{2147483646.0, "2147483646", true},
                                           NumberCase{-2147483646.0, "-2147483646", true},
                                           NumberCase{2147483647.0, "2.14748E9", false},
                                           NumberCase{-2147483647.0, "-2.14748E9", false}, NumberCase{3e9, "3E9", false},
                                           NumberCase{0.1, "0.1", false}, NumberCase{1234567.5, "1.23457E6", false},
                                           NumberCase{123456.7, "123457", false}, NumberCase{1.5e-7, "1.5E-7", false},
                                           NumberCase{0.0001, "0.0001", false}, NumberCase{-0.000012345678, "-1.23457E-5", false},
                                           NumberCase{1e100, "1E100", false}, NumberCase{kNaN, "null", false},
                                           NumberCase{kInf, "null", false}, NumberCase{-kInf, "null", false}));

TEST(NumberText, JNumHoldsTheSixDigitValue) {
  // Any other JSON writer then gives the same number.
  EXPECT_DOUBLE_EQ(JNum(1234567.5).get<double>(), 1234570.0);
  EXPECT_DOUBLE_EQ(JNum(0.123456789).get<double>(), 0.123457);
  EXPECT_TRUE(JNum(kNaN).is_null());
}

TEST(NumberText, DumpKeepsMemberOrderAndEscapesText) {
  nlohmann::ordered_json object;
  object["zeta"] = JNum(0.1);
  object["alpha"] = "say \"hi\"";
  object["list"] = nlohmann::ordered_json::array({JNum(2.5e9), JNum(kNaN), 3, true});
  // ordered_json keeps insertion order, so zeta comes before alpha; quotes are escaped, and NaN
  // inside an array becomes null.
  EXPECT_EQ(JDump(object), R"({"zeta":0.1,"alpha":"say \"hi\"","list":[2.5E9,null,3,true]})");
}

}  // namespace
