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
#include "unit_MCPTools.h"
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
  return TConnectionSettings{Q(c.Server),    Q(c.Port),         Q(c.Database), Q(c.User),       Q(c.Password),
                             Q(c.ClientLib), Q(c.DriverFolder), Q(c.CAFile),   Q(c.CertSHA256), Q(c.AcceptedNoTls)};
}

// A process-wide reference that points at ours for exactly as long as it lives.
template <class T>
struct TGlobalRef {
  TGlobalRef(T *&global, T *value) : FGlobal(global) { FGlobal = value; }
  ~TGlobalRef() { FGlobal = nullptr; }
  T *&FGlobal;
};

// The notebook as the tools reach it: connected at start when the database
// server can be reached and trusted, else at the first tool call that finds
// it so. Until then the protocol is served and every tool call is told why
// the notebook cannot be reached.
class TNotebook {
 public:
  TNotebook(const TMCPConfig &config, TConnectionModule &connection, const TServerIO &io)
      : FConfig(config), FConnection(connection), FIO(io) {}
  ~TNotebook() {
    // The tools' rows before the data model they read, as at the end.
    FFileData.reset();
    FData.reset();
    FGlobal.reset();
    FDataModel.reset();
  }

  // Connects and builds the data layer once; throws the reason it cannot.
  void Reach(TToolContext &context) {
    if (FDataModel) return;
    FIO.Err << "QOR MCP Server: connecting to MySQL..." << std::endl;
    FConnection.ConnectMySQL(ToConnectionSettings(FConfig.Connection));
    FIO.Err << "QOR MCP Server: MySQL connected." << std::endl;
    FDataModel = std::make_unique<TDataModel>(FConnection);
    FGlobal = std::make_unique<TGlobalRef<TDataModel>>(DataModel, FDataModel.get());
    TObjectManager *manager = &FDataModel->Manager();
    FData = std::make_unique<TManagerToolData>(*manager);
    FFileData = std::make_unique<TManagerFileData>(*FDataModel);

    const auto user = FData->ResolveUser(FConfig.LastUsername);
    if (user)
      FIO.Err << "QOR MCP Server: user=" << user->Username << " role=" << user->RoleString << std::endl;
    else
      FIO.Err << "QOR MCP Server: no user resolved (setting \"Login.LastUsername\"), project data and write tools disabled."
              << std::endl;
    // Entities of the start-up stay out of the first call's reading.
    manager->Clear();

    context.Manager = manager;
    context.Data = FData.get();
    context.Gates = FData.get();
    context.Files = FFileData.get();
    if (user) context.UserId = user->Id;
    // Every call reads fresh rows, and a long session does not pile up entities.
    context.AfterCall = [manager] { manager->Clear(); };
  }
  bool Reached() const { return FDataModel != nullptr; }

 private:
  const TMCPConfig &FConfig;
  TConnectionModule &FConnection;
  const TServerIO &FIO;
  std::unique_ptr<TDataModel> FDataModel;
  std::unique_ptr<TGlobalRef<TDataModel>> FGlobal;
  std::unique_ptr<TManagerToolData> FData;
  std::unique_ptr<TManagerFileData> FFileData;
};

std::string Unreachable(const std::exception &e) {
  return std::string("The notebook's database cannot be reached: ") + e.what();
}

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
  auto notebook = std::make_unique<TNotebook>(config, *connection, io);

  TToolContext context;
  // Nothing to ask here: the database server is trusted as the desktop's
  // user decided (its CA file, the certificate or the server without TLS
  // they accepted), or nothing goes to it. A server that cannot be reached
  // or trusted now is tried again at each tool call, and the client is
  // served meanwhile.
  try {
    notebook->Reach(context);
  } catch (const std::exception &e) {
    qor::log::Caught(lcMcp, QStringLiteral("Connecting to the notebook"));
    io.Err << "QOR MCP Server: " << Unreachable(e) << " Every tool call tries again." << std::endl;
  }

  auto dav = std::make_unique<TWebDAVClient>(Q(config.WebDAVUrl), Q(config.WebDAVUser), Q(config.WebDAVPassword),
                                             Q(config.WebDAVCAFile));
  auto pluginHost = std::make_unique<TPluginHost>(Q(config.PluginsDir), io.Err);

  context.StorageRoot = config.StorageRoot;
  context.DAV = dav.get();
  context.PluginHost = pluginHost.get();
  auto registry = std::make_unique<TToolRegistry>(std::move(context));
  TToolContext &ctx = registry->Context();
  const std::function<void()> keepConnected = KeepConnected(*connection);
  ctx.BeforeCall = [&ctx, &notebook, keepConnected] {
    if (notebook->Reached()) return keepConnected();
    try {
      notebook->Reach(ctx);
    } catch (const std::exception &e) {
      qor::log::Caught(lcMcp, QStringLiteral("Connecting to the notebook"));
      throw EToolError(Unreachable(e));
    }
  };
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
