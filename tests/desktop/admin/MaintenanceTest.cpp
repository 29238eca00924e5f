// Database maintenance on both backends: integrity check, compaction, orphan
// rows planted behind the foreign keys' back, and statistics. What the log
// says was deleted must be what the database lost.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "ConnectionModule.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "db/SqliteConnection.h"
#include "orm/Mapping.h"
#include "admin/unit_DBMaintenance.h"
#include "unit_FileStore.h"

using qor::db::Connection;

namespace {

// A prompter that runs a step when a question comes, then answers.
class THookPrompter : public TScriptedPrompter {
 public:
  std::function<void()> OnAsk;
  Button Ask(const QString &question, Buttons b, Button d, const QString &t) override {
    if (OnAsk) OnAsk();
    return TScriptedPrompter::Ask(question, b, d, t);
  }
};

// Inserts one row into a notebook table filling every required column; the
// foreign keys are switched off for this connection so orphans can be made.
void plant(Connection &c, const QString &Table, qint64 Id, qint64 ItemId) {
  const qor::orm::TableDef *t = qor::orm::Schema::get().table(Table);
  ASSERT_NE(t, nullptr) << Table.toStdString();
  QStringList cols, marks;
  qor::db::Params params;
  for (const qor::orm::ColumnDef &col : t->columns) {
    qor::db::Value v;
    if (col.name == t->keyColumn)
      v = Id;
    else if (col.name.compare("ItemID", Qt::CaseInsensitive) == 0)
      v = ItemId;
    else if (!col.notNull)
      continue;
    else if (col.type == qor::orm::ColumnType::DateTime)
      v = QString("2024-01-02 03:04:05");
    else if (col.type == qor::orm::ColumnType::Text || col.type == qor::orm::ColumnType::LargeText)
      v = QString("planted %1").arg(Id);
    else if (col.type == qor::orm::ColumnType::Real)
      v = 1.5;
    else if (col.type == qor::orm::ColumnType::Blob)
      v = QByteArray("x");
    else
      v = qint64(1);
    cols << c.quote(col.name);
    marks << "?";
    params.push_back(v);
  }
  c.exec("INSERT INTO " + c.quote(Table) + " (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")", params);
}

qint64 count(Connection &c, const QString &Table) {
  return qor::db::toInt(c.scalar("SELECT COUNT(*) FROM " + c.quote(Table), {}, qor::db::ValueType::Integer));
}

void noForeignKeys(Connection &c) {
  if (c.dialect() == qor::db::Dialect::SQLite)
    c.exec("PRAGMA foreign_keys = OFF");
  else
    c.exec("SET FOREIGN_KEY_CHECKS = 0");
}

class MaintenanceFixture {
 protected:
  void makeLogic(bool MySQL, const QString &File) {
    TDBMaintenance::TPorts ports;
    ports.Prompter = &prompter;
    ports.Log = [this](const QString &l) { log << l; };
    ports.TimeText = [] { return QString("12:00:00"); };
    auto conn = module.DBConnection();
    logic = std::make_unique<TDBMaintenance>(
        [conn] {
          auto c = conn->openWorker();
          noForeignKeys(*c);  // the clean-up itself must not depend on them
          return c;
        },
        MySQL, File, ports);
  }
  // A second connection for the test's own planting and counting.
  std::unique_ptr<Connection> side() {
    auto c = module.DBConnection()->openWorker();
    noForeignKeys(*c);
    return c;
  }
  QString text() const { return log.join('\n'); }

  // Two orphan files, one orphan value, no orphan lab entry; item 1 with
  // its own file and value must survive.
  void plantOrphans(Connection &c) {
    plant(c, "Items", 1, 0);
    plant(c, "Files", 10, 1);
    plant(c, "Files", 11, 777);
    plant(c, "Files", 12, 778);
    plant(c, "DataValues", 20, 1);
    plant(c, "DataValues", 21, 777);
  }

