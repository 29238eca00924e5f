// The reading tools show each acting user what the desktop shows that user:
// the projects the access rule reaches and what lies in them, the recycle
// bin where the user may change the project, the audit log and the user
// list by role; nothing of a project without an acting user. On both
// backends, through the server's own wiring.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>

#include "NotebookBuilder.h"
#include "TestServices.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_AuditWriter.h"
#include "unit_DataModel.h"
#include "unit_ManagerFileData.h"
#include "unit_ManagerToolData.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_ToolsFiles.h"
#include "unit_ToolsMetadata.h"
#include "unit_ToolsNavigation.h"
#include "unit_ToolsValues.h"
#include "unit_ToolsWrite.h"

using namespace qormcp;
using namespace qormcp::fixtures;
using IdSet = std::set<std::int64_t>;

namespace {

// Each test below runs once per value: SQLite keeps the notebook in a file under FDir, while
// MariaDB uses a freshly named database on the server from the environment, guarded by
// QOR_REQUIRE_MARIADB.
enum class Backend { SQLite, MariaDB };

// The small notebook, shared further: bob reads "Shared", the guest gus
// reads "Alloys"; a deleted item in "Shared"; a tag on an item of each of
// the two; a link between them; four audit entries, two about each.
struct TNotebook {
  // Ids of the base notebook from BuildSmallNotebook. The four ids below are added by Build and
  // stay zero until it fills them.
  TSmallNotebook N;
  qint32 GuestId = 0, FilmId = 0, OldFilmId = 0, FileId = 0;
};

// Writes every fixture through the one manager. Each row is saved after the rows it refers to:
// users and projects come before the permissions, the film before its file, and the tag before its
// item tags.
TNotebook Build(TObjectManager &m) {
  TNotebook b;
  b.N = BuildSmallNotebook(m);
  const TSmallNotebook &n = b.N;
  const TDateTime at = TDateTime::FromParts(2024, 5, 1);
  // Every base user gets an e-mail, so list_users can be checked to blank it. The users test
  // expects a non-empty e-mail exactly where the viewer sees the whole record.
  for (const qint32 id : {n.PowerUserId, n.PlainUserId, n.AdminId, n.ArchivedUserId}) {
    auto u = m.Find<TUser>(id);
    u->Email = u->Username + "@lab.example";
  }
  // The guest is not part of the base notebook. Its dbGuest role is what limits it to its own row
  // in list_users.
  auto gus = std::make_shared<TUser>();
  gus->Username = "gus";
  gus->Password = "!";
  gus->FirstName = "gus";
  gus->Email = "gus@lab.example";
  gus->Role = dbGuest;
  gus->CreatedDate = at;
  m.Save(gus);
  b.GuestId = gus->Id;
  // Each grant made here is read-only and is granted by the administrator. A read-only share lets
  // the user read the project but not see its recycle bin.
  auto permit = [&](qint32 project, const std::shared_ptr<TUser> &user) {
    auto p = std::make_shared<TProjectPermission>();
    p->Project = m.Find<TProject>(project);
    p->User = user;
    p->AccessLevel = alReadOnly;
    p->GrantedBy = n.AdminId;
    p->GrantedDate = at;
    m.Save(p);
  };
  // The plain user reads only the Shared project and the guest reads only the project that holds
  // the procedure. The readers table in the first test follows from these two grants.
  permit(n.SharedProjectId, m.Find<TUser>(n.PlainUserId));
  permit(n.ProjectId, gus);

  const TItemDictionary I;
  // Film B is looked up by its title. front() takes the first match and expects at least one.
  b.FilmId = m.Query<TItem>().Where(Eq(I.Title(), QStringLiteral("Film B"))).List().front()->Id;
  // A deleted item in the Shared project, which puts it in that project's recycle bin. Only
  // readers who may change Shared should see it: the power user and the administrator, not the
  // plain user with the read-only share.
  auto oldFilm = std::make_shared<TItem>();
  oldFilm->ProjectID = n.SharedProjectId;
  oldFilm->Level = TItemLevel::Item;
  oldFilm->Type_ = TItemType::Testing;
  oldFilm->Title = "Old film";
  oldFilm->CreatedDate = at;
  oldFilm->IsDeleted = true;
  m.Save(oldFilm);
  b.OldFilmId = oldFilm->Id;

  // A file is attached to Film B, so extract_file_key_values must be refused exactly for the users
  // who cannot read that film.
  auto type = std::make_shared<TFileType>();
  type->Ext = ".dat";
  type->Description = "Raw data";
  type->CreatedDate = at;
  m.Save(type);
  auto film = m.Find<TItem>(b.FilmId);
  auto file = std::make_shared<TFile>();
  file->FileType = type;
  file->Title = "Scan";
  file->Hash = "0";
  file->CreatedDate = at;
  file->Item = film;
  // The file is saved only through the film's Files collection, not by its own Save. That is why
  // its Id is read after the Flush below.
  film->Files.Add(file);
  m.Flush();
  b.FileId = file->Id;

  // The single tag is placed on one item in each of the two projects. list_tags then counts 2 uses
  // for a user who reads both projects and 1 for the plain user or the guest.
  auto tag = std::make_shared<TTag>();
  tag->Name = "alloy";
  tag->Color = "#FF0000";
  tag->CreatedBy = n.AdminId;
  tag->CreatedDate = at;
  m.Save(tag);
  for (const qint32 item : {n.ProcId, b.FilmId}) {
    auto it = std::make_shared<TItemTag>();
    it->ItemId = item;
    it->TagId = tag->Id;
    it->CreatedDate = at;
    m.Save(it);
  }
  // This link crosses the two projects, from the procedure to Film B. The guest reads the
  // procedure but not the film, so its view of the procedure's links must come back empty.
  auto link = std::make_shared<TItemLink>();
  link->SourceItemId = n.ProcId;
  link->TargetItemId = b.FilmId;
  link->Label_ = "sample of";
  link->CreatedBy = n.PowerUserId;
  link->CreatedDate = at;
  m.Save(link);
  m.Flush();

  // The four audit rows are committed together in one unit of work. Their descriptions are the
  // strings the audit checks compare against: two concern the procedure's project and two concern
  // Shared.
  TUnitOfWork work(m);
  WriteAuditLog(m, aetProject, n.ProjectId, aoCreate, n.PowerUserId, "alloys made");
  WriteAuditLog(m, aetItem, n.ProcId, aoUpdate, n.PowerUserId, "melt edited");
  WriteAuditLog(m, aetItem, b.FilmId, aoUpdate, n.AdminId, "film edited");
  WriteAuditLog(m, aetProject, n.SharedProjectId, aoUpdate, n.AdminId, "shared edited");
  work.Commit();
  return b;
}

// Each test gets a fresh notebook, written in SetUp and read back only through the registered
// tools, as the server would read it.
class ReadAccess : public ::testing::TestWithParam<Backend> {
 protected:
  // Builds the database, fills it with the Desktop class set, then wires the tools over a separate
  // McpServer connection to the same database.
  void SetUp() override {
    if (GetParam() == Backend::MariaDB) {
      QOR_REQUIRE_MARIADB(service);
      (void)service;
      FServer = MariaDbFromEnvironment();
      FName = QString::fromStdString(qortest::uniqueDatabaseName("qor_mcp_access"));
      CreateDatabase(FServer, FName, true);
    }
    // Written as the desktop would, read as the server does.
    {
      // The writer lives only inside this block. It is destroyed before the server's module opens,
      // so the tools read what was stored, not objects the writer still held.
      TConnectionModule writer(qor::orm::ClassSet::Desktop);
      connect(writer);
      B = Build(*writer.GetManager());
    }
    // These objects depend on one another and are built in order: the data model from the module,
    // the tool data from the model's manager, and the file data from the model. TearDown releases
    // them in the reverse order.
    FModule = std::make_unique<TConnectionModule>(qor::orm::ClassSet::McpServer);
    connect(*FModule);
    FDataModel = std::make_unique<TDataModel>(*FModule);
    FData = std::make_unique<TManagerToolData>(FDataModel->Manager());
    FFiles = std::make_unique<TManagerFileData>(*FDataModel);
    TToolContext ctx;
    ctx.Manager = &FDataModel->Manager();
    ctx.Data = FData.get();
    ctx.Gates = FData.get();
    ctx.Files = FFiles.get();
    // Empties the manager after every tool call, so objects loaded for one call are not carried
    // into the next.
    ctx.AfterCall = [m = ctx.Manager] { m->Clear(); };
    FRegistry = std::make_unique<TToolRegistry>(std::move(ctx));
    // All five tool groups are registered, the write tools included, because the writing-tools
    // test calls create_folder, create_item, add_value and move_item.
    RegisterNavigationTools(*FRegistry);
    RegisterValueTools(*FRegistry);
    RegisterFileTools(*FRegistry);
    RegisterMetadataTools(*FRegistry);
    RegisterWriteTools(*FRegistry);
  }
  // Members that depend on the module are reset before it. On MariaDB, the test database is
  // dropped through the module's own connection while that connection still exists.
  void TearDown() override {
    FRegistry.reset();
    FFiles.reset();
    FData.reset();
    FDataModel.reset();
    if (FModule && GetParam() == Backend::MariaDB)
      FModule->DBConnection()->exec("DROP DATABASE " + FModule->DBConnection()->quote(FName));
    FModule.reset();
  }
  // Both the writer and the server's module go through this function, so they always open the same
  // database.
  void connect(TConnectionModule &m) {
    if (GetParam() == Backend::MariaDB)
      m.ConnectMySQL(Settings(FServer, FName));
    else
      m.ConnectSQLite(FDir.filePath(QStringLiteral("notebook.db")));
  }

