// Free-text search: phrase and word passes, duplicates, case folding beyond
// ASCII, wildcards, deleted items and the access scope.
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "db/SqliteConnection.h"
#include "models/unit_SearchModel.h"

using namespace qortest;

namespace {

TEST(UnicodeLike, ManyWildcardsStayFast) {
  // A matcher that backtracks into every "%" would not finish here.
  const QString text = QString(20000, QLatin1Char('a'));
  EXPECT_FALSE(qor::db::unicodeLike(QString("%a").repeated(40) + "b%", text));
  EXPECT_TRUE(qor::db::unicodeLike(QString("%a").repeated(40) + "%", text));
  EXPECT_TRUE(qor::db::unicodeLike("_b%", "ABC"));
  EXPECT_TRUE(qor::db::unicodeLike("a!%c", "a%c", QLatin1Char('!')));
  EXPECT_FALSE(qor::db::unicodeLike("a!%c", "abc", QLatin1Char('!')));
}

class Search : public NotebookOnBothBackends {
 protected:
  void SetUp() override {
    NotebookOnBothBackends::SetUp();
    if (!nb) return;
    nb->user(1, "ann", dbUser);
    nb->user(2, "bob", dbUser);
    nb->user(3, "sue", dbSuper);
    nb->project(1, "Alloys", 1);
    nb->project(2, "Coatings", 2);
    nb->folder(5, 1, "Furnace");
    nb->fileType(1, ".csv", "Table");
    nb->valueType(1, "T", "Temperature", "K");
    using L = TItemLevel;
    nb->item({1, 1, 5, 0, "Anneal steel", L::Proc, "heat slowly", "substrate: Ärger-Stahl"});
    nb->item({2, 1, 5, 1, "Quench", L::Action, "ПРОБА in water"});
    nb->item({3, 2, 0, 0, "Sputter coat", L::Proc, "", "rate 50%"});
    nb->item({4, 2, 0, 3, "Old anneal", L::Action, {}, {}, 0, 0, true});
    nb->item({5, 1, 5, 1, "Hardness", L::Action});
    nb->file(1, 2, 1, "curve of quench steel");
    nb->file(2, 4, 1, "anneal log");  // on a deleted item
    nb->file(3, 5, 1, "indent_1");
    nb->entry(1, 2, "Quench protocol");
    nb->entry(2, 2, "Quench protocol");  // same title twice: one hit
    nb->value(1, 5, 1, 300, "after anneal");
    nb->value(2, 4, 1, 300, "anneal again");
    nb->tag(1, "Steel");
    nb->tag(2, "anneal-batch");
    nb->itemTag(1, 1, 1);
    nb->itemTag(2, 4, 2);
    nb->itemTag(3, 3, 2);
  }
  // "kind:item:field" per hit, in result order.
  std::vector<std::string> hits(const std::vector<TSearchResult> &results) {
    static const char *kinds[] = {"item", "entry", "file", "value", "tag"};
    std::vector<std::string> out;
    for (const auto &r : results)
      out.push_back(std::string(kinds[r.Kind]) + ":" + std::to_string(r.ItemId) + ":" + r.MatchedField.toStdString());
    return out;
  }
  std::vector<std::string> search(const QString &term) { return hits(nb->dm().Search().Search(term)); }
};

using V = std::vector<std::string>;

TEST_P(Search, PhrasePassRunsTheFiveQueriesInOrderWithoutDuplicates) {
  EXPECT_EQ(search("anneal"), (V{"item:1:Title", "value:5:Value Description", "tag:3:Tag"}));
  EXPECT_EQ(search("quench"), (V{"item:2:Title", "entry:2:Protocol Title", "file:2:File Name"}));
  EXPECT_EQ(search("steel"), (V{"item:1:Title", "file:2:File Name", "tag:1:Tag"}));
  EXPECT_EQ(search("slowly"), (V{"item:1:Description"}));
  EXPECT_EQ(search("substrate"), (V{"item:1:Properties"}));

  auto r = nb->dm().Search().Search("Quench protocol");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].EntityName, QString("Quench protocol"));
  EXPECT_EQ(r[0].ItemTitle, QString("Quench"));
  EXPECT_EQ(r[0].ProjectPath, QString("Alloys > Furnace"));
  EXPECT_EQ(r[0].FolderId, 5);
  EXPECT_EQ(nb->dm().Search().Search("coat")[0].ProjectPath, QString("Coatings"));
}

