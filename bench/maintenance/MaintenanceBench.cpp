// Each maintenance step timed on a large notebook, beside the same SQL run
// in the sqlite3 / mariadb command-line clients. Usage:
//   bench_maintenance [items]     (default 100000 items; 10 values and 2 files
//                                  per item, 1% of each orphaned)
// MariaDB runs too when the test service's environment is set.
//
// Measured with 500000 items (a 541 MB SQLite file, half the 1 GB aimed at,
// to keep the run short on the shared build machine), milliseconds,
// program / client alone:
//   SQLite   integrity_check 11839 / 10325, orphan report 875 / 851,
//            report + clean-up 8404 / 3845, statistics 220 / 260,
//            VACUUM 11469 / 15222
//   MariaDB  CHECK TABLE 9089 / 9795, orphan report 30113 / 21169,
//            report + clean-up 54229 / 44746, statistics 23 / 212,
//            OPTIMIZE TABLE 29452 / 32334
// The clean-up costs more than the bare deletes because it lists every
// orphan file row before asking and again, in the transaction, before deleting.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>

#include "ConnectionModule.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "orm/Mapping.h"
#include "admin/unit_DBMaintenance.h"

using qor::db::Connection;

namespace {

// Answer can be switched between steps: runSteps sets No for the report-only run and Yes for the
// clean-up.
class TYes : public IPrompter {
 public:
  Button Answer = Yes;
  void Inform(const QString &, const QString &) override {}
  void Warn(const QString &, const QString &) override {}
  void Error(const QString &, const QString &) override {}
  Button Ask(const QString &, Buttons, Button, const QString &) override { return Answer; }
};

// Multi-row inserts of rows that fill every required column.
void fill(Connection &c, const QString &Table, qint64 FirstId, qint64 Count, const std::function<qint64(qint64)> &ItemOf) {
  const qor::orm::TableDef *t = qor::orm::Schema::get().table(Table);
  QStringList cols;
  std::vector<const qor::orm::ColumnDef *> used;
  // Keeps the key, the NOT NULL columns, and any column named ItemID in any case, even if
  // nullable, so every row's owner is set.
  for (const qor::orm::ColumnDef &col : t->columns)
    if (col.name == t->keyColumn || col.notNull || col.name.compare("ItemID", Qt::CaseInsensitive) == 0) {
      cols << c.quote(col.name);
      used.push_back(&col);
    }
  // 200 rows per statement: 100,000 items make 500 statements for Items and 5,000 for DataValues.
  const int perStatement = 200;
  const QString row = "(" + QStringList(QList<QString>(used.size(), "?")).join(",") + ")";
  // The key gets id and ItemID gets ItemOf(id); any other column gets a constant of its type, with
  // text naming the row and table.
  auto value = [&](const qor::orm::ColumnDef *col, qint64 id) -> qor::db::Value {
    if (col->name == t->keyColumn) return id;
    if (col->name.compare("ItemID", Qt::CaseInsensitive) == 0) return ItemOf(id);
    switch (col->type) {
      case qor::orm::ColumnType::DateTime:
        return QString("2024-01-02 03:04:05");
      case qor::orm::ColumnType::Text:
      case qor::orm::ColumnType::LargeText:
        return QString("row %1 of %2").arg(id).arg(Table);
      case qor::orm::ColumnType::Real:
        return 1.5;
      case qor::orm::ColumnType::Blob:
        return QByteArray("x");
      default:
        return qint64(1);
    }
  };
  // All batches share one transaction and are committed once at the end.
  qor::db::Transaction tx(c);
  // The full 200-row statement is prepared once and reused. A shorter last batch gets its own
  // statement: Count 1,050 makes five full batches and one of 50.
  std::unique_ptr<qor::db::Statement> full;
  for (qint64 done = 0; done < Count;) {
    const qint64 n = std::min<qint64>(perStatement, Count - done);
    QStringList rows;
    for (qint64 i = 0; i < n; ++i) rows << row;
    std::unique_ptr<qor::db::Statement> partial;
    qor::db::Statement *st;
    if (n == perStatement) {
      if (!full) full = c.prepare("INSERT INTO " + c.quote(Table) + " (" + cols.join(",") + ") VALUES " + rows.join(","));
      st = full.get();
    } else {
      partial = c.prepare("INSERT INTO " + c.quote(Table) + " (" + cols.join(",") + ") VALUES " + rows.join(","));
      st = partial.get();
    }
    // Bind positions are 1-based and run across rows: column j of row i is i*used.size()+j+1.
    int k = 1;
    for (qint64 i = 0; i < n; ++i)
      for (const auto *col : used) st->bind(k++, value(col, FirstId + done + i));
    st->execute();
    done += n;
  }
  tx.commit();
}

void noForeignKeys(Connection &c) {
  // Orphan rows point at no item, so foreign key checks are turned off first. This holds only for
  // the connection it runs on, which is why the fills go through the same side connection.
  c.exec(c.dialect() == qor::db::Dialect::SQLite ? "PRAGMA foreign_keys = OFF" : "SET FOREIGN_KEY_CHECKS = 0");
}

// Items 1..N; values and files per item; ids above N*k are orphans (item 0).
void fillNotebook(Connection &c, qint64 Items) {
  noForeignKeys(c);
  fill(c, "Items", 1, Items, [](qint64) { return 0; });
  const qint64 values = Items * 10, files = Items * 2, entries = Items;
  // Every hundredth id is given owner Items+1+id, past the last item id, so 1% are orphans; the
  // rest go to (id-1)/per+1. With per 10 and 100,000 items, value 37 goes to item 4 and value 100
  // to 100101.
  auto owner = [Items](qint64 per) {
    return [Items, per](qint64 id) { return id % 100 == 0 ? Items + 1 + id : (id - 1) / per + 1; };
  };
  fill(c, "DataValues", 1, values, owner(10));
  fill(c, "Files", 1, files, owner(2));
  fill(c, "LabEntries", 1, entries, owner(1));
}

// Adds back as many orphans as the notebook started with, with ids after the originals: 100,000
// items give 10,000 values from id 1,000,001, 2,000 files and 1,000 entries.
void replant(Connection &c, qint64 Items) {
  noForeignKeys(c);
  auto orphan = [Items](qint64 id) { return Items + 1 + id; };
  fill(c, "DataValues", Items * 10 + 1, Items / 10, orphan);
  fill(c, "Files", Items * 2 + 1, Items / 50, orphan);
  fill(c, "LabEntries", Items + 1, Items / 100, orphan);
}

// The elapsed time covers the whole process, including client start-up; the SQL is fed on stdin. A
// non-zero exit prints stderr but the time is still returned.
double cli(const QString &Program, const QStringList &Args, const QString &Sql, const QProcessEnvironment &Env = {}) {
  QProcess p;
  if (!Env.isEmpty()) p.setProcessEnvironment(Env);
  QElapsedTimer t;
  t.start();
  p.start(Program, Args);
  p.waitForStarted();
  p.write(Sql.toUtf8());
  p.closeWriteChannel();
  // No timeout: a step on a large notebook can run for minutes.
  p.waitForFinished(-1);
  const double ms = double(t.elapsed());
  if (p.exitCode() != 0) std::fprintf(stderr, "%s: %s\n", qPrintable(Program), p.readAllStandardError().constData());
  return ms;
}

struct TRow {
  const char *Step;
  double Program, Cli;
};

void print(const char *Title, const std::vector<TRow> &Rows) {
  // Each row prints the step left-aligned in 26 characters and the two times as whole milliseconds
  // in 12.
  std::printf("\n%s\n  %-26s %12s %12s\n", Title, "step", "program ms", "client ms");
  for (const TRow &r : Rows) std::printf("  %-26s %12.0f %12.0f\n", r.Step, r.Program, r.Cli);
}

// The steps run in order on the same data. Both orphan steps need orphans present, and the two
// replants restore them after each clean-up, so statistics and compaction see the same row counts.
std::vector<TRow> runSteps(TDBMaintenance &M, TYes &Prompter, Connection &Side, qint64 Items,
                           const std::function<double(const QString &)> &Cli, bool MySQL, const QStringList &Tables) {
  std::vector<TRow> rows;
  auto time = [](const std::function<void()> &f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.elapsed());
  };
  QStringList quoted;
  // Table names are quoted with backticks for MariaDB and double quotes for SQLite.
  for (const QString &t : Tables) quoted << (MySQL ? "`" + t + "`" : "\"" + t + "\"");
  const QString counts =
      "SELECT COUNT(*) FROM Files WHERE ItemID NOT IN (SELECT Id FROM Items);"
      "SELECT COUNT(*) FROM DataValues WHERE ItemID NOT IN (SELECT Id FROM Items);"
      "SELECT COUNT(*) FROM LabEntries WHERE ItemID NOT IN (SELECT Id FROM Items);";
  const QString deletes =
      "DELETE FROM Files WHERE ItemID NOT IN (SELECT Id FROM Items);"
      "DELETE FROM DataValues WHERE ItemID NOT IN (SELECT Id FROM Items);"
      "DELETE FROM LabEntries WHERE ItemID NOT IN (SELECT Id FROM Items);";
  // MariaDB's figures come from one information_schema query; SQLite has no equivalent, so each
  // table is counted instead.
  QString stats;
  if (MySQL)
    stats =
        "SELECT TABLE_NAME, TABLE_ROWS, ROUND((DATA_LENGTH + INDEX_LENGTH) / 1024, 1) FROM information_schema.TABLES "
        "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME;";
  else
    for (const QString &q : quoted) stats += "SELECT COUNT(*) FROM " + q + ";";

