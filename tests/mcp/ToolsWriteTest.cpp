// The writing tools on the grown notebook and a private WebDAV folder: what
// each changes, its audit row, and that every refusal changes nothing.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <thread>
#include <set>

#include <unistd.h>

#include "ToolsOnServices.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "unit_FileRelocation.h"
#include "unit_WebDAVFileStore.h"

using namespace qormcp;
using namespace qormcp::testing;

namespace {

std::string Id(std::int64_t v) { return std::to_string(v); }

// A file of the server's own file system.
QString LocalFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) ADD_FAILURE() << "cannot write " << name;
  return path;
}

// The base arguments with some members replaced or added.
Json With(Json base, const Json &extra) {
  base.update(extra);
  return base;
}

// Points an environment variable elsewhere for as long as it lives.
class TEnvOverride {
 public:
  TEnvOverride(const char *name, const QString &value) : FName(name), FHad(qEnvironmentVariableIsSet(name)) {
    FOld = qgetenv(name);
    qputenv(name, value.toUtf8());
  }
  ~TEnvOverride() {
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

 private:
  const char *FName;
  bool FHad;
  QByteArray FOld;
};

}  // namespace

TEST_F(ToolsOnServices, WriteToolsRefuseWithoutRightsBeforeChangingAnything) {
  // A file the client shares (its roots hold the temporary folder).
  QTemporaryDir dir;
  const std::string local = LocalFile(dir, "scan.dat", "1\n").toStdString();
  struct Case {
    std::string tool;
    Json args;
  };
  const Case cases[] = {
      {"create_project", {{"title", "X"}}},
      {"create_folder", {{"project_id", N.ProjectId}, {"title", "X"}}},
      {"create_item",
       {{"project_id", N.ProjectId}, {"folder_id", N.FolderId}, {"title", "X"}, {"item_type", "Other"}, {"level", "Proc"}}},
      {"upload_file", {{"item_id", N.ProcId}, {"file_path", local}, {"file_type_id", M.DatTypeId}}},
      {"rename_file", {{"file_id", M.ProcFileId}, {"new_title", "Y"}}},
      {"add_value", {{"item_id", N.ProcId}, {"value", 1.5}, {"value_type_id", N.PowerTypeId}}},
      {"move_item", {{"item_id", N.ProcId}, {"target_project_id", N.SharedProjectId}, {"target_folder_id", M.SharedFolderId}}},
      {"move_folder", {{"folder_id", N.FolderId}, {"target_project_id", N.SharedProjectId}}},
  };
  ActAs(N.PlainUserId);
  for (const auto &c : cases) ExpectRefused(c.tool, c.args, "Access denied: role \"User\" cannot write.");
  // A power user with only read access to the target project.
  ActAs(N.PowerUserId);
  const std::string denied = "Access denied: no write permission on project " + Id(N.ReadOnlyProjectId);
  ExpectRefused("create_folder", {{"project_id", N.ReadOnlyProjectId}, {"title", "X"}}, denied);
  ExpectRefused("move_folder", {{"folder_id", N.FolderId}, {"target_project_id", N.ReadOnlyProjectId}}, denied);
  ExpectRefused("create_folder", {{"project_id", N.ArchivedProjectId}, {"title", "X"}},
                "Project " + Id(N.ArchivedProjectId) + " is archived and cannot be modified.");
}

// The project part of the gate is the model's access rule, read from the
// rows: the user's newest permission row decides, over ownership too.
TEST_F(ToolsOnServices, NewestPermissionRowDecidesWriteAccess) {
  const auto grant = [&](qint32 projectId, qint32 userId, TAccessLevel level) {
    auto c = OtherSession();
    c->exec("INSERT INTO " + c->quote("ProjectPermissions") + " (" + c->quote("ProjectID") + ", " + c->quote("UserID") + ", " +
                c->quote("AccessLevel") + ", " + c->quote("GrantedBy") + ", " + c->quote("GrantedDate") +
                ") VALUES (?, ?, ?, ?, ?)",
            {qint64(projectId), qint64(userId), qint64(level), qint64(N.AdminId), TDateTime::Now()});
  };
  const Json folderIn = {{"title", "X"}};
  const auto create = [&](qint32 projectId) { return With(folderIn, {{"project_id", projectId}}); };
  // The owner downgraded on their own project.
  grant(N.ProjectId, N.PowerUserId, alReadOnly);
  ExpectRefused("create_folder", create(N.ProjectId), "Access denied: no write permission on project " + Id(N.ProjectId));
  grant(N.ProjectId, N.PowerUserId, alReadWrite);
  EXPECT_EQ(ErrorOf("create_folder", create(N.ProjectId)), "");
  // Shared read-write earlier, read-only later: the later row holds.
  grant(N.SharedProjectId, N.PowerUserId, alReadOnly);
  ExpectRefused("create_folder", create(N.SharedProjectId),
                "Access denied: no write permission on project " + Id(N.SharedProjectId));
  // Read-only earlier, read-write later.
  grant(N.ReadOnlyProjectId, N.PowerUserId, alReadWrite);
  EXPECT_EQ(ErrorOf("create_folder", create(N.ReadOnlyProjectId)), "");
}