  // Report, a third orphan file appears before the user answers, clean-up:
  // the deleted counts are those of the delete statements.
  void orphanRoundTrip() {
    auto c = side();
    plantOrphans(*c);
    prompter.ExpectAsk("3 orphan records found. Delete them?", IPrompter::Yes);
    prompter.OnAsk = [&] {
      plant(*c, "Files", 13, 779);
      prompter.OnAsk = {};
    };
    logic->Orphans();
    prompter.VerifyDone();
    const QString t = text();
    EXPECT_TRUE(t.contains("[12:00:00] Scanning for orphan records...")) << t.toStdString();
    EXPECT_TRUE(t.contains("  Orphan Files:       2\n  Orphan Values:      1\n  Orphan Lab Entries: 0")) << t.toStdString();
    EXPECT_TRUE(t.contains("    file #11: planted 11\n    file #12: planted 12")) << "shown before the question";
    EXPECT_TRUE(t.contains("Total: 3 orphan records found."));
    EXPECT_TRUE(t.contains("  Deleted 3 orphan files.")) << t.toStdString();
    EXPECT_TRUE(t.contains("  Deleted 1 orphan values."));
    EXPECT_FALSE(t.contains("lab entries.")) << "no delete for a kind without orphans";
    for (int id : {11, 12, 13})
      EXPECT_TRUE(t.contains(QString("  Stored file of file #%1 (planted %1) is kept in the file store.").arg(id)));
    EXPECT_TRUE(t.endsWith("Orphan cleanup completed.\n"));
    EXPECT_EQ(count(*c, "Files"), 1);
    EXPECT_EQ(count(*c, "DataValues"), 1);
    EXPECT_EQ(count(*c, "Items"), 1);

    // Nothing left: the report says so and asks nothing.
    log.clear();
    logic->Orphans();
    EXPECT_TRUE(text().contains("No orphan records found.")) << text().toStdString();
  }

  void declinedCleanUpKeepsRows() {
    auto c = side();
    plantOrphans(*c);
    prompter.ExpectAsk("Delete them?", IPrompter::No);
    logic->Orphans();
    prompter.VerifyDone();
    EXPECT_EQ(count(*c, "Files"), 3);
    EXPECT_FALSE(text().contains("Cleaning up"));
  }

