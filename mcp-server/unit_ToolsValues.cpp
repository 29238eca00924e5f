/*
 * Answers four value tools: one item's values, a filtered query across items, the value types, and
 * condition/result pairs per item. get_values and query_values write their answer straight into a
 * TJsonText stream, while list_value_types and correlate_values build a Json tree. The two
 * cross-item tools share a path: ScopeToReader checks any named project and sets the reader's
 * project scope on a TItemFilter. ctx.Data->VisitItemValues then calls back once per item with
 * that item's values, and a false return stops the visit. Records are split by their RecType code,
 * where kExpCondition marks conditions and kTestResult marks test results.
 */
#include "unit_ToolsValues.h"

#include <charconv>

#include "unit_MCPDateTime.h"
#include "unit_ReadGates.h"
#include "unit_ToolData.h"

namespace qormcp {

namespace {

// The RecType codes the handlers compare against. get_values counts every value that is not a
// condition as a result, while correlate_values takes only these two codes.
constexpr int kExpCondition = 0;
constexpr int kTestResult = 1;

// The run of members both value listings share: the type's symbol, title and
// units (empty without a type), then the value and its tolerance.
void WriteTypeAndNumbers(TJsonText &o, const TValueRow &v) {
  // A static empty string gives the conditional an lvalue on both branches, so no temporary string
  // is built for a value without a type.
  static const std::string none;
  o.Key("type_symbol").String(v.Type ? v.Type->Symbol : none);
  o.Key("type_title").String(v.Type ? v.Type->Title : none);
  o.Key("units").String(v.Type ? v.Type->Units : none);
  o.Key("value").Scalar(CompactNumber(v.Value));
  o.Key("tolerance").Scalar(CompactNumber(v.Tolerance));
}

void WriteDateTime(TJsonText &o, std::int64_t ms) {
  // A stored 0 means no date and is written as JSON null; any other millisecond count is written
  // as ISO 8601 text.
  if (ms == 0)
    o.Null();
  else
    o.String(DateTimeToISO8601(ms));
}

// Only the items of projects the acting user may read; a project the filter
// names that the user may not read is refused.
void ScopeToReader(const TToolContext &ctx, TItemFilter &filter) {
  // The reader is taken even when no project is named, so the scope below always limits which
  // projects' items the visit can reach.
  const TReader reader = RequireReader(ctx);
  if (filter.ProjectId) RequireProjectRead(ctx, reader, *filter.ProjectId);
  filter.ProjectIn = reader.ProjectScope();
}

void GetValues(const TToolArgs &args, TToolContext &ctx, TJsonText &out) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  // The item's readability is checked before its values are fetched; an unreadable item is
  // answered the same way as a missing one.
  if (!ReadableItem(ctx, RequireReader(ctx), itemId)) throw EToolError("Item not found: " + std::to_string(itemId));
  const auto values = ctx.Data->Values(itemId);
  // The lambda runs twice over the one fetched list. The conditions pass keeps RecType 0, and the
  // results pass keeps every other code, so a RecType 1 or any other code lands in "results".
  const auto list = [&](bool conditions) {
    out.BeginArray();
    for (const auto &v : values) {
      if ((v.RecType == kExpCondition) != conditions) continue;
      out.BeginObject().Key("id").Int(v.Id);
      WriteTypeAndNumbers(out, v);
      out.Key("description").String(v.Description).EndObject();
    }
    out.EndArray();
  };
  // The output shape is {"conditions":[...],"results":[...]}, with keys and arrays written in
  // stream order.
  out.BeginObject().Key("conditions");
  list(true);
  out.Key("results");
  list(false);
  out.EndObject();
}

// Written as text as it is read: a page of items and their values at a time.
void QueryValues(const TToolArgs &args, TToolContext &ctx, TJsonText &out) {
  TItemFilter filter;
  filter.ProjectId = args.OptionalInt("project_id");
  const auto valueType = args.OptionalText("value_type");
  const auto recTypeText = args.OptionalText("rec_type");
  const auto dateFrom = args.OptionalText("date_from");
  const auto dateTo = args.OptionalText("date_to");
  // The limit is not clamped. Because full() is only checked after a write, a limit of 0 still
  // lets one matching value through before the visit stops.
  const std::int64_t limit = args.OptionalInt("limit").value_or(1000);
  std::optional<int> recType;
  if (recTypeText) {
    // The text is parsed into a RecType code. Anything but EXP_CONDITION or TEST_RESULT is refused
    // before any data is read.
    recType = ParseRecType(*recTypeText);
    if (!recType) throw EToolError("Invalid rec_type: " + *recTypeText + " (use EXP_CONDITION or TEST_RESULT)");
  }
  if (dateFrom) filter.CreatedFrom = ISO8601ToDateTime(*dateFrom);
  if (dateTo) filter.CreatedTo = ISO8601ToDateTime(*dateTo);
  ScopeToReader(ctx, filter);

  std::int64_t written = 0;
  // The limit is checked after a value is written, as the list always did.
  auto full = [&] { return written >= limit; };
  // Items come by key, so mostly from the project before.
  std::optional<std::int64_t> titleOf;
  std::string projectTitle;
  out.BeginObject().Key("values").BeginArray();
  ctx.Data->VisitItemValues(filter, [&](const TItemRow &item, const std::vector<TValueRow> &itemValues) {
    for (const auto &v : itemValues) {
      // Both filters are applied per value in the callback. The value_type filter matches title or
      // symbol ignoring case, and a value without a type never passes it.
      if (recType && v.RecType != *recType) continue;
      if (valueType && !(v.Type && (SameIgnoringCase(v.Type->Title, *valueType) || SameIgnoringCase(v.Type->Symbol, *valueType))))
        continue;
      if (titleOf != item.ProjectId) {
        const auto project = ctx.Data->Project(item.ProjectId);
        // A project that cannot be found gives an empty title rather than stopping the stream.
        projectTitle = project ? project->Title : std::string();
        titleOf = item.ProjectId;
      }
      out.BeginObject();
      out.Key("value_id").Int(v.Id);
      out.Key("item_id").Int(item.Id);
      out.Key("item_title").String(item.Title);
      out.Key("project_id").Int(item.ProjectId);
      out.Key("project_title").String(projectTitle);
      WriteTypeAndNumbers(out, v);
      out.Key("rec_type").String(RecTypeName(v.RecType));
      out.Key("created_date");
      WriteDateTime(out, v.CreatedDate);
      out.EndObject();
      ++written;
      // The break ends this item's values; the false returned below then ends the visit, so no
      // later item is read.
      if (full()) break;
    }
    return !full();
  });
  // The limit in force, default or given, is echoed after the array.
  out.EndArray().Key("limit").Int(limit).EndObject();
}

Json ListValueTypes(const TToolArgs &args, TToolContext &ctx) {
  std::optional<std::int64_t> catId;
  // The schema types category as text, so it is parsed here as a decimal integer.
  if (const auto category = args.OptionalText("category")) {
    std::int64_t n = 0;
    const char *first = category->data(), *last = first + category->size();
    auto [ptr, ec] = std::from_chars(first, last, n);
    // The whole text must parse. "12" filters on 12, while "12a" or an empty text passes no
    // category id at all.
    if (!category->empty() && ec == std::errc() && ptr == last) catId = n;
  }
  Json list = Json::array();
  // Without a parsed id, nothing is passed to ValueTypes, so a malformed category does not raise
  // an error.
  for (const auto &t : ctx.Data->ValueTypes(catId)) {
    Json o = Json::object();
    o["id"] = t.Id;
    o["symbol"] = t.Symbol;
    o["title"] = t.Title;
    o["units"] = t.Units;
    o["category"] = t.CatID;
    o["description"] = t.Description;
    list.push_back(std::move(o));
  }
  return Wrapped("value_types", std::move(list));
}

Json CorrelateValues(const TToolArgs &args, TToolContext &ctx) {
  TItemFilter filter;
  filter.ProjectId = args.OptionalInt("project_id");
  const auto conditionTypeId = args.OptionalInt("condition_type_id");
  const auto resultTypeId = args.OptionalInt("result_type_id");
  // This limit counts items, not values, and defaults to 500.
  const std::int64_t limit = args.OptionalInt("limit").value_or(500);
  if (!filter.ProjectId && !conditionTypeId && !resultTypeId)
    throw EToolError("At least one of project_id, condition_type_id, or result_type_id must be provided");
  // The at-least-one check comes first, so an argument error is reported before any access check.
  ScopeToReader(ctx, filter);

  // An absent type id accepts any value. A given id matches only values whose type has that id, so
  // typeless values never match it.
  auto joins = [](const TValueRow &v, const std::optional<std::int64_t> &typeId) {
    return !typeId || (v.Type && v.Type->Id == *typeId);
  };
  auto entry = [](const TValueRow &v) {
    Json o = Json::object();
    // type_id is null for a value without a type, while symbol and units fall back to empty
    // strings.
    o["type_id"] = v.Type ? Json(v.Type->Id) : Json(nullptr);
    o["type_symbol"] = v.Type ? v.Type->Symbol : std::string();
    o["units"] = v.Type ? v.Type->Units : std::string();
    o["value"] = CompactNumber(v.Value);
    return o;
  };

  Json items = Json::array();
  ctx.Data->VisitItemValues(filter, [&](const TItemRow &item, const std::vector<TValueRow> &itemValues) {
    // The limit is checked before the item's work. Once limit items have been collected the visit
    // stops, so the list never exceeds it; with a limit of 0 it stays empty.
    if (static_cast<std::int64_t>(items.size()) >= limit) return false;
    Json conditions = Json::array(), results = Json::array();
    for (const auto &v : itemValues) {
      // One value can only fall in one list, since its RecType equals at most one of the two
      // codes; values with other codes are ignored.
      if (v.RecType == kExpCondition && joins(v, conditionTypeId)) conditions.push_back(entry(v));
      if (v.RecType == kTestResult && joins(v, resultTypeId)) results.push_back(entry(v));
    }
    // An item missing either side is skipped but the visit continues, and it does not count toward
    // the limit.
    if (conditions.empty() || results.empty()) return true;
    Json o = Json::object();
    o["item_id"] = item.Id;
    o["item_title"] = item.Title;
    o["item_type"] = ItemTypeName(item.Type);
    o["conditions"] = std::move(conditions);
    o["results"] = std::move(results);
    items.push_back(std::move(o));
    return true;
  });
  // The count is taken before items is moved into Wrapped, which leaves items unusable afterwards.
  const auto count = static_cast<std::int64_t>(items.size());
  Json out = Wrapped("items", std::move(items));
  out["count"] = count;
  out["limit"] = limit;
  return out;
}

}  // namespace

