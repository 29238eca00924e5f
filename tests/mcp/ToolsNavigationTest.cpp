// The five navigation tools over a small notebook (TZ=Europe/Berlin).
#include <gtest/gtest.h>

#include <map>

#include "ToolFixture.h"

using namespace qormcp;
using qormcp::test::ToolsFixture;

namespace {

// Collects the integer member `key` of each array element, in array order, so tests compare
// ordered id lists. The default "id" fits most lists; search results use "item_id".
std::vector<std::int64_t> Ids(const Json &list, const char *key = "id") {
  std::vector<std::int64_t> ids;
  for (const auto &e : list) ids.push_back(e[key].get<std::int64_t>());
  return ids;
}

using IdList = std::vector<std::int64_t>;

}  // namespace

// Order of registration is part of what the client sees. The fixture registers nine tools, so the
// value tools appear after the navigation ones.
TEST(NavigationTools, RegisteredInOrderWithSchemas) {
  ToolsFixture f;
  const Json list = f.Registry.GetToolsList();
  std::vector<std::string> names;
  for (const auto &t : list) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"list_projects", "list_folders", "list_items", "get_item", "search", "get_values",
                                             "query_values", "list_value_types", "correlate_values"}));
  // Index 2 is list_items. Its schema is compared as one dumped string, so member order and the
  // description texts both matter, and only project_id is required.
  EXPECT_EQ(list[2]["inputSchema"].dump(),
            R"({"type":"object","properties":{"project_id":{"type":"integer","description":"Project ID"},)"
            R"("folder_id":{"type":"integer","description":"Filter by folder ID"},)"
            R"("item_type":{"type":"string","description":"Filter by item type: Synthesis, Treatment, Measurement, )"
            R"(Testing, Characterization, Computing, Specimen, Model, Other"},)"
            R"("level":{"type":"string","description":"Filter by level: Proc, Item, Action, Folder"}},)"
            R"("required":["project_id"]})");
}

TEST(NavigationTools, ListProjects) {
  ToolsFixture f;
  // Without include_archived, project 2 (archived) is left out: ids {1, 3}.
  const Json open = f.Call("list_projects")["projects"];
  EXPECT_EQ(Ids(open), (IdList{1, 3}));
  // Dates carry the Berlin offset of their own day, +01:00 in winter. An unset end_date comes out
  // as null.
  EXPECT_EQ(open[0].dump(),
            R"({"id":1,"title":"Alloys","description":"Steel work","owner":"alice",)"
            R"("start_date":"2024-01-01T00:00:00.000+01:00","end_date":null,"is_archived":false,"item_count":2})");
  const Json all = f.Call("list_projects", R"({"include_archived":true})")["projects"];
  EXPECT_EQ(Ids(all), (IdList{1, 2, 3}));
  EXPECT_EQ(all[1]["is_archived"], true);
  // The archived project has no owner, which comes out as "" rather than null.
  EXPECT_EQ(all[1]["owner"], "");
}

TEST(NavigationTools, ListFolders) {
  ToolsFixture f;
  // A parent_folder_id of 0 marks folder 10 as top level; folder 11 sits under 10.
  EXPECT_EQ(f.Call("list_folders", R"({"project_id":1})").dump(),
            R"({"folders":[{"id":10,"title":"Runs","parent_folder_id":0,"sort_order":1},)"
            R"({"id":11,"title":"Sub","parent_folder_id":10,"sort_order":2}]})");
  // A project that exists but has no folders gives an empty list; an unknown project gives an
  // error.
  EXPECT_EQ(f.Call("list_folders", R"({"project_id":3})").dump(), R"({"folders":[]})");
  EXPECT_EQ(f.Error("list_folders", R"({"project_id":99})"), "Project not found: 99");
}

TEST(NavigationTools, ListItemsFilters) {
  ToolsFixture f;
  struct Case {
    const char *args;
    IdList ids;
  };
  // Folder 10 holds both items while sub-folder 11 holds none. item_type matches regardless of
  // case ("synthesis" finds 100). Null filters act as absent ones. Folder -1 gives an empty list
  // rather than the error an unknown folder gives.
  const Case cases[] = {
      {R"({"project_id":1})", {100, 101}},
      {R"({"project_id":1,"folder_id":10})", {100, 101}},
      {R"({"project_id":1,"folder_id":11})", {}},
      {R"({"project_id":1,"item_type":"Measurement"})", {101}},
      {R"({"project_id":1,"item_type":"synthesis"})", {100}},
      {R"({"project_id":1,"level":"Action"})", {101}},
      {R"({"project_id":1,"item_type":null,"level":null})", {100, 101}},
      {R"({"project_id":1,"folder_id":-1})", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Ids(f.Call("list_items", c.args)["items"]), c.ids);
  }
  const Json items = f.Call("list_items", R"({"project_id":1})")["items"];
  // action_type and equipment are null for an item that has none. modified_date shows +02:00
  // because July is summer time.
  EXPECT_EQ(items[0].dump(), R"({"id":100,"title":"Melt A","level":"Proc","type":"Synthesis","description":"","parent_id":0,)"
                             R"("folder_id":10,"created_date":"2024-01-10T09:30:00.000+01:00",)"
                             R"("modified_date":"2024-07-01T12:00:00.000+02:00","action_type":null,"equipment":null})");
  EXPECT_EQ(items[1]["action_type"], "Indentation");
  EXPECT_EQ(items[1]["equipment"], "NX-1");
  // Item 101 was never modified, so its modified_date is null rather than a date.
  EXPECT_TRUE(items[1]["modified_date"].is_null());

  // With both filters invalid, the message names item_type, so item_type is checked first.
  EXPECT_EQ(f.Error("list_items", R"({"project_id":1,"item_type":"Syntheses","level":"Nope"})"), "Invalid item_type: Syntheses");
  EXPECT_EQ(f.Error("list_items", R"({"project_id":1,"level":"Nope"})"), "Invalid level: Nope");
  // project_id is still reported as missing even though another filter is given.
  EXPECT_EQ(f.Error("list_items", R"({"folder_id":1})"), "Missing required parameter: project_id");
  // Ids of things that do not exist are named, not answered with an empty list.
  EXPECT_EQ(f.Error("list_items", R"({"project_id":42})"), "Project not found: 42");
  // Folder 10 exists, but only in project 1, so asking for it under project 3 reports it as not
  // found.
  EXPECT_EQ(f.Error("list_items", R"({"project_id":1,"folder_id":99})"), "Folder 99 not found in project 1");
  EXPECT_EQ(f.Error("list_items", R"({"project_id":3,"folder_id":10})"), "Folder 10 not found in project 3");
}

