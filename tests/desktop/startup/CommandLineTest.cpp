#include <gtest/gtest.h>

#include <functional>

#include "QtTestHelpers.h"
#include "startup/unit_CommandLine.h"

namespace {

struct Case {
  const char *name;
  QStringList args;
  TCommandLine expected;
};

TCommandLine cl(std::initializer_list<std::function<void(TCommandLine &)>> sets) {
  TCommandLine c;
  for (const auto &s : sets) s(c);
  return c;
}

TEST(CommandLine, SwitchesAndValues) {
  const auto file = [](const char *f) {
    return [f](TCommandLine &c) {
      c.HasDBFile = true;
      c.DBFileName = f;
    };
  };
  const auto config = [](const char *f) {
    return [f](TCommandLine &c) {
      c.HasConfig = true;
      c.ConfigFile = f;
    };
  };
  const auto demo = [](TCommandLine &c) { c.Demo = true; };
  const auto seed = [](TCommandLine &c) { c.Seed = true; };
  const auto del = [](TCommandLine &c) { c.DeleteFirst = true; };
  const auto filter = [](const char *f) { return [f](TCommandLine &c) { c.DemoFilter = f; }; };
  const Case cases[] = {
      {"nothing", {}, cl({})},
      {"file and demo", {"-f", "/tmp/n.db", "-d"}, cl({file("/tmp/n.db"), demo})},
      {"slash and any case", {"/F", "n.db", "/S", "-R"}, cl({file("n.db"), seed, del})},
      {"config", {"-config", "/tmp/s.ini"}, cl({config("/tmp/s.ini")})},
      {"config in capitals", {"/CONFIG", "s.ini"}, cl({config("s.ini")})},
      {"demo filter", {"-d", "-demo-filter", "laser,dm3"}, cl({demo, filter("laser,dm3")})},
      // The value is the next parameter, whatever it looks like.
      {"value looking like a switch", {"-f", "-d"}, cl({file("-d")})},
      {"switch without its value", {"-d", "-f"}, cl({demo})},
      {"config without its value", {"-config"}, cl({})},
      {"unknown switches and plain words", {"-x", "hello", "--f", "-demo"}, cl({})},
      {"absolute path alone is no switch", {"/tmp/n.db"}, cl({})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TCommandLine got = ParseCommandLine(c.args);
    EXPECT_EQ(got.HasConfig, c.expected.HasConfig);
    EXPECT_EQ(got.ConfigFile, c.expected.ConfigFile);
    EXPECT_EQ(got.HasDBFile, c.expected.HasDBFile);
    EXPECT_EQ(got.DBFileName, c.expected.DBFileName);
    EXPECT_EQ(got.Demo, c.expected.Demo);
    EXPECT_EQ(got.Seed, c.expected.Seed);
    EXPECT_EQ(got.DeleteFirst, c.expected.DeleteFirst);
    EXPECT_EQ(got.DemoFilter, c.expected.DemoFilter);
  }
}

}  // namespace
