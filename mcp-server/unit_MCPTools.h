#pragma once
// The tool registry: every tool is a handler over the call's arguments and
// the tool context, returning one JSON object. Also the argument readers and
// the input-schema builder all tool families share.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "unit_JSONCompact.h"
#include "unit_ToolContext.h"

namespace qormcp {

// A tool's failure; the request loop turns its message into an error result.
class EToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Read access to a call's "arguments" object (or to nothing when the call
// gave none or gave something other than an object).
class TToolArgs {
 public:
  explicit TToolArgs(const Json *args = nullptr) : FArgs(args) {}

  bool Has(const std::string &name) const;

  std::int64_t RequiredInt(const std::string &name) const;
  double RequiredNumber(const std::string &name) const;
  std::string RequiredText(const std::string &name) const;

  // Present (JSON null included) means given; null then fails the conversion.
  std::optional<std::int64_t> OptionalInt(const std::string &name) const;
  std::optional<double> OptionalNumber(const std::string &name) const;
  // JSON null counts as not given.
  std::optional<std::string> OptionalText(const std::string &name) const;
  bool OptionalBool(const std::string &name, bool defaultValue) const;

 private:
  const Json *Find(const std::string &name) const;
  const Json &Require(const std::string &name) const;
  const Json *FArgs;
};

// {"type":"object","properties":{...},"required":[...]}, properties in the
// order they are added; "required" only when something is required.
class TSchemaBuilder {
 public:
  TSchemaBuilder &Integer(const std::string &name, const std::string &description);
  TSchemaBuilder &Number(const std::string &name, const std::string &description);
  TSchemaBuilder &String(const std::string &name, const std::string &description);
  TSchemaBuilder &Boolean(const std::string &name, const std::string &description);
  TSchemaBuilder &Required(std::initializer_list<std::string> names);
  Json Build() const;

 private:
  TSchemaBuilder &Add(const std::string &name, const char *type, const std::string &description);
  Json FProperties = Json::object();
  std::vector<std::string> FRequired;
};

using TToolHandler = std::function<Json(const TToolArgs &args, TToolContext &ctx)>;
// A tool whose (large) result is written as JSON text instead of built as a value.
using TToolTextHandler = std::function<void(const TToolArgs &args, TToolContext &ctx, TJsonText &out)>;

struct TToolDef {
  std::string Name;
  std::string Description;
  Json InputSchema;
  TToolHandler Handler;          // one of the two
  TToolTextHandler TextHandler;
  // Carries no version its caller read (it adds or creates): the request
  // loop runs it again, whole, when the server gave it up for another
  // writer's change at the same moment.
  bool RunsAgain = false;
};

class TToolRegistry {
 public:
  explicit TToolRegistry(TToolContext context) : FContext(std::move(context)) {}

  // A repeated name is accepted; the first registration wins on look-up.
  void Register(const std::string &name, const std::string &description, Json inputSchema, TToolHandler handler);
  void Register(const std::string &name, const std::string &description, Json inputSchema, TToolTextHandler handler);
  // [{"name","description","inputSchema"}, ...] in registration order.
  Json GetToolsList() const;
  // Runs the first tool of exactly that name; throws EToolError
  // "Tool not found: <name>" when there is none. The context's AfterCall hook
  // runs whether the tool succeeds or throws.
  // A tool written as text is read back into a value.
  Json Execute(const std::string &toolName, const Json *params);
  // The same, written as compact JSON text at the end of out (embedded: as
  // the body of a JSON string); what DumpCompact makes of Execute's value.
  void ExecuteText(const std::string &toolName, const Json *params, std::string &out, bool embedded);
  bool HasTool(const std::string &name) const;
  // Marks a registered tool as one that carries no version its caller read.
  void SetRunsAgain(const std::string &name);
  bool RunsAgain(const std::string &name) const;

  TToolContext &Context() { return FContext; }
  std::size_t Count() const { return FTools.size(); }

 private:
  const TToolDef *Find(const std::string &name) const;
  std::vector<TToolDef> FTools;
  TToolContext FContext;
};

}  // namespace qormcp