TEST(NavigationTools, GetItemInDepth) {
  ToolsFixture f;
  // The full view of an item: its fields, a summary of each child, its files, its values with
  // their types, and its entries.
  const Json item = f.Call("get_item", R"({"item_id":100})");
  EXPECT_EQ(item.dump(),
            R"({"id":100,"title":"Melt A","level":"Proc","type":"Synthesis","description":"","properties":"alloy=316L",)"
            R"("parent_id":0,"project_id":1,"folder_id":10,"sort_order":0,"is_deleted":false,)"
            R"("created_date":"2024-01-10T09:30:00.000+01:00","modified_date":"2024-07-01T12:00:00.000+02:00",)"
            R"("children":[{"id":101,"title":"Indent A","level":"Action","type":"Measurement"}],)"
            R"("files":[{"id":30,"title":"Spectrum","full_name":"[0030]Spectrum.csv","hash":"abc123",)"
            R"("created_date":"2024-01-11T00:00:00.000+01:00"}],)"
            R"("values":[{"id":1,"value":150,"tolerance":0,"description":"","value_type":"Power","units":"W","symbol":"W"},)"
            R"({"id":2,"value":300.123,"tolerance":0,"description":"","value_type":"Temperature","units":"K","symbol":"T"},)"
            R"({"id":3,"value":3.14159,"tolerance":0.01,"description":"","value_type":"Hardness","units":"GPa","symbol":"H"}],)"
            R"("entries":[{"id":40,"title":"Protocol","created_date":"2024-01-12T00:00:00.000+01:00"}]})");
  // A value without type has no type members at all; a deleted item still answers.
  const Json action = f.Call("get_item", R"({"item_id":101})");
  // The value of item 101 has no type, so value_type, units and symbol are left out rather than
  // null.
  EXPECT_EQ(action["values"][0].dump(), R"({"id":4,"value":7,"tolerance":0,"description":""})");
  // Item 102 is deleted, yet it is still returned, with is_deleted true.
  EXPECT_EQ(f.Call("get_item", R"({"item_id":102})")["is_deleted"], true);
  EXPECT_EQ(f.Error("get_item", R"({"item_id":5})"), "Item not found: 5");
  EXPECT_EQ(f.Error("get_item"), "Missing required parameter: item_id");
}

TEST(NavigationTools, SearchFiltersByProjectAfterSearching) {
  ToolsFixture f;
  // "melt" matches the title "Melt A" regardless of case, and a value as well.
  const Json all = f.Call("search", R"({"query":"melt"})")["results"];
  ASSERT_EQ(all.size(), 2u);
  // project_path joins the project title and the folder title with "/".
  EXPECT_EQ(all[0].dump(), R"({"item_id":100,"project_id":1,"folder_id":10,"kind":"Item","entity_name":"Melt A",)"
                           R"("matched_field":"Title","project_path":"Alloys/Runs"})");
  EXPECT_EQ(all[1]["kind"], "Value");
  // The project filter applies to the results after searching: only item 103 of project 3 remains.
  EXPECT_EQ(Ids(f.Call("search", R"({"query":"melt","project_id":3})")["results"], "item_id"), (IdList{103}));
  EXPECT_EQ(f.Error("search", R"({"project_id":3})"), "Missing required parameter: query");
}

// Every word searched is a pass over every table: a query of more words is
// refused, words of one character not counted.
TEST(NavigationTools, SearchRefusesMoreWordsThanItSearches) {
  ToolsFixture f;
  // Twenty-six of these words have one character and are not counted, leaving only "melt", so the
  // results equal those of "melt" alone: 2.
  EXPECT_EQ(f.Call("search", R"({"query":"melt a b c d e f g h i j k l m n o p q r s t u v w x y z"})")["results"].size(), 2u);
  // "melt" and ten words of two or more characters make 11 counted words, one over the limit of
  // 10.
  EXPECT_EQ(f.Error("search", R"({"query":"melt w2 w3 w4 w5 w6 w7 w8 w9 w10 w11"})"),
            "The search has 11 words; search for at most 10 words at a time.");
}
