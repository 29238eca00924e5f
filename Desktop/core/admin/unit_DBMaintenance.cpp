/*
 * Runs database maintenance on SQLite or MySQL: integrity check, compaction, orphan cleanup,
 * statistics and a stored-file check. Each operation calls Start to stamp and log its step, then
 * Run to execute its SQL on a worker with a fresh connection from the factory. Lines written by
 * Line gather in a mutex-guarded list and reach the Log port only at Flush, which Run calls when
 * the work ends or throws. Operations that delete or move first report, then ask the Prompter
 * port, and run a second pass only on Yes.
 */
#include "admin/unit_DBMaintenance.h"

#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>

#include "orm/Mapping.h"
#include "orm/ObjectManager.h"
#include "unit_AuditWriter.h"
#include "unit_FileStore.h"
#include "unit_StoreMend.h"

using qor::db::Connection;
using qor::db::ValueType;

// Below 1024 bytes the exact count is shown, below 1048576 kilobytes, and otherwise megabytes,
// each with one decimal in the user's locale. For example, 1536 gives "1.5 KB" and 3145728 gives
// "3.0 MB" in an English locale.
QString MaintenanceSizeText(qint64 Bytes) {
  const QLocale l;
  if (Bytes < 1024) return QStringLiteral("%1 B").arg(Bytes);
  if (Bytes < 1048576) return l.toString(double(Bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return l.toString(double(Bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

namespace {
// The rule is indented by two spaces to line up with the table lines.
QString rule(int n) { return QStringLiteral("  ") + QString(n, QLatin1Char('-')); }
QString padRight(const QString &s, int w) { return s.leftJustified(w, QLatin1Char(' ')); }
QString padLeft(const QString &s, int w) { return s.rightJustified(w, QLatin1Char(' ')); }
}  // namespace

// Without a Schema port, the registered global schema describes the tables.
TDBMaintenance::TDBMaintenance(TConnectionFactory OpenConnection, bool IsMySQL, QString DBFile, TPorts Ports)
    : FOpen(std::move(OpenConnection)),
      FIsMySQL(IsMySQL),
      FDBFile(std::move(DBFile)),
      FPorts(std::move(Ports)),
      FSchema(FPorts.Schema ? *FPorts.Schema : qor::orm::Schema::get()) {}

// Lines can be added from the worker, so FPending is touched only under the mutex.
void TDBMaintenance::Line(const QString &Text) {
  std::lock_guard<std::mutex> lock(FMutex);
  FPending << Text;
}

// Pending lines are swapped out under the lock and handed to the Log port outside it, so the
// logger never runs while the mutex is held. Without a Log port the lines are dropped.
void TDBMaintenance::Flush() {
  QStringList lines;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    lines.swap(FPending);
  }
  if (FPorts.Log)
    for (const QString &l : lines) FPorts.Log(l);
}

// Writes "[time] Text" at once and keeps Text as the caption Run passes to the progress display. A
// TimeText port replaces the clock.
void TDBMaintenance::Start(const QString &Text) {
  // The user's time format with seconds, without the time zone the long format adds.
  const QString format = QLocale().timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed();
  const QString time = FPorts.TimeText ? FPorts.TimeText() : QLocale().toString(QTime::currentTime(), format);
  Line(QLatin1Char('[') + time + QStringLiteral("] ") + Text);
  Flush();
  FStep = Text;
}

// The statements run on a worker with their own connection; the lines they
// write reach the log when they end (also after an error, so the log keeps
// what was done). A statement cannot be stopped half-way.
void TDBMaintenance::Run(const std::function<void(Connection &)> &Work) {
  try {
    RunWithProgress(FPorts.Progress, FStep, false, [&](TWork &) {
      // Every Run opens a new connection from the factory, released when the lambda ends.
      std::unique_ptr<Connection> c = FOpen();
      Work(*c);
    });
  } catch (...) {
    // Flushing before the rethrow keeps the lines written before the failure in the log.
    Flush();
    throw;
  }
  Flush();
}

QStringList TDBMaintenance::TableList(Connection &C) const {
  // Only names of the schema description reach SQL text; the catalog says
  // which of them exist.
  QStringList present;
  auto st = C.prepare(FIsMySQL ? QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                "TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME")
                               : QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
  st->execute();
  while (st->next()) present << qor::db::toText(st->value(0, ValueType::Text));
  QStringList out;
  // Schema tables that exist are kept, matched without regard to case, each once, and sorted. A
  // catalog table with no schema entry is neither checked nor counted.
  for (const qor::orm::TableDef *t : FSchema.tables())
    if (present.contains(t->name, Qt::CaseInsensitive) && !out.contains(t->name)) out << t->name;
  std::sort(out.begin(), out.end());
  return out;
}

qint64 TDBMaintenance::FileSize() const {
  const QFileInfo fi(FDBFile);
  // A missing file gives 0.
  return fi.exists() ? fi.size() : 0;
}

void TDBMaintenance::Check() {
  if (!FIsMySQL) {
    Start(QStringLiteral("Running PRAGMA integrity_check..."));
    Run([this](Connection &c) {
      auto st = c.prepare(QStringLiteral("PRAGMA integrity_check"));
      st->execute();
      QString last;
      while (st->next()) {
        last = qor::db::toText(st->value(0, ValueType::Text));
        Line(QStringLiteral("  ") + last);
      }
      // The check passes only when the last row reads "ok". integrity_check returns a single "ok"
      // row when the database is clean, and otherwise one row per problem.
      Line(last == QLatin1String("ok") ? QStringLiteral("Database integrity check passed.")
                                       : QStringLiteral("WARNING: Integrity issues detected!"));
      Line(QString());
    });
    return;
  }
  TableCommand(QStringLiteral("CHECK TABLE "), QStringLiteral("Running CHECK TABLE..."),
               QStringLiteral("Check tables completed."));
}

// Sends one statement over every existing schema table, each quoted by the connection, such as
// "CHECK TABLE `a`, `b`". It logs the table, message type and message text from result columns 0,
// 2 and 3.
void TDBMaintenance::TableCommand(const QString &Verb, const QString &StartText, const QString &DoneText) {
  Start(StartText);
  Run([&](Connection &c) {
    const QStringList tables = TableList(c);
    // With no tables, nothing is sent, because the verb alone would not be a complete statement.
    if (tables.isEmpty()) {
      Line(QStringLiteral("  No tables found."));
      return;
    }
    QStringList quoted;
    for (const QString &t : tables) quoted << c.quote(t);
    auto st = c.prepare(Verb + quoted.join(QStringLiteral(", ")));
    st->execute();
    // Columns: Table, Op, Msg_type, Msg_text.
    while (st->next())
      Line(QStringLiteral("  %1 %2 %3")
               .arg(padRight(qor::db::toText(st->value(0, ValueType::Text)), 30),
                    padRight(qor::db::toText(st->value(2, ValueType::Text)), 10),
                    qor::db::toText(st->value(3, ValueType::Text))));
    Line(DoneText);
    Line(QString());
  });
}

// On MySQL this optimizes the tables, and on SQLite it vacuums the file. Both ask first with No as
// the default, so a Prompter port is required.
void TDBMaintenance::Compact() {
  if (FIsMySQL) {
    if (FPorts.Prompter->Ask(QStringLiteral("Optimize all tables? This may take a moment on large databases."),
                             IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
      return;
    TableCommand(QStringLiteral("OPTIMIZE TABLE "), QStringLiteral("Running OPTIMIZE TABLE..."),
                 QStringLiteral("Optimize tables completed."));
    return;
  }
  if (FPorts.Prompter->Ask(QStringLiteral("Compact the database (VACUUM)? This rebuilds the database file and may "
                                          "take a moment on large databases."),
                           IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return;
  Start(QStringLiteral("Running VACUUM..."));
  Run([this](Connection &c) {
    // The write-ahead log is folded in first and after, so the sizes are the file's own.
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // The sizes are read only after each checkpoint, so they measure the main file alone. For
    // example, 10 MB before and 7.5 MB after logs "Saved: 2.5 MB".
    const qint64 before = FileSize();
    c.exec(QStringLiteral("VACUUM"));
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const qint64 after = FileSize();
    Line(QStringLiteral("  Before: ") + MaintenanceSizeText(before));
    Line(QStringLiteral("  After:  ") + MaintenanceSizeText(after));
    if (after < before)
      Line(QStringLiteral("  Saved:  ") + MaintenanceSizeText(before - after));
    else
      Line(QStringLiteral("  No space reclaimed (database was already compact)."));
    Line(QStringLiteral("VACUUM completed."));
    Line(QString());
  });
}

// Resolves the three record kinds that hang on an item from their class names. A class without a
// table, or a table without an ItemID column in any case, throws logic_error before any SQL runs.
// Files come first, and Orphans relies on that position.
std::vector<TDBMaintenance::TOrphanKind> TDBMaintenance::OrphanKinds() const {
  auto table = [this](const char *cls) {
    const qor::orm::ClassDef *c = FSchema.className(QString::fromLatin1(cls));
    if (!c || !c->table) throw std::logic_error(std::string("class not registered: ") + cls);
    return c->table;
  };
  std::vector<TOrphanKind> kinds;
  const struct {
    const char *Class, *Label, *Noun;
    TAuditEntityType Kind;
  } defs[] = {{"TFile", "Orphan Files:", "files", aetFile},
              {"TValue", "Orphan Values:", "values", aetValue},
              {"TLabEntry", "Orphan Lab Entries:", "lab entries", aetProtocol}};
  for (const auto &d : defs) {
    const qor::orm::TableDef *t = table(d.Class);
    const qor::orm::ColumnDef *col = nullptr;
    for (const qor::orm::ColumnDef &cd : t->columns)
      if (cd.name.compare(QLatin1String("ItemID"), Qt::CaseInsensitive) == 0) col = &cd;
    if (!col) throw std::logic_error("no item column in " + t->name.toStdString());
    kinds.push_back({t->name, col->name, QString::fromLatin1(d.Label), QString::fromLatin1(d.Noun), int(d.Kind)});
  }
  return kinds;
}

QString TDBMaintenance::OrphanWhere(const TOrphanKind &K) const {
  // A row is an orphan when its item column holds no key of the item table. TItem must be
  // registered.
  const qor::orm::TableDef *items = FSchema.className(QStringLiteral("TItem"))->table;
  return QStringLiteral(" WHERE %1 NOT IN (SELECT %2 FROM %3)").arg(K.Column, items->keyColumn, items->name);
}

// There are two phases. The first counts and lists, and the second deletes, only after Yes and on
// a new connection. The first pass's counts decide which tables the second touches, but each
// delete removes whatever matches at that moment, and the log reports the delete's own count.
void TDBMaintenance::Orphans() {
  std::vector<TOrphanKind> kinds = OrphanKinds();
  Start(QStringLiteral("Scanning for orphan records..."));
  // kinds[0] is the files kind, as OrphanKinds orders it.
  const QString filesTable = kinds[0].Table;
  Run([&](Connection &c) {
    for (TOrphanKind &k : kinds)
      k.Count =
          qor::db::toInt(c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + k.Table + OrphanWhere(k), {}, ValueType::Integer));
    for (const TOrphanKind &k : kinds) Line(QStringLiteral("  %1 %2").arg(padRight(k.Label, 19)).arg(k.Count));
    // The user sees which stored files lose their row before answering.
    if (kinds[0].Count > 0) {
      auto st = c.prepare(QStringLiteral("SELECT Id, Title FROM ") + filesTable + OrphanWhere(kinds[0]) +
                          QStringLiteral(" ORDER BY Id"));
      st->execute();
      while (st->next())
        Line(QStringLiteral("    file #%1: %2")
                 .arg(qor::db::toInt(st->value(0, ValueType::Integer)))
                 .arg(qor::db::toText(st->value(1, ValueType::Text))));
    }
  });
  qint64 total = 0;
  for (const TOrphanKind &k : kinds) total += k.Count;
  // When nothing is found, the log is flushed and no question is asked.
  if (total == 0) {
    Line(QStringLiteral("No orphan records found."));
    Line(QString());
    Flush();
    return;
  }
  Line(QStringLiteral("Total: %1 orphan records found.").arg(total));
  Line(QString());
  Flush();
  if (FPorts.Prompter->Ask(QStringLiteral("%1 orphan records found. Delete them?").arg(total), IPrompter::Yes | IPrompter::No,
                           IPrompter::No) != IPrompter::Yes)
    return;
  Start(QStringLiteral("Cleaning up orphan records..."));
  Run([&](Connection &c) {
    // The audit rows are written on the worker's own connection, in the transaction of what they record.
    TObjectManager manager(std::shared_ptr<Connection>(&c, [](Connection *) {}), FSchema);
    for (const TOrphanKind &k : kinds) {
      if (k.Count <= 0) continue;
      // One unit of work per table: the rows reported are the rows deleted,
      // and their audit row is stored with the deletion or neither is.
      TUnitOfWork work(manager);
      // The list is collected before the delete, so the log can name each file whose stored
      // contents stay in the store.
      QStringList kept;
      if (k.Table == filesTable) {
        // A locking read on MariaDB: the rows listed are the rows the delete then finds.
        auto st = c.prepare(QStringLiteral("SELECT Id, Title FROM ") + k.Table + OrphanWhere(k) + QStringLiteral(" ORDER BY Id") +
                            (FIsMySQL ? QStringLiteral(" FOR UPDATE") : QString()));
        st->execute();
        while (st->next())
          kept << QStringLiteral("  Stored file of file #%1 (%2) is kept in the file store.")
                      .arg(qor::db::toInt(st->value(0, ValueType::Integer)))
                      .arg(qor::db::toText(st->value(1, ValueType::Text)));
      }
      // exec returns the number of rows deleted, which both the audit entry and the log report.
      const qint64 deleted = c.exec(QStringLiteral("DELETE FROM ") + k.Table + OrphanWhere(k));
      // There is one audit entry per table, with entity id 0, not one per deleted row.
      WriteAuditLog(manager, TAuditEntityType(k.AuditKind), 0, aoDelete, FPorts.UserId,
                    QStringLiteral("Database maintenance deleted %1 orphan %2 (rows whose item no longer exists)")
                        .arg(deleted)
                        .arg(k.Noun));
      // An exception before this line skips the commit and ends the loop, so later tables are not
      // cleaned.
      work.Commit();
      Line(QStringLiteral("  Deleted %1 orphan %2.").arg(deleted).arg(k.Noun));
      for (const QString &l : kept) Line(l);
    }
    Line(QStringLiteral("Orphan cleanup completed."));
    Line(QString());
  });
}

// On SQLite each existing schema table is counted with COUNT(*). On MySQL the catalog's row and
// size figures are read for every table of the database, whether or not it is in the schema.
void TDBMaintenance::Statistics() {
  if (!FIsMySQL) {
    Start(QStringLiteral("Database statistics (SQLite)"));
    Run([this](Connection &c) {
      if (QFileInfo::exists(FDBFile)) {
        Line(QStringLiteral("  Database file: ") + FDBFile);
        Line(QStringLiteral("  File size:     ") + MaintenanceSizeText(FileSize()));
      }
      Line(QString());
      Line(QStringLiteral("  %1 %2").arg(padRight(QStringLiteral("Table"), 30), padLeft(QStringLiteral("Rows"), 10)));
      Line(rule(42));
      qint64 total = 0;
      for (const QString &t : TableList(c)) {
        const qint64 n = qor::db::toInt(c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + c.quote(t), {}, ValueType::Integer));
        total += n;
        Line(QStringLiteral("  %1 %2").arg(padRight(t, 30), padLeft(QString::number(n), 10)));
      }
      Line(rule(42));
      Line(QStringLiteral("  %1 %2").arg(padRight(QStringLiteral("TOTAL"), 30), padLeft(QString::number(total), 10)));
      Line(QString());
    });
    return;
  }
  Start(QStringLiteral("Database statistics (MySQL)"));
  Run([this](Connection &c) {
    const QLocale l;
    // Columns of 30, 10 and 12 characters plus two separating spaces make 54, the width of the
    // rule.
    auto row = [&](const QString &name, qint64 rows, double kb) {
      return QStringLiteral("  %1 %2 %3")
          .arg(padRight(name, 30), padLeft(QString::number(rows), 10), padLeft(l.toString(kb, 'f', 1), 12));
    };
    Line(QString());
    Line(QStringLiteral("  %1 %2 %3")
             .arg(padRight(QStringLiteral("Table"), 30), padLeft(QStringLiteral("Rows"), 10),
                  padLeft(QStringLiteral("Size (KB)"), 12)));
    Line(rule(54));
    auto st =
        c.prepare(QStringLiteral("SELECT TABLE_NAME, TABLE_ROWS, ROUND((DATA_LENGTH + INDEX_LENGTH) / 1024, 1) AS SizeKB FROM "
                                 "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME"));
    st->execute();
    qint64 rows = 0;
    double kb = 0;
    while (st->next()) {
      const qint64 r = qor::db::toInt(st->value(1, ValueType::Integer));
      const double k = qor::db::toReal(st->value(2, ValueType::Real));
      rows += r;
      kb += k;
      Line(row(qor::db::toText(st->value(0, ValueType::Text)), r, k));
    }
    Line(rule(54));
    Line(row(QStringLiteral("TOTAL"), rows, kb));
    Line(QString());
  });
}

// Plans once and lists misplaced, ambiguous and missing files. After Yes it moves only the planned
// files, and a failed move is logged while the rest continue. Ambiguous and missing files are only
// reported.
void TDBMaintenance::StoredFiles() {
  Start(QStringLiteral("Checking stored files..."));
  // Without an OpenStore port, only a note is logged.
  if (!FPorts.OpenStore) {
    Line(QStringLiteral("  No file store is open."));
    Line(QString());
    Flush();
    return;
  }
  // The plan outlives the first Run, so the second pass moves exactly what was shown without
  // planning again.
  TStoreMendPlan plan;
  Run([&](Connection &c) {
    const std::unique_ptr<IFileStore> store = FPorts.OpenStore();
    plan = PlanStoreMend(c, *store);
    for (const TStoreMendMove &m : plan.Moves)
      Line(QStringLiteral("  file #%1 lies at %2, its row points to %3").arg(m.FileId).arg(m.From, m.To));
    for (const QString &a : plan.Ambiguous) Line(QStringLiteral("  Several stored files could be ") + a);
    for (const QString &m : plan.Missing) Line(QStringLiteral("  No stored contents for ") + m);
    Line(QStringLiteral("  Files checked: %1, misplaced: %2, without contents: %3")
             .arg(plan.Checked)
             .arg(plan.Moves.size())
             .arg(plan.Missing.size() + plan.Ambiguous.size()));
  });
  if (plan.Moves.empty()) {
    Line(QStringLiteral("No stored file to move."));
    Line(QString());
    Flush();
    return;
  }
  Line(QString());
  Flush();
  if (FPorts.Prompter->Ask(QStringLiteral("%1 stored files lie under an earlier name of their item or file type. Move them to "
                                          "where the notebook looks for them?")
                               .arg(plan.Moves.size()),
                           IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return;
  Start(QStringLiteral("Moving stored files..."));
  // The connection goes unused here. The store is reopened because the first one was released when
  // its run ended.
  Run([&](Connection &) {
    const std::unique_ptr<IFileStore> store = FPorts.OpenStore();
    int moved = 0;
    for (const TStoreMendMove &m : plan.Moves) {
      if (store->MoveFile(m.From, m.To)) {
        ++moved;
        Line(QStringLiteral("  Moved %1 to %2").arg(m.From, m.To));
      } else {
        Line(QStringLiteral("  Could not move %1 to %2").arg(m.From, m.To));
      }
    }
    Line(QStringLiteral("Moved %1 of %2 stored files.").arg(moved).arg(plan.Moves.size()));
    Line(QString());
  });
}
