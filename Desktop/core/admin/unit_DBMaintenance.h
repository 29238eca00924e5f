#pragma once
// The administrator's maintenance of the notebook database: integrity or
// table check, compaction or optimisation, orphan rows and table statistics,
// for SQLite and MariaDB. Every step writes lines to a log; the statements run
// on a worker with their own connection while a progress window waits.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

#include "db/Connection.h"
#include "shared/unit_Background.h"
#include "shared/unit_Prompter.h"

namespace qor::orm {
class Schema;
}
class IFileStore;

// "%d B", "%.1f KB" or "%.1f MB" in the user's number format.
QString MaintenanceSizeText(qint64 Bytes);

// OPTIMIZE TABLE rebuilds a table and answers only when done: on a large
// notebook far later than an ordinary statement may take.
constexpr int MaintenanceStallTimeoutSeconds = 3600;

class TDBMaintenance {
 public:
  using TLog = std::function<void(const QString &Line)>;
  using TConnectionFactory = std::function<std::unique_ptr<qor::db::Connection>()>;

  struct TPorts {
    IPrompter *Prompter = nullptr;
    TLog Log;                                  // on the calling thread
    IProgress *Progress = nullptr;             // null: the statements run in place
    std::function<QString()> TimeText;         // empty: the current time in the user's format
    const qor::orm::Schema *Schema = nullptr;  // empty: the desktop's
    // The notebook's file store, opened on the runner's thread; empty: none.
    std::function<std::unique_ptr<IFileStore>()> OpenStore;
    // Who acts: the orphan cleanup's audit rows name him.
    qint32 UserId = 0;
  };

  // OpenConnection gives a fresh connection for each step (used on the
  // worker); DBFile is the SQLite notebook file (empty for MariaDB).
  TDBMaintenance(TConnectionFactory OpenConnection, bool IsMySQL, QString DBFile, TPorts Ports);

  bool IsMySQL() const { return FIsMySQL; }
  void Check();
  void Compact();
  void Orphans();
  void Statistics();
  // Stored files found under an earlier item title or type extension are
  // moved to where their rows point, when the user agrees.
  void StoredFiles();
  bool HasStore() const { return bool(FPorts.OpenStore); }

  // Notebook tables (from the schema description) that exist in the database, by name.
  QStringList TableList(qor::db::Connection &Conn) const;

 private:
  struct TOrphanKind {
    QString Table, Column, Label, Noun;
    int AuditKind = 0;  // TAuditEntityType of the rows
    qint64 Count = 0;
  };
  std::vector<TOrphanKind> OrphanKinds() const;
  QString OrphanWhere(const TOrphanKind &Kind) const;
  void Start(const QString &Text);
  QString FStep;  // what the progress window says
  // Queued from the worker; flushed on the calling thread.
  void Line(const QString &Text);
  void Flush();
  void Run(const std::function<void(qor::db::Connection &)> &Work);
  void TableCommand(const QString &Verb, const QString &StartText, const QString &DoneText);
  qint64 FileSize() const;

  TConnectionFactory FOpen;
  bool FIsMySQL;
  QString FDBFile;
  TPorts FPorts;
  const qor::orm::Schema &FSchema;
  std::mutex FMutex;
  QStringList FPending;
};
