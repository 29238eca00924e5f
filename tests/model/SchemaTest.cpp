// The connect sequence on both backends: creation, validation log, update of
// an old database, the version row and its guard, the equipment fix-up.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <QRegularExpression>

#include "ModelTestSupport.h"
#include "entities/Entities.h"
#include "models/unit_SearchIndex.h"
#include "orm/ObjectManager.h"
#include "orm/SchemaTools.h"

using namespace qor;
using qortest::BothBackends;

namespace {

// Fixture for the connect tests, with helpers that read back what a connect wrote. The logFile
// path is handed to connect, and a test treats the file's absence as "nothing was logged".
class ConnectSequence : public BothBackends {
 protected:
  QString logFile() const { return QString::fromStdString(db->dir().file("Log/error.log").string()); }
  QString readLog() const {
    QFile f(logFile());
    // A missing or unreadable log gives an empty string, so failure messages that stream readLog()
    // still work when no file was written.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // The version comes back as text, so tests compare it with strings such as "1" or "2" and also
  // see non-numeric values as stored.
  QString version() {
    return db::toText(db->raw()->scalar("SELECT SettingValue FROM DBSettings WHERE SettingKey = 'SCHEMA_VERSION'"));
  }
  // The scalar is requested as an Integer and then converted, so COUNT(*) compares as a qint64 on
  // either backend.
  qint64 count(const QString &sql) { return db::toInt(db->raw()->scalar(sql, {}, db::ValueType::Integer)); }
  // The notebook's tables, without the search index's.
  QStringList tables() {
    QStringList out;
    // Introspect lists the tables the database actually holds; entry.second.name is the name as
    // the backend reports it.
    for (const auto &entry : orm::SchemaTools(*db->raw(), orm::Schema::get()).Introspect()) {
      const QString &name = entry.second.name;
      // This drops every table whose name starts with an indexed table's Fts prefix, along with
      // the grams and queue tables. The counts of 32 and 31 then cover only the notebook's own
      // tables, whichever backend builds the index.
      if (std::none_of(std::begin(qor::search::IndexedTables), std::end(qor::search::IndexedTables),
                       [&](const auto &i) { return name.startsWith(QString::fromLatin1(i.Fts)); }) &&
          name != QLatin1String(qor::search::GramsTable) && name != QLatin1String(qor::search::QueueTable))
        out << name;
    }
    // A case-insensitive sort keeps comparisons such as QStringList{"DBSettings"} independent of
    // the order and letter case each backend reports.
    out.sort(Qt::CaseInsensitive);
    return out;
  }
};

// Creating a notebook is no fault of its structure: no log. A database that
// already held the notebook's tables and lacks some gets one (below).
TEST_P(ConnectSequence, FreshDatabaseIsCreatedWithoutLogThenValidatesWithoutLog) {
  db->connect(orm::ClassSet::Desktop, logFile());
  EXPECT_FALSE(QFile::exists(logFile())) << readLog().toStdString();
  // Thirty-two notebook tables with the Desktop class set; the McpServer test below expects one
  // fewer.
  EXPECT_EQ(tables().size(), 32);
  EXPECT_EQ(version(), "1");

  // Connecting again (a second program on the same database) changes nothing
  // and, on MariaDB, must not trip over an UPDATE that matches but changes no row.
  QFile::remove(logFile());
  db->connect(orm::ClassSet::Desktop, logFile());
  EXPECT_FALSE(QFile::exists(logFile()));
  // The version, the upgrade step and the search index, made on creation, once each.
  EXPECT_EQ(count("SELECT COUNT(*) FROM DBSettings"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DBSettings WHERE SettingKey = 'UPGRADE_ITEM_EQUIPMENT'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DBSettings WHERE SettingKey = 'SEARCH_INDEX'"), 1);
  EXPECT_EQ(version(), "1");
  // Validate runs directly against the connected database; an empty result means no errors,
  // warnings or actions. LogText renders any messages in log form for the failure output.
  const auto messages = orm::SchemaTools(*db->raw(), orm::Schema::get()).Validate();
  EXPECT_TRUE(messages.IsEmpty()) << messages.LogText(QDateTime::currentDateTime()).toStdString();
}

TEST_P(ConnectSequence, JoinColumnsAreIndexedOnce) {
  db->connect();
  orm::SchemaTools tools(*db->raw(), orm::Schema::get());
  auto t = tools.Introspect();
  // Each foreign-key column of these six tables must be listed among the introspected indexed
  // columns. Names are compared case-insensitively because the backends may report them
  // differently.
  for (const char *table : {"items", "files", "folders", "datavalues", "labentries", "auditrulefiles"})
    for (const orm::ColumnDef *c : orm::Schema::get().table(table)->foreignKeys())
      EXPECT_TRUE(t[table].indexedColumns.contains(c->name, Qt::CaseInsensitive)) << table << "." << c->name.toStdString();
  // Plain id columns that the tree and lookups filter on are indexed too.
  for (const auto &[table, column] : std::vector<std::pair<const char *, const char *>>{{"items", "ProjectID"},
                                                                                        {"items", "FolderID"},
                                                                                        {"items", "ParentID"},
                                                                                        {"folders", "ParentFolderID"},
                                                                                        {"auditlog", "EntityId"},
                                                                                        {"itemlinks", "TargetItemId"}})
    EXPECT_TRUE(t[table].indexedColumns.contains(column, Qt::CaseInsensitive)) << table << "." << column;
  // Update on a schema that is already current must not throw, and Validate afterwards must find
  // nothing left to do.
  EXPECT_NO_THROW(tools.Update());
  EXPECT_TRUE(tools.Validate().IsEmpty());
}

TEST_P(ConnectSequence, OldDatabaseGetsMissingTablesAndColumnsAndKeepsItsRows) {
  auto c = db->raw();
  // This builds an older Items table: it lacks mapped columns such as IsDeleted, has an unmapped
  // Legacy column, and allows NULL in Version. DBSettings is created without a version row.
  c->exec(
      "CREATE TABLE Items (ID INTEGER NOT NULL PRIMARY KEY, ProjectID INT NOT NULL, FolderID INT NOT NULL, "
      "Title VARCHAR(255) NOT NULL, Legacy VARCHAR(20), Version INT)");
  // The NULL Version lets the test check that the row survives the update unchanged and reads back
  // through the mapping.
  c->exec("INSERT INTO Items (ID, ProjectID, FolderID, Title, Version) VALUES (1, 4, 5, 'Old run', NULL)");
  c->exec("CREATE TABLE DBSettings (SettingKey VARCHAR(100) NOT NULL PRIMARY KEY, SettingValue VARCHAR(2000))");

  db->connect(orm::ClassSet::Desktop, logFile());
  const QString log = readLog();
  // The log opens with a bracketed timestamp and the counts. There must be zero errors; the
  // warnings and actions are counted but their number is not fixed.
  EXPECT_TRUE(log.contains(QRegularExpression("^\\[[^\\]]+\\] Invalid database structure\\. 0 Errors, \\d+ Warnings, \\d+ Actions\n")))
      << log.toStdString();
  EXPECT_TRUE(log.contains("Action: Create column \"Items\".\"IsDeleted\"\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("Warning: Column \"Items\".\"Version\" accepts NULL; the mapping requires a value\n"));
  EXPECT_TRUE(log.contains("Warning: Column \"Items\".\"Legacy\" is not mapped\n"));
  EXPECT_TRUE(log.contains("Action: Create table \"Projects\"\n"));
  // A notebook made before items and folders had place stamps gets their table.
  EXPECT_TRUE(log.contains("Action: Create table \"PlaceStamps\"\n"));
  EXPECT_FALSE(log.contains("Error:"));

  EXPECT_EQ(tables().size(), 32);
  // The added IsDeleted column gives the existing row 0, while Version stays NULL rather than
  // being rewritten.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE Title = 'Old run' AND Version IS NULL AND IsDeleted = 0"), 1);
  EXPECT_EQ(version(), "1");
  // The rows read back through the mapping.
  auto m = db->connect()->GetManager();
  auto item = m->Find<TItem>(1);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Title, QString("Old run"));
  // A NULL Version in the row reads back as 0 on the entity.
  EXPECT_EQ(item->Version, 0);
  EXPECT_FALSE(item->IsDeleted);
  EXPECT_FALSE(item->DeletedDate.has_value());
}

TEST_P(ConnectSequence, NewerSchemaVersionStopsBeforeAnyChange) {
  auto c = db->raw();
  c->exec("CREATE TABLE DBSettings (SettingKey VARCHAR(100) NOT NULL PRIMARY KEY, SettingValue VARCHAR(2000))");
  // Version 2 is above the application's version 1.
  c->exec("INSERT INTO DBSettings VALUES ('SCHEMA_VERSION', '2')");
  try {
    db->connect(orm::ClassSet::Desktop, logFile());
    // FAIL() returns from the test, so the checks below run only when connect threw.
    FAIL() << "connect accepted schema version 2";
  } catch (const ESchemaVersionTooNew &e) {
    EXPECT_EQ(e.DBVersion(), 2);
    EXPECT_EQ(e.AppVersion(), 1);
    EXPECT_STREQ(e.what(),
                 "The database schema (version 2) is newer than this application supports (version 1). "
                 "Please update Orvelta to the latest version.");
  }
  // Only the table the test made exists, so connect created nothing before throwing.
  EXPECT_EQ(tables(), QStringList{"DBSettings"});
  EXPECT_EQ(version(), "2");
  // No log is written because connect stops before validation.
  EXPECT_FALSE(QFile::exists(logFile()));
}

TEST_P(ConnectSequence, UnreadableVersionRowAbortsInsteadOfCountingAsZero) {
  // The settings table exists but the version cannot be read: treating that
  // as version 0 would overwrite whatever the database holds.
  db->raw()->exec("CREATE TABLE DBSettings (SettingKey VARCHAR(100) NOT NULL PRIMARY KEY, Other VARCHAR(10))");
  // Without a SettingValue column the version query fails, and connect must throw EDatabaseError
  // rather than go on to create tables.
  EXPECT_THROW(db->connect(), db::EDatabaseError);
  EXPECT_EQ(tables(), QStringList{"DBSettings"});
}

TEST_P(ConnectSequence, VersionThatIsNoWholeNumberCountsAsZero) {
  auto c = db->raw();
  c->exec("CREATE TABLE DBSettings (SettingKey VARCHAR(100) NOT NULL PRIMARY KEY, SettingValue VARCHAR(2000))");
  c->exec("INSERT INTO DBSettings VALUES ('SCHEMA_VERSION', 'x')");
  // Each value is not a whole number, so it counts as version 0 and the connect brings the
  // database to version 1.
  for (const char *stored : {"abc", "1.5", "", "-3"}) {
    c->exec("UPDATE DBSettings SET SettingValue = ? WHERE SettingKey = 'SCHEMA_VERSION'", {QString(stored)});
    EXPECT_NO_THROW(db->connect()) << stored;
    // The row was set to the test value just before connect, so reading "1" shows this connect
    // overwrote it.
    EXPECT_EQ(version(), "1") << stored;
  }
}

TEST_P(ConnectSequence, ItemsWithoutEquipmentTakeTheirActionTypesDefaultOnceAsAnAuditedUpgrade) {
  // This first connect creates the schema and records the upgrade step, so the items saved below
  // are not filled until its settings row is deleted.
  db->connect();
  TEntityPtr itemA, itemKeeps, itemNoDefault, itemNoType;
  std::shared_ptr<TEquipment> e1, e2;
  {
    auto m = db->connect()->GetManager();
    auto type = std::make_shared<TEquipmentType>();
    type->Type_ = "Furnace";
    e1 = std::make_shared<TEquipment>();
    e2 = std::make_shared<TEquipment>();
    for (auto &e : {e1, e2}) {
      e->Model = "M";
      e->Manufacturer = "X";
      e->Location = "Lab";
      e->EquipmentType = type;
    }
    m->Save(type);
    m->Save(e1);
    m->Save(e2);
    auto withDefault = std::make_shared<TActionType>();
    withDefault->Title = "Anneal";
    withDefault->Equipment = e1;
    auto without = std::make_shared<TActionType>();
    without->Title = "Think";
    m->Save(withDefault);
    m->Save(without);
    // Saves one item with an optional action type and optional equipment.
    auto item = [&](std::shared_ptr<TActionType> at, std::shared_ptr<TEquipment> eq) {
      auto i = std::make_shared<TItem>();
      i->Title = "i";
      if (at) i->ActionType = at;
      if (eq) i->Equipment = eq;
      m->Save(i);
      return i;
    };
    // The four cases are: a type with default equipment and no equipment on the item (filled); the
    // same type with the item's own e2 (kept); a type without a default (stays empty); no type at
    // all (stays empty).
    itemA = item(withDefault, nullptr);
    itemKeeps = item(withDefault, e2);
    itemNoDefault = item(without, nullptr);
    itemNoType = item(nullptr, nullptr);
  }
  auto c = db->raw();
  // Counts only audit rows whose entity type is aetNotebook, which is where the upgrade records
  // itself.
  const QString audit = QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = %1").arg(int(aetNotebook));
  // A notebook that has run the step already is left alone at a connect.
  db->connect();
  {
    auto m = db->connect()->GetManager();
    EXPECT_FALSE(m->Find<TItem>(orm::keyOf(*itemA))->Equipment.Id().has_value());
  }
  EXPECT_EQ(count(audit), 0);
  // A notebook from before the step: filled once, with its audit row by no user.
  c->exec("DELETE FROM DBSettings WHERE SettingKey = 'UPGRADE_ITEM_EQUIPMENT'");
  db->connect();
  auto m = db->connect()->GetManager();
  auto eq = [&](const TEntityPtr &i) { return m->Find<TItem>(orm::keyOf(*i))->Equipment.Id(); };
  EXPECT_EQ(eq(itemA), e1->Id);
  EXPECT_EQ(eq(itemKeeps), e2->Id);
  EXPECT_FALSE(eq(itemNoDefault).has_value());
  EXPECT_FALSE(eq(itemNoType).has_value());
  EXPECT_EQ(count(audit), 1);
  // Only itemA was filled, hence "1 item(s)". The audit row carries UserId 0 and Operation 1.
  EXPECT_EQ(count(audit + " AND UserId = 0 AND Operation = 1 AND Description LIKE 'Notebook upgrade: 1 item(s)%'"), 1);
  // Later connects (the other program, the next start) neither fill nor audit again.
  c->exec("UPDATE Items SET EquipmentId = NULL");
  db->connect();
  db->connect();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Items WHERE EquipmentId IS NOT NULL"), 0);
  EXPECT_EQ(count(audit), 1);
}

// An index over several columns is found by its name and made where missing.
TEST_P(ConnectSequence, IndexesOverSeveralColumnsAreMadeWhereMissing) {
  db->connect();
  const bool sqlite = db->backend() == qortest::Backend::SQLite;
  const QString indexes = sqlite ? "SELECT COUNT(*) FROM pragma_index_info('IX_Items_ProjectStats')"
                                 : "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                                   "AND INDEX_NAME = 'IX_Items_ProjectStats'";
  // Both queries return one row per indexed column, so 6 is the number of columns in
  // IX_Items_ProjectStats.
  EXPECT_EQ(count(indexes), 6);
  // MariaDB's DROP INDEX needs the table named; SQLite's does not accept it.
  db->raw()->exec(sqlite ? "DROP INDEX IX_Items_ProjectStats" : "DROP INDEX IX_Items_ProjectStats ON Items");
  EXPECT_EQ(count(indexes), 0);
  // Validate names the missing index in its Actions, by index and table.
  EXPECT_TRUE(orm::SchemaTools(*db->raw(), orm::Schema::get())
                  .Validate()
                  .Actions.contains("Create index \"IX_Items_ProjectStats\" on \"Items\""));
  // Connecting again runs the update, which recreates the index with all six columns.
  db->connect();
  EXPECT_EQ(count(indexes), 6);
  EXPECT_TRUE(orm::SchemaTools(*db->raw(), orm::Schema::get()).Validate().IsEmpty());
}

TEST_P(ConnectSequence, McpServerClassSetLeavesUserRolesAlone) {
  // The McpServer class set leaves the UserRoles table out, giving 31 tables instead of the
  // Desktop set's 32.
  db->connect(orm::ClassSet::McpServer, logFile());
  EXPECT_FALSE(tables().contains("UserRoles"));
  EXPECT_EQ(tables().size(), 31);
  QFile::remove(logFile());
  // A second McpServer connect writes no log, so validation under this class set finds nothing to
  // report for the tables it lacks.
  db->connect(orm::ClassSet::McpServer, logFile());
  EXPECT_FALSE(QFile::exists(logFile()));
}

// The TEST_P tests above run only through this instantiation, once for each backend it provides.
QOR_BOTH_BACKENDS(ConnectSequence);

}  // namespace
