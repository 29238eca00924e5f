/*
 * Registers the metadata tools: tags, item links, equipment, action types, protocols, audit log,
 * comments, signatures, users, project statistics and audit rules. Each handler reads its
 * arguments through TToolArgs, queries through the object manager ManagerOf gives (it throws when
 * there is no connection), and returns JSON, with lists wrapped under one member name by Wrapped.
 * The handlers that take an item or project check the reader's rights first and answer an
 * unreadable one as not found. Enumerations are written from the local name tables, where an
 * ordinal out of range becomes an empty string.
 */
#include "unit_ToolsMetadata.h"

#include <array>
#include <set>

#include "entities/Entities.h"
#include "unit_KeyBatches.h"
#include "models/unit_AuditLogModel.h"
#include "models/unit_ItemLinkModel.h"
#include "unit_MCPDateTime.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_ReadGates.h"
#include "unit_ToolData.h"
#include "unit_ToolEntities.h"

namespace qormcp {

using namespace qor::orm;

namespace {

// The position is the stored Kind ordinal: ListActionTypes parses a client's name to it and writes
// it back from it. Names match ignoring case only, so a client must send the spelling listed here,
// which the tool's description repeats.
constexpr std::array kActionKinds{"Synthesys", "Testing", "Measurement", "Analysis", "Simulation", "Other"};
// Indexed by the protocol's ProtocolType ordinal; ptNote is the entry AsProtocol uses to tell
// notes from protocols.
constexpr std::array kProtocolTypes{"ptExperiment", "ptMeasurement", "ptAnalysis", "ptSynthesis",
                                    "ptTesting",    "ptOther",       "ptNote"};
// Indexed by the ValidationStatus ordinals of protocols and of their status changes.
constexpr std::array kValidationStatuses{"vsDraft", "vsInReview", "vsApproved", "vsRejected"};
// A reference to the shared table, so EnumName and EnumOrdinal deduce its size as for the local
// std::array tables.
constexpr const auto &kAuditEntityTypes = AuditEntityTypeNames;
constexpr std::array kAuditOperations{"Create", "Update", "Delete"};

// Both overloads pass the stored milliseconds; an absent optional date passes 0, the stored value
// for no date.
Json Date(const TDateTime &d) { return DateTimeJson(d.Ms); }
Json Date(const std::optional<TDateTime> &d) { return DateTimeJson(d ? d->Ms : 0); }

// Notes are kept as lab entries of the protocol class with type ptNote; only
// the others count as protocols.
std::shared_ptr<TProtocol> AsProtocol(const std::shared_ptr<TLabEntry> &e) {
  // Entries that are not TProtocol cast to nullptr; a protocol whose ProtocolType is unset still
  // counts as a protocol.
  auto p = std::dynamic_pointer_cast<TProtocol>(e);
  if (p && p->ProtocolType && *p->ProtocolType == ptNote) return nullptr;
  return p;
}

// Per tag, its assignments to items of these projects.
std::map<qint32, std::int64_t> TagCountsIn(TObjectManager &m, const std::vector<std::int64_t> &projects) {
  // Maps tag key to its number of assignments; a tag with none in these projects has no entry.
  std::map<qint32, std::int64_t> counts;
  // Returning early keeps the statement below from being built with "IN ()", which SQL does not
  // accept.
  if (projects.empty()) return counts;
  const ClassDef &links = m.Schema().of<TItemTag>(), &items = m.Schema().of<TItem>();
  auto &c = m.Connection();
  // Column and table names come from the schema mapping and are quoted by the connection, so the
  // statement follows the mapping rather than fixed names.
  auto column = [&c](const ClassDef &cls, const char *member) { return c.quote(cls.field(QString::fromLatin1(member))->column); };
  QStringList marks;
  // One placeholder per project: for projects {4, 9} the clause is "IN (?, ?)", and the loop below
  // binds 1 to 4 and 2 to 9 (positions start at 1).
  for (size_t i = 0; i < projects.size(); ++i) marks << QStringLiteral("?");
  auto st = c.prepare("SELECT t." + column(links, "TagId") + ", COUNT(*) FROM " + c.quote(links.table->name) + " t INNER JOIN " +
                      c.quote(items.table->name) + " i ON i." + c.quote(items.key().column) + " = t." +
                      column(links, "ItemId") + " WHERE i." + column(items, "ProjectID") + " IN (" + marks.join(", ") +
                      ") GROUP BY t." + column(links, "TagId"));
  for (size_t i = 0; i < projects.size(); ++i) st->bind(int(i) + 1, qint64(projects[i]));
  st->execute();
  while (st->next())
    counts[qint32(qor::db::toInt(st->value(0, qor::db::ValueType::Integer)))] = qor::db::toInt(st->value(1, qor::db::ValueType::Integer));
  return counts;
}

// Lists every tag, whoever asks; only the counts depend on the reader.
Json ListTags(const TToolArgs &, TToolContext &ctx) {
  const TTagDictionary T;
  const TItemTagDictionary IT;
  TObjectManager &m = ManagerOf(ctx);
  // Tags are shared by all; their use is counted where the user may look.
  const auto scope = RequireReader(ctx).ProjectScope();
  // When ProjectScope gives a list, one grouped query counts all tags in those projects, and an
  // empty list leaves every count at 0; when it gives none, each tag is counted over all its
  // assignments with one query per tag.
  std::map<qint32, std::int64_t> counts;
  if (scope) counts = TagCountsIn(m, *scope);
  Json tags = Json::array();
  for (const auto &t : m.Query<TTag>().OrderBy(T.Id()).List()) {
    Json o = Json::object();
    o["id"] = t->Id;
    o["name"] = Text(t->Name);
    o["color"] = Text(t->Color);
    // operator[] yields 0 for a tag the grouped query returned no row for.
    o["item_count"] = scope ? counts[t->Id] : m.Query<TItemTag>().Where(Eq(IT.TagId(), t->Id)).Count();
    tags.push_back(std::move(o));
  }
  return Wrapped("tags", std::move(tags));
}

// Lists the item's links as TItemLinkModel returns them for the reader's access user; direction
// tells whether the item is the link's source.
Json GetItemLinks(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  const TReader reader = RequireReader(ctx);
  // An item the reader may not read gets the same message as one that does not exist.
  if (!ReadableItem(ctx, reader, itemId)) throw EToolError("Item not found: " + std::to_string(itemId));
  Json links = Json::array();
  // The model's rule, as the desktop's link list and link counts.
  TItemLinkModel model(ManagerOf(ctx));
  for (const TItemLinkInfo &l : model.GetLinksForItem(static_cast<qint32>(itemId), AccessUserOf(reader))) {
    Json o = Json::object();
    o["link_id"] = l.LinkId;
    o["direction"] = l.IsSource ? "outgoing" : "incoming";
    o["linked_item_id"] = l.LinkedItemId;
    o["linked_item_title"] = Text(l.LinkedItemTitle);
    o["label"] = Text(l.Label_);
    o["notes"] = Text(l.Notes);
    o["created_by"] = l.CreatedBy;
    o["created_date"] = Date(l.CreatedDate);
    links.push_back(std::move(o));
  }
  return Wrapped("links", std::move(links));
}

// Lists all equipment in key order, optionally only that of one equipment type.
Json ListEquipment(const TToolArgs &args, TToolContext &ctx) {
  const auto typeId = args.OptionalInt("equipment_type_id");
  const TEquipmentDictionary E;
  TObjectManager &m = ManagerOf(ctx);
  auto q = m.Query<TEquipment>();
  if (typeId) q.Where(Eq(E.Equipmenttypeid().Id(), qint64(*typeId)));
  Json list = Json::array();
  for (const auto &e : q.OrderBy(E.Id()).List()) {
    // Equipment without a type gets an empty equipment_type.
    const auto type = e->EquipmentType.Get();
    Json o = Json::object();
    o["id"] = e->Id;
    o["model"] = Text(e->Model);
    o["manufacturer"] = Text(e->Manufacturer);
    o["location"] = Text(e->Location);
    // Booking and info URLs are joined by one space, so when both are empty the value is " ".
    o["urls"] = Text(e->BookingUrl + QLatin1Char(' ') + e->InfoUrl);
    o["equipment_type"] = type ? Text(type->Type_) : std::string();
    list.push_back(std::move(o));
  }
  return Wrapped("equipment", std::move(list));
}

// An unknown kind throws before any query; a known one filters on its ordinal.
Json ListActionTypes(const TToolArgs &args, TToolContext &ctx) {
  const auto kindText = args.OptionalText("kind");
  std::optional<int> kind;
  if (kindText) {
    kind = EnumOrdinal(kActionKinds, *kindText);
    if (!kind) throw EToolError("Invalid kind: " + *kindText);
  }
  const TActionTypeDictionary A;
  TObjectManager &m = ManagerOf(ctx);
  auto q = m.Query<TActionType>();
  if (kind) q.Where(Eq(A.Kind(), *kind));
  Json list = Json::array();
  for (const auto &a : q.OrderBy(A.Id()).List()) {
    const auto type = a->EquipmentType.Get();
    const auto equipment = a->Equipment.Get();
    Json o = Json::object();
    o["id"] = a->Id;
    o["kind"] = EnumName(kActionKinds, static_cast<int>(a->Kind));
    o["item_type"] = ItemTypeName(static_cast<int>(a->ItemType));
    o["title"] = Text(a->Title);
    o["description"] = Text(a->Description);
    o["equipment_type"] = type ? Text(type->Type_) : std::string();
    o["equipment"] = equipment ? Text(equipment->Model) : std::string();
    list.push_back(std::move(o));
  }
  return Wrapped("action_types", std::move(list));
}

// Lists the item's protocols, notes left out, each with its status changes oldest first by key.
Json GetProtocols(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  TObjectManager &m = ManagerOf(ctx);
  if (!ReadableItem(ctx, RequireReader(ctx), itemId)) throw EToolError("Item not found: " + std::to_string(itemId));
  const auto item = FindById<TItem>(m, itemId);
  // Also reached when FindById gives nullptr for an id outside the 32-bit key range.
  if (!item) throw EToolError("Item not found: " + std::to_string(itemId));
  const TProtocolStatusChangeDictionary S;
  Json list = Json::array();
  for (const auto &entry : item->Entries.Items()) {
    const auto p = AsProtocol(entry);
    if (!p) continue;
    Json history = Json::array();
    // One query per protocol; changes come in ascending key order.
    for (const auto &c : m.Query<TProtocolStatusChange>().Where(Eq(S.ProtocolId(), p->Id)).OrderBy(S.Id()).List()) {
      Json h = Json::object();
      h["old_status"] = EnumName(kValidationStatuses, c->OldStatus);
      h["new_status"] = EnumName(kValidationStatuses, c->NewStatus);
      h["changed_by"] = c->ChangedBy;
      h["changed_date"] = Date(c->ChangedDate.get());
      h["comment"] = Text(c->Comment);
      history.push_back(std::move(h));
    }
    Json o = Json::object();
    o["id"] = p->Id;
    o["title"] = Text(p->Title);
    // An unset ProtocolType gives an empty string.
    o["protocol_type"] = p->ProtocolType ? EnumName(kProtocolTypes, *p->ProtocolType) : std::string();
    o["validation_status"] = EnumName(kValidationStatuses, p->ValidationStatus);
    o["form_data"] = Text(p->FormData);
    o["equip_model"] = Text(p->EquipModel);
    o["equip_manufacturer"] = Text(p->EquipManufacturer);
    o["equip_location"] = Text(p->EquipLocation);
    o["created_date"] = Date(p->CreatedDate.get());
    o["modified_date"] = Date(p->ModifiedDate);
    o["status_history"] = std::move(history);
    list.push_back(std::move(o));
  }
  return Wrapped("protocols", std::move(list));
}

// An audit entry, from the entity or from a row.
template <class Entry>
Json AuditEntry(const Entry &a) {
  Json o = Json::object();
  o["id"] = a.Id;
  o["entity_type"] = EnumName(kAuditEntityTypes, a.EntityType);
  o["entity_id"] = a.EntityId;
  o["operation"] = EnumName(kAuditOperations, a.Operation);
  o["user_id"] = a.UserId;
  o["timestamp"] = Date(TDateTime(a.Timestamp));
  o["description"] = Text(a.Description);
  return o;
}

// Filters the audit log by optional entity type, entity id, operation, user and date range,
// returning at most limit entries (100 when not given).
Json GetAuditLog(const TToolArgs &args, TToolContext &ctx) {
  const auto entityTypeText = args.OptionalText("entity_type");
  const auto entityId = args.OptionalInt("entity_id");
  const auto operationText = args.OptionalText("operation");
  const auto userId = args.OptionalInt("user_id");
  const auto dateFrom = args.OptionalText("date_from");
  const auto dateTo = args.OptionalText("date_to");
  const std::int64_t limit = args.OptionalInt("limit").value_or(100);
  std::optional<int> entityType, operation;
  // Names are checked before dates are parsed and before the reader is required, so a bad name
  // fails first.
  if (entityTypeText) {
    entityType = EnumOrdinal(kAuditEntityTypes, *entityTypeText);
    if (!entityType) throw EToolError("Invalid entity_type: " + *entityTypeText);
  }
  if (operationText) {
    operation = EnumOrdinal(kAuditOperations, *operationText);
    if (!operation) throw EToolError("Invalid operation: " + *operationText);
  }
  std::optional<std::int64_t> from, to;
  if (dateFrom) from = ISO8601ToDateTime(*dateFrom);
  if (dateTo) to = ISO8601ToDateTime(*dateTo);

  // Required before the limit check, so even a call with limit 0 fails without a reader.
  const TReader reader = RequireReader(ctx);
  Json list = Json::array();
  // A limit of 0 or below gives an empty list without any query.
  if (limit <= 0) return Wrapped("audit_log", std::move(list));
  TAuditLogQuery q;
  q.EntityType = entityType;
  q.Operation = operation;
  // Ids beyond the key range name no entry.
  if (entityId && !(q.EntityId = TableKey(*entityId))) return Wrapped("audit_log", std::move(list));
  if (userId && !(q.UserId = TableKey(*userId))) return Wrapped("audit_log", std::move(list));
  if (from) q.From = TDateTime(*from);
  if (to) q.To = TDateTime(*to);
  // Entries follow the project access rule, as in the audit log window; a
  // role that reaches every project sees every entry.
  const std::optional<TAccessUser> scope = AccessUserOf(reader);
  // Only the rows written out are fetched; the key orders rows of the same moment.
  TAuditLogModel model(ManagerOf(ctx));
  // The limit is clamped to int: 10^12 becomes 2147483647.
  for (const auto &a : model.QueryLogs(q, scope, static_cast<int>(std::min<std::int64_t>(limit, std::numeric_limits<int>::max()))))
    list.push_back(AuditEntry(a));
  return Wrapped("audit_log", std::move(list));
}

Json GetComments(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  if (!ReadableItem(ctx, RequireReader(ctx), itemId)) throw EToolError("Item not found: " + std::to_string(itemId));
  Json list = Json::array();
  const TCommentDictionary C;
  for (const auto &c : ManagerOf(ctx).Query<TComment>().Where(Eq(C.ItemId(), qint64(itemId))).OrderBy(C.Id()).List()) {
    Json o = Json::object();
    o["id"] = c->Id;
    o["user_name"] = Text(c->UserName);
    o["text"] = Text(c->Text);
    o["created_date"] = Date(c->CreatedDate.get());
    o["modified_date"] = Date(c->ModifiedDate);
    list.push_back(std::move(o));
  }
  return Wrapped("comments", std::move(list));
}

Json GetSignatures(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t itemId = args.RequiredInt("item_id");
  if (!ReadableItem(ctx, RequireReader(ctx), itemId)) throw EToolError("Item not found: " + std::to_string(itemId));
  Json list = Json::array();
  const TSignatureDictionary S;
  for (const auto &s : ManagerOf(ctx).Query<TSignature>().Where(Eq(S.ItemId(), qint64(itemId))).OrderBy(S.Id()).List()) {
    Json o = Json::object();
    o["id"] = s->Id;
    o["user_name"] = Text(s->UserName);
    o["signed_date"] = Date(s->SignedDate.get());
    o["meaning"] = Text(s->Meaning);
    o["comment"] = Text(s->Comment);
    o["content_hash"] = Text(s->ContentHash);
    list.push_back(std::move(o));
  }
  return Wrapped("signatures", std::move(list));
}

// As the desktop lists users to each role: supervisors and administrators
// edit every account; power users pick among all of them by name (audit
// log), users among the active ones (sharing); a guest sees only himself.
// E-mail and role are shown for one's own account only, below supervisor.
Json ListUsers(const TToolArgs &, TToolContext &ctx) {
  const TReader reader = RequireReader(ctx);
  const TDBRole role = reader.User.Role;
  Json list = Json::array();
  const TUserDictionary U;
  auto q = ManagerOf(ctx).Query<TUser>();
  // A guest's query holds only his own row.
  if (role == dbGuest) q.Where(Eq(U.Id(), qint64(reader.User.Id)));
  // A plain user sees the active accounts plus his own, even when it is archived; other roles get
  // no condition and see every account.
  if (role == dbUser) q.Where(Eq(U.IsArchived(), false) || Eq(U.Id(), qint64(reader.User.Id)));
  const std::string hidden;
  for (const auto &u : q.OrderBy(U.Id()).List()) {
    // The full row is shown to a reader whose role reaches everything, or for one's own account;
    // otherwise email and role are empty strings.
    const bool whole = reader.Every || u->Id == reader.User.Id;
    Json o = Json::object();
    o["id"] = u->Id;
    o["username"] = Text(u->Username);
    o["first_name"] = Text(u->FirstName);
    o["last_name"] = Text(u->LastName);
    o["email"] = whole ? Text(u->Email) : hidden;
    o["role"] = whole ? Text(u->RoleString()) : hidden;
    list.push_back(std::move(o));
  }
  return Wrapped("users", std::move(list));
}

// Counts a project's non-deleted items and their files, values, protocols and distinct tags, and
// adds its ten newest audit entries.
Json GetProjectStats(const TToolArgs &args, TToolContext &ctx) {
  const std::int64_t projectId = args.RequiredInt("project_id");
  const TReader reader = RequireReader(ctx);
  TObjectManager &m = ManagerOf(ctx);
  const auto project = FindById<TProject>(m, projectId);
  // Existence is checked before the read right, and a missing project throws here.
  if (!project) throw EToolError("Project not found: " + std::to_string(projectId));
  RequireProjectRead(ctx, reader, projectId);
  const TItemDictionary I;
  const auto items =
      m.Query<TItem>().Where(Eq(I.ProjectID(), qint64(projectId)) && Eq(I.IsDeleted(), false)).OrderBy(I.ID()).List();
  // Each list is loaded for all the items together before the loop below counts them.
  m.LoadLists(items, QStringLiteral("Files"));
  m.LoadLists(items, QStringLiteral("Values"));
  m.LoadLists(items, QStringLiteral("Entries"));
  std::int64_t files = 0, values = 0, protocols = 0;
  std::vector<qor::db::Value> keys;
  for (const auto &i : items) {
    files += static_cast<std::int64_t>(i->Files.Count());
    values += static_cast<std::int64_t>(i->Values.Count());
    for (const auto &e : i->Entries.Items())
      if (AsProtocol(e)) ++protocols;
    keys.push_back(qint64(i->Id));
  }
  // A set, so a tag on many items counts once.
  std::set<qint32> tags;
  const TItemTagDictionary IT;
  // The item keys are queried in batches, so a project with many items does not put them all into
  // one IN list.
  ForEachKeyBatch(keys, [&](std::vector<qor::db::Value> batch) {
    for (const auto &t : m.Query<TItemTag>().Where(In(IT.ItemId(), std::move(batch))).List()) tags.insert(t->TagId);
  });

  // The ten newest entries about the project itself or one of its items.
  const TAuditLogDictionary A;
  TCondition about = Eq(A.EntityType(), int(aetProject)) && Eq(A.EntityId(), qint64(projectId));
  // Item entries are added only when there are items, so no empty IN list is built.
  if (!keys.empty()) about = about || (Eq(A.EntityType(), int(aetItem)) && In(A.EntityId(), keys));
  Json activity = Json::array();
  // Newest first by timestamp, the key descending breaking ties, at most ten.
  for (const auto &a : m.Query<TAuditLog>().Where(about).OrderBy(A.Timestamp(), false).OrderBy(A.Id(), false).Take(10).List()) {
    Json o = AuditEntry(*a);
    // Entity and user ids are dropped from the activity entries.
    o.erase("entity_id");
    o.erase("user_id");
    activity.push_back(std::move(o));
  }

  Json o = Json::object();
  o["project_title"] = Text(project->Title);
  // Counts only the non-deleted items the query above returned.
  o["item_count"] = items.size();
  o["file_count"] = files;
  o["value_count"] = values;
  o["protocol_count"] = protocols;
  o["tag_count"] = tags.size();
  o["recent_activity"] = std::move(activity);
  return o;
}

// Lists every audit rule in key order with its matching action type and equipment and the file and
// value types it requires.
Json ListAuditRules(const TToolArgs &, TToolContext &ctx) {
  Json list = Json::array();
  for (const auto &r : ManagerOf(ctx).Query<TAuditRule>().OrderBy("Id").List()) {
    const auto action = r->ActionType.Get();
    const auto equipment = r->Equipment.Get();
    Json files = Json::array(), values = Json::array();
    // A required file or value whose type does not load is left out of the list.
    for (const auto &f : r->RequiredFiles.Items())
      if (const auto t = f->FileType.Get())
        files.push_back(Json{{"id", t->Id}, {"ext", Text(t->Ext)}, {"description", Text(t->Description)}});
    for (const auto &v : r->RequiredValues.Items())
      if (const auto t = v->ValueType.Get())
        values.push_back(Json{{"id", t->Id}, {"symbol", Text(t->Symbol)}, {"title", Text(t->Title)}, {"units", Text(t->Units)}});
    Json o = Json::object();
    o["id"] = r->Id;
    o["title"] = Text(r->Title);
    o["is_active"] = r->IsActive;
    // Any severity other than asError or asWarning is written as "Unknown".
    o["severity"] = r->Severity == asError ? "Error" : r->Severity == asWarning ? "Warning" : "Unknown";
    o["description"] = Text(r->Description);
    // An absent action type or equipment is written as JSON null, not as an empty string.
    o["action_type_id"] = action ? Json(action->Id) : Json(nullptr);
    o["action_type"] = action ? Json(Text(action->Title)) : Json(nullptr);
    o["equipment_id"] = equipment ? Json(equipment->Id) : Json(nullptr);
    o["equipment"] = equipment ? Json(Text(equipment->Model)) : Json(nullptr);
    o["required_files"] = std::move(files);
    o["required_values"] = std::move(values);
    list.push_back(std::move(o));
  }
  return Wrapped("rules", std::move(list));
}

// The schema of a tool that takes no arguments.
Json NoProperties() { return TSchemaBuilder().Build(); }

// The schema of a tool whose one required argument is the integer item_id.
Json ItemIdOnly(const std::string &description) {
  return TSchemaBuilder().Integer("item_id", description).Required({"item_id"}).Build();
}

}  // namespace

// Registers each tool under its wire name with its description, argument schema and handler.
void RegisterMetadataTools(TToolRegistry &r) {
  r.Register("list_tags", "List all tags with item counts. Returns tag name, color, and number of items using each tag.",
             NoProperties(), ListTags);
  r.Register("get_item_links",
             "Get bidirectional links for an item. Returns both outgoing and incoming links with linked item titles.",
             ItemIdOnly("Item ID to get links for"), GetItemLinks);
  r.Register("list_equipment", "List equipment with type grouping. Optionally filter by equipment type.",
             TSchemaBuilder().Integer("equipment_type_id", "Filter by equipment type ID").Build(), ListEquipment);
  r.Register(
      "list_action_types",
      "List action types. Optionally filter by kind (Synthesys, Testing, Measurement, Analysis, Simulation, Other).",
      TSchemaBuilder().String("kind", "Filter by kind: Synthesys, Testing, Measurement, Analysis, Simulation, Other").Build(),
      ListActionTypes);
  r.Register("get_protocols",
             "Get protocols for an item including type, validation status, form data, equipment info, and status change "
             "history.",
             ItemIdOnly("Item ID to get protocols for"), GetProtocols);
  r.Register("get_audit_log",
             "Query audit trail with optional filters for entity type, entity ID, operation, user, and date range. "
             "Returns entries ordered by timestamp desc.",
             TSchemaBuilder()
                 .String("entity_type", "Filter by entity type: Project, Folder, Item, File, Protocol, Note, Value, Signature, User, Equipment, ValueType, ProtocolTemplate, Notebook, FileType, EquipmentType, ActionType")
                 .Integer("entity_id", "Filter by entity ID")
                 .String("operation", "Filter by operation: Create, Update, Delete")
                 .Integer("user_id", "Filter by user ID")
                 .String("date_from", "Start date filter (ISO 8601)")
                 .String("date_to", "End date filter (ISO 8601)")
                 .Integer("limit", "Max results to return (default: 100)")
                 .Build(),
             GetAuditLog);
  r.Register("get_comments", "Get comments for an item. Returns comment text, author, and dates.",
             ItemIdOnly("Item ID to get comments for"), GetComments);
  r.Register("get_signatures", "Get electronic signatures for an item. Returns signer, date, meaning, comment, and content hash.",
             ItemIdOnly("Item ID to get signatures for"), GetSignatures);
  r.Register("list_users",
             "List all users with roles. Returns username, name, email, and role. Password hashes are never exposed.",
             NoProperties(), ListUsers);
  r.Register("get_project_stats",
             "Get summary statistics for a project including item, file, value, protocol, and tag counts, plus recent "
             "audit activity.",
             TSchemaBuilder().Integer("project_id", "Project ID").Required({"project_id"}).Build(), GetProjectStats);
  r.Register("list_audit_rules",
             "List all audit rules with their required file types and value types. Shows rule matching criteria (action "
             "type + equipment) and requirements.",
             NoProperties(), ListAuditRules);
}

}  // namespace qormcp
