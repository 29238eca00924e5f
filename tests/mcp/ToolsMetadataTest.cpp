// The reading tools around the items, on the grown notebook.
#include "ToolsOnServices.h"

using namespace qormcp;
using namespace qormcp::testing;

namespace {

// Keeps list order, so comparing with an expected vector checks order too.
std::vector<std::int64_t> Ids(const Json &list, const char *key = "id") {
  std::vector<std::int64_t> ids;
  for (const auto &e : list) ids.push_back(e[key].get<std::int64_t>());
  return ids;
}

}  // namespace

TEST_F(ToolsOnServices, TagsLinksEquipmentAndActionTypes) {
  const Json tags = Call("list_tags", Json::object())["tags"];
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0], (Json{{"id", M.TagAId}, {"name", "alloy"}, {"color", "#ff0000"}, {"item_count", 3}}));
  EXPECT_EQ(tags[1]["item_count"], 0);

  // A link to an item that is gone reaches no project: only those who reach
  // every project see it.
  EXPECT_EQ(Call("get_item_links", {{"item_id", N.ProcId}})["links"].size(), 2u);
  // Acts as the administrator from here on, who reaches every project and so also sees the link to
  // the missing item.
  ActAs(N.AdminId);
  // Outgoing first (to the film, to an item that is gone), then incoming.
  const Json links = Call("get_item_links", {{"item_id", N.ProcId}})["links"];
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0]["direction"], "outgoing");
  EXPECT_EQ(links[0]["linked_item_id"], M.FilmId);
  EXPECT_EQ(links[0]["linked_item_title"], "Film B");
  // A link to a missing item keeps its id but has an empty title.
  EXPECT_EQ(links[1]["linked_item_id"], 99999);
  EXPECT_EQ(links[1]["linked_item_title"], "");
  EXPECT_EQ(links[2]["direction"], "incoming");
  EXPECT_EQ(links[2]["linked_item_id"], N.ActionId);
  EXPECT_EQ(links[2]["created_by"], N.PowerUserId);
  // Only the first 19 characters, date and time to the second, are compared, so whatever follows
  // is ignored.
  EXPECT_EQ(links[2]["created_date"].get<std::string>().substr(0, 19), "2024-02-01T12:00:00");

  const Json equipment = Call("list_equipment", Json::object())["equipment"];
  ASSERT_EQ(equipment.size(), 2u);
  EXPECT_EQ(equipment[0]["urls"], "http://book http://info");
  EXPECT_EQ(equipment[0]["equipment_type"], "Furnace");
  // The second equipment's urls come back as a single space.
  EXPECT_EQ(equipment[1]["urls"], " ");
  EXPECT_EQ(Call("list_equipment", {{"equipment_type_id", M.EquipmentTypeId}})["equipment"].size(), 2u);
  // An unknown equipment type id gives an empty list, not an error.
  EXPECT_EQ(Call("list_equipment", {{"equipment_type_id", 999}})["equipment"].size(), 0u);

  // The lower-case kind matches "Measurement", so the kind is matched without regard to case.
  const Json heat = Call("list_action_types", {{"kind", "measurement"}})["action_types"];
  ASSERT_EQ(heat.size(), 1u);
  EXPECT_EQ(heat[0], (Json{{"id", M.ActionTypeId},
                           {"kind", "Measurement"},
                           {"item_type", "Testing"},
                           {"title", "Heat"},
                           {"description", ""},
                           {"equipment_type", "Furnace"},
                           {"equipment", "Oven 3"}}));
  const Json all = Call("list_action_types", Json::object())["action_types"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["kind"], "Synthesys");
  EXPECT_EQ(all[1]["equipment"], "");
  // A kind that is not recognised is refused, and the message echoes the given text.
  EXPECT_EQ(ErrorOf("list_action_types", {{"kind", "Synthesis"}}), "Invalid kind: Synthesis");
}

TEST_F(ToolsOnServices, ProtocolsCommentsSignaturesUsersAndRules) {
  // The plain lab entry and the note are not protocols.
  const Json protocols = Call("get_protocols", {{"item_id", N.ProcId}})["protocols"];
  ASSERT_EQ(Ids(protocols), (std::vector<std::int64_t>{M.ProtocolId, M.BareProtocolId}));
  EXPECT_EQ(protocols[0]["protocol_type"], "ptExperiment");
  EXPECT_EQ(protocols[0]["validation_status"], "vsInReview");
  // A protocol never modified has null here rather than no key.
  EXPECT_EQ(protocols[0]["modified_date"], nullptr);
  EXPECT_EQ(protocols[0]["status_history"],
            (Json::array({Json{{"old_status", "vsDraft"},
                               {"new_status", "vsInReview"},
                               {"changed_by", N.PowerUserId},
                               {"changed_date", protocols[0]["status_history"][0]["changed_date"]},
                               {"comment", "ready"}}})));
  EXPECT_EQ(protocols[1]["protocol_type"], "");
  EXPECT_EQ(protocols[1]["status_history"], Json::array());
  // Each item tool reports an unknown item with the same message.
  for (const char *tool : {"get_protocols", "get_comments", "get_item_links", "get_signatures"}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(ErrorOf(tool, {{"item_id", 99999}}), "Item not found: 99999");
  }
  EXPECT_EQ(ErrorOf("get_protocols", Json::object()), "Missing required parameter: item_id");

  const Json comments = Call("get_comments", {{"item_id", N.ProcId}})["comments"];
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0]["user_name"], "alice");
  EXPECT_EQ(comments[0]["text"], "Looks fine");

  const Json signatures = Call("get_signatures", {{"item_id", M.SignedChildId}})["signatures"];
  ASSERT_EQ(signatures.size(), 1u);
  EXPECT_EQ(signatures[0]["meaning"], "Approved");
  EXPECT_EQ(signatures[0]["content_hash"], std::string(64, 'a'));

  // E-mail and role of others are for supervisors and administrators.
  EXPECT_EQ(Call("list_users", Json::object())["users"][2]["role"], "");
  ActAs(N.AdminId);
  const Json users = Call("list_users", Json::object())["users"];
  // All four users are listed, the archived one included.
  ASSERT_EQ(users.size(), 4u);  // the archived user too
  EXPECT_EQ(users[0], (Json{{"id", N.PowerUserId},
                            {"username", "alice"},
                            {"first_name", "alice"},
                            {"last_name", ""},
                            {"email", ""},
                            {"role", "PowerUser"}}));
  EXPECT_EQ(users[3]["role"], "Admin");

  const Json rules = Call("list_audit_rules", Json::object())["rules"];
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["severity"], "Warning");
  EXPECT_EQ(rules[0]["is_active"], true);
  EXPECT_EQ(rules[0]["action_type"], "Heat");
  EXPECT_EQ(rules[0]["equipment"], "Oven 3");
  // Required files and values are listed as objects with their own fields, not as bare ids.
  EXPECT_EQ(rules[0]["required_files"], (Json::array({Json{{"id", M.DatTypeId}, {"ext", ".dat"}, {"description", "Raw data"}}})));
  EXPECT_EQ(rules[0]["required_values"],
            (Json::array({Json{{"id", N.HardnessTypeId}, {"symbol", "H"}, {"title", "Hardness"}, {"units", "GPa"}}})));
}