TEST_P(Search, ShortTermsAndDeletedItemsGiveNothing) {
  EXPECT_TRUE(search("a").empty());
  EXPECT_FALSE(search("at").empty());
  EXPECT_TRUE(search("old anneal").empty());
  EXPECT_TRUE(search("anneal log").empty());
  EXPECT_TRUE(search("anneal again").empty());
}

TEST_P(Search, WordPassKeepsItemsMatchedByEveryWord) {
  // No item holds the phrase; item 2 has "quench" in its title and entry and "curve" in a file.
  EXPECT_EQ(search("quench curve"), (V{"item:2:Title, Protocol Title, File Name"}));
  // "steel" alone matches item 1 (title, tag) and item 2 (file); "heat" only item 1.
  EXPECT_EQ(search("heat steel"), (V{"item:1:Description, Title, Tag"}));
  // One-letter words are ignored; a word matching nothing empties the result.
  EXPECT_EQ(search("quench x curve"), (V{"item:2:Title, Protocol Title, File Name"}));
  EXPECT_TRUE(search("quench nothing").empty());
}

// Each word is a pass over every table: more words than are searched are
// refused before anything is read; one-letter words, never searched, do not count.
TEST_P(Search, MoreWordsThanAreSearchedAreRefused) {
  EXPECT_EQ(search("quench x y z curve w3 w4 w5 w6 w7 w8 w9 w10"), (V{}));
  EXPECT_EQ(search("quench x curve"), (V{"item:2:Title, Protocol Title, File Name"}));
  try {
    search("quench curve w3 w4 w5 w6 w7 w8 w9 w10 w11");
    ADD_FAILURE() << "searched";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "The search has 11 words; search for at most 10 words at a time.");
  }
  EXPECT_EQ(TSearchModel::Refusal("quench curve"), QString());
}

TEST_P(Search, CaseIsFoldedForAllOfUnicode) {
  EXPECT_EQ(search("ärger-stahl"), (V{"item:1:Properties"}));
  EXPECT_EQ(search(QString::fromUtf8("проба")), (V{"item:2:Description"}));
  EXPECT_EQ(search("QUENCH STEEL"), (V{"file:2:File Name"}));
  // Accents are kept apart.
  EXPECT_TRUE(search("arger").empty());
}

// What the user typed is found as it stands: "%" and "_" are characters to
// find, never wildcards (a search for "%_%" listed every item).
TEST_P(Search, PercentAndUnderscoreAreFoundAsTheyStand) {
  for (const char *term : {"%_%", "%%", "__", "an%al", "q_ench", "indent%1", "5_%", "50% x_y"}) {
    SCOPED_TRACE(term);
    EXPECT_EQ(search(term), V{});
  }
  EXPECT_EQ(search("indent_1"), (V{"file:5:File Name"}));
  EXPECT_EQ(search("50%"), (V{"item:3:Properties"}));
  // Words too: "50%" in item 3's properties, "sputter" in its title.
  EXPECT_EQ(search("50% sputter"), (V{"item:3:Properties, Title"}));
  nb->item({8, 1, 5, 0, "Purity 100%_a"});
  EXPECT_EQ(search("%_"), (V{"item:8:Title"}));
  EXPECT_EQ(search(QString("a") + QChar(1) + "%"), V{});
  // A backslash is an ordinary character on both backends.
  nb->item({9, 1, 5, 0, "C:\\data"});
  EXPECT_EQ(search("C:\\data"), (V{"item:9:Title"}));
  EXPECT_TRUE(search("C:data").empty());
}

TEST_P(Search, UsersBelowSupervisorSeeOnlyTheirProjects) {
  auto &s = nb->dm().Search();
  EXPECT_EQ(hits(s.Search("anneal", 1, dbUser)), (V{"item:1:Title", "value:5:Value Description"}));
  EXPECT_EQ(hits(s.Search("anneal", 2, dbUser)), (V{"tag:3:Tag"}));
  nb->permission(1, 1, 2, alReadOnly);
  EXPECT_EQ(hits(s.Search("anneal", 2, dbUser)), (V{"item:1:Title", "value:5:Value Description", "tag:3:Tag"}));
  EXPECT_EQ(hits(s.Search("anneal", 3, dbSuper)).size(), 3u);
  EXPECT_TRUE(hits(s.Search("anneal", 99, dbGuest)).empty());
}

QOR_BOTH_BACKENDS(Search);

}  // namespace
