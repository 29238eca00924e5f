#pragma once
// Databases for the benchmarks: SQLite files in a temporary folder and, when
// QOR_TEST_MARIADB_* are set, throwaway MariaDB databases.
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "ConnectionModule.h"
#include "db/Connection.h"

namespace qorbench {

enum class Backend { SQLite, MariaDB };

class BenchDatabase {
 public:
  // nullopt when the backend is not available (MariaDB without its variables).
  static std::unique_ptr<BenchDatabase> create(Backend b, const QString &name);
  ~BenchDatabase();
  std::unique_ptr<TConnectionModule> connect();
  std::shared_ptr<qor::db::Connection> raw();
  // Adds n items (with an action type on every tenth) in batches.
  void addItems(int n);

 private:
  Backend FBackend = Backend::SQLite;
  QTemporaryDir FDir;
  QString FName;
  TConnectionSettings FSettings;
  std::shared_ptr<qor::db::Connection> FRaw;
};

// n rows written straight as multi-row INSERTs of batch rows each: head is
// "INSERT INTO T (...) VALUES ", row one "(?, ...)", bind adds row i's values.
void InsertMany(qor::db::Connection &c, const QString &head, const QString &row, int n,
                const std::function<void(int, qor::db::Params &)> &bind, int batch = 100);

// A folder as a group's notebook has them: Items procedures (keys from
// FirstKey on) in the project's folder, each with ValuesPerItem values of
// one value type (made here).
void FillFolder(qor::db::Connection &c, qint64 Project, qint64 Folder, qint64 FirstKey, int Items, int ValuesPerItem);

// The structure of an experiment template of 200 items: a procedure, 19
// items, 18 of them with 10 actions (leaves without "children", so the text
// fits the stored column).
QString ExperimentTemplate200();

}  // namespace qorbench