TEST_F(ToolsOnServices, AuditLogFiltersNewestFirst) {
  struct Case {
    Json args;
    std::vector<std::string> descriptions;
  };
  // Entity types match without regard to case ("item"), results are newest first, limit 0 gives an
  // empty log, and a date range can mix folder and item entries.
  const Case cases[] = {
      {{{"entity_type", "Item"}, {"operation", "Update"}, {"limit", 3}}, {"update 20", "update 19", "update 18"}},
      {{{"entity_type", "item"}, {"operation", "Create"}}, {"created"}},
      {{{"entity_type", "Project"}, {"entity_id", N.ProjectId}}, {"project"}},
      {{{"date_from", "2024-05-18"}, {"date_to", "2024-06-30"}}, {"folder", "update 20", "update 19", "update 18"}},
      {{{"limit", 0}}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.dump());
    std::vector<std::string> got;
    const Json log = Call("get_audit_log", c.args)["audit_log"];
    for (const auto &e : log) got.push_back(e["description"]);
    EXPECT_EQ(got, c.descriptions);
  }
  EXPECT_EQ(Call("get_audit_log", {{"limit", 5}, {"user_id", N.PowerUserId}})["audit_log"].size(), 5u);
  // With no filter all 24 entries come back.
  EXPECT_EQ(Call("get_audit_log", Json::object())["audit_log"].size(), 24u);
  const Json one = Call("get_audit_log", {{"entity_type", "Folder"}})["audit_log"][0];
  EXPECT_EQ(one["entity_type"], "Folder");
  EXPECT_EQ(one["operation"], "Update");
  EXPECT_EQ(one["entity_id"], N.FolderId);

  // The prefixed form "aetItem" is refused, though "Item" and "item" are accepted.
  EXPECT_EQ(ErrorOf("get_audit_log", {{"entity_type", "aetItem"}}), "Invalid entity_type: aetItem");
  EXPECT_EQ(ErrorOf("get_audit_log", {{"operation", "Insert"}}), "Invalid operation: Insert");
  // Only that unreadable date text gives some error is checked, not its wording.
  EXPECT_NE(ErrorOf("get_audit_log", {{"date_from", "last week"}}), "");
}

TEST_F(ToolsOnServices, ProjectStatsCountLiveItemsAndRecentActivity) {
  const Json stats = Call("get_project_stats", {{"project_id", N.ProjectId}});
  // Live items: Melt A, Indent A, Polish A, Hardness map, Melt B, Certified run and scan.
  EXPECT_EQ(stats["project_title"], "Alloys");
  EXPECT_EQ(stats["item_count"], 7);
  EXPECT_EQ(stats["file_count"], 3);
  EXPECT_EQ(stats["value_count"], 4);
  EXPECT_EQ(stats["protocol_count"], 2);
  EXPECT_EQ(stats["tag_count"], 1);
  const Json activity = stats["recent_activity"];
  ASSERT_EQ(activity.size(), 10u);  // folder rows are not kept
  // The id and timestamp are taken from the result, so only type, operation and description are
  // checked; the newest entry comes first, as in the audit log.
  EXPECT_EQ(activity[0], (Json{{"id", activity[0]["id"]},
                               {"entity_type", "Item"},
                               {"operation", "Update"},
                               {"timestamp", activity[0]["timestamp"]},
                               {"description", "update 20"}}));

  const Json empty = Call("get_project_stats", {{"project_id", M.EmptyProjectId}});
  EXPECT_EQ(empty["item_count"], 0);
  EXPECT_EQ(empty["file_count"], 0);
  EXPECT_EQ(empty["tag_count"], 0);
  // A project with no items still has its own activity entry.
  ASSERT_EQ(empty["recent_activity"].size(), 1u);
  EXPECT_EQ(empty["recent_activity"][0]["description"], "empty project");
  // An unknown project id is refused with its number in the message.
  EXPECT_EQ(ErrorOf("get_project_stats", {{"project_id", 99999}}), "Project not found: 99999");
}
