/*
 * Answers five read-only navigation tools (projects, folders, items, one item's detail, and
 * search) with JSON built from rows of ctx.Data. Each handler reads its arguments through
 * TToolArgs, takes the acting user's TReader from RequireReader, and passes named projects through
 * RequireProjectRead. Results are limited to what the reader may see, either by dropping rows with
 * reader.Sees or by handing reader.ProjectScope() to the item filter. Each row becomes one Json
 * object, and the lists go out through Wrapped under a named key. RegisterNavigationTools binds
 * each handler to its name, description and argument schema; the handlers keep no state between
 * calls.
 */
#include "unit_ToolsNavigation.h"

#include <algorithm>

#include "unit_MCPDateTime.h"
#include "unit_ReadGates.h"
#include "unit_ToolData.h"
#include "models/unit_SearchModel.h"

namespace qormcp {

namespace {

// An absent text becomes JSON null rather than an empty string, so a caller can tell an item with
// no action type or equipment from one whose title is empty.
Json OptionalText(const std::optional<std::string> &s) { return s ? Json(*s) : Json(nullptr); }

Json ListProjects(const TToolArgs &args, TToolContext &ctx) {
  // Archived projects are left out unless the caller asks for them.
  const bool includeArchived = args.OptionalBool("include_archived", false);
  const TReader reader = RequireReader(ctx);
  auto rows = ctx.Data->Projects(includeArchived);
  // Hidden projects are dropped before the ids are gathered, so no item counts are taken for them
  // and they never appear in the answer.
  std::erase_if(rows, [&](const TProjectRow &p) { return !reader.Sees(p.Id); });
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const auto &p : rows) ids.push_back(p.Id);
  // counts is read by position: counts[k] belongs to rows[k]. This only holds because ids is built
  // from rows after the erase above, in the same order.
  const auto counts = ctx.Data->CountItemsOf(ids);
  Json projects = Json::array();
  for (size_t k = 0; k < rows.size(); ++k) {
    const auto &p = rows[k];
    Json o = Json::object();
    o["id"] = p.Id;
    o["title"] = p.Title;
    o["description"] = p.Description;
    o["owner"] = p.OwnerUsername;
    o["start_date"] = DateTimeJson(p.StartDate);
    o["end_date"] = DateTimeJson(p.EndDate);
    o["is_archived"] = p.IsArchived;
    o["item_count"] = counts[k];
    projects.push_back(std::move(o));
  }
  return Wrapped("projects", std::move(projects));
}

Json ListFolders(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t projectId = args.RequiredInt("project_id");
  const TReader reader = RequireReader(ctx);
  // An empty optional means the project does not exist, and that is reported before read access is
  // checked.
  auto folders = ctx.Data->Folders(projectId);
  if (!folders) throw EToolError("Project not found: " + std::to_string(projectId));
  RequireProjectRead(ctx, reader, projectId);
  Json list = Json::array();
  for (const auto &f : *folders) {
    Json o = Json::object();
    o["id"] = f.Id;
    o["title"] = f.Title;
    // The parent id is passed through as stored, so top-level folders show whatever value the data
    // layer keeps for "no parent".
    o["parent_folder_id"] = f.ParentFolderId;
    o["sort_order"] = f.SortOrder;
    list.push_back(std::move(o));
  }
  return Wrapped("folders", std::move(list));
}

// Both enum texts are parsed before any data access, so a bad filter fails without touching the
// store.
Json ListItems(const TToolArgs &args, TToolContext &ctx) {
  TItemFilter filter;
  filter.ProjectId = args.RequiredInt("project_id");
  filter.FolderId = args.OptionalInt("folder_id");
  const auto type = args.OptionalText("item_type");
  const auto level = args.OptionalText("level");
  if (type) {
    filter.Type = ParseItemType(*type);
    // An unknown name leaves the optional empty. For example "Synth" is refused, because only the
    // full type names listed in the schema parse.
    if (!filter.Type) throw EToolError("Invalid item_type: " + *type);
  }
  if (level) {
    filter.Level = ParseItemLevel(*level);
    if (!filter.Level) throw EToolError("Invalid level: " + *level);
  }
  const TReader reader = RequireReader(ctx);
  // One folder query does two jobs: it proves the project exists and supplies the folder ids that
  // the folder_id check below needs.
  const auto folders = ctx.Data->Folders(*filter.ProjectId);
  if (!folders) throw EToolError("Project not found: " + std::to_string(*filter.ProjectId));
  RequireProjectRead(ctx, reader, *filter.ProjectId);
  // Top-level items are filed under 0 or -1; any other folder must be one of the project's.
  if (filter.FolderId && *filter.FolderId > 0 &&
      std::none_of(folders->begin(), folders->end(), [&](const auto &f) { return f.Id == *filter.FolderId; }))
    throw EToolError("Folder " + std::to_string(*filter.FolderId) + " not found in project " +
                     std::to_string(*filter.ProjectId));
  // A project that is gone: its items belong to no project, which only the
  // roles that reach every project see.
  filter.ProjectIn = reader.ProjectScope();
  Json items = Json::array();
  // Items applies every field set on the filter together: project, optional folder, type, level,
  // and the reader's project scope.
  for (const auto &i : ctx.Data->Items(filter)) {
    Json o = Json::object();
    o["id"] = i.Id;
    o["title"] = i.Title;
    o["level"] = ItemLevelName(i.Level);
    o["type"] = ItemTypeName(i.Type);
    o["description"] = i.Description;
    o["parent_id"] = i.ParentId;
    o["folder_id"] = i.FolderId;
    o["created_date"] = DateTimeJson(i.CreatedDate);
    o["modified_date"] = DateTimeJson(i.ModifiedDate);
    // Both joined texts go through OptionalText, so an item without an action type or equipment
    // gets null here.
    o["action_type"] = OptionalText(i.ActionTypeTitle);
    o["equipment"] = OptionalText(i.EquipmentModel);
    items.push_back(std::move(o));
  }
  return Wrapped("items", std::move(items));
}

Json GetItem(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  const TReader reader = RequireReader(ctx);
  // ReadableItem is given the reader, and an empty result is answered as "not found" whatever the
  // cause.
  auto item = ReadableItem(ctx, reader, itemId);
  if (!item) throw EToolError("Item not found: " + std::to_string(itemId));
  Json o = Json::object();
  o["id"] = item->Id;
  o["title"] = item->Title;
  o["level"] = ItemLevelName(item->Level);
  o["type"] = ItemTypeName(item->Type);
  o["description"] = item->Description;
  o["properties"] = item->Properties;
  o["parent_id"] = item->ParentId;
  o["project_id"] = item->ProjectId;
  o["folder_id"] = item->FolderId;
  o["sort_order"] = item->SortOrder;
  o["is_deleted"] = item->IsDeleted;
  o["created_date"] = DateTimeJson(item->CreatedDate);
  o["modified_date"] = DateTimeJson(item->ModifiedDate);

  // Children are found by parent id alone, then limited to the reader's project scope like every
  // other item query here.
  TItemFilter children;
  children.ParentId = itemId;
  children.ProjectIn = reader.ProjectScope();
  Json list = Json::array();
  for (const auto &c : ctx.Data->Items(children))
    list.push_back(Json{{"id", c.Id}, {"title", c.Title}, {"level", ItemLevelName(c.Level)}, {"type", ItemTypeName(c.Type)}});
  o["children"] = std::move(list);

  list = Json::array();
  // Files, values and entries are fetched by item id only; they rely on the ReadableItem check
  // above for access.
  for (const auto &f : ctx.Data->Files(itemId))
    list.push_back(Json{{"id", f.Id},
                        {"title", f.Title},
                        {"full_name", f.FullName},
                        {"hash", f.Hash},
                        {"created_date", DateTimeJson(f.CreatedDate)}});
  o["files"] = std::move(list);

  list = Json::array();
  for (const auto &v : ctx.Data->Values(itemId)) {
    Json e = Json{{"id", v.Id},
                  {"value", CompactNumber(v.Value)},
                  {"tolerance", CompactNumber(v.Tolerance)},
                  {"description", v.Description}};
    // Without a value type the three type keys are left out entirely, not set to null.
    if (v.Type) {
      e["value_type"] = v.Type->Title;
      e["units"] = v.Type->Units;
      e["symbol"] = v.Type->Symbol;
    }
    list.push_back(std::move(e));
  }
  o["values"] = std::move(list);

  list = Json::array();
  for (const auto &e : ctx.Data->Entries(itemId))
    list.push_back(Json{{"id", e.Id}, {"title", e.Title}, {"created_date", DateTimeJson(e.CreatedDate)}});
  o["entries"] = std::move(list);
  // Unlike the list tools, the single item is returned as a bare object, not through Wrapped.
  return o;
}

Json Search(const TToolArgs &args, TToolContext &ctx) {
  const std::string query = args.RequiredText("query");
  const auto projectId = args.OptionalInt("project_id");
  const TReader reader = RequireReader(ctx);
  // The project read check comes before the query check, so a refused project is reported ahead of
  // a refused query.
  if (projectId) RequireProjectRead(ctx, reader, *projectId);
  // A word costs a pass over every table, and nothing else is answered meanwhile.
  if (const QString why = TSearchModel::Refusal(QString::fromStdString(query)); !why.isEmpty())
    throw EToolError(why.toStdString());
  Json results = Json::array();
  // The search runs over everything the user id and role allow. A given project_id does not narrow
  // the search itself; it only filters the rows below.
  for (const auto &r : ctx.Data->Search(query, reader.User.Id, reader.User.Role)) {
    // Rows of other projects are skipped after the search. For example, with project_id 5 a hit in
    // project 7 is dropped.
    if (projectId && r.ProjectId != *projectId) continue;
    Json o = Json::object();
    o["item_id"] = r.ItemId;
    o["project_id"] = r.ProjectId;
    o["folder_id"] = r.FolderId;
    o["kind"] = SearchKindName(r.Kind);
    o["entity_name"] = r.EntityName;
    o["matched_field"] = r.MatchedField;
    o["project_path"] = r.ProjectPath;
    results.push_back(std::move(o));
  }
  return Wrapped("results", std::move(results));
}

}  // namespace

