/*
 * Checks the LAMMPS script scanner token by token. Scan calls SetLine and then calls Next until
 * GetEol, collecting each token's kind and text. The table covers keywords in any case, numbers,
 * variables, strings, unclosed strings and variables, comments, whitespace runs and non-ASCII
 * identifiers. A second test covers token attributes, the end-of-line state and the default
 * attribute list.
 */
#include <gtest/gtest.h>

#include "unit_SynLAMMPSSyn.h"

namespace {

using K = TSynLAMMPSSyn::TTokenKind;
using Tokens = std::vector<std::pair<int, std::string>>;

Tokens Scan(std::string_view line) {
  TSynLAMMPSSyn syn;
  syn.SetLine(line, 0);
  Tokens out;
  for (;;) {
    syn.Next();
    if (syn.GetEol()) break;
    out.emplace_back(syn.GetTokenKind(), std::string(syn.GetToken()));
  }
  return out;
}

}  // namespace

TEST(LAMMPSScanner, TokensOfScriptLines) {
  // "-x" gives a lone "-" identifier because a sign starts a number only when a digit or point
  // follows. In "1.2.3" the number stops at the second point, and a "#" inside quotes stays part
  // of the string.
  const struct {
    const char *line;
    Tokens tokens;
  } cases[] = {
      {"fix 1 all nve",
       {{K::tkKeyword, "fix"},
        {K::tkSpace, " "},
        {K::tkNumber, "1"},
        {K::tkSpace, " "},
        {K::tkIdentifier, "all"},
        {K::tkSpace, " "},
        {K::tkIdentifier, "nve"}}},
      {"FIX fixed", {{K::tkKeyword, "FIX"}, {K::tkSpace, " "}, {K::tkIdentifier, "fixed"}}},
      {"-.5e+3 -x 1.2.3",
       {{K::tkNumber, "-.5e+3"},
        {K::tkSpace, " "},
        {K::tkIdentifier, "-"},
        {K::tkIdentifier, "x"},
        {K::tkSpace, " "},
        {K::tkNumber, "1.2"},
        {K::tkIdentifier, "."},
        {K::tkNumber, "3"}}},
      {"print ${a b}$x_1", {{K::tkKeyword, "print"}, {K::tkSpace, " "}, {K::tkVariable, "${a b}"}, {K::tkVariable, "$x_1"}}},
      {"${open", {{K::tkVariable, "${open"}}},
      {"print \"a # b\" # note",
       {{K::tkKeyword, "print"}, {K::tkSpace, " "}, {K::tkString, "\"a # b\""}, {K::tkSpace, " "}, {K::tkComment, "# note"}}},
      {"\"open", {{K::tkString, "\"open"}}},
      {"\t _v \xC3\xA9", {{K::tkSpace, "\t "}, {K::tkIdentifier, "_v"}, {K::tkSpace, " "}, {K::tkIdentifier, "\xC3\xA9"}}},
      {"", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(Scan(c.line), c.tokens) << c.line;
}

TEST(LAMMPSScanner, AttributesAndEndOfLine) {
  TSynLAMMPSSyn syn;
  syn.SetLine("run", 0);
  EXPECT_FALSE(syn.GetEol());
  syn.Next();
  EXPECT_EQ(syn.GetTokenAttribute().Name, "Keyword");
  EXPECT_TRUE(syn.GetTokenAttribute().Bold);
  syn.Next();
  EXPECT_TRUE(syn.GetEol());
  // Once the line has ended, the token reads as a space of length zero.
  EXPECT_EQ(syn.GetTokenKind(), K::tkSpace);
  EXPECT_EQ(syn.GetTokenLen(), 0);

  const char *defaults[] = {"Comment", "Identifier", "Keyword", "String", "Space"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(syn.GetDefaultAttribute(i)->Name, defaults[i]);
  // Index 5 is one past the five defaults and yields nullptr.
  EXPECT_EQ(syn.GetDefaultAttribute(5), nullptr);
  // Keyword matching ignores case, and "restart" on its own is not a keyword.
  EXPECT_TRUE(syn.IsLAMMPSKeyword("Read_Restart"));
  EXPECT_FALSE(syn.IsLAMMPSKeyword("restart"));
}