TEST_F(ToolsOnServices, CreateProjectFolderAndItem) {
  const std::int64_t audits = AuditRows();
  const Json project = Call("create_project", {{"title", "Ceramics"}, {"description", "Kilns"}});
  const std::int64_t pid = project["id"];
  char folder[16];
  std::snprintf(folder, sizeof folder, "[%05lld]", static_cast<long long>(pid));
  EXPECT_EQ(project, (Json{{"id", pid}, {"title", "Ceramics"}, {"file_folder", std::string(folder) + "Ceramics"}}));
  EXPECT_EQ(LastAudit(), std::make_pair(std::string("MCP: Created project \"Ceramics\""), N.PowerUserId));

  // An admin creates for another user: owner and creator are that user, the audit names the admin.
  ActAs(N.AdminId);
  const std::int64_t forBob = Call("create_project", {{"title", "Bob's"}, {"owner_username", "bob"}})["id"];
  {
    auto p = FManager->Find<TProject>(qint32(forBob));
    EXPECT_EQ(p->Owner.Id(), N.PlainUserId);
    EXPECT_EQ(p->CreatedBy, N.PlainUserId);
    FManager->Clear();
  }
  EXPECT_EQ(LastAudit().second, N.AdminId);
  ExpectRefused("create_project", {{"title", "X"}, {"owner_username", "nobody"}}, "User not found: nobody");
  ActAs(N.PowerUserId);
  ExpectRefused("create_project", {{"title", "X"}, {"owner_username", "alice"}},
                "Only Super/Admin can set a different project owner.");

  const Json f = Call("create_folder", {{"project_id", pid}, {"title", "Batch 1"}});
  EXPECT_EQ(f["title"], "Batch 1");
  EXPECT_EQ(LastAudit().first, "MCP: Created folder \"Batch 1\" in project \"Ceramics\"");
  const std::int64_t sub = Call("create_folder", {{"project_id", pid}, {"title", "Sub"}, {"parent_folder_id", f["id"]}})["id"];
  EXPECT_GT(sub, 0);
  ExpectRefused("create_folder", {{"project_id", pid}, {"title", "X"}, {"parent_folder_id", N.FolderId}},
                "Parent folder " + Id(N.FolderId) + " not found in project " + Id(pid));

  const Json item = Call("create_item", {{"project_id", N.ProjectId},
                                         {"folder_id", N.FolderId},
                                         {"title", "Quench"},
                                         {"item_type", "treatment"},
                                         {"level", "Action"},
                                         {"parent_id", N.ProcId},
                                         {"properties", "T=900"},
                                         {"action_type_id", M.ActionTypeId},
                                         {"equipment_id", M.EquipmentId}});
  EXPECT_EQ(item["level"], "Action");
  EXPECT_EQ(item["type"], "Treatment");
  EXPECT_EQ(LastAudit(), std::make_pair(std::string("MCP: Created item \"Quench\""), N.PowerUserId));
  {
    auto i = FManager->Find<TItem>(qint32(item["id"].get<std::int64_t>()));
    EXPECT_EQ(i->Parent, N.ProcId);
    EXPECT_EQ(i->CreatedBy, N.PowerUserId);
    EXPECT_EQ(i->ActionType.Id(), M.ActionTypeId);
    EXPECT_EQ(i->Properties, "T=900");
    FManager->Clear();
  }
  EXPECT_EQ(AuditRows(), audits + 5);

  const Json base = {
      {"project_id", N.ProjectId}, {"folder_id", N.FolderId}, {"title", "X"}, {"item_type", "Other"}, {"level", "Proc"}};
  const auto with = [&](const Json &extra) { return With(base, extra); };
  // Enumeration texts are checked before the gate, so even a plain user sees them first.
  ActAs(N.PlainUserId);
  ExpectRefused("create_item", with({{"level", "Procs"}}), "Invalid level: Procs");
  ExpectRefused("create_item", with({{"item_type", "Syntheses"}}), "Invalid item_type: Syntheses");
  ActAs(N.PowerUserId);
  ExpectRefused("create_item", with({{"parent_id", M.SignedChildId}}), "Parent item is signed and cannot be modified.");
  ExpectRefused("create_item", with({{"folder_id", M.SharedFolderId}}),
                "Folder " + Id(M.SharedFolderId) + " not found in project " + Id(N.ProjectId));
  ExpectRefused("create_item", with({{"parent_id", M.FilmId}}),
                "Parent item " + Id(M.FilmId) + " not found in project " + Id(N.ProjectId));
  ExpectRefused("create_item", with({{"action_type_id", 999}}), "ActionType not found: 999");
  ExpectRefused("create_item", with({{"equipment_id", 999}}), "Equipment not found: 999");
}

// The desktop's tree lists a project's top level as the items of folder -1:
// an item created or moved there must be among them.
TEST_F(ToolsOnServices, TopLevelItemsLandWhereTheTreeShowsThem) {
  const auto topLevelTitles = [&](qint32 projectId) {
    FManager->Clear();
    TItemModel tree(*FManager);
    tree.AssignProject(projectId, -1);
    std::set<std::string> titles;
    for (const auto &i : tree.List()) titles.insert(i->Title.toStdString());
    FManager->Clear();
    return titles;
  };
  const Json base = {{"project_id", N.ProjectId}, {"title", "X"}, {"item_type", "Other"}, {"level", "Proc"}};
  for (const std::int64_t folder : {-1, 0}) {
    const std::string title = "Top " + Id(folder);
    const std::int64_t id = Call("create_item", With(base, {{"folder_id", folder}, {"title", title}}))["id"];
    EXPECT_EQ(FManager->Find<TItem>(qint32(id))->FolderID, -1) << folder;
    EXPECT_TRUE(topLevelTitles(N.ProjectId).count(title)) << folder;
  }
  ExpectRefused("create_item", With(base, {{"folder_id", -2}}), "Folder -2 not found in project " + Id(N.ProjectId));

  // A procedure moved to another project's top level shows there, its children with it.
  const Json r = Call("move_item", {{"item_id", N.ProcId}, {"target_project_id", N.SharedProjectId}, {"target_folder_id", -1}});
  EXPECT_EQ(r["target_folder_id"], -1);
  EXPECT_TRUE(topLevelTitles(N.SharedProjectId).count("Melt A"));
  Call("move_item", {{"item_id", N.ProcId}, {"target_project_id", N.ProjectId}, {"target_folder_id", 0}});
  EXPECT_EQ(FManager->Find<TItem>(N.ActionId)->FolderID, -1);
  EXPECT_TRUE(topLevelTitles(N.ProjectId).count("Melt A"));
}

