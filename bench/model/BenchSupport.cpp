/*
 * Makes and tears down benchmark databases and fills them with bulk rows. create picks a backend
 * and, for MariaDB, drops and creates a database named after the caller's name and the process id;
 * connect opens a full module each call, while raw keeps one shared plain connection for the fill
 * helpers. addItems, InsertMany and FillFolder write rows straight as multi-row INSERTs inside
 * transactions. ExperimentTemplate200 builds a JSON tree of exactly 200 nodes.
 */
#include "BenchSupport.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "db/MariaDbConnection.h"
#include "db/SqliteConnection.h"

namespace qorbench {
namespace {
QString env(const char *n) { return QString::fromLocal8Bit(std::getenv(n)); }
// Takes the settings by value; with withDb false the database name is cleared so the connection
// reaches the server without selecting the database it is about to create or drop.
qor::db::MariaDbParams params(TConnectionSettings s, bool withDb) {
  if (!withDb) s.Database.clear();
  return TConnectionModule::MySQLParams(s);
}
}  // namespace

std::unique_ptr<BenchDatabase> BenchDatabase::create(Backend b, const QString &name) {
  auto d = std::make_unique<BenchDatabase>();
  d->FBackend = b;
  d->FName = name;
  if (b == Backend::MariaDB) {
    // Without QOR_TEST_MARIADB_HOST a MariaDB database returns null; SQLite always succeeds.
    if (env("QOR_TEST_MARIADB_HOST").isEmpty()) return nullptr;
    d->FSettings.Server = env("QOR_TEST_MARIADB_HOST");
    d->FSettings.Port = env("QOR_TEST_MARIADB_PORT");
    d->FSettings.User = env("QOR_TEST_MARIADB_USER");
    d->FSettings.Password = env("QOR_TEST_MARIADB_PASSWORD");
    d->FSettings.CAFile = env("QOR_TEST_MARIADB_CA");
    if (d->FSettings.CAFile.isEmpty()) d->FSettings.AcceptedNoTls = ServerAddressOf(d->FSettings);
    // The process id keeps parallel runs apart, e.g. name "connect0" in process 4242 gives
    // qorbench_connect0_4242.
    d->FSettings.Database = QString("qorbench_%1_%2").arg(name).arg(::getpid());
    qor::db::MariaDbConnection admin(params(d->FSettings, false));
    admin.execDirect("DROP DATABASE IF EXISTS `" + d->FSettings.Database + "`");
    admin.execDirect("CREATE DATABASE `" + d->FSettings.Database + "` CHARACTER SET utf8mb4");
  }
  return d;
}

BenchDatabase::~BenchDatabase() {
  // The shared raw connection is released before the drop; drop errors are swallowed so the
  // destructor never throws.
  FRaw.reset();
  if (FBackend == Backend::MariaDB) {
    try {
      qor::db::MariaDbConnection admin(params(FSettings, false));
      admin.execDirect("DROP DATABASE IF EXISTS `" + FSettings.Database + "`");
    } catch (...) {
    }
  }
}

std::unique_ptr<TConnectionModule> BenchDatabase::connect() {
  auto m = std::make_unique<TConnectionModule>();
  if (FBackend == Backend::SQLite)
    m->ConnectSQLite(FDir.filePath(FName + ".db"));
  else
    m->ConnectMySQL(FSettings);
  return m;
}

std::shared_ptr<qor::db::Connection> BenchDatabase::raw() {
  // Opened once on first use and handed out shared afterwards.
  if (!FRaw) {
    if (FBackend == Backend::SQLite)
      FRaw = std::make_shared<qor::db::SqliteConnection>(FDir.filePath(FName + ".db"));
    else
      FRaw = std::make_shared<qor::db::MariaDbConnection>(params(FSettings, true));
  }
  return FRaw;
}

void BenchDatabase::addItems(int n) {
  auto c = raw();
  // These three rows take Id 1 on a fresh database, which the item rows below refer to as
  // ActionType 1 and EquipmentId 1.
  c->exec("INSERT INTO EquipmentTypes (Type, CreatedDate) VALUES ('Oven', ?)", {TDateTime::Now()});
  c->exec("INSERT INTO Equipments (Model, Manufacturer, Location, CreatedDate, EquipmentTypeId) VALUES ('M', 'X', 'L', ?, 1)",
          {TDateTime::Now()});
  c->exec("INSERT INTO ActionTypes (Kind, ItemType, Title, CreatedDate, EquipmentId) VALUES (0, 0, 'Anneal', ?, 1)",
          {TDateTime::Now()});
  const int batch = 500;
  QStringList rows;
  for (int i = 0; i < batch; ++i) rows << "(1, 1, 0, 0, ?, 0, ?, ?, ?, 0, ?, 0, 0)";
  const QString sql =
      "INSERT INTO Items (ProjectID, FolderID, Level, Type, Title, ParentID, ActionType, EquipmentId, CreatedDate, "
      "Expanded, SortOrder, IsDeleted, Version) VALUES " +
      rows.join(", ");
  // Bound per row: Title, ActionType, EquipmentId, CreatedDate, SortOrder.
  qor::db::Transaction tx(*c);
  // One statement of 500 rows, 2,500 placeholders, prepared once and rebound per batch.
  auto st = c->prepare(sql);
  const TDateTime now = TDateTime::Now();
  // Rows go in whole batches of 500: n = 1000 executes twice; an n that is not a multiple of 500
  // still writes its full last batch.
  for (int done = 0; done < n; done += batch) {
    int p = 1;
    for (int i = 0; i < batch; ++i) {
      const int k = done + i;
      st->bind(p++, QString("Item %1").arg(k));
      // Items 0, 10, 20 and so on get ActionType 1 with EquipmentId left NULL.
      st->bind(p++, k % 10 == 0 ? qor::db::Value(qint64(1)) : qor::db::Value());
      st->bind(p++, qor::db::Value());
      st->bind(p++, now);
      st->bind(p++, qint64(k * 10));
    }
    st->execute();
  }
  tx.commit();
}

void InsertMany(qor::db::Connection &c, const QString &head, const QString &row, int n,
                const std::function<void(int, qor::db::Params &)> &bind, int batch) {
  // The last batch takes what remains: n = 250 with batch 100 writes 100, 100, then 50 rows; n = 0
  // writes nothing.
  for (int done = 0; done < n; done += batch) {
    const int k = std::min(batch, n - done);
    QStringList rows;
    qor::db::Params p;
    for (int i = 0; i < k; ++i) {
      rows << row;
      // bind must append exactly the values of one row, in placeholder order, since all rows'
      // values share one list.
      bind(done + i, p);
    }
    c.exec(head + rows.join(", "), p);
  }
}

void FillFolder(qor::db::Connection &c, qint64 Project, qint64 Folder, qint64 FirstKey, int Items, int ValuesPerItem) {
  const TDateTime now = TDateTime::Now();
  qor::db::Transaction tx(c);
  c.exec("INSERT INTO ValueTypes (Symbol, Title, Units, CreatedDate) VALUES ('T', 'Temperature', 'K', ?)", {now});
  // MAX(Id) right after the insert, inside the same transaction, is the value type just made.
  const qint64 type = qor::db::toInt(c.scalar("SELECT MAX(Id) FROM ValueTypes", {}, qor::db::ValueType::Integer));
  InsertMany(c,
             "INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, ParentID, CreatedDate, Expanded, SortOrder, "
             "IsDeleted, Version) VALUES ",
             "(?, ?, ?, 0, 0, ?, 0, ?, 0, 0, 0, 0)", Items, [&](int i, qor::db::Params &p) {
               p.insert(p.end(), {FirstKey + i, Project, Folder, QString("Held %1").arg(i), now});
             });
  InsertMany(c, "INSERT INTO DataValues (TypeID, RecType, Value, CreatedDate, ItemID, Version) VALUES ", "(?, 0, ?, ?, ?, 0)",
             Items * ValuesPerItem, [&](int i, qor::db::Params &p) {
               // Value i belongs to item FirstKey + i / ValuesPerItem: with 4 values per item,
               // value 9 goes to item FirstKey + 2.
               p.insert(p.end(), {type, double(i) / 8, now, FirstKey + i / ValuesPerItem});
             });
  tx.commit();
}

QString ExperimentTemplate200() {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (int i = 0; i < 19; ++i) {
    nlohmann::ordered_json actions = nlohmann::ordered_json::array();
    // The test is on i, so samples 0 to 17 get 10 actions and sample 18 none: 1 + 19 + 180 = 200
    // nodes.
    for (int a = 0; i < 18 && a < 10; ++a) actions.push_back({{"title", "S" + std::to_string(a)}, {"level", 2}, {"type", 3}});
    items.push_back({{"title", "Sample " + std::to_string(i)}, {"level", 1}, {"type", 6}, {"children", actions}});
  }
  nlohmann::ordered_json root = {{"proc", {{"title", "Run"}, {"type", 0}, {"children", items}}}};
  return QString::fromStdString(root.dump());
}

}  // namespace qorbench
