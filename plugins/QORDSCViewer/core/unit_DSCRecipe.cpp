/*
 * Parses recipe text line by line and gives recipe parameters display names. Before the first line
 * starting with "start", each "var" declaration becomes a variable, numeric when its value reads
 * as a number, and all other lines are ignored. After that, every trimmed line is copied into the
 * script. NameDSCParameter maps a name to a display name, units and description through ordered
 * prefix rules and a few exact names.
 */
#include "unit_DSCRecipe.h"

#include "ViewerText.h"

using qortext::StartsWithNoCase;
using qortext::Trim;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// "var <name> <value>": false for any other line, or a name without a value.
bool ReadDeclaration(std::string_view line, std::string_view &name, std::string_view &value) {
  // "var" must be followed by a blank, so "variable x 1" and a bare "var" are rejected; the prefix
  // test ignores case.
  if (line.size() < 4 || !StartsWithNoCase(line, "var") || !IsBlank(line[3])) return false;
  std::string_view rest = qortext::TrimLeft(line.substr(4));
  std::size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  // Reaching the end of the line means there is no value, so "var x" is rejected; "var warmupTime
  // 1" gives the name "warmupTime" and the value "1".
  if (end == 0 || end >= rest.size()) return false;
  name = rest.substr(0, end);
  value = Trim(rest.substr(end));
  return true;
}

}  // namespace

TDSCRecipe ParseDSCRecipe(std::string_view text) {
  TDSCRecipe recipe;
  for (const auto raw : qortext::SplitLines(text)) {
    const std::string_view line = Trim(raw);
    // Once the script has started, every later line goes into it, including blank lines and
    // further "var" or "start" lines.
    if (recipe.HasStart) {
      recipe.Script.append(line);
      recipe.Script += '\n';
      continue;
    }
    // Any line starting with "start" in any case counts, "Started" included; the start line itself
    // is not copied into the script.
    if (StartsWithNoCase(line, "start")) {
      recipe.HasStart = true;
      continue;
    }
    std::string_view name, value;
    if (!ReadDeclaration(line, name, value)) continue;
    TDSCVariable v;
    v.Name = std::string(name);
    v.ValueText = std::string(value);
    v.IsNumber = qortext::ReadDouble(value, v.Value);
    recipe.Variables.push_back(std::move(v));
  }
  return recipe;
}

std::string SplitCapitalisedWords(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only an upper-case letter after a non-upper-case character gets a space, so capitals in a
    // row stay joined: "targetDCPower" becomes "target DCPower".
    if (i > 0 && IsUpper(s[i]) && !IsUpper(s[i - 1])) out += ' ';
    out += s[i];
  }
  return out;
}

TDSCParameterName NameDSCParameter(std::string_view parameterName) {
  struct Rule {
    const char *prefix;
    const char *name;
    const char *units;
    const char *description;  // nullptr: the rest of the name, split into words
  };
  // Tested in this order on the lower-cased name.
  static constexpr Rule kRules[] = {
      {"current", "Current", "mA", nullptr},
      {"time", "Time", "s", nullptr},
      {"cleaningpressure", "Pressure", "Pa", "Cleaning"},
      {"cleaningtime", "Time", "s", "Cleaning"},
      {"warmuptime", "Time", "s", "Warm-up"},
  };
  static constexpr Rule kLaterRules[] = {
      {"dcfreq", "DC Freq", "kHz", nullptr},
      // A pulse time is a duration, not a duty cycle.
      {"dcpulsetime", "DC Pulse Time", "\xC2\xB5s", nullptr},
      {"dcpulseduty", "DC Duty", "%", nullptr},
  };
  const std::string lower = qortext::ToLowerAscii(parameterName);
  auto apply = [&](const Rule &r) {
    const std::string_view rest = parameterName.substr(std::string_view(r.prefix).size());
    // Without a fixed description, the remainder of the name in its original case is split into
    // words: "currentTargetOne" gives "Current", "mA", "Target One".
    return TDSCParameterName{r.name, r.units, r.description ? r.description : SplitCapitalisedWords(rest)};
  };
  for (const auto &r : kRules)
    if (lower.starts_with(r.prefix)) return apply(r);
  if (lower == "p") return {"Pressure", "Pa", ""};
  if (lower == "n") return {"N", "", "repeats"};
  // The text after "mfc_" becomes the channel: "MFC_2" gives the description "Ch.2".
  if (lower.starts_with("mfc_")) return {"MFC", "sccm", "Ch." + std::string(parameterName.substr(4))};
  for (const auto &r : kLaterRules)
    if (lower.starts_with(r.prefix)) return apply(r);
  // Unknown names come back unchanged, with no units and no description.
  return {std::string(parameterName), "", ""};
}