  // A braced initializer evaluates its clauses left to right, so the program's step always runs
  // before the client's on the same data.
  rows.push_back({MySQL ? "CHECK TABLE" : "PRAGMA integrity_check", time([&] { M.Check(); }),
                  Cli(MySQL ? "CHECK TABLE " + quoted.join(", ") + ";" : "PRAGMA integrity_check;")});
  // With No, the program only reports, matching the client's bare counts.
  Prompter.Answer = IPrompter::No;
  rows.push_back({"orphan report", time([&] { M.Orphans(); }), Cli(counts)});
  Prompter.Answer = IPrompter::Yes;
  // The client time is filled in below, after replant, because the program's clean-up has just
  // removed the orphans the client's deletes need.
  rows.push_back({"orphan report + clean-up", time([&] { M.Orphans(); }), 0});
  replant(Side, Items);
  rows.back().Cli = Cli(counts + deletes);
  // Replanted again after the client's deletes, so statistics and compaction run on the full-size
  // notebook.
  replant(Side, Items);
  rows.push_back({"statistics", time([&] { M.Statistics(); }), Cli(stats)});
  rows.push_back({MySQL ? "OPTIMIZE TABLE" : "VACUUM", time([&] { M.Compact(); }),
                  Cli(MySQL ? "OPTIMIZE TABLE " + quoted.join(", ") + ";" : "VACUUM;")});
  return rows;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // A non-numeric argument gives 0 items, since toLongLong returns 0 when conversion fails.
  const qint64 items = argc > 1 ? QString(argv[1]).toLongLong() : 100000;
  QTemporaryDir dir;
  const QString file = dir.filePath("bench.db");
  TYes prompter;
  TDBMaintenance::TPorts ports;
  ports.Prompter = &prompter;
  ports.Log = [](const QString &) {};