// The settings folder holds the stored passwords and their key: no name of
// them, through links or "..", may be uploaded into the notebook.
TEST_F(ToolsOnServices, UploadFileRefusesTheSettingsAndTheirKeys) {
  QTemporaryDir home, runtime, elsewhere;
  const TEnvOverride config("XDG_CONFIG_HOME", home.path()), run("XDG_RUNTIME_DIR", runtime.path());
  ASSERT_TRUE(QDir().mkpath(home.filePath("Brask QOR3/sub")));
  ASSERT_TRUE(QDir().mkpath(runtime.filePath("Brask QOR3")));
  const QString key = LocalFile(home, "Brask QOR3/Protection.key", "secret key");
  const QString ini = LocalFile(home, "Brask QOR3/Settings.ini", "[Settings]\nRemotePassword=DPAPI:x\n");
  LocalFile(home, "Brask QOR3/sub/notes.txt", "x");
  const QString login = LocalFile(runtime, "Brask QOR3/QOR3.Desktop.login", "[Login]\n");
  ASSERT_TRUE(QFile::link(key, elsewhere.filePath("key-link")));
  ASSERT_TRUE(QFile::link(home.filePath("Brask QOR3"), elsewhere.filePath("dir-link")));
  ASSERT_EQ(::link(QFile::encodeName(key).constData(), QFile::encodeName(elsewhere.filePath("key-hard")).constData()), 0);
  ASSERT_EQ(::link(QFile::encodeName(login).constData(), QFile::encodeName(elsewhere.filePath("login-hard")).constData()), 0);
  const QString plain = LocalFile(elsewhere, "scan.dat", "1 2 3\n");

  for (const QString &path :
       {key, ini, login, home.filePath("Brask QOR3/sub/notes.txt"), home.filePath("Brask QOR3/sub/../Protection.key"),
        elsewhere.filePath("key-hard"), elsewhere.filePath("login-hard")}) {
    const std::string p = path.toStdString();
    ExpectRefused("upload_file", {{"item_id", N.ProcId}, {"file_path", p}, {"file_type_id", M.DatTypeId}},
                  "Access denied: " + p + " belongs to the settings and cannot be uploaded.");
  }
  // No upload reads through a link at all.
  const std::string keyLink = elsewhere.filePath("key-link").toStdString();
  ExpectRefused("upload_file", {{"item_id", N.ProcId}, {"file_path", keyLink}, {"file_type_id", M.DatTypeId}},
                "Access denied: " + keyLink + " is a symbolic link; an upload reads a file only by its own path.");
  const std::string dirLink = elsewhere.filePath("dir-link/Settings.ini").toStdString();
  ExpectRefused("upload_file", {{"item_id", N.ProcId}, {"file_path", dirLink}, {"file_type_id", M.DatTypeId}},
                "Access denied: " + dirLink + " goes through the symbolic link " +
                    QFileInfo(elsewhere.filePath("dir-link")).absoluteFilePath().toStdString() +
                    "; an upload reads a file only by its own path.");
  // A file beside them is an ordinary upload.
  const Json r = Call("upload_file", {{"item_id", N.ProcId}, {"file_path", plain.toStdString()}, {"file_type_id", M.DatTypeId}});
  EXPECT_EQ(StoredBytes(StoredPathOf(qint32(r["id"].get<std::int64_t>()))), "1 2 3\n");
}

// A link to a file outside the shared folder swapped in and out at the
// place of a shared file while uploads run: what is stored is always the
// shared file, never the one outside.
TEST_F(ToolsOnServices, UploadFileNeverStoresAFileALinkSwappedInLeadsTo) {
  QTemporaryDir shared, outside;
  FRegistry->Context().ClientRoots = std::vector<std::string>{shared.path().toStdString()};
  const QByteArray secret = "SECRET KEY\n";
  LocalFile(outside, "id_key", secret);
  const QString local = LocalFile(shared, "scan.dat", "1 2 3\n");
  const QByteArray file = QFile::encodeName(local), aside = QFile::encodeName(shared.filePath("scan.real")),
                   link = QFile::encodeName(shared.filePath("scan.link"));
  ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("id_key")).constData(), link.constData()), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      ::rename(file.constData(), aside.constData());
      ::rename(link.constData(), file.constData());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      ::rename(file.constData(), link.constData());
      ::rename(aside.constData(), file.constData());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  int stored = 0;
  for (int i = 0; i < 150; ++i)
    if (ErrorOf("upload_file", {{"item_id", N.ProcId}, {"file_path", local.toStdString()}, {"file_type_id", M.DatTypeId}})
            .empty())
      ++stored;
  stop = true;
  swapper.join();
  EXPECT_GT(stored, 0);
  const std::string secretHash = QCryptographicHash::hash(secret, QCryptographicHash::Md5).toHex().toStdString();
  for (const auto &f : FManager->Query<TFile>().List()) EXPECT_NE(f->Hash.toStdString(), secretHash) << f->Id;
  for (QDirIterator it(FDavRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_NE(f.readAll(), secret) << it.filePath().toStdString();
  }
}

