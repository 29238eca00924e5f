// The four value tools over a small notebook (TZ=Europe/Berlin).
#include <gtest/gtest.h>

#include <map>

#include "ToolFixture.h"

using namespace qormcp;
using qormcp::test::ToolsFixture;
using IdList = std::vector<std::int64_t>;

namespace {
// The key is always given here: "id" for get_values and list_value_types, "value_id" for
// query_values, "item_id" for correlate_values.
IdList Ids(const Json &list, const char *key) {
  IdList ids;
  for (const auto &e : list) ids.push_back(e[key].get<std::int64_t>());
  return ids;
}
}  // namespace

TEST(ValueTools, GetValuesSplitsConditionsAndResults) {
  ToolsFixture f;
  // Values of item 100 are split by record type: 1 and 2 are conditions, 3 is a result.
  EXPECT_EQ(
      f.Call("get_values", R"({"item_id":100})").dump(),
      R"({"conditions":[{"id":1,"type_symbol":"W","type_title":"Power","units":"W","value":150,"tolerance":0,"description":""},)"
      R"({"id":2,"type_symbol":"T","type_title":"Temperature","units":"K","value":300.123,"tolerance":0,"description":""}],)"
      R"("results":[{"id":3,"type_symbol":"H","type_title":"Hardness","units":"GPa","value":3.14159,"tolerance":0.01,"description":""}]})");
  const Json untyped = f.Call("get_values", R"({"item_id":101})");
  // Unlike get_item, which leaves the type members out, an untyped value here gets an empty
  // type_symbol.
  EXPECT_EQ(untyped["results"][0]["type_symbol"], "");
  // Item 102 is deleted, yet its values are still returned.
  EXPECT_EQ(Ids(f.Call("get_values", R"({"item_id":102})")["conditions"], "id"), (IdList{6}));  // deleted item answers
  EXPECT_EQ(f.Error("get_values", R"({"item_id":999})"), "Item not found: 999");
  EXPECT_EQ(f.Error("get_values"), "Missing required parameter: item_id");
}

TEST(ValueTools, QueryValuesFilters) {
  ToolsFixture f;
  struct Case {
    const char *args;
    IdList valueIds;
    std::int64_t limit;
  };
  // Values of the deleted item 102, such as 6, are absent without a filter. value_type matches
  // symbol or title regardless of case. Dates filter by the item's creation. A date-only date_to
  // still takes January 31. 08:30Z is 09:30+01:00, item 100's creation time, so a range of that
  // single instant returns its three values. A limit is echoed back as given, and limits 0 and -5
  // still return one value here.
  const Case cases[] = {
      {"{}", {1, 2, 3, 4, 5, 8, 9}, 1000},
      {R"({"project_id":1})", {1, 2, 3, 4, 5}, 1000},
      {R"({"rec_type":"TEST_RESULT"})", {3, 4, 9}, 1000},
      {R"({"value_type":"w"})", {1, 5, 8}, 1000},  // symbol "W" and title "W"
      {R"({"value_type":"hardness","project_id":3})", {9}, 1000},
      {R"({"date_from":"2024-02-01T00:00:00+01:00"})", {4, 5, 8, 9}, 1000},  // by the item's creation
      {R"({"date_to":"2024-01-31"})", {1, 2, 3}, 1000},
      {R"({"date_from":"2024-01-10T08:30:00Z","date_to":"2024-01-10T08:30:00Z"})", {1, 2, 3}, 1000},
      {R"({"limit":1})", {1}, 1},
      {R"({"limit":4})", {1, 2, 3, 4}, 4},
      {R"({"limit":0})", {1}, 0},
      {R"({"limit":-5,"project_id":3})", {8}, -5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Json r = f.Call("query_values", c.args);
    EXPECT_EQ(Ids(r["values"], "value_id"), c.valueIds);
    EXPECT_EQ(r["limit"], c.limit);
  }
  // This created_date, in 2025, is the value's own; the date filters use the item's creation date
  // instead.
  EXPECT_EQ(f.Call("query_values", R"({"project_id":1,"limit":1})")["values"][0].dump(),
            R"({"value_id":1,"item_id":100,"item_title":"Melt A","project_id":1,"project_title":"Alloys",)"
            R"("type_symbol":"W","type_title":"Power","units":"W","value":150,"tolerance":0,"rec_type":"EXP_CONDITION",)"
            R"("created_date":"2025-01-01T00:00:00.000+01:00"})");
  EXPECT_EQ(f.Error("query_values", R"({"rec_type":"RESULT"})"), "Invalid rec_type: RESULT (use EXP_CONDITION or TEST_RESULT)");
  // The rejected text is quoted in the message.
  EXPECT_EQ(f.Error("query_values", R"({"date_from":"last week"})"), "\"last week\" is not a valid ISO 8601 date and time");
}

TEST(ValueTools, QueryValuesStopsReadingOnceFull) {
  ToolsFixture f;
  f.Call("query_values", R"({"limit":2})");
  // ValueQueries counts the value reads of the data layer; a limit of 2 is met within a single
  // read.
  EXPECT_EQ(f.Data.ValueQueries, 1);
}

TEST(ValueTools, ListValueTypesByCategory) {
  ToolsFixture f;
  // A category given as the string "0" is parsed as a number.
  EXPECT_EQ(f.Call("list_value_types", R"({"category":"0"})").dump(),
            R"({"value_types":[{"id":1,"symbol":"W","title":"Power","units":"W","category":0,"description":"laser power"}]})");
  struct Case {
    const char *args;
    IdList ids;
  };
  // Both the string "1" and the number 1 select category 1. Texts that are not whole numbers
  // ("abc", "1x"), null, or no category at all leave the list unfiltered, giving all four types.
  for (const Case &c :
       {Case{R"({"category":"1"})", {2, 3}}, Case{R"({"category":1})", {2, 3}}, Case{R"({"category":"abc"})", {1, 2, 3, 4}},
        Case{R"({"category":"1x"})", {1, 2, 3, 4}}, Case{R"({"category":null})", {1, 2, 3, 4}}, Case{"{}", {1, 2, 3, 4}}}) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Ids(f.Call("list_value_types", c.args)["value_types"], "id"), c.ids);
  }
}