  {
    // Scoped so the SQLite module and its connections are closed before the MariaDB part starts.
    TConnectionModule module;
    module.ConnectSQLite(file);
    auto side = module.DBConnection()->openWorker();
    QElapsedTimer t;
    t.start();
    fillNotebook(*side, items);
    // Folds the WAL into the main file, so the printed size is the whole notebook and the sqlite3
    // client sees all rows.
    side->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::printf("SQLite notebook: %lld items, %lld values, %lld files, %lld lab entries, %.1f MB, filled in %lld ms\n", items,
                items * 10, items * 2, items, QFileInfo(file).size() / 1048576.0, t.elapsed());
    auto conn = module.DBConnection();
    // Each use opens a new worker connection from the module.
    TDBMaintenance m([conn] { return conn->openWorker(); }, false, file, ports);
    // Gives the table names the client's CHECK, OPTIMIZE and count statements use.
    const QStringList tables = m.TableList(*side);
    auto sqlite = [&](const QString &sql) { return cli("sqlite3", {file}, sql); };
    print("SQLite", runSteps(m, prompter, *side, items, sqlite, false, tables));
  }

  // Null when the test service is not running; the program then stops after the SQLite results.
  const auto db = qortest::mariaDb();
  if (!db) {
    std::printf("\nMariaDB: test service not started, skipped\n");
    return 0;
  }
  qor::db::MariaDbParams p;
  p.host = QString::fromStdString(db->host);
  p.port = unsigned(db->port);
  p.user = QString::fromStdString(db->user);
  p.password = QString::fromStdString(db->password);
  p.caFile = QString::fromStdString(db->caFile);
  p.plainAccepted = db->caFile.empty();
  {
    // The admin connection is made before p.database is set, so it opens no database, and it is
    // closed at the end of the block.
    qor::db::MariaDbConnection admin(p);
    p.database = QString::fromStdString(qortest::uniqueDatabaseName("qor_bench_maint"));
    admin.execDirect("CREATE DATABASE " + admin.quote(p.database) + " CHARACTER SET utf8mb4");
  }
  TConnectionModule module;
  TConnectionSettings settings{p.host, QString::number(p.port), p.database, p.user, p.password, "", "", p.caFile};
  // Without a CA file the server is reached without TLS, and the settings name its address as
  // accepted that way.
  if (p.plainAccepted) settings.AcceptedNoTls = ServerAddressOf(settings);
  module.ConnectMySQL(settings);
  auto side = module.DBConnection()->openWorker();
  QElapsedTimer t;
  t.start();
  fillNotebook(*side, items);
  std::printf("\nMariaDB: same rows, filled in %lld ms\n", t.elapsed());
  auto conn = module.DBConnection();
  TDBMaintenance m([conn] { return conn->openWorker(); }, true, {}, ports);
  const QStringList tables = m.TableList(*side);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The client takes the password from the environment, so it never appears on its command line.
  env.insert("MYSQL_PWD", p.password);
  auto mariadb = [&](const QString &sql) {
    return cli("mariadb", {"-h", p.host, "-P", QString::number(p.port), "-u", p.user, p.database}, sql, env);
  };
  print("MariaDB", runSteps(m, prompter, *side, items, mariadb, true, tables));
  return 0;
}