// The bytes travel before the tool's unit of work opens: another writer
// changes the very item meanwhile and is not held up by a lock of the
// upload; the file is added all the same, its bytes under the row's name
// and nowhere else.
TEST_F(ToolsOnServices, UploadFileHoldsUpNoOtherWriterWhileTheBytesTravel) {
  QTemporaryDir dir;
  const QByteArray content(4 << 20, 'b');
  const QString local = LocalFile(dir, "big.dat", content);
  auto other = OtherSession();
  other->exec("SET SESSION innodb_lock_wait_timeout = 2");
  std::string meanwhile = "not asked";
  FDav->SetSendProgress([&](qint64 Sent, qint64) {
    if (Sent == 0 || meanwhile != "not asked") return;
    try {
      other->exec("UPDATE " + other->quote("Items") + " SET " + other->quote("Description") + " = ? WHERE " +
                      other->quote("ID") + " = ?",
                  {QStringLiteral("written meanwhile"), qint64(N.ProcId)});
      meanwhile = "written";
    } catch (const std::exception &e) {
      meanwhile = e.what();
    }
  });
  const Json r = Call("upload_file", {{"item_id", N.ProcId}, {"file_path", local.toStdString()}, {"file_type_id", M.DatTypeId}});
  FDav->SetSendProgress({});
  EXPECT_EQ(meanwhile, "written");
  EXPECT_EQ(qor::db::toText(other->scalar("SELECT " + other->quote("Description") + " FROM " + other->quote("Items") + " WHERE " +
                                               other->quote("ID") + " = ?",
                                           {qint64(N.ProcId)})),
            "written meanwhile");
  const QString stored = StoredPathOf(qint32(r["id"].get<std::int64_t>()));
  EXPECT_EQ(StoredBytes(stored), content);
  const QFileInfo at(FDavRoot + "/" + stored);
  for (const QString &name : at.dir().entryList(QDir::Files | QDir::Hidden))
    EXPECT_FALSE(name.contains(".incoming-")) << name.toStdString();
}

TEST_F(ToolsOnServices, UploadFileStoresBytesUnderTheTypesExtension) {
  QTemporaryDir dir;
  const QString local = LocalFile(dir, "scan.csv", "1,2,3\n");
  const Json r =
      Call("upload_file",
           {{"item_id", N.ProcId}, {"file_path", local.toStdString()}, {"file_type_id", M.DatTypeId}, {"title", "Run 1"}});
  const std::int64_t id = r["id"];
  char name[32];
  std::snprintf(name, sizeof name, "[%04lld]Run 1.dat", static_cast<long long>(id));
  EXPECT_EQ(r["full_name"], name);
  EXPECT_EQ(r["hash"], QCryptographicHash::hash("1,2,3\n", QCryptographicHash::Md5).toHex().toStdString());
  EXPECT_EQ(StoredBytes(StoredPathOf(qint32(id))), "1,2,3\n");
  EXPECT_EQ(LastAudit().first, "MCP: Added file \"Run 1\" to item \"Melt A\"");
  // Without a title: the local name without its extension.
  EXPECT_EQ(
      Call("upload_file", {{"item_id", N.ProcId}, {"file_path", local.toStdString()}, {"file_type_id", M.TxtTypeId}})["title"],
      "scan");

  const Json base = {{"item_id", N.ProcId}, {"file_path", local.toStdString()}, {"file_type_id", M.DatTypeId}};
  const auto with = [&](const Json &extra) { return With(base, extra); };
  ExpectRefused("upload_file", with({{"file_path", "/no/such/file"}}), "File not found: /no/such/file");
  // A relative path names a file only by where the server happens to run.
  for (const std::string relative : {QDir::current().relativeFilePath(local).toStdString(), std::string("scan.csv")}) {
    SCOPED_TRACE(relative);
    ExpectRefused("upload_file", with({{"file_path", relative}}), "File path must be absolute: " + relative);
  }
  ExpectRefused("upload_file", with({{"item_id", 99999}}), "Item not found: 99999");
  ExpectRefused("upload_file", with({{"item_id", N.DeletedId}}), "Item " + Id(N.DeletedId) + " is deleted.");
  ExpectRefused("upload_file", with({{"item_id", M.SignedChildId}}), "Item is signed and cannot be modified.");
  ExpectRefused("upload_file", with({{"file_type_id", 999}}), "FileType not found: 999");
  for (const char *title : {"../../x", "a/b", "a\\b", "..", "tab\there"}) {
    SCOPED_TRACE(title);
    const std::string before = State();
    EXPECT_NE(ErrorOf("upload_file", with({{"title", title}})).find("Invalid file title"), std::string::npos);
    EXPECT_EQ(State(), before);
  }
}

TEST_F(ToolsOnServices, FailedUploadLeavesNoFileRow) {
  QTemporaryDir dir;
  const QString local = LocalFile(dir, "a.bin", "x");
  // A store that answers nothing.
  TWebDAVClient dead("http://127.0.0.1:9/", "u", "p");
  dead.SetTimeouts(200, 1);
  FRegistry->Context().DAV = &dead;
  const std::string before = State();
  const std::string error =
      ErrorOf("upload_file", {{"item_id", N.ProcId}, {"file_path", local.toStdString()}, {"file_type_id", M.DatTypeId}});
  EXPECT_EQ(error.rfind("WebDAV upload failed for: files/Projects/", 0), 0u) << error;
  // With its cause: the request and what the transfer said.
  EXPECT_NE(error.find(" (PUT files/Projects/"), std::string::npos) << error;
  EXPECT_EQ(State(), before);
}

// Every tool that writes a title refuses the characters that hide or
// reorder what is shown, with the same check, and writes nothing.
TEST_F(ToolsOnServices, TitlesWithControlOrBidiCharactersAreRefused) {
  QTemporaryDir dir;
  const std::string local = LocalFile(dir, "scan.csv", "1\n").toStdString();
  const struct {
    const char *tool;
    Json args;  // the title goes in as "title" or "new_title"
    const char *member;
    const char *what;
  } tools[] = {
      {"create_project", Json::object(), "title", "title"},
      {"create_folder", {{"project_id", N.ProjectId}}, "title", "title"},
      {"create_item", {{"project_id", N.ProjectId}, {"folder_id", N.FolderId}, {"item_type", "Other"}, {"level", "Proc"}},
       "title", "title"},
      {"upload_file", {{"item_id", N.ProcId}, {"file_path", local}, {"file_type_id", M.DatTypeId}}, "title", "file title"},
      {"rename_file", {{"file_id", M.ProcFileId}}, "new_title", "file title"},
  };
  const struct {
    std::string title;
    const char *code;
  } titles[] = {
      {std::string("a\0b", 3), "U+0000"},    {"line\nbreak", "U+000A"},         {"del\x7f", "U+007F"},
      {"c1\xC2\x85", "U+0085"},            {"\xE2\x80\xAEtxt.exe", "U+202E"}, {"a\xE2\x80\xAA", "U+202A"},
      {"iso\xE2\x81\xA6late", "U+2066"},  {"pop\xE2\x81\xA9", "U+2069"},
  };
  for (const auto &t : tools)
    for (const auto &title : titles) {
      SCOPED_TRACE(std::string(t.tool) + " " + title.code);
      const std::string before = State();
      EXPECT_EQ(ErrorOf(t.tool, With(t.args, {{t.member, title.title}})),
                std::string("Invalid ") + t.what + ": it holds the character " + title.code +
                    " (control and bidirectional formatting characters are not allowed)");
      EXPECT_EQ(State(), before);
    }
  // Characters of other scripts, right-to-left ones included, are titles like any other.
  EXPECT_EQ(Call("create_project", {{"title", "\xD7\xA0\xD7\xA1\xD7\x99\xD7\x95\xD7\x9F \xE2\x84\x96 5"}})["title"],
            "\xD7\xA0\xD7\xA1\xD7\x99\xD7\x95\xD7\x9F \xE2\x84\x96 5");
}

