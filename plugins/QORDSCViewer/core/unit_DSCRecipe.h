#pragma once
// Process recipe scripts: "var <name> <value>" declarations before the first
// "start" line, the steps after it, and physical names for the parameters.
#include <string>
#include <string_view>
#include <vector>

struct TDSCVariable {
  std::string Name;
  std::string ValueText;
  bool IsNumber = false;  // the value reads completely as a number ("." decimal point)
  double Value = 0;
};

struct TDSCRecipe {
  std::vector<TDSCVariable> Variables;  // script order, repeated names kept
  std::string Script;                   // lines after the first "start", trimmed, each followed by "\n"
  bool HasStart = false;
};

TDSCRecipe ParseDSCRecipe(std::string_view text);

struct TDSCParameterName {
  std::string Name, Units, Description;
  friend bool operator==(const TDSCParameterName &, const TDSCParameterName &) = default;
};

// Name, unit and description of a parameter by its name.
TDSCParameterName NameDSCParameter(std::string_view parameterName);

// "TargetOne" -> "Target One": a blank before every upper-case letter that
// follows a character that is not upper case.
std::string SplitCapitalisedWords(std::string_view s);

// The sample shown until a file is loaded.
inline constexpr const char *kDSCSampleScript = "var warmupTime 1\nstart\n  warmup warmupTime B Ion Ti \nfinish\n";
