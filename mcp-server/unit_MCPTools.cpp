/*
 * Turns a tool call's JSON arguments into typed values, builds input schemas and keeps the tool
 * registry that runs the tools. Each argument reader accepts the wanted JSON type or, for numbers
 * and booleans, its exact text form, and otherwise throws EToolError naming the parameter. Execute
 * and ExecuteText each hand a tool of the other kind to the other method, so either one can run
 * any tool. Whichever method finally runs the handler calls BeforeCall first and, through a guard,
 * AfterCall on the way out, so each hook runs once per call.
 */
#include "unit_MCPTools.h"

#include <charconv>
#include <cmath>
#include "unit_MCPLog.h"

namespace qormcp {

namespace {

// Every failed conversion ends here; the message names the parameter and the JSON type actually
// given, such as "got null" or "got array".
[[noreturn]] void ConversionError(const std::string &name, const char *wanted, const Json &v) {
  throw EToolError("Invalid value for parameter \"" + name + "\": expected " + wanted + ", got " + std::string(v.type_name()));
}

// Whole-text parse: "12abc" and " 12" are not numbers.
template <typename T>
std::optional<T> ParseText(const std::string &s) {
  T value{};
  const char *first = s.data(), *last = s.data() + s.size();
  // from_chars takes no leading space or '+', so ptr != last rejects trailing text such as
  // "12abc"; a value out of range, such as "1e400", also yields nullopt.
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || s.empty()) return std::nullopt;
  return value;
}

std::int64_t ToInt(const std::string &name, const Json &v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  // Only whole floats pass: 3.0 gives 3 and 3.5 fails. The 9.2e18 bound keeps the cast inside the
  // int64 range, whose maximum is about 9.22e18.
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
  }
  // Text such as "42" is accepted; "4.0" is not, because the integer parse stops at the '.'.
  if (v.is_string()) {
    if (auto parsed = ParseText<std::int64_t>(v.get<std::string>())) return *parsed;
  }
  ConversionError(name, "an integer", v);
}

// "nan", "inf" and their kin parse as doubles but are no numbers: stored,
// they would poison every sum and comparison made with them.
double ToNumber(const std::string &name, const Json &v) {
  std::optional<double> d;
  // Any JSON number converts, integers included; booleans and null are not numbers here, so they
  // fall through to ConversionError.
  if (v.is_number())
    d = v.get<double>();
  else if (v.is_string())
    d = ParseText<double>(v.get<std::string>());
  if (d && std::isfinite(*d)) return *d;
  // Only a string such as "nan" or "inf" gets here, because it parsed but is not finite.
  if (d) throw EToolError("Invalid value for parameter \"" + name + "\": expected a finite number");
  ConversionError(name, "a number", v);
}

std::string ToText(const std::string &name, const Json &v) {
  if (v.is_string()) return v.get<std::string>();
  // Numbers and booleans become their JSON text, so 12 gives "12" and true gives "true"; null,
  // arrays and objects fail.
  if (v.is_number() || v.is_boolean()) return v.dump();
  ConversionError(name, "a string", v);
}

}  // namespace

const Json *TToolArgs::Find(const std::string &name) const {
  // With no arguments, or arguments that are not an object, every parameter counts as absent:
  // Required readers throw "Missing required parameter" and Optional readers return their
  // defaults.
  if (!FArgs || !FArgs->is_object()) return nullptr;
  auto it = FArgs->find(name);
  return it == FArgs->end() ? nullptr : &*it;
}

const Json &TToolArgs::Require(const std::string &name) const {
  const Json *v = Find(name);
  if (!v) throw EToolError("Missing required parameter: " + name);
  return *v;
}

bool TToolArgs::Has(const std::string &name) const { return Find(name) != nullptr; }

std::int64_t TToolArgs::RequiredInt(const std::string &name) const { return ToInt(name, Require(name)); }
double TToolArgs::RequiredNumber(const std::string &name) const { return ToNumber(name, Require(name)); }
std::string TToolArgs::RequiredText(const std::string &name) const { return ToText(name, Require(name)); }

std::optional<std::int64_t> TToolArgs::OptionalInt(const std::string &name) const {
  const Json *v = Find(name);
  if (!v) return std::nullopt;
  return ToInt(name, *v);
}

std::optional<double> TToolArgs::OptionalNumber(const std::string &name) const {
  const Json *v = Find(name);
  if (!v) return std::nullopt;
  return ToNumber(name, *v);
}

std::optional<std::string> TToolArgs::OptionalText(const std::string &name) const {
  const Json *v = Find(name);
  // Unlike OptionalInt and OptionalNumber, a JSON null here means not given.
  if (!v || v->is_null()) return std::nullopt;
  return ToText(name, *v);
}

bool TToolArgs::OptionalBool(const std::string &name, bool defaultValue) const {
  const Json *v = Find(name);
  if (!v) return defaultValue;
  if (v->is_boolean()) return v->get<bool>();
  // Only the exact strings "true" and "false" count; "True", "1" or the number 1 fail.
  if (v->is_string()) {
    const auto &s = v->get_ref<const std::string &>();
    if (s == "true") return true;
    if (s == "false") return false;
  }
  ConversionError(name, "a boolean", *v);
}