TEST_F(ToolsOnServices, RenameFileMovesTheStoredObject) {
  const QString oldPath = StoredPathOf(M.ProcFileId);
  const QByteArray bytes = StoredBytes(oldPath);
  // Only the type: the title stays, the extension changes.
  const Json r = Call("rename_file", {{"file_id", M.ProcFileId}, {"file_type_id", M.TxtTypeId}});
  EXPECT_EQ(r["old_title"], "Run 0");
  EXPECT_EQ(r["new_title"], "Run 0");
  EXPECT_EQ(r["old_extension"], ".dat");
  EXPECT_EQ(r["extension"], ".txt");
  const QString newPath = StoredPathOf(M.ProcFileId);
  EXPECT_TRUE(newPath.endsWith("Run 0.txt"));
  EXPECT_FALSE(Stored(oldPath));
  EXPECT_EQ(StoredBytes(newPath), bytes);
  EXPECT_EQ(LastAudit().first, "MCP: Updated file type -> .txt");

  Call("rename_file", {{"file_id", M.ProcFileId}, {"new_title", "Run zero"}});
  EXPECT_EQ(LastAudit().first, "MCP: Updated file title \"Run 0\" -> \"Run zero\"");
  EXPECT_EQ(StoredBytes(StoredPathOf(M.ProcFileId)), bytes);

  // The same name again: the store is untouched, the stamps and the audit row are written.
  const std::int64_t audits = AuditRows();
  Call("rename_file", {{"file_id", M.ProcFileId}, {"new_title", "Run zero"}});
  EXPECT_EQ(AuditRows(), audits + 1);
  {
    auto f = FManager->Find<TFile>(M.ProcFileId);
    EXPECT_EQ(f->ModifiedBy, N.PowerUserId);
    FManager->Clear();
  }

  ExpectRefused("rename_file", {{"file_id", M.ProcFileId}}, "At least one of new_title or file_type_id is required.");
  ExpectRefused("rename_file", {{"file_id", 99999}, {"new_title", "x"}}, "File not found: 99999");
  ExpectRefused("rename_file", {{"file_id", M.ProcFileId}, {"file_type_id", 999}}, "FileType not found: 999");
  const std::string before = State();
  EXPECT_NE(ErrorOf("rename_file", {{"file_id", M.ProcFileId}, {"new_title", "../../../escape"}}).find("Invalid file title"),
            std::string::npos);
  EXPECT_EQ(State(), before);
  // The store cannot move the object (it is gone): the row keeps its name.
  ASSERT_TRUE(FDav->DeleteResource(StoredPathOf(M.MapFileId)));
  ExpectRefused("rename_file", {{"file_id", M.MapFileId}, {"new_title", "Map 2"}},
                "WebDAV rename failed for: " + StoredPathOf(M.MapFileId).toStdString());
}

TEST_F(ToolsOnServices, AddValueRecordTypes) {
  const Json r = Call("add_value", {{"item_id", N.ProcId}, {"value", 2.5}, {"value_type_id", N.HardnessTypeId}});
  EXPECT_EQ(r, (Json{{"id", r["id"]}, {"value", 2.5}, {"tolerance", 0}, {"value_type", "Hardness"}, {"units", "GPa"}}));
  EXPECT_EQ(LastAudit().first, "MCP: Added value to item \"Melt A\"");
  const std::int64_t cond = Call("add_value", {{"item_id", N.ProcId},
                                               {"value", 900},
                                               {"value_type_id", N.PowerTypeId},
                                               {"tolerance", 0.5},
                                               {"rec_type", "exp_condition"}})["id"];
  {
    auto a = FManager->Find<TValue>(qint32(r["id"].get<std::int64_t>()));
    auto b = FManager->Find<TValue>(qint32(cond));
    EXPECT_EQ(a->RecType, TRecType::TEST_RESULT);
    EXPECT_EQ(b->RecType, TRecType::EXP_CONDITION);
    EXPECT_EQ(b->Tol, 0.5);
    EXPECT_EQ(b->CreatedBy, N.PowerUserId);
    FManager->Clear();
  }
  const Json base = {{"item_id", N.ProcId}, {"value", 1}, {"value_type_id", N.PowerTypeId}};
  const auto with = [&](const Json &extra) { return With(base, extra); };
  ExpectRefused("add_value", with({{"rec_type", "RESULT"}}), "Invalid rec_type: RESULT (use EXP_CONDITION or TEST_RESULT)");
  ExpectRefused("add_value", with({{"item_id", M.SignedChildId}}), "Item is signed and cannot be modified.");
  ExpectRefused("add_value", with({{"item_id", N.DeletedId}}), "Item " + Id(N.DeletedId) + " is deleted.");
  ExpectRefused("add_value", with({{"value_type_id", 999}}), "ValueType not found: 999");
  ExpectRefused("add_value", {{"item_id", N.ProcId}, {"value_type_id", 1}}, "Missing required parameter: value");
}