TEST(ValueTools, CorrelateValuesPairsConditionsWithResults) {
  ToolsFixture f;
  // Values are grouped per item into conditions and results. An untyped result gets a null type_id
  // and empty strings. The limit defaults to 500 and is echoed back next to count.
  EXPECT_EQ(f.Call("correlate_values", R"({"project_id":1})").dump(),
            R"({"items":[{"item_id":100,"item_title":"Melt A","item_type":"Synthesis",)"
            R"("conditions":[{"type_id":1,"type_symbol":"W","units":"W","value":150},)"
            R"({"type_id":2,"type_symbol":"T","units":"K","value":300.123}],)"
            R"("results":[{"type_id":3,"type_symbol":"H","units":"GPa","value":3.14159}]},)"
            R"({"item_id":101,"item_title":"Indent A","item_type":"Measurement",)"
            R"("conditions":[{"type_id":4,"type_symbol":"Pw","units":"kW","value":2}],)"
            R"("results":[{"type_id":null,"type_symbol":"","units":"","value":7}]}],"count":2,"limit":500})");
  struct Case {
    const char *args;
    IdList items;
  };
  // A type id that no value has (99) gives no items. Unlike query_values, a limit of 0 here gives
  // no items at all.
  const Case cases[] = {
      {R"({"result_type_id":3})", {100, 103}},  // every project; deleted 102 left out
      {R"({"condition_type_id":2})", {100}},    // 103 has no such condition
      {R"({"condition_type_id":1,"result_type_id":3})", {100, 103}},
      {R"({"result_type_id":99})", {}},
      {R"({"project_id":1,"result_type_id":3})", {100}},  // untyped result of 101 never joins a filter
      {R"({"result_type_id":3,"limit":1})", {100}},
      {R"({"project_id":1,"limit":0})", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Json r = f.Call("correlate_values", c.args);
    EXPECT_EQ(Ids(r["items"], "item_id"), c.items);
    // count equals the number of items returned, not the number of matching values.
    EXPECT_EQ(r["count"], static_cast<std::int64_t>(c.items.size()));
  }
  EXPECT_EQ(f.Call("correlate_values", R"({"project_id":1,"limit":0})").dump(), R"({"items":[],"count":0,"limit":0})");
  // A limit alone is not enough; at least one of the three filters is required.
  EXPECT_EQ(f.Error("correlate_values", R"({"limit":5})"),
            "At least one of project_id, condition_type_id, or result_type_id must be provided");
}
