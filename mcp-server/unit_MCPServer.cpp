#include "unit_MCPServer.h"

#include <exception>
#include <malloc.h>
#include <istream>
#include <memory>
#include <ostream>

#include "ConnectionModule.h"
#include "folders/QorProgramFolders.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "unit_MCPRequestLoop.h"
#include "unit_ManagerFileData.h"
#include "unit_ManagerToolData.h"
#include "unit_PluginHost.h"
#include "unit_SettingsSource.h"
#include "unit_ToolsFiles.h"
#include "unit_ToolsMetadata.h"
#include "unit_ToolsNavigation.h"
#include "unit_ToolsValues.h"
#include "unit_ToolsWrite.h"
#include "webdav/unit_WebDAVClient.h"
#include "log/unit_LogFile.h"
#include "unit_MCPLog.h"

namespace qormcp {

namespace {

QString Q(const std::string &s) { return QString::fromStdString(s); }

TConnectionSettings ToConnectionSettings(const TMCPConnection &c) {
  return TConnectionSettings{Q(c.Server),   Q(c.Port),         Q(c.Database), Q(c.User),      Q(c.Password),
                             Q(c.ClientLib), Q(c.DriverFolder), Q(c.CAFile),   Q(c.CertSHA256)};
}

// A process-wide reference that points at ours for exactly as long as it lives.
template <class T>
struct TGlobalRef {
  TGlobalRef(T *&global, T *value) : FGlobal(global) { FGlobal = value; }
  ~TGlobalRef() { FGlobal = nullptr; }
  T *&FGlobal;
};

}  // namespace

void RunServer(IMCPSettingsSource &settings, const std::string &programDir, const TServerIO &io) {
  io.Err << "QOR MCP Server: loading config..." << std::endl;
  const TMCPConfig config = LoadRegistryConfig(settings, qor::folders::LibraryFolder(Q(programDir)).toStdString());
  io.Err << "QOR MCP Server: config loaded, DB=" << config.Connection.Database << std::endl;
  // Whatever a library puts in a message, the log never shows the passwords.
  TLogFile::AddSecret(Q(config.Connection.Password));
  TLogFile::AddSecret(Q(config.WebDAVPassword));

  // Declared in creation order, so a failure at any step frees what exists
  // in reverse order, as the normal end does.
  auto connection = std::make_unique<TConnectionModule>(qor::orm::ClassSet::McpServer);
  TGlobalRef<TConnectionModule> globalConnection(ConnectionModule, connection.get());
  connection->SetLogFile(Q(SchemaLogPath()));

  // Nothing to ask here: the server is trusted as the desktop stored it, or
  // is not verified, and then gets no method that reveals the password.
  if (config.Connection.CAFile.empty() && config.Connection.CertSHA256.empty())
    io.Err << "QOR MCP Server: the database server is not verified (settings \"RemoteCAFile\" and "
              "\"RemoteCertSHA256\" are empty; accept its certificate in Orvelta3 once): the password is only "
              "proved, never sent."
           << std::endl;
  io.Err << "QOR MCP Server: connecting to MySQL..." << std::endl;
  connection->ConnectMySQL(ToConnectionSettings(config.Connection));
  io.Err << "QOR MCP Server: MySQL connected." << std::endl;

  auto dataModel = std::make_unique<TDataModel>(*connection);
  TGlobalRef<TDataModel> globalDataModel(DataModel, dataModel.get());
  TObjectManager *manager = &dataModel->Manager();
  TManagerToolData data(*manager);
  TManagerFileData fileData(*dataModel);

  const auto user = data.ResolveUser(config.LastUsername);
  if (user)
    io.Err << "QOR MCP Server: user=" << user->Username << " role=" << user->RoleString << std::endl;
  else
    io.Err << "QOR MCP Server: no user resolved (setting \"Login.LastUsername\"), project data and write tools disabled."
           << std::endl;
  // Entities of the start-up stay out of the first call's reading.
  manager->Clear();

  auto dav = std::make_unique<TWebDAVClient>(Q(config.WebDAVUrl), Q(config.WebDAVUser), Q(config.WebDAVPassword),
                                             Q(config.WebDAVCAFile));
  auto pluginHost = std::make_unique<TPluginHost>(Q(config.PluginsDir), io.Err);

  TToolContext context;
  context.Manager = manager;
  context.Data = &data;
  context.Gates = &data;
  context.StorageRoot = config.StorageRoot;
  context.DAV = dav.get();
  context.PluginHost = pluginHost.get();
  context.Files = &fileData;
  if (user) context.UserId = user->Id;
  // Every call reads fresh rows, and a long session does not pile up entities.
  context.AfterCall = [manager] { manager->Clear(); };
  context.BeforeCall = KeepConnected(*connection);
  auto registry = std::make_unique<TToolRegistry>(std::move(context));
  RegisterNavigationTools(*registry);
  RegisterValueTools(*registry);
  RegisterFileTools(*registry);
  RegisterMetadataTools(*registry);
  RegisterWriteTools(*registry);

  io.Err << "QOR MCP Server: entering main loop." << std::endl;
  TMCPRequestLoop loop(*registry, io.Err);
  loop.Run(io.In, io.Out);
  io.Err << "QOR MCP Server: EOF reached, shutting down." << std::endl;
  // Leaving the scope frees the registry, the plug-in host, the WebDAV
  // client, the data model and the connection module, in that order, and
  // resets both globals.
}

std::function<void()> KeepConnected(TConnectionModule &Connection) {
  return [&Connection] {
    bool lost = !Connection.DBConnection() || !Connection.DBConnection()->isOpen();
    if (!lost) {
      try {
        // A cluster's node that is not ready answers a ping and refuses the work.
        Connection.Probe();
      } catch (const std::exception &e) {
        if (!TConnectionModule::IsConnectionLostError(e)) throw;
        qor::log::Caught(lcMcp, QStringLiteral("Checking the database connection"));
        lost = true;
      }
    }
    if (!lost) return;
    if (!Connection.Reconnect())
      throw std::runtime_error("Lost connection to the database server; it could not be reached again");
    qCInfo(lcMcp, "Connected to the database server again");
  };
}

void KeepFreedMemoryForReuse() {
  // Blocks up to 32 MiB come from the heap instead of a mapping of their own,
  // and up to 64 MiB freed at the heap's top stay mapped.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

int RunGuarded(std::ostream &err, const std::function<void()> &body) {
  try {
    body();
    return 0;
  } catch (const std::exception &e) {
    err << "Fatal: " << e.what() << std::endl;
  } catch (...) {
    err << "Fatal: unknown error" << std::endl;
  }
  return 1;
}

}  // namespace qormcp