TEST_F(ToolsOnServices, MoveItemCarriesTheTreeAndItsFiles) {
  const QString procFile = StoredPathOf(M.ProcFileId), mapFile = StoredPathOf(M.MapFileId);
  // Within the project: only the folder changes, the store is untouched.
  const std::string storeBefore = State().substr(State().find("stored:"));
  Call("move_item", {{"item_id", N.ProcId}, {"target_project_id", N.ProjectId}, {"target_folder_id", N.SubFolderId}});
  EXPECT_EQ(State().substr(State().find("stored:")), storeBefore);
  Call("move_item", {{"item_id", N.ProcId}, {"target_project_id", N.ProjectId}, {"target_folder_id", N.FolderId}});

  // Two children and a grandchild go along; the deleted child stays.
  const Json r = Call("move_item",
                      {{"item_id", N.ProcId}, {"target_project_id", N.SharedProjectId}, {"target_folder_id", M.SharedFolderId}});
  EXPECT_EQ(r["moved_count"], 4);
  EXPECT_EQ(LastAudit().first,
            "MCP: Moved Proc \"Melt A\" (4 items) to project " + Id(N.SharedProjectId) + ", folder " + Id(M.SharedFolderId));
  for (qint32 id : {N.ProcId, N.ActionId, M.PolishId, M.MapId}) {
    auto i = FManager->Find<TItem>(id);
    EXPECT_EQ(i->ProjectID, N.SharedProjectId);
    EXPECT_EQ(i->FolderID, M.SharedFolderId);
  }
  EXPECT_EQ(FManager->Find<TItem>(N.DeletedId)->ProjectID, N.ProjectId);
  FManager->Clear();
  EXPECT_FALSE(Stored(procFile));
  EXPECT_FALSE(Stored(mapFile));
  EXPECT_TRUE(Stored(StoredPathOf(M.ProcFileId)));
  EXPECT_TRUE(Stored(StoredPathOf(M.MapFileId)));

  ExpectRefused("move_item", {{"item_id", N.ActionId}, {"target_project_id", N.ProjectId}, {"target_folder_id", N.FolderId}},
                "Item has a parent \u2014 only root-level items can be moved. To move sub-items, move the parent item.");
  ExpectRefused("move_item",
                {{"item_id", M.SignedParentId}, {"target_project_id", N.ProjectId}, {"target_folder_id", N.FolderId}},
                "Cannot move item: sub-item \"Certified scan\" (ID " + Id(M.SignedChildId) + ") is signed.");
  ExpectRefused("move_item", {{"item_id", M.MeltBId}, {"target_project_id", N.ProjectId}, {"target_folder_id", 999}},
                "Folder 999 not found in project " + Id(N.ProjectId));
  ExpectRefused("move_item", {{"item_id", M.MeltBId}, {"target_project_id", 999}, {"target_folder_id", 1}},
                "Project not found: 999");
}

TEST_F(ToolsOnServices, FailedStoreMovePutsEverythingBack) {
  // The tree's second stored file is missing, so its move fails after the first succeeded.
  ASSERT_TRUE(FDav->DeleteResource(StoredPathOf(M.MapFileId)));
  const std::string missing = StoredPathOf(M.MapFileId).toStdString();
  ExpectRefused("move_item",
                {{"item_id", N.ProcId}, {"target_project_id", N.SharedProjectId}, {"target_folder_id", M.SharedFolderId}},
                "WebDAV move failed for: " + missing);
  ExpectRefused("move_folder", {{"folder_id", N.FolderId}, {"target_project_id", N.SharedProjectId}},
                "WebDAV move failed for: " + missing);
  EXPECT_TRUE(Stored(StoredPathOf(M.ProcFileId)));
}

TEST_F(ToolsOnServices, MoveFolderCarriesItsSubtree) {
  const QString meltBFile = StoredPathOf(M.MeltBFileId);
  // Into itself or below itself: refused.
  ExpectRefused(
      "move_folder", {{"folder_id", N.FolderId}, {"target_project_id", N.ProjectId}, {"target_parent_folder_id", N.SubFolderId}},
      "Cannot move folder: target parent folder " + Id(N.SubFolderId) + " is the folder itself or one of its sub-folders.");
  ExpectRefused(
      "move_folder", {{"folder_id", N.FolderId}, {"target_project_id", N.ProjectId}, {"target_parent_folder_id", N.FolderId}},
      "Cannot move folder: target parent folder " + Id(N.FolderId) + " is the folder itself or one of its sub-folders.");
  ExpectRefused("move_folder", {{"folder_id", M.SignedFolderId}, {"target_project_id", N.ProjectId}},
                "Cannot move folder: item \"Certified scan\" (ID " + Id(M.SignedChildId) + ") is signed.");
  ExpectRefused("move_folder", {{"folder_id", 999}, {"target_project_id", N.ProjectId}}, "Folder not found: 999");
  ExpectRefused("move_folder",
                {{"folder_id", N.FolderId}, {"target_project_id", N.SharedProjectId}, {"target_parent_folder_id", N.SubFolderId}},
                "Target parent folder " + Id(N.SubFolderId) + " not found in project " + Id(N.SharedProjectId));

  // Within the project: only the parent changes.
  Call("move_folder", {{"folder_id", N.SubFolderId}, {"target_project_id", N.ProjectId}, {"target_parent_folder_id", 0}});
  EXPECT_EQ(FManager->Find<TFolder>(N.SubFolderId)->ParentFolderID, 0);
  FManager->Clear();
  Call("move_folder",
       {{"folder_id", N.SubFolderId}, {"target_project_id", N.ProjectId}, {"target_parent_folder_id", N.FolderId}});

  // To another project: the sub-folder and every item below go along, recycled ones too.
  const Json r =
      Call("move_folder",
           {{"folder_id", N.FolderId}, {"target_project_id", N.SharedProjectId}, {"target_parent_folder_id", M.SharedFolderId}});
  EXPECT_EQ(r["moved_items"], 5);  // Melt A, Indent A, Polish A, Hardness map, Melt B
  EXPECT_EQ(LastAudit().first, "MCP: Moved folder \"Runs\" (5 items) to project " + Id(N.SharedProjectId));
  const Json folders = Call("get_project_stats", {{"project_id", N.SharedProjectId}});
  EXPECT_EQ(folders["item_count"], 6);  // and the film that was there
  for (qint32 id : {N.ProcId, N.DeletedId, M.MeltBId}) EXPECT_EQ(FManager->Find<TItem>(id)->ProjectID, N.SharedProjectId);
  auto shared = FManager->Find<TProject>(N.SharedProjectId);
  EXPECT_TRUE(shared->GetFolder(N.FolderId));
  EXPECT_TRUE(shared->GetFolder(N.SubFolderId));
  EXPECT_EQ(shared->GetFolder(N.FolderId)->ParentFolderID, M.SharedFolderId);
  FManager->Clear();
  EXPECT_FALSE(Stored(meltBFile));
  EXPECT_TRUE(Stored(StoredPathOf(M.MeltBFileId)));
  EXPECT_TRUE(Stored(StoredPathOf(M.ProcFileId)));
}

