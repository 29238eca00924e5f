#include "ConnectionModule.h"

#include <chrono>
#include <thread>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <optional>
#include <thread>

#include "db/MariaDbConnection.h"
#include "db/SqliteConnection.h"
#include "orm/ObjectManager.h"
#include "models/unit_SearchIndex.h"
#include "orm/SchemaTools.h"
#include "unit_DataLog.h"
#include "unit_PrivateFiles.h"

TConnectionModule *ConnectionModule = nullptr;

using namespace qor;

namespace {

// Programs that connect at once check and upgrade the notebook one after the
// other. On one MariaDB server a named lock per database does it. A cluster's
// nodes each have their own locks, so there the check's reads also wait until
// this node has applied everything the cluster committed before them
// (wsrep_sync_wait): a notebook another node just created is seen whole, not
// half-replicated and "mended" again.
class TSchemaGuard {
 public:
  explicit TSchemaGuard(db::Connection &C) : FConn(C) {
    if (C.dialect() != db::Dialect::MariaDB) return;
    const db::Value got = C.scalar("SELECT GET_LOCK(" + lockName() + ", ?)", {qint64(LockWaitSeconds)}, db::ValueType::Integer);
    if (db::isNull(got) || db::toInt(got) != 1)
      throw db::EDatabaseError(QStringLiteral("Another program has been checking the database structure for %1 seconds; "
                                              "try again when it has finished")
                                   .arg(LockWaitSeconds));
    FLocked = true;
    const db::Value cluster = C.scalar(
        "SELECT VARIABLE_VALUE FROM information_schema.SESSION_VARIABLES WHERE VARIABLE_NAME = 'WSREP_ON'", {},
        db::ValueType::Text);
    if (!db::isNull(cluster) && db::toText(cluster).compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0) {
      FSyncWait = db::toInt(C.scalar(QStringLiteral("SELECT @@SESSION.wsrep_sync_wait"), {}, db::ValueType::Integer));
      C.exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    }
  }
  ~TSchemaGuard() {
    // A lost connection has let go of both already.
    try {
      if (FSyncWait) FConn.exec("SET SESSION wsrep_sync_wait = " + QString::number(*FSyncWait));
      if (FLocked) FConn.scalar("SELECT RELEASE_LOCK(" + lockName() + ")");
    } catch (const std::exception &e) {
      qCWarning(lcData) << "Releasing the structure check's lock failed:" << e.what();
    }
  }
  TSchemaGuard(const TSchemaGuard &) = delete;
  TSchemaGuard &operator=(const TSchemaGuard &) = delete;

 private:
  // Below the stall timeout: the server's "not got" must come before the
  // client gives the connection up as lost.
  static constexpr int LockWaitSeconds = 90;
  static QString lockName() { return QStringLiteral("LEFT(CONCAT('qor-schema.', DATABASE()), 64)"); }
  db::Connection &FConn;
  bool FLocked = false;
  std::optional<qint64> FSyncWait;
};

}  // namespace

ESchemaVersionTooNew::ESchemaVersionTooNew(int dbVersion, int appVersion)
    : std::runtime_error(QStringLiteral("The database schema (version %1) is newer than this application supports "
                                        "(version %2). Please update Orvelta to the latest version.")
                             .arg(dbVersion)
                             .arg(appVersion)
                             .toStdString()),
      FDBVersion(dbVersion),
      FAppVersion(appVersion) {}

TConnectionModule::TConnectionModule(orm::ClassSet classes) : FSchema(orm::Schema::get(classes)) {}

TConnectionModule::~TConnectionModule() = default;

