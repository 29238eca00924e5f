// The maker's shipped-demo notebook as tools/mcp-demo prepares it: the demo
// packages' projects, items and files in MariaDB, every file's bytes on the
// WebDAV store at its data-model path, and an acting user who may write.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <nlohmann/json.hpp>
#include <set>

#include "NotebookBuilder.h"
#include "folders/QorProgramFolders.h"
#include "ShippedDemos.h"
#include "TempDir.h"
#include "TestServices.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "templates/FileText.h"
#include "settings/unit_ConfigPaths.h"
#include "unit_DataModel.h"
#include "settings/unit_IniWorker.h"
#include "settings/unit_Settings.h"
#include "webdav/unit_WebDAVClient.h"

using namespace qormcp::fixtures;
using json = nlohmann::json;

namespace {

// What the shipped packages hold, read straight from them.
struct Expected {
  std::set<QString> projects;
  qint64 items = 0, files = 0;
};

void countItems(const json &items, Expected &e) {
  for (const json &it : items) {
    ++e.items;
    e.files += qint64(it.value("files", json::array()).size());
    if (it.contains("children")) countItems(it["children"], e);
  }
}

Expected readShipped(const QString &seedDir) {
  Expected e;
  for (const QString &package : qor::files::ListFiles(seedDir, "*_demo.json", false)) {
    const json root = json::parse(qor::files::ReadUtf8(package).toStdString());
    for (const json &p : root.value("projects", json::array())) e.projects.insert(QString::fromStdString(p["title"]));
    for (const char *section : {"itemGroups", "softDeletes"})
      for (const json &group : root.value(section, json::array())) countItems(group.value("items", json::array()), e);
  }
  return e;
}

class ShippedDemos : public ::testing::Test {
 protected:
  void TearDown() override {
    if (FDav)
      for (const QString &folder : FProjectFolders) FDav->DeleteResource("files/Projects/" + StorePathPart(folder) + "/");
    if (FModule) {
      FDataModel.reset();
      FModule->DBConnection()->exec("DROP DATABASE " + FModule->DBConnection()->quote(FName));
    }
  }

  TMariaDbServer FServer;
  QString FName;
  QStringList FProjectFolders;
  std::unique_ptr<TWebDAVClient> FDav;
  std::unique_ptr<TConnectionModule> FModule;
  std::unique_ptr<TDataModel> FDataModel;
};

TEST_F(ShippedDemos, MakerServesTheShippedDemoNotebookFromMariaDbAndWebDav) {
  QOR_REQUIRE_MARIADB(db);
  QOR_REQUIRE_WEBDAV(dav);
  FServer = MariaDbFromEnvironment();
  FName = QString::fromStdString(qortest::uniqueDatabaseName("qor_demo"));
  qortest::TempDir config;

  QProcess maker;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QOR_NOTEBOOK_DATABASE", FName);
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path().string()));
  maker.setProcessEnvironment(env);
  maker.start(qor::folders::ProgramFolder() + "/mcp_notebook_maker", {"--fresh", "--settings", "--shipped-demos"});
  ASSERT_TRUE(maker.waitForFinished(120000));
  // Created before the checks, so the database is dropped whatever fails below.
  FModule = std::make_unique<TConnectionModule>(qor::orm::ClassSet::Desktop);
  FModule->ConnectMySQL(Settings(FServer, FName));
  FDataModel = std::make_unique<TDataModel>(*FModule);
  TObjectManager &m = FDataModel->Manager();
  for (const auto &p : m.Query<TProject>().List()) FProjectFolders << p->FileFolder;
  ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
  const json made = json::parse(maker.readAllStandardOutput().toStdString());

  const Expected shipped = readShipped(qor::folders::DataFolder() + "/SeedData");
  ASSERT_FALSE(shipped.projects.empty());
  std::set<QString> projects;
  for (const auto &p : m.Query<TProject>().List()) projects.insert(p->Title);
  EXPECT_EQ(projects, shipped.projects);
  EXPECT_EQ(made["projects"].size(), shipped.projects.size());
  EXPECT_EQ(m.Query<TItem>().Count(), shipped.items);

  // Every file row has its sample on the store, byte for byte.
  FDav = std::make_unique<TWebDAVClient>(QString::fromStdString(dav.url), QString::fromStdString(dav.user),
                                         QString::fromStdString(dav.password));
  const auto files = m.Query<TFile>().OrderBy("Id").List();
  EXPECT_EQ(qint64(files.size()), shipped.files);
  ASSERT_EQ(made["files"].size(), files.size());
  std::set<QString> extensions;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto &f = files[i];
    const QString remote = FDataModel->GetFilePathDAV(f->Id);
    SCOPED_TRACE(remote.toStdString());
    ASSERT_FALSE(remote.isEmpty());
    EXPECT_EQ(made["files"][i]["remote_path"], remote.toStdString());
    EXPECT_TRUE(FDav->Exists(remote));
    const auto bytes = FDav->DownloadToStream(remote);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex(), f->Hash.toLatin1());
    extensions.insert(made["files"][i]["extension"].get<std::string>().c_str());
  }
  EXPECT_TRUE(extensions.count(".mit")) << "the key-value example of the demo";

  // The acting user is the demo administrator, the only one who may act:
  // the imported demo accounts are archived.
  TIniWorker ini(
      QString::fromStdString(config.path().string()) + "/" + QFileInfo(UserConfigFolder()).fileName() + "/Settings.ini",
      "Settings", TIniWorker::ReadOnly);
  EXPECT_EQ(ini.ReadValue("Login.LastUsername", QString()), DemoAdminName);
  // The store is the desktop's own form of a remote notebook, so the desktop
  // opens the same notebook (no connection wizard).
  TSettings desktop(ini.FileName());
  EXPECT_TRUE(desktop.Exists());
  EXPECT_EQ(desktop.Mode(), ctRemote);
  EXPECT_EQ(desktop.RemoteDBParams().Database, FName);
  EXPECT_EQ(desktop.WebDAVUrl(), QString::fromStdString(dav.url));
  EXPECT_TRUE(desktop.StorageRoot().endsWith('/'));
  // The database server is trusted as the maker reached it: by the CA it was
  // started with, or, without TLS, as a server without it.
  if (!db.caFile.empty())
    EXPECT_EQ(desktop.RemoteCAFile(), QString::fromStdString(db.caFile));
  else
    EXPECT_EQ(desktop.RemoteAcceptedNoTLS(), ServerAddressOf(desktop.RemoteDBParams()));
  EXPECT_EQ(made["username"], DemoAdminName);
  for (const auto &u : m.Query<TUser>().List()) {
    SCOPED_TRACE(u->Username.toStdString());
    const bool admin = u->Username == DemoAdminName;
    EXPECT_EQ(u->IsArchived, !admin);
    if (admin) {
      EXPECT_EQ(u->Id, made["user_id"].get<qint32>());
      EXPECT_GE(u->Role, dbPowerUser);
      EXPECT_FALSE(u->Password.isEmpty());
    }
  }
  EXPECT_EQ(m.Query<TUser>().Where(qor::orm::Eq("Username", QString(DemoAdminName))).Count(), 1);
}

}  // namespace