// Each Register call binds a tool name, a description, an argument schema and a handler. Each
// schema's Required list names exactly the arguments its handler reads with RequiredInt or
// RequiredText.
void RegisterNavigationTools(TToolRegistry &registry) {
  registry.Register("list_projects",
                    "List all projects with item counts. Returns project metadata including title, description, "
                    "owner, dates, and number of items.",
                    TSchemaBuilder().Boolean("include_archived", "Include archived projects (default: false)").Build(),
                    ListProjects);
  registry.Register("list_folders",
                    "List all folders within a project. Returns folder hierarchy with parent references and sort "
                    "order.",
                    TSchemaBuilder().Integer("project_id", "Project ID").Required({"project_id"}).Build(), ListFolders);
  registry.Register("list_items",
                    "List items (experiments, specimens, actions) in a project. Optionally filter by folder, item type, or "
                    "hierarchy level.",
                    TSchemaBuilder()
                        .Integer("project_id", "Project ID")
                        .Integer("folder_id", "Filter by folder ID")
                        .String("item_type",
                                "Filter by item type: Synthesis, Treatment, Measurement, Testing, Characterization, Computing, "
                                "Specimen, Model, Other")
                        .String("level", "Filter by level: Proc, Item, Action, Folder")
                        .Required({"project_id"})
                        .Build(),
                    ListItems);
  registry.Register("get_item",
                    "Get detailed information about a single item including its children, attached files, recorded "
                    "values, and lab entries.",
                    TSchemaBuilder().Integer("item_id", "Item ID").Required({"item_id"}).Build(), GetItem);
  registry.Register("search",
                    "Full-text search across items, protocols, files, values, and tags. Supports multi-word queries "
                    "with automatic intersection.",
                    TSchemaBuilder()
                        .String("query", "Search query (min 2 characters)")
                        .Integer("project_id", "Limit search to a specific project")
                        .Required({"query"})
                        .Build(),
                    Search);
}

}  // namespace qormcp