TSchemaBuilder &TSchemaBuilder::Add(const std::string &name, const char *type, const std::string &description) {
  // Adding a name again replaces its earlier entry.
  FProperties[name] = Json{{"type", type}, {"description", description}};
  return *this;
}

TSchemaBuilder &TSchemaBuilder::Integer(const std::string &n, const std::string &d) { return Add(n, "integer", d); }
TSchemaBuilder &TSchemaBuilder::Number(const std::string &n, const std::string &d) { return Add(n, "number", d); }
TSchemaBuilder &TSchemaBuilder::String(const std::string &n, const std::string &d) { return Add(n, "string", d); }
TSchemaBuilder &TSchemaBuilder::Boolean(const std::string &n, const std::string &d) { return Add(n, "boolean", d); }

TSchemaBuilder &TSchemaBuilder::Required(std::initializer_list<std::string> names) {
  // Names are appended as given; duplicates are kept, and a name need not match any property.
  FRequired.insert(FRequired.end(), names);
  return *this;
}

Json TSchemaBuilder::Build() const {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = FProperties;
  if (!FRequired.empty()) schema["required"] = FRequired;
  return schema;
}

void TToolRegistry::Register(const std::string &name, const std::string &description, Json inputSchema, TToolHandler handler) {
  // Only one of the two handlers is filled; Execute and ExecuteText pick their path by whether
  // TextHandler is set.
  FTools.push_back(TToolDef{name, description, std::move(inputSchema), std::move(handler), {}});
}

void TToolRegistry::Register(const std::string &name, const std::string &description, Json inputSchema,
                             TToolTextHandler handler) {
  FTools.push_back(TToolDef{name, description, std::move(inputSchema), {}, std::move(handler)});
}

Json TToolRegistry::GetToolsList() const {
  Json list = Json::array();
  for (const auto &t : FTools) {
    Json entry = Json::object();
    entry["name"] = t.Name;
    entry["description"] = t.Description;
    entry["inputSchema"] = t.InputSchema;
    list.push_back(std::move(entry));
  }
  return list;
}

const TToolDef *TToolRegistry::Find(const std::string &name) const {
  // This is a linear scan, and the first tool of that name wins.
  for (const auto &t : FTools)
    if (t.Name == name) return &t;
  return nullptr;
}

bool TToolRegistry::HasTool(const std::string &name) const { return Find(name) != nullptr; }

void TToolRegistry::SetRunsAgain(const std::string &name) {
  // This marks every entry of that name; an unknown name is ignored.
  for (TToolDef &t : FTools)
    if (t.Name == name) t.RunsAgain = true;
}

bool TToolRegistry::RunsAgain(const std::string &name) const {
  const TToolDef *tool = Find(name);
  return tool && tool->RunsAgain;
}

namespace {

// The context's AfterCall hook runs however the tool ends; it only drops
// caches, so a failure there must not replace the tool's answer.
struct TAfterCallGuard {
  // The guard holds the registry's own context, so AfterCall sees the state that the tool and
  // BeforeCall left behind.
  TToolContext &ctx;
  ~TAfterCallGuard() {
    try {
      // Everything is caught and logged, because an exception leaving a destructor during
      // unwinding would terminate the process.
      if (ctx.AfterCall) ctx.AfterCall();
    } catch (...) {
      qor::log::Caught(lcMcp, QStringLiteral("Clearing after a tool call"));
    }
  }
};

}  // namespace

Json TToolRegistry::Execute(const std::string &toolName, const Json *params) {
  const TToolDef *tool = Find(toolName);
  if (!tool) throw EToolError("Tool not found: " + toolName);
  // A text tool runs through ExecuteText, which runs the hooks, and its output is parsed back into
  // a value; there is no guard on this path, so the hooks do not run twice.
  if (tool->TextHandler) {
    std::string text;
    ExecuteText(toolName, params, text, false);
    return Json::parse(text);
  }
  // The guard is built before BeforeCall, so AfterCall still runs when BeforeCall throws, for
  // example when the notebook cannot be reached.
  TAfterCallGuard guard{FContext};
  if (FContext.BeforeCall) FContext.BeforeCall();
  return tool->Handler(TToolArgs(params), FContext);
}

void TToolRegistry::ExecuteText(const std::string &toolName, const Json *params, std::string &out, bool embedded) {
  const TToolDef *tool = Find(toolName);
  if (!tool) throw EToolError("Tool not found: " + toolName);
  if (!tool->TextHandler) {
    // A value tool goes through Execute, which runs the hooks. When embedded, its text is written
    // as the body of a JSON string.
    const std::string text = DumpCompact(Execute(toolName, params));
    if (embedded)
      AppendJsonStringBody(out, text);
    else
      out += text;
    return;
  }
  TAfterCallGuard guard{FContext};
  if (FContext.BeforeCall) FContext.BeforeCall();
  TJsonText writer(out, embedded);
  tool->TextHandler(TToolArgs(params), FContext, writer);
}

}  // namespace qormcp
