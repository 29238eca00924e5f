/*
 * Checks the DSC recipe reader in three parts. The first is how parameter names become a quantity,
 * a unit and a description. The second is how ParseDSCRecipe splits variable declarations from the
 * script after Start. The third is which tokens the script scanner yields for one line.
 */
#include <gtest/gtest.h>

#include "unit_DSCRecipe.h"
#include "unit_DSCScriptScanner.h"

// The cases show a known prefix choosing quantity and unit, with the rest of the name split at
// capitals as the description. mfc_ suffixes become "Ch." plus the suffix, and unknown names such
// as p2 or bias come back unchanged with no unit.
TEST(DSCRecipe, ParameterNames) {
  const struct {
    const char *parameter;
    TDSCParameterName expected;
  } cases[] = {
      {"warmupTime", {"Time", "s", "Warm-up"}},
      {"currentTargetOne", {"Current", "mA", "Target One"}},
      {"currentBIon", {"Current", "mA", "BIon"}},
      {"timeEtch2Step", {"Time", "s", "Etch2 Step"}},
      {"CleaningPressure", {"Pressure", "Pa", "Cleaning"}},
      {"cleaningTimeLong", {"Time", "s", "Cleaning"}},
      {"P", {"Pressure", "Pa", ""}},
      {"p2", {"p2", "", ""}},
      {"n", {"N", "", "repeats"}},
      {"mfc_3", {"MFC", "sccm", "Ch.3"}},
      {"MFC_ArGas", {"MFC", "sccm", "Ch.ArGas"}},
      {"dcFreqMain", {"DC Freq", "kHz", "Main"}},
      {"dcPulseDutyMain", {"DC Duty", "%", "Main"}},
      {"dcPulseTimeReverse", {"DC Pulse Time", "\xC2\xB5s", "Reverse"}},
      {"bias", {"bias", "", ""}},
  };
  for (const auto &c : cases) EXPECT_EQ(NameDSCParameter(c.parameter), c.expected) << c.parameter;
}

// Declarations are case-insensitive, trimmed and split at a space or a tab. A value may contain
// spaces and is then no number. A var with no value and the word variable are ignored, and a
// repeated name is kept twice.
TEST(DSCRecipe, DeclarationsBeforeStartAndTheScriptAfterIt) {
  const auto r = ParseDSCRecipe(
      "// recipe\r\n"
      "var warmupTime 1\r\n"
      "  VAR p 0.35  \r\n"
      "var gas Argon mix\r\n"
      "var novalue\r\n"
      "variable x 3\r\n"
      "var\tcurrentA 1e2\r\n"
      "var p 0.4\r\n"
      "Start\r\n"
      "  warmup warmupTime B Ion Ti \r\n"
      "var late 5\r\n"
      "\r\n"
      "start again\r\n"
      "finish");
  // Five, because novalue, the variable line and late, which comes after Start, are not counted.
  ASSERT_EQ(r.Variables.size(), 5u);
  const struct {
    const char *name, *text;
    bool isNumber;
    double value;
  } expected[] = {{"warmupTime", "1", true, 1},
                  {"p", "0.35", true, 0.35},
                  {"gas", "Argon mix", false, 0},
                  {"currentA", "1e2", true, 100},
                  {"p", "0.4", true, 0.4}};
  for (std::size_t i = 0; i < r.Variables.size(); ++i) {
    EXPECT_EQ(r.Variables[i].Name, expected[i].name);
    EXPECT_EQ(r.Variables[i].ValueText, expected[i].text);
    EXPECT_EQ(r.Variables[i].IsNumber, expected[i].isNumber);
    if (expected[i].isNumber) EXPECT_DOUBLE_EQ(r.Variables[i].Value, expected[i].value);
  }
  EXPECT_TRUE(r.HasStart);
  // After the first Start, every later line is trimmed, loses its \r and gets a \n, the last one
  // too. This holds for var lines, blank lines and a second start alike.
  EXPECT_EQ(r.Script, "warmup warmupTime B Ion Ti\nvar late 5\n\nstart again\nfinish\n");
}

TEST(DSCRecipe, WithoutStartEveryDeclarationCountsAndTheScriptIsEmpty) {
  // Without Start, a declaration after a non-declaration line still counts.
  const auto r = ParseDSCRecipe("var a 1\nstep\nvar b 1,5\n");
  ASSERT_EQ(r.Variables.size(), 2u);
  EXPECT_FALSE(r.Variables[1].IsNumber) << "only \".\" is a decimal point in recipes";
  EXPECT_FALSE(r.HasStart);
  EXPECT_EQ(r.Script, "");
}

TEST(DSCRecipe, ScannerTokens) {
  using K = TDSCScriptScanner::TTokenKind;
  TDSCScriptScanner s;
  s.SetLine("Var $x_1 2.5e3, \"a b\" // note");
  std::vector<std::pair<int, std::string>> got;
  while (s.Next()) got.emplace_back(s.GetTokenKind(), std::string(s.GetToken()));
  const std::vector<std::pair<int, std::string>> want = {
      {K::tkKeyword, "Var"}, {K::tkSpace, " "}, {K::tkIdentifier, "$x_1"}, {K::tkSpace, " "}, {K::tkNumber, "2.5e3"},
      {K::tkSymbol, ","},    {K::tkSpace, " "}, {K::tkString, "\"a b\""},  {K::tkSpace, " "}, {K::tkComment, "// note"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(SplitCapitalisedWords("ABCDef"), "ABCDef");
  // A space goes before a capital that follows a lower-case letter, and none goes inside a run of
  // capitals.
  EXPECT_EQ(SplitCapitalisedWords("aBcD"), "a Bc D");
}
