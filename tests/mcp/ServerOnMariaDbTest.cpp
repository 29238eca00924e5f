// The tools and the write gates over the real data layer on the MariaDB test
// service: criteria, soft deletes, dates, permissions, and fresh rows per call.
#include <gtest/gtest.h>

#include <set>

#include "NotebookBuilder.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "orm/ObjectManager.h"
#include "unit_ManagerToolData.h"
#include "unit_ToolsNavigation.h"
#include "unit_ToolsValues.h"
#include "unit_MCPServer.h"

using namespace qormcp;
using namespace qormcp::fixtures;
using IdList = std::vector<std::int64_t>;

namespace {

IdList Ids(const Json &list, const char *key = "id") {
  IdList ids;
  for (const auto &e : list) ids.push_back(e[key].get<std::int64_t>());
  return ids;
}

// Fixture for the tests below. Each test gets a newly created database with a unique name, filled
// with the small notebook, and served through its own McpServer module. TearDown drops that
// database again, so tests never share rows.
class ServerOnMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    QOR_REQUIRE_MARIADB(service);
    (void)service;
    FServer = MariaDbFromEnvironment();
    FName = QString::fromStdString(qortest::uniqueDatabaseName("qor_mcp"));
    CreateDatabase(FServer, FName, true);
    // The notebook is written through its own connection, as the desktop would.
    {
      // The braces end the writer before the server's module connects. The server therefore sees
      // the notebook only through what reached the database, not through objects the writer still
      // holds.
      TConnectionModule writer(qor::orm::ClassSet::Desktop);
      writer.ConnectMySQL(Settings(FServer, FName));
      N = BuildSmallNotebook(*writer.GetManager());
    }
    FModule = std::make_unique<TConnectionModule>(qor::orm::ClassSet::McpServer);
    FModule->ConnectMySQL(Settings(FServer, FName));
    FManager = FModule->GetManager();
    // One TManagerToolData serves as both the data source and the write gates. Both therefore read
    // through the same manager and connection.
    FData = std::make_unique<TManagerToolData>(*FManager);
    TToolContext ctx;
    ctx.Data = FData.get();
    ctx.Gates = FData.get();
    // The administrator reads everything; what others read is tested on its own.
    ctx.UserId = N.AdminId;
    // After every tool call the manager is emptied. The next call must then load rows again, which
    // lets changes made by other sessions show up; EveryCallReadsFreshRowsAndLeavesTheManagerEmpty
    // checks this.
    ctx.AfterCall = [m = FManager.get()] { m->Clear(); };
    FRegistry = std::make_unique<TToolRegistry>(std::move(ctx));
    RegisterNavigationTools(*FRegistry);
    RegisterValueTools(*FRegistry);
  }
  // Teardown runs in the reverse order of dependency: the registry and the tool data use the
  // manager, which belongs to the module's connection. The database is dropped through that
  // connection before the module is reset.
  void TearDown() override {
    FRegistry.reset();
    FData.reset();
    FManager.reset();
    if (FModule) {
      FModule->DBConnection()->exec("DROP DATABASE " + FModule->DBConnection()->quote(FName));
      FModule.reset();
    }
  }
  Json Call(const std::string &tool, const Json &args) { return FRegistry->Execute(tool, &args); }
  // A writing tool's gate, run as a tool call: "" when allowed, else the refusal.
  std::string Probe(std::int64_t projectId) {
    // The registry is rebuilt in every SetUp, so this probe tool is registered at most once per
    // test. A gate refusal comes back as an EToolError, and its text is returned, so cases can
    // compare it as a plain string.
    if (!FRegistry->HasTool("probe"))
      FRegistry->Register("probe", "", TSchemaBuilder().Integer("project_id", "").Build(),
                          [](const TToolArgs &a, TToolContext &ctx) {
                            RequireProjectWrite(ctx, a.RequiredInt("project_id"));
                            return Json::object();
                          });
    try {
      Call("probe", {{"project_id", projectId}});
      return "";
    } catch (const EToolError &e) {
      return e.what();
    }
  }
  // An independent session with the same parameters. It changes rows behind the server's back, or
  // kills its connection, without going through the server's manager.
  std::shared_ptr<qor::db::MariaDbConnection> OtherSession() {
    return std::make_shared<qor::db::MariaDbConnection>(Params(FServer, FName));
  }

  TMariaDbServer FServer;
  QString FName;
  // Ids of the users, projects, items and value types that the small notebook created; the
  // expected results are written in terms of these.
  TSmallNotebook N;
  std::unique_ptr<TConnectionModule> FModule;
  std::unique_ptr<TObjectManager> FManager;
  std::unique_ptr<TManagerToolData> FData;
  std::unique_ptr<TToolRegistry> FRegistry;
};

}  // namespace

