// The file tools on the MariaDB and WebDAV test services, with the test
// viewer packages as parsers: listing, extraction, and every failure that
// comes back inside a normal result.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sstream>

#include "FileStoreBuilder.h"
#include "NotebookBuilder.h"
#include "TempDir.h"
#include "TestServices.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "entities/Entities.h"
#include "unit_ManagerFileData.h"
#include "unit_ManagerToolData.h"
#include "unit_PluginHost.h"
#include "util/unit_TempFolder.h"
#include "unit_ToolsFiles.h"
#include "webdav/unit_WebDAVClient.h"
#include "TreePath.h"

using namespace qormcp;
using namespace qormcp::fixtures;

namespace {

// Each test gets a fresh database named after the test run, holding one file project, plus a
// WebDAV client and a tool registry with only the file tools registered. The plug-in host is
// shared by the whole suite, so a viewer may still hold the file an earlier call loaded.
class FileTools : public ::testing::Test {
 protected:
  // The host and its load log are built once per suite from the test package folder and deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() { FHost = new TPluginHost(qortest::TreePath(QOR_MCP_TEST_PACKAGE_DIR), FHostLog); }
  static void TearDownTestSuite() {
    delete FHost;
    FHost = nullptr;
  }
  // TMPDIR is switched before the service checks, so TearDown can always restore it, whatever
  // stops SetUp.
  void SetUp() override {
    // Each test process gets its own private temporary area: ctest runs the
    // tests of this suite side by side, and one checks the area is left empty.
    FOldTmp = qgetenv("TMPDIR");
    // A temporary folder that could not be made must not become TMPDIR.
    ASSERT_TRUE(FTmp.isValid());
    qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
    QOR_REQUIRE_MARIADB(db);
    QOR_REQUIRE_WEBDAV(dav);
    (void)db;
    FServer = MariaDbFromEnvironment();
    // A unique name lets test processes run side by side on one MariaDB server without sharing a
    // database.
    FName = QString::fromStdString(qortest::uniqueDatabaseName("qor_mcp_files"));
    CreateDatabase(FServer, FName, true);
    FDav = std::make_unique<TWebDAVClient>(QString::fromStdString(dav.url), QString::fromStdString(dav.user),
                                           QString::fromStdString(dav.password));
    // The module owns the connection, and the data model, file data and tool rows are built on it.
    // TearDown therefore resets them in reverse order before the database is dropped and the
    // module goes.
    FModule = std::make_unique<TConnectionModule>(qor::orm::ClassSet::McpServer);
    FModule->ConnectMySQL(Settings(FServer, FName));
    FDataModel = std::make_unique<TDataModel>(*FModule);
    // FItemId is the item that Stored attaches files to when no item is given.
    FItemId = AddFileProject(*FDataModel, FName);
    FData = std::make_unique<TManagerFileData>(*FDataModel);
    // The reader is a supervisor, who sees every project (and items of none);
    // what others may read is tested on its own.
    auto reader = std::make_shared<TUser>();
    // The reader must be saved so that it has an Id for ctx.UserId.
    reader->Username = "sue";
    reader->Password = "!";
    reader->Role = dbSuper;
    reader->CreatedDate = TDateTime::FromParts(2024, 1, 1);
    FDataModel->Manager().Save(reader);
    FRows = std::make_unique<TManagerToolData>(FDataModel->Manager());
    TToolContext ctx;
    ctx.Data = FRows.get();
    ctx.Gates = FRows.get();
    ctx.UserId = reader->Id;
    ctx.Files = FData.get();
    ctx.DAV = FDav.get();
    ctx.PluginHost = FHost;
    // The lambda captures the manager's address rather than the fixture, so it stays usable inside
    // the registry.
    ctx.AfterCall = [m = &FDataModel->Manager()] { m->Clear(); };
    // The context is moved into the registry, which is the only route by which the tools reach
    // data, files, WebDAV and viewers.
    FRegistry = std::make_unique<TToolRegistry>(std::move(ctx));
    RegisterFileTools(*FRegistry);
  }
  void TearDown() override {
    // A null FOldTmp means TMPDIR was unset before, so it is unset again rather than set to an
    // empty value.
    if (FOldTmp.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", FOldTmp);
    FRegistry.reset();
    FData.reset();
    FRows.reset();
    FDataModel.reset();
    // If SetUp stopped before the module was made, there is no database to drop.
    if (FModule) {
      FModule->DBConnection()->exec("DROP DATABASE " + FModule->DBConnection()->quote(FName));
      FModule.reset();
    }
    // This removes the project's remote folder, which is named after the database.
    if (FDav) FDav->DeleteResource("files/Projects/" + FName + "/");
  }
  // A file of the item, with content uploaded unless it is null.
  TStoredFile Stored(const QString &title, const QString &ext, const char *content, qint32 itemId = 0) {
    // When content is null, local stays empty and StoreFile gets no local path, so the record
    // exists without an upload (the "lost" case).
    QString local;
    if (content) {
      // The local name is the title plus the extension, so "run 1" and ".tst" give "run 1.tst"
      // inside FLocal.
      local = QString::fromStdString(FLocal.file(title.toStdString() + ext.toStdString()).string());
      QFile out(local);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(content);
    }
    return StoreFile(*FDataModel, FDav.get(), itemId ? itemId : FItemId, title, ext, local);
  }
  Json Call(const std::string &tool, const Json &args) { return FRegistry->Execute(tool, &args); }
  // Refusal returns the message of an EToolError thrown by the call. It returns "" when a normal
  // result comes back, so a test expecting a refusal fails on the comparison.
  std::string Refusal(const std::string &tool, const Json &args) {
    try {
      Call(tool, args);
    } catch (const EToolError &e) {
      return e.what();
    }
    return "";
  }

  static std::ostringstream FHostLog;
  static TPluginHost *FHost;
  TMariaDbServer FServer;
  QString FName;
  qint32 FItemId = 0;
  qortest::TempDir FLocal;
  std::unique_ptr<TWebDAVClient> FDav;
  std::unique_ptr<TConnectionModule> FModule;
  std::unique_ptr<TDataModel> FDataModel;
  std::unique_ptr<TManagerFileData> FData;
  std::unique_ptr<TManagerToolData> FRows;
  std::unique_ptr<TToolRegistry> FRegistry;
  QTemporaryDir FTmp;
  QByteArray FOldTmp;
};
std::ostringstream FileTools::FHostLog;
TPluginHost *FileTools::FHost = nullptr;

TEST_F(FileTools, ListsAnItemsFilesAndEveryFileType) {
  const TStoredFile a = Stored("run 1", ".tst", nullptr);
  const TStoredFile b = Stored("notes", ".xyz", nullptr);
  // The order of the files follows the order in which they were stored: a first, then b.
  const Json files = Call("list_files", {{"item_id", FItemId}})["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["id"], a.Id);
  EXPECT_EQ(files[0]["title"], "run 1");
  EXPECT_EQ(files[0]["extension"], ".tst");
  EXPECT_EQ(files[0]["file_type"], "TST file");
  // The hash is a string, "0" here, for a file that was never uploaded.
  EXPECT_EQ(files[0]["hash"], "0");
  // Only the first 23 characters are compared, leaving out the offset.
  EXPECT_EQ(files[0]["created_date"].get<std::string>().substr(0, 23), "2024-01-11T08:00:00.000");
  EXPECT_TRUE(files[0]["modified_date"].is_null());
  EXPECT_EQ(files[1]["id"], b.Id);
  std::vector<std::string> keys;
  for (const auto &kv : files[0].items()) keys.push_back(kv.key());
  // The member order of a file record is part of the result, not just the set of keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "extension", "file_type", "hash", "created_date", "modified_date"}));

  // No arguments needed; extra ones are ignored.
  const Json types = Call("list_file_types", {{"unused", 1}})["file_types"];
  // There is one type for each extension stored above: ".tst" and ".xyz".
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[1], (Json{{"id", types[1]["id"]}, {"extension", ".xyz"}, {"description", "XYZ file"}}));

  // Refusals are thrown; they are not returned as an error member.
  EXPECT_EQ(Refusal("list_files", {{"item_id", 4242}}), "Item not found: 4242");
  EXPECT_EQ(Refusal("list_files", Json::object()), "Missing required parameter: item_id");
}

TEST_F(FileTools, ExtractsDetailedDataAndKeyValuesThroughTheViewer) {
  const TStoredFile f = Stored("indent", ".tst", R"({"load": 3.14159265, "depth": 12.0, "tag": "A"})");
  const Json data = Call("extract_file_data", {{"file_id", f.Id}});
  // The whole dump is compared, so member order and compacted numbers count: 3.14159265 becomes
  // 3.14159 and 12.0 becomes 12.
  EXPECT_EQ(data.dump(), "{\"file_id\":" + std::to_string(f.Id) +
                             ",\"file_title\":\"indent\",\"extension\":\".tst\","
                             "\"data\":{\"load\":3.14159,\"depth\":12,\"tag\":\"A\"}}");

  const Json kv = Call("extract_file_key_values", {{"file_id", f.Id}});
  EXPECT_EQ(kv["file_title"], "indent");
  // Drift carries no rec_type member at all, while the other two do.
  EXPECT_EQ(kv["key_values"].dump(),
            R"([{"name":"Load","value":3.14159,"units":"mN","rec_type":"CONDITION","is_key":true,)"
            R"("description":"peak load"},)"
            R"({"name":"Hardness","value":12,"units":"GPa","rec_type":"RESULT","is_key":false,"description":""},)"
            R"({"name":"Drift","value":0.5,"units":"nm/s","is_key":false,"description":""}])");

  // Text that is not JSON, and a viewer with neither ability.
  EXPECT_EQ(Call("extract_file_data", {{"file_id", Stored("plain text", ".tst", "not json").Id}})["data"], Json::object());
  // The ".pln" viewer offers neither ability, giving empty data and an empty key value list rather
  // than an error.
  const TStoredFile plain = Stored("other", ".pln", "x");
  EXPECT_EQ(Call("extract_file_data", {{"file_id", plain.Id}})["data"], Json::object());
  EXPECT_EQ(Call("extract_file_key_values", {{"file_id", plain.Id}})["key_values"], Json::array());
}

TEST_F(FileTools, FailuresAfterTheFileIsFoundComeBackAsAnErrorMember) {
  const TStoredFile good = Stored("good", ".tst", R"({"run": 1})");
  const TStoredFile fails = Stored("fails", ".tst", "fail");
  const TStoredFile throws = Stored("throws", ".tst", "throw:bad header");
  const TStoredFile noViewer = Stored("unknown", ".xyz", "x");
  const TStoredFile notUploaded = Stored("lost", ".tst", nullptr);
  // The orphan belongs to an item of a project with an empty name.
  const TStoredFile orphan = Stored("orphan", ".tst", nullptr, AddFileProject(*FDataModel, "", true));
  const auto id = [](const TStoredFile &f) { return std::to_string(f.Id); };
  // The good file is read first, so the shared viewer holds its data when the failing cases
  // follow.
  ASSERT_EQ(Call("extract_file_data", {{"file_id", good.Id}})["data"], (Json{{"run", 1}}));

  const struct {
    TStoredFile file;
    std::string prefix, suffix;
  } cases[] = {
      // The viewer still holds the good file; its answer must not be that file's data.
      {fails, "Plugin failed to load file \"", "fails.tst\": the viewer could not read the file"},
      {throws, "Plugin failed to load file \"", "throws.tst\": bad header"},
      {noViewer, "No plugin found for extension: .xyz", ""},
      {notUploaded, "Failed to download file " + id(notUploaded) + " from WebDAV (" + notUploaded.RemotePath.toStdString() + ")",
       ""},
      {orphan, "File path could not be resolved for file " + id(orphan), ""},
  };
  for (const auto &c : cases) {
    for (const char *tool : {"extract_file_data", "extract_file_key_values"}) {
      SCOPED_TRACE(std::string(tool) + " of " + c.file.Title.toStdString());
      const Json r = Call(tool, {{"file_id", c.file.Id}});
      // Each failure is a normal result with exactly one member, "error", for both tools.
      ASSERT_EQ(r.size(), 1u) << r.dump();
      const std::string error = r.at("error");
      // Prefix and suffix are checked separately, because the middle holds a download path that
      // differs per run.
      EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix);
      // The size check comes first, so a short message fails the test instead of making compare
      // throw.
      EXPECT_TRUE(error.size() >= c.suffix.size() &&
                  error.compare(error.size() - c.suffix.size(), c.suffix.size(), c.suffix) == 0)
          << error;
    }
  }