  // A project of the administrator's that nobody shares, with one item in
  // it (links from the film and audit rows too, when Linked).
  std::pair<qint32, qint32> MakePrivateProject(bool Linked) {
    // Opens a second Desktop writer, as SetUp does. The project is owned by the administrator and
    // gets no permission rows, so only the administrator may read it.
    const TSmallNotebook &n = B.N;
    TConnectionModule writer(qor::orm::ClassSet::Desktop);
    connect(writer);
    const auto manager = writer.GetManager();
    TObjectManager &m = *manager;
    const TDateTime at = TDateTime::FromParts(2024, 5, 2);
    auto project = std::make_shared<TProject>();
    project->Title = "Private";
    project->FileFolder = "[00099]Private";
    project->Owner = m.Find<TUser>(n.AdminId);
    project->CreatedDate = at;
    m.Save(project);
    // The project is flushed first because the item refers to it through project->Id.
    m.Flush();
    auto item = std::make_shared<TItem>();
    item->ProjectID = project->Id;
    item->Level = TItemLevel::Item;
    item->Type_ = TItemType::Testing;
    item->Title = "Secret";
    item->CreatedDate = at;
    m.Save(item);
    m.Flush();
    // The unlinked variant stops here, before any links or audit rows exist, which is what the
    // writing-tools test needs.
    if (!Linked) return {project->Id, item->Id};
    // Two links leave Film B: one to the old film in Shared's recycle bin, one to the private
    // item. The power user should see only the first, and the administrator both.
    for (const auto &[to, label] : {std::pair{B.OldFilmId, "earlier"}, std::pair{qint32(item->Id), "hidden"}}) {
      auto link = std::make_shared<TItemLink>();
      link->SourceItemId = B.FilmId;
      link->TargetItemId = to;
      link->Label_ = label;
      link->CreatedBy = n.AdminId;
      link->CreatedDate = at;
      m.Save(link);
    }
    m.Flush();
    TUnitOfWork work(m);
    // These two descriptions are the ones the links-and-audit test counts. They should appear only
    // for the administrator.
    WriteAuditLog(m, aetProject, project->Id, aoUpdate, n.AdminId, "private edited");
    WriteAuditLog(m, aetItem, item->Id, aoUpdate, n.AdminId, "secret edited");
    work.Commit();
    return {project->Id, item->Id};
  }