TEST_F(ServerOnMariaDb, ReadingToolsTranslateFiltersIntoQueries) {
  const Json projects = Call("list_projects", Json::object())["projects"];
  // The archived project is left out unless include_archived is set, which is why the count below
  // is 4 and this one is 3.
  EXPECT_EQ(Ids(projects), (IdList{N.ProjectId, N.SharedProjectId, N.ReadOnlyProjectId}));
  EXPECT_EQ(projects[0]["item_count"], 2);  // the soft-deleted item is not counted
  EXPECT_EQ(projects[0]["owner"], "alice");
  EXPECT_EQ(Ids(Call("list_projects", {{"include_archived", true}})["projects"]).size(), 4u);
  EXPECT_EQ(Ids(Call("list_folders", {{"project_id", N.ProjectId}})["folders"]), (IdList{N.FolderId, N.SubFolderId}));

  struct Case {
    Json args;
    IdList ids;
  };
  // The last case filters on the subfolder, which holds none of the project's items, so the
  // expected list is empty.
  const Case cases[] = {
      {{{"project_id", N.ProjectId}}, {N.ProcId, N.ActionId}},
      {{{"project_id", N.ProjectId}, {"level", "Action"}}, {N.ActionId}},
      {{{"project_id", N.ProjectId}, {"item_type", "Synthesis"}}, {N.ProcId}},
      {{{"project_id", N.ProjectId}, {"folder_id", N.SubFolderId}}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(Ids(Call("list_items", c.args)["items"]), c.ids);
  }

  const Json item = Call("get_item", {{"item_id", N.ProcId}});
  // Only the first 23 characters are compared, through the milliseconds, so whatever follows them
  // in the text does not affect the check.
  EXPECT_EQ(item["created_date"].get<std::string>().substr(0, 23), "2024-01-10T09:30:00.000");
  EXPECT_EQ(Ids(item["children"]), (IdList{N.ActionId}));
  EXPECT_EQ(item["values"].size(), 3u);
  EXPECT_EQ(item["values"][2]["value"], 3.14159);
  EXPECT_EQ(item["entries"].size(), 1u);
  // Asked for by id, the soft-deleted item is still returned, flagged, even though list counts
  // leave it out.
  EXPECT_EQ(Call("get_item", {{"item_id", N.DeletedId}})["is_deleted"], true);

  // Dates select by the item's creation; the notebook's values all carry 2024-01-10.
  EXPECT_EQ(Ids(Call("query_values", {{"date_from", "2024-02-01"}})["values"], "item_id"),
            (IdList{N.ActionId, N.FilmId, N.FilmId}));
  EXPECT_EQ(Call("query_values", {{"value_type", "h"}, {"project_id", N.ProjectId}})["values"].size(), 2u);
  EXPECT_EQ(Ids(Call("correlate_values", {{"result_type_id", N.HardnessTypeId}})["items"], "item_id"),
            (IdList{N.ProcId, N.FilmId}));
  EXPECT_EQ(Ids(Call("list_value_types", {{"category", "1"}})["value_types"]).size(), 2u);
}

// Archived users, unknown names and the empty name all resolve to nothing; only alice is found,
// with her stored role.
TEST_F(ServerOnMariaDb, GatesOnStoredUsersProjectsAndPermissions) {
  const auto alice = FData->ResolveUser("alice");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->Id, N.PowerUserId);
  EXPECT_EQ(alice->RoleString, "PowerUser");
  EXPECT_FALSE(FData->ResolveUser("dave"));  // archived
  EXPECT_FALSE(FData->ResolveUser("nobody"));
  EXPECT_FALSE(FData->ResolveUser(""));

  struct Case {
    qint32 user, project;
    std::string refusal;
  };
  const auto id = [](qint32 v) { return std::to_string(v); };
  const Case cases[] = {
      {N.PowerUserId, N.ProjectId, ""},
      {N.PowerUserId, N.SharedProjectId, ""},
      {N.PowerUserId, N.ReadOnlyProjectId, "Access denied: no write permission on project " + id(N.ReadOnlyProjectId)},
      {N.PowerUserId, N.ArchivedProjectId, "Project " + id(N.ArchivedProjectId) + " is archived and cannot be modified."},
      {N.PowerUserId, 999, "Project not found: 999"},
      {N.PlainUserId, N.ProjectId, "Access denied: role \"User\" cannot write."},
      {N.AdminId, N.ReadOnlyProjectId, ""},
      {N.AdminId, N.ArchivedProjectId, "Project " + id(N.ArchivedProjectId) + " is archived and cannot be modified."},
      {N.ArchivedUserId, N.ProjectId, "No authenticated user configured. Log in to QOR3 desktop app first."},
  };
  // The cases show which checks win. An archived project refuses even the administrator, while the
  // administrator may write to the read-only project. An archived user is treated as no user at
  // all.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.user) + " on " + std::to_string(c.project));
    // Context() is changed in place, so each probe below runs as the user of that case.
    FRegistry->Context().UserId = c.user;
    EXPECT_EQ(Probe(c.project), c.refusal);
  }
}