db::MariaDbParams TConnectionModule::MySQLParams(const TConnectionSettings &Settings) {
  db::MariaDbParams p;
  p.host = Settings.Server;
  bool ok = false;
  p.port = Settings.Port.trimmed().isEmpty() ? 3306 : Settings.Port.trimmed().toUInt(&ok);
  if (!Settings.Port.trimmed().isEmpty() && (!ok || p.port == 0 || p.port > 65535))
    throw db::EDatabaseError(QStringLiteral("Invalid port \"%1\"").arg(Settings.Port));
  p.user = Settings.User;
  p.password = Settings.Password;
  p.database = Settings.Database;
  p.caFile = Settings.CAFile;
  p.certificateSha256 = Settings.ServerCertSHA256;
  p.plainAccepted = NoTlsAccepted(Settings);
  p.readTimeoutSeconds = p.writeTimeoutSeconds = StallTimeoutSeconds;
  p.interactiveTimeoutSeconds = InteractiveTimeoutSeconds;
  return p;
}

void TConnectionModule::TestMySQL(const TConnectionSettings &Settings) {
  db::MariaDbConnection connection(MySQLParams(Settings));
  connection.close();
}

std::function<std::shared_ptr<db::Connection>(std::shared_ptr<db::Connection>)> TConnectionModule::WrapConnection;

void TConnectionModule::adopt(std::shared_ptr<db::Connection> driver) {
  FConnection = WrapConnection ? WrapConnection(std::move(driver)) : std::move(driver);
}

namespace {
QString notebookKey(const QString &Identity) {
  return QString::fromLatin1(QCryptographicHash::hash(Identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}
}  // namespace

bool TConnectionModule::ConnectMySQL(const TConnectionSettings &Settings) {
  if (FIsMySQL && FConnection) FConnection->close();
  FIsMySQL = false;
  const db::MariaDbParams params = MySQLParams(Settings);
  const bool interactive = params.interactiveTimeoutSeconds > 0;
  if (interactive) {
    // The structure's check and upgrade may wait long (another program's
    // check, a table rebuilt): on a connection of their own that waits the
    // full stall timeout, not on the window's.
    db::MariaDbParams full = params;
    full.interactiveTimeoutSeconds = 0;
    std::shared_ptr<db::Connection> sequence = std::make_shared<db::MariaDbConnection>(full);
    if (WrapConnection) sequence = WrapConnection(std::move(sequence));
    RunConnectSequence(*sequence);
    sequence->close();
  }
  FMariaDb = std::make_shared<db::MariaDbConnection>(params);
  adopt(FMariaDb);
  FIsMySQL = true;
  FNotebookKey = notebookKey(QStringLiteral("mariadb:%1:%2/%3")
                                 .arg(Settings.Server.trimmed().toLower(),
                                      Settings.Port.trimmed().isEmpty() ? QStringLiteral("3306") : Settings.Port.trimmed(),
                                      Settings.Database));
  if (interactive)
    FMariaDb->boundWaitsOf(std::this_thread::get_id(), std::chrono::milliseconds(InteractiveLockWaitMs));
  else
    RunConnectSequence(*FConnection);
  return true;
}

bool TConnectionModule::ConnectSQLite(const QString &DBFilePath) {
  // The previous connection (SQLite or MySQL) is released; managers still
  // holding it fail cleanly instead of reaching a closed handle.
  if (FConnection) FConnection->close();
  FConnection.reset();
  FIsMySQL = false;
  FMariaDb.reset();
  adopt(std::make_shared<db::SqliteConnection>(DBFilePath));
  const QFileInfo file(DBFilePath);
  FNotebookKey = notebookKey(QStringLiteral("sqlite:") +
                             (file.canonicalFilePath().isEmpty() ? file.absoluteFilePath() : file.canonicalFilePath()));
  RunConnectSequence(*FConnection);
  return true;
}

std::unique_ptr<TObjectManager> TConnectionModule::GetManager() const {
  if (!FConnection || !FConnection->isOpen()) throw db::EDatabaseError(QStringLiteral("The database is not connected"));
  return std::make_unique<TObjectManager>(FConnection, FSchema);
}

void TConnectionModule::Disconnect() {
  if (FIsMySQL && FConnection) FConnection->close();
  FIsMySQL = false;
}

bool TConnectionModule::Reconnect() {
  if (!FIsMySQL || !FMariaDb) return false;
  return Reconnect(*FMariaDb);
}

int TConnectionModule::ReconnectPauseMs = 1000;

bool TConnectionModule::Reconnect(db::MariaDbConnection &maria) {
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt == 2) std::this_thread::sleep_for(std::chrono::milliseconds(ReconnectPauseMs));
    try {
      maria.close();
    } catch (...) {
      qor::log::Caught(lcData, QStringLiteral("Closing the lost connection"));
    }
    try {
      maria.open();
      // A node that is not ready answers the connect and refuses the work.
      maria.probe();
      qCInfo(lcData, "Reconnected to the database server");
      return maria.isOpen();
    } catch (...) {
      qor::log::Caught(lcData, QStringLiteral("Reconnecting to the database server (try %1)").arg(attempt));
    }
  }
  return false;
}