// Both move tools take the favourites of what they move along, every user's:
// an item favourite keeps its item's place, a folder favourite its folder's project.
TEST_F(ToolsOnServices, MovesTakeTheFavouritesOfWhatTheyMoveAlong) {
  TFavoritesModel favourites(*FManager);
  favourites.AddFavorite(N.PowerUserId, ftItem, N.ProjectId, N.FolderId, N.ProcId, "Melt A");
  favourites.AddFavorite(N.PlainUserId, ftItem, N.ProjectId, N.FolderId, N.ActionId, "Indent A");
  favourites.AddFavorite(N.PlainUserId, ftItem, N.ProjectId, N.SubFolderId, M.MeltBId, "Melt B");
  favourites.AddFavorite(N.AdminId, ftFolder, N.ProjectId, N.SubFolderId, 0, "Sub");
  const auto places = [&] {
    FManager->Clear();
    std::map<std::string, std::pair<qint32, qint32>> out;
    for (qint32 user : {N.PowerUserId, N.PlainUserId, N.AdminId})
      for (const auto &f : favourites.GetFavorites(user)) out[f->Title.get().toStdString()] = {f->ProjectId, f->FolderId};
    return out;
  };
  using Places = std::map<std::string, std::pair<qint32, qint32>>;

  Call("move_item", {{"item_id", N.ProcId}, {"target_project_id", N.SharedProjectId}, {"target_folder_id", M.SharedFolderId}});
  EXPECT_EQ(places(), (Places{{"Melt A", {N.SharedProjectId, M.SharedFolderId}},
                              {"Indent A", {N.SharedProjectId, M.SharedFolderId}},
                              {"Melt B", {N.ProjectId, N.SubFolderId}},
                              {"Sub", {N.ProjectId, N.SubFolderId}}}));
  Call("move_folder", {{"folder_id", N.FolderId}, {"target_project_id", N.SharedProjectId}});
  EXPECT_EQ(places(), (Places{{"Melt A", {N.SharedProjectId, M.SharedFolderId}},
                              {"Indent A", {N.SharedProjectId, M.SharedFolderId}},
                              {"Melt B", {N.SharedProjectId, N.SubFolderId}},
                              {"Sub", {N.SharedProjectId, N.SubFolderId}}}));
  EXPECT_TRUE(favourites.IsFavorite(N.PlainUserId, ftItem, N.SharedProjectId, N.SubFolderId, M.MeltBId));
}

TEST_F(ToolsOnServices, RelocationUndoesItsMovesWhenTheDatabaseStepFails) {
  const QString a = StoredPathOf(M.ProcFileId), b = StoredPathOf(M.MeltBFileId);
  TWebDAVFileStore store(*FDav);
  TFileRelocation relocation(&store);
  relocation.Move(a, "files/elsewhere/a");
  relocation.Move(b, "files/elsewhere/b");
  EXPECT_TRUE(Stored("files/elsewhere/b"));
  EXPECT_THROW(relocation.Commit([] { throw std::runtime_error("conflict"); }), std::runtime_error);
  EXPECT_TRUE(Stored(a));
  EXPECT_TRUE(Stored(b));
  EXPECT_FALSE(Stored("files/elsewhere/a"));
  EXPECT_FALSE(Stored("files/elsewhere/b"));
  // A move whose target exists is refused (nothing is overwritten) and undoes the earlier ones.
  TFileRelocation second(&store);
  second.Move(a, "files/elsewhere/a");
  EXPECT_THROW(second.Move(b, StoredPathOf(M.MapFileId)), EFileMoveFailed);
  EXPECT_TRUE(Stored(a));
  EXPECT_TRUE(Stored(b));
}

TEST_F(ToolsOnServices, FailedFlushAfterTheStoreMoveMovesTheObjectsBack) {
  // The database refuses every change of the table's rows, after the store has moved.
  const auto refuse = [&](const char *table) {
    auto c = OtherSession();
    c->execDirect(QStringLiteral("CREATE TRIGGER qor_refuse_%1 BEFORE UPDATE ON %2 FOR EACH ROW "
                                 "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'")
                      .arg(table, c->quote(table)));
  };
  refuse("Files");
  ExpectRefused("rename_file", {{"file_id", M.ProcFileId}, {"new_title", "Other"}}, "refused");
  refuse("Items");
  const std::string before = State();
  EXPECT_NE(ErrorOf("move_item",
                    {{"item_id", N.ProcId}, {"target_project_id", N.SharedProjectId}, {"target_folder_id", M.SharedFolderId}}),
            "");
  EXPECT_EQ(State(), before);
  EXPECT_NE(ErrorOf("move_folder", {{"folder_id", N.FolderId}, {"target_project_id", N.SharedProjectId}}), "");
  EXPECT_EQ(State(), before);
}

