// Rules of the master-data editors that need no database: who may open
// them, the generated passwords, and the symbol picker's insertion.
#include <gtest/gtest.h>

#include <QSet>

#include "masterdata/unit_MasterDataLogic.h"
#include "masterdata/unit_RefDataEditors.h"
#include "masterdata/unit_UserEditorLogic.h"

namespace {

// Each command is checked against all five roles, so a role missing from its list must be refused
// just as a listed one must be allowed; only actEdUsers leaves out dbPowerUser.
TEST(EditorRules, WhoOpensWhichEditor) {
  struct Case {
    const char *command;
    std::vector<TDBRole> allowed;
  };
  const std::vector<TDBRole> powerUp{dbPowerUser, dbSuper, dbAdmin};
  const std::vector<Case> cases = {
      {"actEdFileTypes", powerUp},   {"actEdEquipmentTypes", powerUp}, {"actEdEquipment", powerUp},
      {"actEdActionTypes", powerUp}, {"actEdValueTypes", powerUp},     {"actEdUsers", {dbSuper, dbAdmin}},
  };
  for (const Case &c : cases)
    for (TDBRole r : {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin})
      EXPECT_EQ(EditorAllowed(c.command, r), std::find(c.allowed.begin(), c.allowed.end(), r) != c.allowed.end())
          << c.command << " role " << int(r);
}

TEST(EditorRules, GeneratedPasswordsUseTheWholeAlphabetOnly) {
  QSet<QChar> seen;
  QSet<QString> distinct;
  // 500 passwords of 8 characters make 4000 draws, enough to expect every one of the 62 letters
  // and digits and no repeated password.
  for (int i = 0; i < 500; ++i) {
    const QString p = GeneratePassword();
    ASSERT_EQ(p.size(), 8);
    distinct.insert(p);
    for (QChar c : p) {
      ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << p.toStdString();
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 62);  // 4000 draws leave none of 62 out (chance ~1e-26)
  EXPECT_EQ(distinct.size(), 500);
  EXPECT_EQ(GeneratePassword(20).size(), 20);
}

TEST(EditorRules, SymbolInsertion) {
  struct Case {
    const char *name;
    QString text;
    int start, length;
    QString sign, want;
    int caret;
  };
  // The sign goes after the selection, which stays: "kgs" with start 0 and length 2 gives "kg" +
  // "·" + "s", and the caret lands at 2 + 1 = 3.
  const std::vector<Case> cases = {
      {"after the caret at the end", "m", 1, 0, "⁻¹", "m⁻¹", 3},
      {"after a selection, which stays", "kgs", 0, 2, "·", "kg·s", 3},
      {"into an empty edit", "", 0, 0, "µ", "µ", 1},
  };
  for (const Case &c : cases) {
    int caret = -1;
    EXPECT_EQ(InsertSymbol(c.text, c.start, c.length, c.sign, &caret), c.want) << c.name;
    EXPECT_EQ(caret, c.caret) << c.name;
  }
  const QStringList &p = SymbolPalette();
  // 57 entries in all, starting with α and ending with ⁻¹; the final sigma ς is not among them.
  EXPECT_EQ(p.size(), 24 + 1 + 24 + 1 + 7);
  EXPECT_EQ(p.first(), "α");
  EXPECT_FALSE(p.contains("ς"));
  EXPECT_EQ(p.last(), "⁻¹");
}

}  // namespace