  qortest::TempDir dir;
  TConnectionModule module;
  THookPrompter prompter;
  QStringList log;
  std::unique_ptr<TDBMaintenance> logic;
};

class SQLiteMaintenanceTest : public ::testing::Test, public MaintenanceFixture {
 protected:
  SQLiteMaintenanceTest() {
    file = QString::fromStdString(dir.file("n.db").string());
    module.ConnectSQLite(file);
    makeLogic(false, file);
  }
  QString file;
};

TEST(MaintenanceSizeText, BytesKilobytesMegabytes) {
  QLocale::setDefault(QLocale::c());
  const struct {
    qint64 bytes;
    const char *text;
  } cases[] = {{0, "0 B"},          {1023, "1023 B"},   {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
               {1048576, "1.0 MB"}, {3145728, "3.0 MB"}};
  for (const auto &c : cases) EXPECT_EQ(MaintenanceSizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(SQLiteMaintenanceTest, HealthyDatabasePassesTheIntegrityCheck) {
  logic->Check();
  EXPECT_EQ(log, QStringList({"[12:00:00] Running PRAGMA integrity_check...", "  ok", "Database integrity check passed.", ""}));
}

TEST_F(SQLiteMaintenanceTest, VacuumReportsSizesAndTheSecondRunReclaimsNothing) {
  {
    auto c = side();
    for (int i = 0; i < 300; ++i) plant(*c, "Files", 1000 + i, 777);
    c->exec("DELETE FROM Files");
  }
  prompter.ExpectAsk("Compact the database (VACUUM)?", IPrompter::Yes);
  logic->Compact();
  EXPECT_TRUE(text().contains("  Saved:  ")) << text().toStdString();
  log.clear();
  prompter.ExpectAsk("Compact the database (VACUUM)?", IPrompter::Yes);
  logic->Compact();
  ASSERT_EQ(log.size(), 6) << text().toStdString();
  EXPECT_EQ(log[1].mid(10), log[2].mid(10)) << "same size before and after";
  EXPECT_EQ(log[3], "  No space reclaimed (database was already compact).");
  EXPECT_EQ(log[4], "VACUUM completed.");
  prompter.ExpectAsk("Compact", IPrompter::No);
  log.clear();
  logic->Compact();
  EXPECT_TRUE(log.isEmpty()) << "declined: nothing runs";
  prompter.VerifyDone();
}

TEST_F(SQLiteMaintenanceTest, OrphanCleanUpDeletesWhatItReports) { orphanRoundTrip(); }
TEST_F(SQLiteMaintenanceTest, DeclinedOrphanCleanUpDeletesNothing) { declinedCleanUpKeepsRows(); }

// Stored files under an earlier item title or extension go where their rows
// point; a file with two candidates, or only one being deleted, stays put.
TEST_F(SQLiteMaintenanceTest, StoredFilesUnderEarlierNamesAreMovedWhereTheirRowsPoint) {
  const QString root = QString::fromStdString(dir.file("store").string());
  const auto put = [&](const QString &Relative) {
    QDir().mkpath(QFileInfo(root + "/" + Relative).absolutePath());
    QFile f(root + "/" + Relative);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Relative.toUtf8());
  };
  {
    auto c = side();
    plant(*c, "Projects", 1, 0);
    plant(*c, "FileTypes", 1, 0);
    c->exec("UPDATE Projects SET FileFolder = '[00001]Alloys'");
    c->exec("UPDATE FileTypes SET Ext = '.csv'");
    const std::pair<qint64, const char *> items[] = {{1, "Run"}, {2, "Ok"}, {3, "Twice"}};
    for (const auto &[id, title] : items) {
      plant(*c, "Items", id, 0);
      c->exec("UPDATE Items SET Title = ?, ProjectID = 1 WHERE ID = ?", {QString(title), id});
    }
    const std::tuple<qint64, qint64, const char *> files[] = {{10, 1, "scan"}, {11, 1, "log"}, {12, 2, "fine"}, {13, 2, "gone"}, {14, 3, "twin"}};
    for (const auto &[id, item, title] : files) {
      plant(*c, "Files", id, item);
      c->exec("UPDATE Files SET Title = ?, TypeID = 1 WHERE Id = ?", {QString(title), id});
    }
  }
  put("Projects/[00001]Alloys/[0001]Old run/[0010]scan.csv");   // the item's earlier title
  put("Projects/[00001]Alloys/[0001]Run/[0011]log.dat");         // the type's earlier extension
  put("Projects/[00001]Alloys/[0002]Ok/[0012]fine.csv");         // where it belongs
  put("Projects/[00001]Alloys/[0002]Ok/[0013]gone.csv.deleting");  // a delete that never finished
  put("Projects/[00001]Alloys/[0003]A/[0014]twin.csv");
  put("Projects/[00001]Alloys/[0003]B/[0014]twin.csv");
  TDBMaintenance::TPorts ports;
  ports.Prompter = &prompter;
  ports.Log = [this](const QString &l) { log << l; };
  ports.TimeText = [] { return QString("12:00:00"); };
  ports.OpenStore = [root] { return std::make_unique<TLocalFileStore>(root); };
  auto conn = module.DBConnection();
  TDBMaintenance mend([conn] { return conn->openWorker(); }, false, file, ports);
  prompter.ExpectAsk("2 stored files lie under an earlier name of their item or file type.", IPrompter::Yes);
  mend.StoredFiles();
  prompter.VerifyDone();
  const QString t = text();
  EXPECT_TRUE(t.contains("  Files checked: 5, misplaced: 2, without contents: 2")) << t.toStdString();
  EXPECT_TRUE(t.contains("Moved 2 of 2 stored files.")) << t.toStdString();
  EXPECT_TRUE(t.contains("Several stored files could be file #14")) << t.toStdString();
  EXPECT_TRUE(t.contains("No stored contents for file #13")) << t.toStdString();
  for (const char *at : {"[0001]Run/[0010]scan.csv", "[0001]Run/[0011]log.csv", "[0002]Ok/[0012]fine.csv", "[0002]Ok/[0013]gone.csv.deleting",
                         "[0003]A/[0014]twin.csv", "[0003]B/[0014]twin.csv"})
    EXPECT_TRUE(QFileInfo(root + "/Projects/[00001]Alloys/" + at).isFile()) << at;
  EXPECT_FALSE(QFileInfo(root + "/Projects/[00001]Alloys/[0001]Old run/[0010]scan.csv").exists());
}

TEST_F(SQLiteMaintenanceTest, StatisticsCountEveryNotebookTable) {
  {
    auto c = side();
    plantOrphans(*c);
    // A table outside the notebook schema never reaches the statements.
    c->exec("CREATE TABLE \"x; DROP TABLE Items\" (a INTEGER)");
  }
  logic->Statistics();
  const QString t = text();
  EXPECT_TRUE(t.contains("[12:00:00] Database statistics (SQLite)"));
  EXPECT_TRUE(t.contains("  Database file: " + file));
  EXPECT_TRUE(t.contains(QString("  %1 %2").arg(QString("Files").leftJustified(30), QString("3").rightJustified(10))));
  EXPECT_TRUE(t.contains(QString("  %1 %2").arg(QString("DataValues").leftJustified(30), QString("2").rightJustified(10))));
  EXPECT_FALSE(t.contains("DROP TABLE")) << t.toStdString();
  EXPECT_TRUE(t.contains("  " + QString(42, '-')));
  EXPECT_TRUE(t.contains(QRegularExpression("  TOTAL +\\d+\n$"))) << t.toStdString();
  auto c = side();
  EXPECT_EQ(count(*c, "Items"), 1);
}

// The same on the MariaDB test service.
class MariaDbMaintenanceTest : public ::testing::Test, public MaintenanceFixture {
 protected:
  void SetUp() override {
    QOR_REQUIRE_MARIADB(db);
    qor::db::MariaDbParams p;
    p.host = QString::fromStdString(db.host);
    p.port = unsigned(db.port);
    p.user = QString::fromStdString(db.user);
    p.password = QString::fromStdString(db.password);
    p.caFile = QString::fromStdString(db.caFile);
    p.plainAccepted = db.caFile.empty();
    database = QString::fromStdString(qortest::uniqueDatabaseName("qor_maint"));
    {
      qor::db::MariaDbConnection admin(p);
      admin.execDirect("CREATE DATABASE " + admin.quote(database) + " CHARACTER SET utf8mb4");
    }
    TConnectionSettings s;
    s.Server = p.host;
    s.Port = QString::number(p.port);
    s.Database = database;
    s.User = p.user;
    s.Password = p.password;
    s.CAFile = p.caFile;
    if (p.plainAccepted) s.AcceptedNoTls = ServerAddressOf(s);
    module.ConnectMySQL(s);
    makeLogic(true, {});
  }
  QString database;
};

TEST_F(MariaDbMaintenanceTest, CheckAndOptimizeListEveryTable) {
  logic->Check();
  QString t = text();
  EXPECT_TRUE(t.startsWith("[12:00:00] Running CHECK TABLE..."));
  EXPECT_TRUE(t.contains(QRegularExpression("  \\S+\\.Files +status +OK"))) << t.toStdString();
  EXPECT_TRUE(t.contains("Check tables completed."));
  log.clear();
  prompter.ExpectAsk("Optimize all tables?", IPrompter::Yes);
  logic->Compact();
  prompter.VerifyDone();
  t = text();
  EXPECT_TRUE(t.contains("Running OPTIMIZE TABLE...")) << t.toStdString();
  EXPECT_TRUE(t.contains(QRegularExpression("\\.Items +"))) << t.toStdString();
  EXPECT_TRUE(t.contains("Optimize tables completed."));
}

TEST_F(MariaDbMaintenanceTest, OrphanCleanUpDeletesWhatItReports) { orphanRoundTrip(); }
TEST_F(MariaDbMaintenanceTest, DeclinedOrphanCleanUpDeletesNothing) { declinedCleanUpKeepsRows(); }

TEST_F(MariaDbMaintenanceTest, StatisticsListTablesWithSizes) {
  logic->Statistics();
  const QString t = text();
  EXPECT_TRUE(t.startsWith("[12:00:00] Database statistics (MySQL)\n\n"));
  EXPECT_TRUE(t.contains("Size (KB)"));
  EXPECT_TRUE(t.contains("  " + QString(54, '-')));
  EXPECT_TRUE(t.contains(QRegularExpression("\n  Items +\\d+ +\\d+[.,]\\d\n"))) << t.toStdString();
  // Sizes of a thousand KB and more are written with group separators.
  EXPECT_TRUE(t.contains(QRegularExpression("  TOTAL +\\d+ +\\d[\\d.,]*[.,]\\d\n$"))) << t.toStdString();
}

TEST(MariaDbMaintenanceEmpty, NoTablesStopsBeforeTheCompletionLine) {
  QOR_REQUIRE_MARIADB(db);
  qor::db::MariaDbParams p;
  p.host = QString::fromStdString(db.host);
  p.port = unsigned(db.port);
  p.user = QString::fromStdString(db.user);
  p.password = QString::fromStdString(db.password);
  p.caFile = QString::fromStdString(db.caFile);
  p.plainAccepted = db.caFile.empty();
  {
    qor::db::MariaDbConnection admin(p);
    p.database = QString::fromStdString(qortest::uniqueDatabaseName("qor_empty"));
    admin.execDirect("CREATE DATABASE " + admin.quote(p.database));
  }
  TScriptedPrompter prompter;
  QStringList log;
  TDBMaintenance::TPorts ports;
  ports.Prompter = &prompter;
  ports.Log = [&log](const QString &l) { log << l; };
  ports.TimeText = [] { return QString("t"); };
  TDBMaintenance m([p] { return std::make_unique<qor::db::MariaDbConnection>(p); }, true, {}, ports);
  m.Check();
  prompter.ExpectAsk("Optimize", IPrompter::Yes);
  m.Compact();
  EXPECT_EQ(log, QStringList({"[t] Running CHECK TABLE...", "  No tables found.", "[t] Running OPTIMIZE TABLE...",
                              "  No tables found."}));
}

}  // namespace