// Registers the four value tools. Only get_values requires an argument; the other three are called
// with optional filters that their handlers default or check.
void RegisterValueTools(TToolRegistry &registry) {
  registry.Register("get_values",
                    "Get all recorded values for an item, grouped by type: experimental conditions (inputs) and test "
                    "results (outputs). Each value includes its type symbol, title, units, tolerance, and "
                    "description.",
                    TSchemaBuilder().Integer("item_id", "Item ID to get values for").Required({"item_id"}).Build(), GetValues);
  registry.Register("query_values",
                    "Search for values across items with optional filters by project, value type (title or symbol), "
                    "record type (EXP_CONDITION or TEST_RESULT), and date range. Returns value details with item and "
                    "project context.",
                    TSchemaBuilder()
                        .Integer("project_id", "Filter by project ID")
                        .String("value_type", "Filter by value type title or symbol")
                        .String("rec_type", "Filter by record type: EXP_CONDITION or TEST_RESULT")
                        .String("date_from", "Filter from date (ISO 8601 format)")
                        .String("date_to", "Filter to date (ISO 8601 format)")
                        .Integer("limit", "Maximum number of values to return (default: 1000)")
                        .Build(),
                    QueryValues);
  registry.Register("list_value_types",
                    "List all defined value types (measurement parameters). Each type has a symbol (e.g. W for "
                    "power), title, units, and category. Optionally filter by category ID.",
                    TSchemaBuilder().String("category", "Filter by category ID").Build(), ListValueTypes);
  registry.Register("correlate_values",
                    "Find correlations between experimental conditions and test results. Returns items that have both condition "
                    "and result values, paired for analysis. At least one of project_id, condition_type_id, or result_type_id "
                    "must be provided. This is the primary analytical tool for discovering relationships between inputs and "
                    "outputs.",
                    TSchemaBuilder()
                        .Integer("project_id", "Filter items by project ID")
                        .Integer("condition_type_id", "Filter conditions by value type ID")
                        .Integer("result_type_id", "Filter results by value type ID")
                        .Integer("limit", "Maximum number of items to return (default: 500)")
                        .Build(),
                    CorrelateValues);
}

}  // namespace qormcp
