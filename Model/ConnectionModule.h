#pragma once
// The one holder of the database connection of a program: opens SQLite or
// MariaDB, checks the stored schema version, validates and updates the
// structure from the mapping, records the version, repairs item equipment,
// and hands out object managers on the open connection.
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "db/Connection.h"
#include "db/MariaDbConnection.h"
#include "entities/unit_Types.h"
#include "orm/Mapping.h"

class TObjectManager;

// Raised on connect when the stored schema version is above this program's.
class ESchemaVersionTooNew : public std::runtime_error {
 public:
  ESchemaVersionTooNew(int dbVersion, int appVersion);
  int DBVersion() const { return FDBVersion; }
  int AppVersion() const { return FAppVersion; }

 private:
  int FDBVersion, FAppVersion;
};

class TConnectionModule {
 public:
  static constexpr int SchemaVersion = 1;
  static constexpr const char *SchemaVersionKey = "SCHEMA_VERSION";
  // Set once the items without equipment took their action type's.
  static constexpr const char *ItemEquipmentUpgradeKey = "UPGRADE_ITEM_EQUIPMENT";

  // The MCP server registers its class set without TUserRole.
  explicit TConnectionModule(qor::orm::ClassSet classes = qor::orm::ClassSet::Desktop);
  ~TConnectionModule();

  // Both run the connect sequence and raise every failure; True otherwise.
  bool ConnectMySQL(const TConnectionSettings &Settings);
  bool ConnectSQLite(const QString &DBFilePath);

  // How long a statement waits on a server that stopped answering before the
  // connection counts as lost (read and write). The longest statements of the
  // programs' own connections (a lock wait, a schema update at connect) stay
  // well below it; database maintenance opens connections of its own that
  // wait longer. Tests of a stalled server shorten it.
  static inline int StallTimeoutSeconds = 120;
  // The desktop's window waits less (0: as StallTimeoutSeconds): its own
  // connection gives a server that stopped answering up after this many
  // seconds, and the window's thread waits at most InteractiveLockWaitMs for
  // the connection while a worker (the keep-alive ping) talks to the server
  // through it. The structure check at connect and the workers' own
  // connections keep the full stall timeout. Long enough for the window's
  // slowest statement on a loaded server, short enough that an outage is told
  // while the user still waits for the click's answer.
  static inline int InteractiveTimeoutSeconds = 0;
  static constexpr int DesktopInteractiveTimeoutSeconds = 6;
  static constexpr int InteractiveLockWaitMs = 2000;

  // Driver parameters of a remote connection; an empty port is 3306, a port
  // that is not a number in 1..65535 raises EDatabaseError.
  static qor::db::MariaDbParams MySQLParams(const TConnectionSettings &Settings);
  // Opens and closes a throw-away connection (the connection tests); raises
  // the driver's error when it cannot connect.
  static void TestMySQL(const TConnectionSettings &Settings);

  // A new object manager on the open connection; the caller owns it.
  std::unique_ptr<TObjectManager> GetManager() const;

  void Disconnect();
  // Remote only: close (errors ignored), open again and ask the server
  // whether it takes work; when it does not, once more after about a second
  // (a cluster's node that stopped: the balancer sends the next connection to
  // one that is up). False in local mode or when both tries fail.
  bool Reconnect();
  // Remote only: "SELECT 1" when open; errors are raised.
  void Ping();
  // Remote only, when open: whether the server takes work (a cluster's node
  // that is not ready answers "SELECT 1" and refuses the rest); errors are raised.
  void Probe();
  // The remote driver, for the keep-alive on a worker thread: the driver
  // takes turns with the GUI thread, and a later connect does not take it
  // from under the worker. Null in local mode.
  std::shared_ptr<qor::db::MariaDbConnection> RemoteDriver() const { return FIsMySQL ? FMariaDb : nullptr; }
  static void Ping(qor::db::MariaDbConnection &Driver);
  static bool Reconnect(qor::db::MariaDbConnection &Driver);
  // A lost connection: one of the words a driver uses for it in the
  // message, or a server (a cluster's node) that refuses work because it is
  // not ready or shutting down: a connection made again reaches one that is.
  static bool IsConnectionLostError(const std::exception &E);
  static bool IsConnectionLostError(const QString &Message);
  // The pause before the second try of a reconnect (tests shorten it).
  static int ReconnectPauseMs;

  // For benchmarks and tools that observe a program's statements: every
  // connection a module opens is handed through it (a wrapper that records or
  // times). Unset in the programs.
  static std::function<std::shared_ptr<qor::db::Connection>(std::shared_ptr<qor::db::Connection>)> WrapConnection;

  bool IsMySQL() const { return FIsMySQL; }
  // Names the notebook connected last (16 hex digits of a hash of the
  // database file's path, or of server, port and database), for what the
  // programs keep of it on this computer; empty before a connect.
  QString NotebookKey() const { return FNotebookKey; }
  void SetLogFile(const QString &path) { FLogFile = path; }
  const QString &LogFile() const { return FLogFile; }
  std::shared_ptr<qor::db::Connection> DBConnection() const { return FConnection; }
  const qor::orm::Schema &Schema() const { return FSchema; }

 private:
  void RunConnectSequence(qor::db::Connection &C);
  int ReadSchemaVersion(qor::db::Connection &C);
  void UpgradeItemEquipment(qor::db::Connection &C);

  void adopt(std::shared_ptr<qor::db::Connection> driver);

  const qor::orm::Schema &FSchema;
  std::shared_ptr<qor::db::Connection> FConnection;  // the driver, or the wrapper around it
  std::shared_ptr<qor::db::MariaDbConnection> FMariaDb;  // remote: the driver itself (reconnects)
  bool FIsMySQL = false;
  QString FLogFile;
  QString FNotebookKey;
};

// The program's connection module (set by the program that creates it).
extern TConnectionModule *ConnectionModule;
