// Registry look-up, the tool list's shape, input schemas and the shared
// argument-reading rules.
#include <gtest/gtest.h>

#include <limits>

#include "unit_MCPTools.h"

using namespace qormcp;

TEST(ToolRegistry, ListsInRegistrationOrderAndFindsFirstOfAName) {
  TToolRegistry reg{TToolContext{}};
  // Each handler answers with the number it was built with, so the result shows which registration
  // ran.
  auto answer = [](int n) { return [n](const TToolArgs &, TToolContext &) { return Json{{"n", n}}; }; };
  reg.Register("b", "second letter", TSchemaBuilder().Build(), answer(1));
  reg.Register("a", "first letter", TSchemaBuilder().Build(), answer(2));
  // A duplicate name is listed as well, but look-up finds the first "b", giving n equal to 1.
  reg.Register("b", "again", TSchemaBuilder().Build(), answer(3));
  Json list = reg.GetToolsList();
  ASSERT_EQ(list.size(), 3u);
  // Keys come in the order name, description, inputSchema, and an empty schema has no "required"
  // key.
  EXPECT_EQ(list[0].dump(), R"({"name":"b","description":"second letter","inputSchema":{"type":"object","properties":{}}})");
  EXPECT_EQ(list[1]["name"], "a");
  EXPECT_EQ(reg.Execute("b", nullptr)["n"], 1);
  EXPECT_TRUE(reg.HasTool("a"));
  // Tool names are matched case-sensitively.
  EXPECT_FALSE(reg.HasTool("A"));
  try {
    reg.Execute("A", nullptr);
    FAIL();
  } catch (const EToolError &e) {
    EXPECT_STREQ(e.what(), "Tool not found: A");
  }
}

TEST(SchemaBuilder, PropertiesInOrderRequiredOnlyWhenSome) {
  Json s = TSchemaBuilder()
               .Integer("project_id", "Project ID")
               .String("level", "Filter by level")
               .Number("x", "X")
               .Boolean("flag", "Flag")
               .Required({"project_id"})
               .Build();
  // Properties keep the order they were added, and "required" comes last.
  EXPECT_EQ(s.dump(), R"({"type":"object","properties":{"project_id":{"type":"integer","description":"Project ID"},)"
                      R"("level":{"type":"string","description":"Filter by level"},"x":{"type":"number","description":"X"},)"
                      R"("flag":{"type":"boolean","description":"Flag"}},"required":["project_id"]})");
}

// Programs' numbers are never "nan" or "inf": as text or as a value that
// holds one they are refused, finite ones of every spelling are read.
TEST(ToolArgs, NumbersAreFinite) {
  // "1e400" overflows a double, so it is refused like the nan and inf spellings.
  Json args = Json::parse(R"({"a":"nan","b":"NaN","c":"inf","d":"-inf","e":"infinity","f":"-nan",
                             "h":"1e400","ok1":"-2.5e3","ok2":"0.125","ok3":-0.0})");
  // JSON text cannot hold infinity, so it is set as a double value here.
  args["g"] = std::numeric_limits<double>::infinity();
  const TToolArgs a(&args);
  for (const char *name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    EXPECT_THROW(a.RequiredNumber(name), EToolError) << name;
    EXPECT_THROW(a.OptionalNumber(name), EToolError) << name;
  }
  EXPECT_DOUBLE_EQ(a.RequiredNumber("ok1"), -2500);
  EXPECT_DOUBLE_EQ(*a.OptionalNumber("ok2"), 0.125);
  // Negative zero is finite and reads as 0.
  EXPECT_DOUBLE_EQ(a.RequiredNumber("ok3"), 0);
}

TEST(ToolArgs, ReadingRules) {
  const Json args = Json::parse(R"({"i":5,"f":2.0,"frac":2.5,"s":"txt","n":null,"b":true,"si":"12","bad":"12x",
                                   "arr":[1],"bs":"false"})");
  const TToolArgs a(&args), none(nullptr);
  // Required readers
  EXPECT_EQ(a.RequiredInt("i"), 5);
  // A float with no fraction is read as an integer, and "12" as text is parsed to 12.
  EXPECT_EQ(a.RequiredInt("f"), 2);
  EXPECT_EQ(a.RequiredInt("si"), 12);
  EXPECT_DOUBLE_EQ(a.RequiredNumber("frac"), 2.5);
  EXPECT_EQ(a.RequiredText("s"), "txt");
  // A number asked for as text comes back as its digits.
  EXPECT_EQ(a.RequiredText("i"), "5");
  // Optional readers: null is present for numbers, absent for text
  EXPECT_EQ(a.OptionalInt("absent"), std::nullopt);
  EXPECT_EQ(a.OptionalText("n"), std::nullopt);
  EXPECT_EQ(a.OptionalText("s"), "txt");
  EXPECT_TRUE(a.OptionalBool("b", false));
  // A boolean given as the text "false" is read as false.
  EXPECT_FALSE(a.OptionalBool("bs", true));
  EXPECT_TRUE(a.OptionalBool("absent", true));
  // Readers built on nullptr act as if every argument is absent: optional readers give their
  // default or nullopt.
  EXPECT_FALSE(none.OptionalBool("b", false));
  EXPECT_EQ(none.OptionalText("s"), std::nullopt);

  struct Failure {
    std::function<void()> call;
    const char *message;
  };
  const Failure failures[] = {
      {[&] { none.RequiredInt("item_id"); }, "Missing required parameter: item_id"},
      {[&] { a.RequiredText("query"); }, "Missing required parameter: query"},
      {[&] { a.OptionalInt("n"); }, "Invalid value for parameter \"n\": expected an integer, got null"},
      {[&] { a.RequiredInt("frac"); }, "Invalid value for parameter \"frac\": expected an integer, got number"},
      {[&] { a.RequiredInt("bad"); }, "Invalid value for parameter \"bad\": expected an integer, got string"},
      {[&] { a.OptionalNumber("s"); }, "Invalid value for parameter \"s\": expected a number, got string"},
      {[&] { a.OptionalText("arr"); }, "Invalid value for parameter \"arr\": expected a string, got array"},
      {[&] { a.OptionalBool("i", false); }, "Invalid value for parameter \"i\": expected a boolean, got number"},
  };
  // ADD_FAILURE does not stop the test, so a case that fails to throw is recorded and the loop
  // checks the remaining cases.
  for (const auto &f : failures) {
    try {
      f.call();
      ADD_FAILURE() << "no error for: " << f.message;
    } catch (const EToolError &e) {
      EXPECT_STREQ(e.what(), f.message);
    }
  }
}