void TConnectionModule::Ping() {
  if (!FIsMySQL || !FConnection || !FConnection->isOpen()) return;
  FConnection->scalar(QStringLiteral("SELECT 1"));
}

void TConnectionModule::Ping(db::MariaDbConnection &Driver) { Driver.ping(); }

void TConnectionModule::Probe() {
  if (!FIsMySQL || !FMariaDb || !FMariaDb->isOpen()) return;
  FMariaDb->probe();
}

bool TConnectionModule::IsConnectionLostError(const std::exception &E) {
  // A cluster's node not ready (1047) or going down (1053, a killed
  // connection 1927), and the client's own losses (2006, 2013).
  if (const auto *db = dynamic_cast<const db::EDatabaseError *>(&E))
    for (const int code : {1047, 1053, 1927, 2006, 2013})
      if (db->code() == code) return true;
  return IsConnectionLostError(QString::fromUtf8(E.what()));
}

bool TConnectionModule::IsConnectionLostError(const QString &Message) {
  for (const char *needle : {"gone away", "Lost connection", "server has closed the connection", "Connection unexpectedly lost",
                             "WSREP has not yet prepared node", "Server shutdown in progress", "Connection was killed"})
    if (Message.contains(QLatin1String(needle), Qt::CaseInsensitive)) return true;
  return false;
}

int TConnectionModule::ReadSchemaVersion(db::Connection &C) {
  // Only a database without the settings table or without the row is at
  // version 0. Any other failure (lost connection, no permission) stops the
  // connect, so a newer database's marker is never overwritten.
  orm::SchemaTools tools(C, FSchema);
  if (!tools.TableExists(QStringLiteral("DBSettings"))) return 0;
  const QString sql = "SELECT " + C.quote("SettingValue") + " FROM " + C.quote("DBSettings") + " WHERE " +
                      C.quote("SettingKey") + " = ?";
  const db::Value v = C.scalar(sql, {QString::fromLatin1(SchemaVersionKey)});
  if (db::isNull(v)) return 0;
  bool ok = false;
  const int version = db::toText(v).toInt(&ok);
  return ok ? version : 0;
}