TEST_F(ServerOnMariaDb, EveryCallReadsFreshRowsAndLeavesTheManagerEmpty) {
  FRegistry->Context().UserId = N.PowerUserId;
  EXPECT_EQ(Probe(N.SharedProjectId), "");
  Call("get_item", {{"item_id", N.ProcId}});
  EXPECT_EQ(FManager->HeldCount(), 0u);

  // Another session takes the permission back, then demotes the user.
  std::shared_ptr<qor::db::MariaDbConnection> other = OtherSession();
  // No WHERE clause is given, so every permission row is set to access level 0; the shared
  // project's write permission goes away.
  other->exec("UPDATE " + other->quote("ProjectPermissions") + " SET " + other->quote("AccessLevel") + " = 0");
  EXPECT_EQ(Probe(N.SharedProjectId), "Access denied: no write permission on project " + std::to_string(N.SharedProjectId));
  // Per the expectation below, role 1 reads back as "User", which may not write to any project,
  // not even the user's own.
  other->exec("UPDATE " + other->quote("Users") + " SET " + other->quote("Role") + " = 1 WHERE " + other->quote("Id") + " = ?",
              {qint64(N.PowerUserId)});
  EXPECT_EQ(Probe(N.ProjectId), "Access denied: role \"User\" cannot write.");
}

TEST_F(ServerOnMariaDb, WalksPastOnePageOfItemsOnceEach) {
  {
    TConnectionModule writer(qor::orm::ClassSet::Desktop);
    writer.ConnectMySQL(Settings(FServer, FName));
    // 1,201 more items are added to the same database through a separate writer, which is enough
    // to need more than one page when the values are read.
    BuildLargeNotebook(*writer.GetManager(), 1, 1201);
  }
  const Json all = Call("correlate_values", {{"result_type_id", N.HardnessTypeId}, {"limit", 5000}});
  // The large notebook's own "H" type differs from the small one's, so only the small notebook's items match...
  EXPECT_EQ(all["count"], 2);
  std::set<std::int64_t> seen;
  const Json big = Call("query_values", {{"rec_type", "TEST_RESULT"}, {"limit", 5000}});
  // insert().second is false for a value_id seen before, so any value returned twice across page
  // boundaries fails here.
  for (const auto &v : big["values"]) EXPECT_TRUE(seen.insert(v["value_id"].get<std::int64_t>()).second);
  EXPECT_EQ(seen.size(), 1201u + 3u);  // every result once: 1,201 new items, 3 of the small notebook
  // With a limit below the total, exactly that many values come back, not a whole page more.
  EXPECT_EQ(Call("query_values", {{"limit", 1100}})["values"].size(), 1100u);
}

