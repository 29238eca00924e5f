/*
 * Gives each backend-parameterized test its own empty database on SQLite or MariaDB. For MariaDB
 * the constructor creates a uniquely named utf8mb4 database over a connection that names no
 * database, and the destructor drops it again; SQLite uses a file in the fixture's temporary
 * directory. raw() opens and caches one direct connection, while connect() builds a new connection
 * module from sqlitePath() or settings(). BothBackends::SetUp picks the backend from the test
 * parameter.
 */
#include "ModelTestSupport.h"

#include "db/MariaDbConnection.h"
#include "db/SqliteConnection.h"

namespace qortest {

std::string backendName(const ::testing::TestParamInfo<Backend> &info) {
  // Any value other than SQLite is named MariaDB in the generated test names.
  return info.param == Backend::SQLite ? "SQLite" : "MariaDB";
}

namespace {
qor::db::MariaDbParams adminParams(const MariaDbService &m, const QString &db = {}) {
  qor::db::MariaDbParams p;
  p.host = QString::fromStdString(m.host);
  p.port = unsigned(m.port);
  p.user = QString::fromStdString(m.user);
  p.password = QString::fromStdString(m.password);
  p.database = db;
  // The test server proves itself by its CA; one started without TLS is
  // taken as such.
  p.caFile = QString::fromStdString(m.caFile);
  p.plainAccepted = m.caFile.empty();
  return p;
}
}  // namespace

// The pointer is dereferenced only for MariaDB, so it must be non-null then.
FreshDatabase::FreshDatabase(Backend b, const MariaDbService *maria) : FBackend(b) {
  if (b == Backend::MariaDB) {
    FMaria = *maria;
    FName = uniqueDatabaseName("qormodel");
    qor::db::MariaDbConnection admin(adminParams(*FMaria));
    admin.execDirect(QString::fromStdString("CREATE DATABASE `" + FName + "` CHARACTER SET utf8mb4"));
  }
}

FreshDatabase::~FreshDatabase() {
  // The cached connection into this database is released before the drop below.
  FRaw.reset();
  if (FBackend == Backend::MariaDB) {
    // A destructor must not throw, so a failed drop is ignored.
    try {
      qor::db::MariaDbConnection admin(adminParams(*FMaria));
      admin.execDirect(QString::fromStdString("DROP DATABASE IF EXISTS `" + FName + "`"));
    } catch (...) {
    }
  }
}

QString FreshDatabase::sqlitePath() const { return QString::fromStdString(FDir.file("notebook.db").string()); }

// Every call returns the same connection; MariaDB connects into the fresh database.
std::shared_ptr<qor::db::Connection> FreshDatabase::raw() {
  if (!FRaw) {
    if (FBackend == Backend::SQLite)
      FRaw = std::make_shared<qor::db::SqliteConnection>(sqlitePath());
    else
      FRaw = std::make_shared<qor::db::MariaDbConnection>(adminParams(*FMaria, QString::fromStdString(FName)));
  }
  return FRaw;
}

TConnectionSettings FreshDatabase::settings() const {
  TConnectionSettings s;
  // For SQLite the settings stay default-constructed.
  if (FMaria) {
    s.Server = QString::fromStdString(FMaria->host);
    s.Port = QString::number(FMaria->port);
    s.Database = QString::fromStdString(FName);
    s.User = QString::fromStdString(FMaria->user);
    s.Password = QString::fromStdString(FMaria->password);
    s.CAFile = QString::fromStdString(FMaria->caFile);
    // With no CA file, the server's own address is marked as accepted without TLS.
    if (s.CAFile.isEmpty()) s.AcceptedNoTls = ServerAddressOf(s);
  }
  return s;
}

std::unique_ptr<TConnectionModule> FreshDatabase::connect(qor::orm::ClassSet set, const QString &logFile) {
  auto m = std::make_unique<TConnectionModule>(set);
  m->SetLogFile(logFile);
  if (FBackend == Backend::SQLite)
    m->ConnectSQLite(sqlitePath());
  else
    m->ConnectMySQL(settings());
  return m;
}

void BothBackends::SetUp() {
  if (GetParam() == Backend::MariaDB) {
    // Derived fixtures return early while db is still null after this.
    QOR_REQUIRE_MARIADB(maria);
    db = std::make_unique<FreshDatabase>(Backend::MariaDB, &maria);
  } else {
    db = std::make_unique<FreshDatabase>(Backend::SQLite);
  }
}

}  // namespace qortest