void TConnectionModule::RunConnectSequence(db::Connection &c) {
  const TSchemaGuard guard(c);
  const auto checkAndUpdate = [&] {
    const int stored = ReadSchemaVersion(c);
    if (stored > SchemaVersion) throw ESchemaVersionTooNew(stored, SchemaVersion);

    orm::SchemaTools tools(c, FSchema);
    const orm::SchemaMessages messages = tools.Validate();
    // A database without any of the notebook's tables is a notebook being
    // created, not a structure found wrong: nothing to diagnose.
    const bool created = stored == 0 && std::none_of(FSchema.tables().begin(), FSchema.tables().end(),
                                                     [&](const orm::TableDef *t) { return tools.TableExists(t->name); });
    if (!messages.IsEmpty() && !created && !FLogFile.isEmpty()) {
      // The log is a diagnosis; failing to write it must not stop the connect.
      MakePrivateFolder(QFileInfo(FLogFile).absolutePath());
      QSaveFile log(FLogFile);
      if (log.open(QIODevice::WriteOnly)) {
        log.write(messages.LogText(QDateTime::currentDateTime()).toUtf8());
        if (log.commit()) MakePrivateFile(FLogFile);
      }
    }
    tools.Update();

    const QString settings = c.quote("DBSettings"), key = c.quote("SettingKey"), value = c.quote("SettingValue");
    const QString version = QString::number(SchemaVersion);
    if (c.exec("UPDATE " + settings + " SET " + value + " = ? WHERE " + key + " = ?",
               {version, QString::fromLatin1(SchemaVersionKey)}) == 0)
      c.exec("INSERT INTO " + settings + " (" + key + ", " + value + ") VALUES (?, ?)",
             {QString::fromLatin1(SchemaVersionKey), version});
  };
  // On a cluster another node may be writing the same rows at this moment:
  // the one that lost finds them written and checks again.
  for (int attempt = 1;; ++attempt) {
    try {
      checkAndUpdate();
      UpgradeItemEquipment(c);
      qor::search::EnsureIndex(c);
      return;
    } catch (const db::EDatabaseError &e) {
      // The version row or the upgrade's marker written on two nodes at once;
      // on a cluster a statement another node's schema change aborted is
      // "interrupted" (1317).
      const bool again = e.isConflict() || e.code() == 1062 || e.code() == 1317 || orm::SchemaTools::MadeByAnother(e);
      if (attempt == 5 || !again) throw;
      qCInfo(lcData) << "The database structure changed meanwhile; checking again:" << e.what();
    }
  }
}

void TConnectionModule::UpgradeItemEquipment(db::Connection &c) {
  // Once per notebook, not at every connect: items made before an item took
  // its action type's equipment get it now, and the audit log says so. The
  // marker row is written in the same transaction as the change.
  const QString settings = c.quote("DBSettings"), key = c.quote("SettingKey"), value = c.quote("SettingValue");
  const QString marker = QString::fromLatin1(ItemEquipmentUpgradeKey);
  const QString done = "SELECT COUNT(*) FROM " + settings + " WHERE " + key + " = ?";
  if (db::toInt(c.scalar(done, {marker}, db::ValueType::Integer)) > 0) return;
  db::Transaction tx(c);
  if (db::toInt(c.scalar(done, {marker}, db::ValueType::Integer)) > 0) return;
  const QString items = c.quote("Items"), types = c.quote("ActionTypes"), equipment = c.quote("EquipmentId"),
                actionType = c.quote("ActionType");
  const QString bare = " WHERE " + actionType + " IS NOT NULL AND " + equipment + " IS NULL AND EXISTS (SELECT 1 FROM " +
                       types + " WHERE " + types + "." + c.quote("Id") + " = " + items + "." + actionType + " AND " + types +
                       "." + equipment + " IS NOT NULL)";
  const qint64 filled = c.exec("UPDATE " + items + " SET " + equipment + " = (SELECT " + equipment + " FROM " + types +
                               " WHERE " + types + "." + c.quote("Id") + " = " + items + "." + actionType + ")" + bare);
  if (filled > 0) {
    // No user acts here (user 0): the program upgraded the notebook.
    c.exec("INSERT INTO " + c.quote("AuditLog") + " (" + c.quote("EntityType") + ", " + c.quote("EntityId") + ", " +
               c.quote("Operation") + ", " + c.quote("UserId") + ", " + c.quote("Timestamp") + ", " + c.quote("Description") +
               ") VALUES (?, 0, ?, 0, ?, ?)",
           {qint64(aetNotebook), qint64(aoUpdate), TDateTime::Now(),
            QStringLiteral("Notebook upgrade: %1 item(s) without equipment took their action type's equipment").arg(filled)});
  }
  c.exec("INSERT INTO " + settings + " (" + key + ", " + value + ") VALUES (?, ?)", {marker, QStringLiteral("1")});
  tx.commit();
}