TEST_F(ServerOnMariaDb, SearchAnswersFromTheNotebooksFullTextSearch) {
  const Json hits = Call("search", {{"query", "melt"}})["results"];
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0]["item_id"], N.ProcId);
  EXPECT_EQ(hits[0]["project_id"], N.ProjectId);
  EXPECT_EQ(hits[0]["folder_id"], N.FolderId);
  EXPECT_EQ(hits[0]["kind"], "Item");
  EXPECT_EQ(hits[0]["entity_name"], "Melt A");
  EXPECT_EQ(hits[0]["matched_field"], "Title");
  // The project filter applies after the search; deleted items are never found.
  EXPECT_EQ(Call("search", {{"query", "melt"}, {"project_id", N.SharedProjectId}})["results"], Json::array());
  EXPECT_EQ(Call("search", {{"query", "Scrapped"}})["results"], Json::array());
}

// An argument larger than the server takes in one request is refused with
// the sizes before anything is sent; the connection stays, and the next call
// is answered.
TEST_F(ServerOnMariaDb, AnArgumentTooLargeToSendIsRefusedAndTheNextCallIsAnswered) {
  // 17 MiB of a single letter. The refusal has to name max_allowed_packet, the server setting the
  // argument exceeds.
  const std::string query(17 * 1024 * 1024, 'q');
  try {
    Call("search", {{"query", query}});
    // ADD_FAILURE records the failure without ending the test, so the follow-up call below still
    // runs.
    ADD_FAILURE() << "a query larger than the server takes was sent";
  } catch (const std::exception &e) {
    EXPECT_NE(std::string(e.what()).find("max_allowed_packet"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Ids(Call("list_projects", Json::object())["projects"]).size(), 3u);
}

// A connection the server dropped (killed, restarted, idle too long) is
// opened again before the next call.
TEST_F(ServerOnMariaDb, ALostConnectionIsOpenedAgainForTheNextCall) {
  // The registry is rebuilt the same way as in SetUp, except that BeforeCall now keeps the module
  // connected. Only the navigation tools are registered, because these are all that this test
  // calls.
  FRegistry.reset();
  TToolContext ctx;
  ctx.Data = FData.get();
  ctx.Gates = FData.get();
  ctx.UserId = N.AdminId;
  ctx.AfterCall = [m = FManager.get()] { m->Clear(); };
  ctx.BeforeCall = KeepConnected(*FModule);
  FRegistry = std::make_unique<TToolRegistry>(std::move(ctx));
  RegisterNavigationTools(*FRegistry);
  ASSERT_EQ(Ids(Call("list_projects", Json::object())["projects"]).size(), 3u);

  const auto admin = OtherSession();
  // The server's own session id is read, so that the other session can kill exactly that
  // connection.
  const qint64 own = qor::db::toInt(FModule->DBConnection()->scalar("SELECT CONNECTION_ID()", {}, qor::db::ValueType::Integer));
  admin->execDirect(QStringLiteral("KILL %1").arg(own));
  // If BeforeCall did not reconnect, this first call after the KILL would fail on the dropped
  // connection.
  EXPECT_EQ(Ids(Call("list_projects", Json::object())["projects"]).size(), 3u) << "the call after the loss failed";
  EXPECT_EQ(Ids(Call("list_folders", {{"project_id", N.ProjectId}})["folders"]).size(), 2u);
}