  // A value sets the acting user in the registry's context, and an empty optional removes it.
  // NoActingUserReadsNoProjectData uses the empty case.
  void ActAs(std::optional<qint32> user) {
    if (user)
      FRegistry->Context().UserId = *user;
    else
      FRegistry->Context().UserId.reset();
  }
  // Execute throws when a tool refuses. ErrorOf depends on this to turn a refusal into its text.
  Json Call(const std::string &tool, const Json &args) { return FRegistry->Execute(tool, &args); }
  // The refusal, or "" when the call succeeds.
  std::string ErrorOf(const std::string &tool, const Json &args) {
    // Any std::exception counts as a refusal. Its what() text is compared verbatim with the
    // expected message.
    try {
      Call(tool, args);
      return "";
    } catch (const std::exception &e) {
      return e.what();
    }
  }
  // Gathers the value of key from each element of result[list]. Because the result is a set, the
  // order and any repeats in the reply do not matter to the comparison.
  IdSet Ids(const std::string &tool, const Json &args, const char *list, const char *key) {
    IdSet ids;
    const Json result = Call(tool, args);
    for (const auto &e : result[list]) ids.insert(e[key].get<std::int64_t>());
    return ids;
  }

  // Holds the SQLite file. The MariaDB server settings and name below are set only on that
  // backend.
  QTemporaryDir FDir;
  TMariaDbServer FServer;
  QString FName;
  TNotebook B;
  std::unique_ptr<TConnectionModule> FModule;
  std::unique_ptr<TDataModel> FDataModel;
  std::unique_ptr<TManagerToolData> FData;
  std::unique_ptr<TManagerFileData> FFiles;
  std::unique_ptr<TToolRegistry> FRegistry;
};

// What is not the user's to read is answered as what does not exist: the
// answer tells no one which ids exist.
std::string NotFound(const char *what, std::int64_t id) { return std::string(what) + " not found: " + std::to_string(id); }
// An id the fixtures never create. Every tool is expected to answer it as not found.
constexpr std::int64_t kMissing = 999999;

TEST_P(ReadAccess, ProjectsAndWhatIsInThemByTheAccessRule) {
  const TSmallNotebook &n = B.N;
  const qint32 alice = n.PowerUserId, bob = n.PlainUserId, gus = B.GuestId, carol = n.AdminId;
  // A, S and R are the three base projects. Every reader is asked about all three, so every
  // refusal is checked as well as every success.
  const std::int64_t A = n.ProjectId, S = n.SharedProjectId, R = n.ReadOnlyProjectId;
  // Each field lists what the reader should succeed with. Every other project or item in the
  // probes must be refused as not found.
  struct Reader {
    const char *name;
    qint32 id;
    IdSet projects;  // readable, listed without archived ones
    IdSet items;     // readable, the recycle bin's where the project may be changed
  };
  // Example, the plain user: it reads only S, so it reaches Film B but not the old film, because a
  // read-only share does not show Shared's recycle bin. It gets "Project not found: <A>" for A and
  // R.
  const Reader readers[] = {
      {"power user: owner, read-write and read-only shares", alice, {A, S, R}, {n.ProcId, n.DeletedId, B.FilmId, B.OldFilmId}},
      {"user with a read-only share", bob, {S}, {B.FilmId}},
      {"guest with a read-only share", gus, {A}, {n.ProcId}},
      {"administrator", carol, {A, S, R}, {n.ProcId, n.DeletedId, B.FilmId, B.OldFilmId}},
  };
  const std::int64_t items[] = {n.ProcId, n.DeletedId, B.FilmId, B.OldFilmId};
  const char *itemTools[] = {"get_item",      "get_values",     "list_files",    "get_protocols",
                             "get_comments",  "get_signatures", "get_item_links"};
  // Six project-scoped tools. For any given project, each of them must return the same refusal, or
  // none at all.
  const auto projectCalls = [](std::int64_t project) {
    return std::vector<std::pair<std::string, Json>>{{"list_folders", {{"project_id", project}}},
                                                     {"list_items", {{"project_id", project}}},
                                                     {"get_project_stats", {{"project_id", project}}},
                                                     {"query_values", {{"project_id", project}}},
                                                     {"correlate_values", {{"project_id", project}}},
                                                     {"search", {{"query", "Film"}, {"project_id", project}}}};
  };
  for (const Reader &r : readers) {
    SCOPED_TRACE(r.name);
    ActAs(r.id);
    EXPECT_EQ(Ids("list_projects", Json::object(), "projects", "id"), r.projects);
    for (const std::int64_t project : {A, S, R}) {
      SCOPED_TRACE("project " + std::to_string(project));
      // Example: the guest asking about S expects "Project not found: " followed by S's id from
      // all six tools.
      const std::string refusal = r.projects.count(project) ? "" : NotFound("Project", project);
      for (const auto &[tool, args] : projectCalls(project)) EXPECT_EQ(ErrorOf(tool, args), refusal) << tool;
    }
    // A user who does not read every project gets the same answer for an id
    // that does not exist.
    if (r.id != carol)
      for (const auto &[tool, args] : projectCalls(kMissing))
        EXPECT_EQ(ErrorOf(tool, args), NotFound("Project", kMissing)) << tool;
    for (const std::int64_t item : items) {
      SCOPED_TRACE("item " + std::to_string(item));
      const std::string refusal = r.items.count(item) ? "" : NotFound("Item", item);
      // Each of the seven item tools is called with the same id and must give the same answer, so
      // no tool can be used to tell a hidden item from a missing one.
      for (const char *tool : itemTools) EXPECT_EQ(ErrorOf(tool, {{"item_id", item}}), refusal) << tool;
    }
    for (const char *tool : itemTools) EXPECT_EQ(ErrorOf(tool, {{"item_id", kMissing}}), NotFound("Item", kMissing)) << tool;
    // The refusal names the file id, not the item id, although it depends only on whether the film
    // is readable.
    const std::string fileRefusal = r.items.count(B.FilmId) ? "" : NotFound("File", B.FileId);
    EXPECT_EQ(ErrorOf("extract_file_key_values", {{"file_id", B.FileId}}), fileRefusal);
    EXPECT_EQ(ErrorOf("extract_file_key_values", {{"file_id", kMissing}}), NotFound("File", kMissing));
  }
}

TEST_P(ReadAccess, ListingsKeepToWhatTheUserMaySee) {
  const TSmallNotebook &n = B.N;
  const qint32 alice = n.PowerUserId, bob = n.PlainUserId, gus = B.GuestId, carol = n.AdminId;
  // Each field is the reply of one listing tool for one user: the hits for "Film" and "Melt", the
  // items with values, the items correlated on hardness, the tag's use count, the links of the
  // film, and the audit descriptions.
  struct Case {
    qint32 user;
    IdSet filmHits, meltHits, valueItems, correlated;
    int tagUses;
    IdSet linksOfFilm;
    std::set<std::string> audit;
  };
  // Example, the plain user: it finds only Film B, its values concern Film B alone, the tag is
  // counted once, and the film shows no links because the procedure lies outside Shared. Only the
  // two audit entries about Shared are listed.
  const Case cases[] = {
      {alice, {B.FilmId}, {n.ProcId}, {n.ProcId, n.ActionId, B.FilmId}, {n.ProcId, B.FilmId}, 2, {n.ProcId},
       {"alloys made", "melt edited", "film edited", "shared edited"}},
      {bob, {B.FilmId}, {}, {B.FilmId}, {B.FilmId}, 1, {}, {"film edited", "shared edited"}},
      {gus, {}, {n.ProcId}, {n.ProcId, n.ActionId}, {n.ProcId}, 1, {}, {"alloys made", "melt edited"}},
      {carol, {B.FilmId}, {n.ProcId}, {n.ProcId, n.ActionId, B.FilmId}, {n.ProcId, B.FilmId}, 2, {n.ProcId},
       {"alloys made", "melt edited", "film edited", "shared edited"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("user " + std::to_string(c.user));
    ActAs(c.user);
    EXPECT_EQ(Ids("search", {{"query", "Film"}}, "results", "item_id"), c.filmHits);
    EXPECT_EQ(Ids("search", {{"query", "Melt"}}, "results", "item_id"), c.meltHits);
    EXPECT_EQ(Ids("query_values", Json::object(), "values", "item_id"), c.valueItems);
    EXPECT_EQ(Ids("correlate_values", {{"result_type_id", n.HardnessTypeId}}, "items", "item_id"), c.correlated);
    const Json tags = Call("list_tags", Json::object())["tags"];
    // The tag is listed to every user. Only its item_count changes with what the user may read.
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]["item_count"], c.tagUses);
    // The guest cannot read Film B, so get_item_links on it would be refused, not filtered. The
    // guest's side is checked on the procedure below.
    if (c.user != gus) EXPECT_EQ(Ids("get_item_links", {{"item_id", B.FilmId}}, "links", "linked_item_id"), c.linksOfFilm);
    std::set<std::string> audit;
    const Json log = Call("get_audit_log", Json::object());
    for (const auto &e : log["audit_log"]) audit.insert(e["description"]);
    EXPECT_EQ(audit, c.audit);
  }
  // The guest reads the procedure, but not the film it links to.
  ActAs(gus);
  EXPECT_EQ(Call("get_item_links", {{"item_id", n.ProcId}})["links"], Json::array());
}

// Links and audit entries as the model's rule gives them: a power user reads
// nothing of a project nobody shared with him, a link into a recycle bin shows
// only to who sees that bin.
TEST_P(ReadAccess, LinksAndAuditEntriesOnlyOfWhatTheUserMayRead) {
  const TSmallNotebook &n = B.N;
  // Only the private item's id is kept, to compare it with the administrator's links of the film.
  const qint32 secret = MakePrivateProject(true).second;
  struct Case {
    const char *who;
    qint32 user;
    IdSet linksOfFilm;  // none asked of a user who may not read the film
    bool readsPrivate;
  };
  // The power user sees the procedure and the old film, whose recycle bin it may see, but not the
  // private item. Only the administrator reaches all three.
  const Case cases[] = {
      {"power user", n.PowerUserId, {n.ProcId, B.OldFilmId}, false},
      {"user with a read-only share", n.PlainUserId, {}, false},
      {"guest", B.GuestId, {}, false},
      {"administrator", n.AdminId, {n.ProcId, B.OldFilmId, secret}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    ActAs(c.user);
    // The guest is skipped because reading Film B is refused to it outright.
    if (c.user != B.GuestId) EXPECT_EQ(Ids("get_item_links", {{"item_id", B.FilmId}}, "links", "linked_item_id"), c.linksOfFilm);
    std::set<std::string> audit;
    const Json log = Call("get_audit_log", Json::object());
    for (const auto &e : log["audit_log"]) audit.insert(e["description"]);
    // Each description was written exactly once, so the count is 1 for the administrator and 0 for
    // everyone else.
    EXPECT_EQ(audit.count("private edited"), c.readsPrivate ? 1u : 0u);
    EXPECT_EQ(audit.count("secret edited"), c.readsPrivate ? 1u : 0u);
  }
}

// The writing tools answer an id of what the user may not read as they
// answer one that does not exist.
TEST_P(ReadAccess, WritingToolsAnswerWhatTheUserMayNotReadAsMissing) {
  const TSmallNotebook &n = B.N;
  const auto [project, item] = MakePrivateProject(false);
  ActAs(n.PowerUserId);
  const auto calls = [&](std::int64_t projectId, std::int64_t itemId) {
    return std::vector<std::pair<std::string, Json>>{
        {"create_folder", {{"project_id", projectId}, {"title", "X"}}},
        {"create_item", {{"project_id", projectId}, {"folder_id", 0}, {"title", "X"}, {"item_type", "Testing"}, {"level", "Item"}}},
        {"add_value", {{"item_id", itemId}, {"value", 1.5}, {"value_type_id", n.HardnessTypeId}}},
        {"move_item", {{"item_id", itemId}, {"target_project_id", n.ProjectId}, {"target_folder_id", 0}}},
    };
  };
  const auto hidden = calls(project, item), missing = calls(kMissing, kMissing);
  for (std::size_t i = 0; i < hidden.size(); ++i) {
    SCOPED_TRACE(hidden[i].first);
    // The expected text is taken from the call with the missing id, with that id swapped for the
    // hidden one. Example: "Project not found: 999999" becomes "Project not found: " plus the
    // private project's id.
    std::string expected = ErrorOf(missing[i].first, missing[i].second);
    ASSERT_NE(expected.find("not found: 999999"), std::string::npos) << expected;
    expected.replace(expected.find("999999"), 6, std::to_string(i < 2 ? project : item));
    EXPECT_EQ(ErrorOf(hidden[i].first, hidden[i].second), expected);
  }
}

TEST_P(ReadAccess, UsersAsTheDesktopListsThemToEachRole) {
  const TSmallNotebook &n = B.N;
  struct Case {
    qint32 user;
    IdSet listed;
  };
  // The archived user appears here. Only the administrator and the power user see it in the
  // listing.
  const IdSet everyone{n.PowerUserId, n.PlainUserId, n.AdminId, n.ArchivedUserId, B.GuestId};
  // The plain user sees everyone except the archived user. The guest sees only itself.
  const Case cases[] = {
      {n.AdminId, everyone},
      {n.PowerUserId, everyone},
      {n.PlainUserId, {n.PowerUserId, n.PlainUserId, n.AdminId, B.GuestId}},
      {B.GuestId, {B.GuestId}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("user " + std::to_string(c.user));
    ActAs(c.user);
    const Json users = Call("list_users", Json::object())["users"];
    IdSet listed;
    for (const auto &u : users) {
      const std::int64_t id = u["id"];
      listed.insert(id);
      // A row is whole when the viewer is the administrator or the row is the viewer's own. Every
      // other row shows only the username, with empty e-mail and role.
      const bool whole = c.user == n.AdminId || id == c.user;
      EXPECT_EQ(u["email"] != "", whole) << "e-mail of " << id;
      EXPECT_EQ(u["role"] != "", whole) << "role of " << id;
      EXPECT_NE(u["username"], "");
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_P(ReadAccess, NoActingUserReadsNoProjectData) {
  const TSmallNotebook &n = B.N;
  // An archived user is treated the same as no user at all.
  for (const std::optional<qint32> user : {std::optional<qint32>(), std::optional<qint32>(n.ArchivedUserId)}) {
    SCOPED_TRACE(user ? "archived user" : "no user");
    ActAs(user);
    for (const auto &[tool, args] : std::vector<std::pair<std::string, Json>>{
             {"list_projects", Json::object()},
             {"get_item", {{"item_id", n.ProcId}}},
             {"search", {{"query", "Melt"}}},
             {"query_values", Json::object()},
             {"list_files", {{"item_id", n.ProcId}}},
             {"get_audit_log", Json::object()},
             {"list_users", Json::object()},
             {"list_tags", Json::object()}}) {
      const std::string error = ErrorOf(tool, args);
      // Every refusal must mention the "Login.LastUsername" setting, with its quotes, whatever
      // tool was called.
      EXPECT_NE(error.find("\"Login.LastUsername\""), std::string::npos) << tool << ": " << error;
    }
    // Reference data needs nobody.
    EXPECT_EQ(ErrorOf("list_value_types", Json::object()), "");
    EXPECT_EQ(ErrorOf("list_file_types", Json::object()), "");
  }
}

// The lambda gives each instance its backend name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Backends, ReadAccess, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto &info) { return info.param == Backend::SQLite ? "SQLite" : "MariaDB"; });

}  // namespace
