// Tags, comments, item links and favourites.
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "models/unit_CommentModel.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_TagModel.h"

using namespace qortest;

namespace {

// Each test gets a fresh SQLite database with one admin, items 1 ("A") and 2 ("B") in project 1
// "Alloys", and item 3 ("C") in project 2 "Coatings".
class Annotations : public ::testing::Test {
 protected:
  void SetUp() override {
    nb.user(1, "ada", dbAdmin);
    nb.project(1, "Alloys", 0);
    nb.project(2, "Coatings", 0);
    nb.item({1, 1, 0, 0, "A"});
    nb.item({2, 1, 0, 0, "B"});
    nb.item({3, 2, 0, 0, "C"});
  }
  // Declared before nb, so it is built first; members are initialised in declaration order and nb
  // is given db.
  FreshDatabase db{Backend::SQLite};
  Notebook nb{db};
};

TEST_F(Annotations, TagAssignmentsAreUniqueAndGoWithTheirTag) {
  auto &tags = nb.dm().Tags();
  auto hot = tags.AddTag("hot", "#0000FF", 1);
  auto cold = tags.AddTag("cold", "#00FF00", 1);
  tags.AssignTag(1, hot->Id);
  // The second assignment of the same pair adds no row, as the count of 1 shows.
  tags.AssignTag(1, hot->Id);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ItemTags"), 1);
  EXPECT_TRUE(tags.IsTagAssigned(1, hot->Id));
  tags.UnassignTag(1, hot->Id, 1);
  EXPECT_FALSE(tags.IsTagAssigned(1, hot->Id));

  for (qint32 item : {1, 2, 3}) tags.AssignTag(item, hot->Id);
  tags.AssignTag(1, cold->Id);
  EXPECT_EQ(tags.GetItemIdsForTag(hot->Id), (std::vector<qint32>{1, 2, 3}));
  auto forItem = tags.GetTagsForItem(1);
  ASSERT_EQ(forItem.size(), 2u);
  EXPECT_EQ(forItem[0]->Name, QString("hot"));  // assignment order, not name order
  // Sorted by name across all tags: "cold" comes before "hot".
  EXPECT_EQ(tags.GetAllTags().front()->Name, QString("cold"));

  // An empty string means the admin's delete went through. It also drops the tag's assignments:
  // ItemTags goes from 4 rows (hot on 1, 2, 3 and cold on 1) to 1.
  EXPECT_EQ(tags.DeleteTag(hot->Id, TProjectAccessReader(nb.m()).User(1)), QString());
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ItemTags"), 1);
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Tags"), 1);
  EXPECT_FALSE(tags.GetTag(hot->Id));
  // An assignment whose tag is gone is skipped.
  nb.itemTag(50, 2, 999);
  EXPECT_TRUE(tags.GetTagsForItem(2).empty());
}

TEST_F(Annotations, LinksAreOneConnectionPerPairSeenFromEitherEnd) {
  auto &links = nb.dm().ItemLinks();
  ASSERT_TRUE(links.AddLink(1, 2, "made from", "", 1));  // A -> B
  // A link is one row per pair of items whatever the direction, so the reverse of an existing link
  // is refused.
  EXPECT_FALSE(links.AddLink(2, 1, "again", "", 1));     // B -> A refused
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ItemLinks"), 1);
  ASSERT_TRUE(links.AddLink(2, 3, "measured in", "n", 1));  // B -> C

  const auto forB = links.GetLinksForItem(2);
  ASSERT_EQ(forB.size(), 2u);
  // Item 2 is the source of B -> C and the target of A -> B; each entry says which end the asked
  // item is.
  EXPECT_TRUE(forB[0].IsSource);
  EXPECT_EQ(forB[0].LinkedItemId, 3);
  EXPECT_EQ(forB[0].LinkedItemTitle, QString("C"));
  EXPECT_EQ(forB[0].LinkedProjectName, QString("Coatings"));
  EXPECT_FALSE(forB[1].IsSource);
  EXPECT_EQ(forB[1].LinkedItemId, 1);
  EXPECT_EQ(links.GetLinkCount(2), 2);
  // The summary joins "label: title" for each link in the order GetLinksForItem gives.
  EXPECT_EQ(links.GetLinkSummary(2), QString("measured in: C, made from: A"));
  EXPECT_EQ(links.GetLinkSummary(1), QString("made from: B"));
  EXPECT_EQ(links.GetLinkSummary(3), QString("measured in: B"));

  nb.item({4, 1, 0, 0, "D"});
  links.AddLink(2, 4, "x", "", 1);
  // With three links, two are named and the rest are counted: B -> C and B -> D are shown, and A
  // -> B becomes "+1 more".
  EXPECT_EQ(links.GetLinkSummary(2), QString("measured in: C, x: D +1 more"));

  // A link to an item that is gone is still listed, without its title.
  links.AddLink(1, 77, "lost", "", 1);
  const auto forA = links.GetLinksForItem(1);
  EXPECT_EQ(forA.back().LinkedItemTitle, QString());
  // A missing item gives project id 0 as well as an empty title.
  EXPECT_EQ(forA.back().LinkedItemProjectId, 0);

  links.RemoveAllLinks(2);
  EXPECT_EQ(links.GetLinkCount(2), 0);
  // RemoveAllLinks deletes rows where item 2 is either end, leaving only 1 -> 77; IsLinked finds
  // that row from the target's side.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM ItemLinks"), 1);
  EXPECT_TRUE(links.IsLinked(77, 1));
}

TEST_F(Annotations, CommentsCountedInOneQueryAndNewestFound) {
  auto &comments = nb.dm().Comments();
  EXPECT_FALSE(comments.GetLatestComment(1));
  EXPECT_EQ(comments.GetCommentCount(1), 0);
  auto first = comments.AddComment(1, 1, "Ann", "first");
  // Moves the first comment back 60000 ms so "second" is strictly newer whatever the clock's
  // resolution; Refresh reloads the object from its row.
  nb.exec("UPDATE Comments SET CreatedDate = ? WHERE Id = ?", {TDateTime(first->CreatedDate->Ms - 60000), qint64(first->Id)});
  nb.m().Refresh(first);
  comments.AddComment(1, 1, "Ann", "second");
  comments.AddComment(3, 2, "Bob", "other");
  EXPECT_EQ(comments.GetLatestComment(1)->Text, QString("second"));
  EXPECT_EQ(comments.GetComments(1).front()->Text, QString("first"));
  // Maps item id to comment count only for asked items that have comments: item 1 has 2, item 2
  // has none and is left out, and item 3 was not asked.
  EXPECT_EQ(comments.GetCommentedItemIds({1, 2}), (std::map<qint32, qint32>{{1, 2}}));
  EXPECT_TRUE(comments.GetCommentedItemIds({}).empty());

  first->Text = "edited";
  comments.UpdateComment(first);
  // Updating stores the new text and sets ModifiedDate.
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Comments WHERE Text = 'edited' AND ModifiedDate IS NOT NULL"), 1);
  comments.DeleteComment(first->Id);
  // An unknown id changes nothing; item 1 keeps its one remaining comment.
  comments.DeleteComment(999);
  EXPECT_EQ(comments.GetCommentCount(1), 1);
}

TEST_F(Annotations, FavouritesMatchAllFiveValuesAndToggle) {
  auto &fav = nb.dm().Favorites();
  // Favourites match on user, type and the three ids together, so adding the same five values
  // again adds no row, while another type or user does.
  fav.ToggleFavorite(1, ftItem, 1, 0, 2, "B");
  fav.AddFavorite(1, ftItem, 1, 0, 2, "B again");
  EXPECT_EQ(nb.count("SELECT COUNT(*) FROM Favorites"), 1);
  fav.AddFavorite(1, ftFolder, 1, 0, 2, "same ids, other type");
  fav.AddFavorite(2, ftItem, 1, 0, 2, "other user");
  EXPECT_EQ(fav.GetFavorites(1).size(), 2u);
  // Toggling a present favourite removes it for that user only.
  fav.ToggleFavorite(1, ftItem, 1, 0, 2, "B");
  EXPECT_FALSE(fav.IsFavorite(1, ftItem, 1, 0, 2));
  EXPECT_TRUE(fav.IsFavorite(2, ftItem, 1, 0, 2));
  // Toggling an absent one adds it with the new title, last in the user's list.
  fav.ToggleFavorite(1, ftItem, 1, 0, 2, "B renamed");
  EXPECT_EQ(fav.GetFavorites(1).back()->Title, QString("B renamed"));
  fav.RemoveFavorite(fav.GetFavorites(2).front()->Id);
  EXPECT_TRUE(fav.GetFavorites(2).empty());
}

}  // namespace