  // An unknown file id and a missing file_id are still refusals, since no file has been found yet.
  EXPECT_EQ(Refusal("extract_file_data", {{"file_id", 777777}}), "File not found: 777777");
  EXPECT_EQ(Refusal("extract_file_key_values", Json::object()), "Missing required parameter: file_id");
}

// The desktop keeps the copies a person opens at <private>/<file id>/<name>;
// the server reads its own copies elsewhere and removes only those.
TEST_F(FileTools, DownloadsLeaveTheDesktopsOpenedCopiesAlone) {
  const TStoredFile f = Stored("indent", ".tst", R"({"load": 2})");
  const TStoredFile broken = Stored("broken", ".tst", "fail");
  // The desktop's copy uses the last segment of the remote path as its name.
  const QString name = f.RemotePath.section('/', -1);
  const QString opened = PrivateTempSubFolder(QString::number(f.Id)) + "/" + name;
  {
    QFile edit(opened);
    ASSERT_TRUE(edit.open(QIODevice::WriteOnly));
    edit.write("edited by a person");
  }
  // The result is the uploaded content, load 2, not the person's edited copy.
  EXPECT_EQ(Call("extract_file_data", {{"file_id", f.Id}})["data"], (Json{{"load", 2}}));
  EXPECT_FALSE(Call("extract_file_key_values", {{"file_id", f.Id}}).contains("error"));
  QFile edit(opened);
  ASSERT_TRUE(edit.open(QIODevice::ReadOnly)) << "the opened copy was removed";
  EXPECT_EQ(edit.readAll(), "edited by a person");

  // The viewer reads from the server's own area, and nothing is left there.
  const QString area = PrivateTempSubFolder("mcp");
  // The broken file's error quotes the path the viewer read, which must lie inside the server's
  // "mcp" area.
  const std::string error = Call("extract_file_data", {{"file_id", broken.Id}})["error"];
  EXPECT_NE(error.find(area.toStdString() + "/"), std::string::npos) << error;
  // Hidden entries count too, so not even a dot file may remain after the calls.
  EXPECT_TRUE(QDir(area).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  QFile::remove(opened);
}

}  // namespace