// Another session holds the procedure's row until the server's wait runs
// out: the call fails with the server's own concurrent-change text, not the
// database's, nothing of it is stored, and the same call then goes through.
TEST_F(ToolsOnServices, AWriteThatWaitsOutAnotherSessionsLockIsAConcurrentChange) {
  FModule->DBConnection()->exec("SET SESSION innodb_lock_wait_timeout = 1");
  const Json move = {{"item_id", N.ProcId}, {"target_project_id", N.SharedProjectId}, {"target_folder_id", M.SharedFolderId}};
  const std::string before = State();
  auto other = OtherSession();
  other->begin();
  other->exec("UPDATE Items SET Description = Description WHERE Id = ?", {qint64(N.ProcId)});
  const std::string error = ErrorOf("move_item", move);
  other->rollback();
  EXPECT_EQ(error.rfind("Concurrent change", 0), 0u) << error;
  EXPECT_EQ(State(), before);
  EXPECT_EQ(ErrorOf("move_item", move), "");
  EXPECT_EQ(LastAudit().first.rfind("MCP: ", 0), 0u);
}

namespace {

// A store whose second move first lets another writer act, as if that
// writer's change had landed at that moment. Meanwhile gets the path about
// to move and the one that moved before it.
class TInterleavedStore : public TWebDAVFileStore {
 public:
  TInterleavedStore(TWebDAVClient &Client, std::function<void(const QString &Next, const QString &Moved)> Meanwhile)
      : TWebDAVFileStore(Client), FMeanwhile(std::move(Meanwhile)) {}
  bool MoveFile(const QString &From, const QString &To) override {
    if (++FMoves == 2) FMeanwhile(From, FLast);
    FLast = From;
    return TWebDAVFileStore::MoveFile(From, To);
  }

 private:
  std::function<void(const QString &, const QString &)> FMeanwhile;
  int FMoves = 0;
  QString FLast;
};

struct TInterleaving {
  const char *Name;
  bool Folder;        // the folder moves, else the procedure
  bool AfterItMoved;  // the delete lands after the file's bytes moved, else before
};

class MoveWhileAnotherWriterDeletes : public ToolsOnServices, public ::testing::WithParamInterface<TInterleaving> {};

}  // namespace

// Another writer deletes a file of the tree while a move into another
// project carries the stored files. Deleted before its bytes move: the move
// is that writer's conflict, not a failure of the store, and puts back what
// it moved. Deleted after: the move stands, and the deleted file's bytes do
// not stay behind under the new project.
TEST_P(MoveWhileAnotherWriterDeletes, IsAConflictOrLeavesNoBytes) {
  const TInterleaving c = GetParam();
  std::map<QString, qint32> fileAt;
  for (qint32 id : {M.ProcFileId, M.MapFileId, M.MeltBFileId}) fileAt[StoredPathOf(id)] = id;
  const auto storedAnywhere = [&](qint32 fileId) {
    QStringList found;
    const QString key = StoredFileName(fileId, QString(), QString());
    for (QDirIterator it(FDavRoot, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      if (const QString f = it.next(); QFileInfo(f).fileName().startsWith(key)) found << f;
    return found;
  };
  qint32 deleted = 0;
  auto other = OtherSession();
  TInterleavedStore store(*FDav, [&](const QString &Next, const QString &Moved) {
    deleted = fileAt.at(c.AfterItMoved ? Moved : Next);
    // As a delete does: the bytes go from where its row says they are (already moved: nothing there), then the row.
    FDav->DeleteResource(c.AfterItMoved ? Moved : Next);
    other->exec("DELETE FROM Files WHERE Id = ?", {qint64(deleted)});
  });
  const auto move = [&] {
    if (c.Folder) {
      TProjectsModel projects(*FManager);
      return projects.MoveFolder(FManager->Find<TFolder>(N.FolderId), N.ProjectId, N.SharedProjectId, 0, N.AdminId, {}, &store);
    }
    return TItemModel(*FManager).MoveProc(FManager->Find<TItem>(N.ProcId), N.SharedProjectId, M.SharedFolderId, N.AdminId, {},
                                          &store);
  };
  if (!c.AfterItMoved) {
    try {
      move();
      ADD_FAILURE() << "the move went through";
    } catch (const EOptimisticLock &e) {
      EXPECT_EQ(std::string(e.what()).rfind("Concurrent change", 0), 0u) << e.what();
      EXPECT_EQ(e.EntityId(), deleted);
    }
    FManager->Clear();
    EXPECT_EQ(FManager->Find<TItem>(N.ProcId)->ProjectID, N.ProjectId);
    // Every other file is where its row says, and the deleted one's bytes are gone.
    for (const auto &[path, id] : fileAt)
      if (id != deleted) EXPECT_EQ(storedAnywhere(id), QStringList{FDavRoot + "/" + path}) << id;
    EXPECT_TRUE(storedAnywhere(deleted).isEmpty());
  } else {
    EXPECT_TRUE(move());
    FManager->Clear();
    EXPECT_EQ(FManager->Find<TItem>(N.ProcId)->ProjectID, N.SharedProjectId);
    EXPECT_TRUE(storedAnywhere(deleted).isEmpty()) << storedAnywhere(deleted).join(" | ").toStdString();
    for (const auto &[path, id] : fileAt)
      if (id != deleted && (c.Folder || id != M.MeltBFileId))
        EXPECT_EQ(storedAnywhere(id), QStringList{FDavRoot + "/" + StoredPathOf(id)}) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Interleavings, MoveWhileAnotherWriterDeletes,
                         ::testing::Values(TInterleaving{"ProcedureDeletedBefore", false, false},
                                           TInterleaving{"ProcedureDeletedAfter", false, true},
                                           TInterleaving{"FolderDeletedBefore", true, false},
                                           TInterleaving{"FolderDeletedAfter", true, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });
