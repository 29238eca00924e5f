#pragma once
#include "Connection.h"

struct sqlite3;

namespace qor::db {

// An SQLite database file opened through the sqlite3 C API, with foreign keys
// enforced, the WAL journal and a Unicode-aware case-insensitive LIKE.
class SqliteConnection final : public Connection {
 public:
  // Opens (and creates when missing) the file; throws EDatabaseError.
  explicit SqliteConnection(const QString &path);
  ~SqliteConnection() override;

  Dialect dialect() const override { return Dialect::SQLite; }
  bool isOpen() const override { return FDb != nullptr; }
  void close() override;
  std::unique_ptr<Statement> prepare(const QString &sql) override;
  QString quote(const QString &identifier) const override;
  void begin() override;
  void commit() override;
  void rollback() override;
  bool inTransaction() const override;
  const QString &path() const { return FPath; }
  // Another connection to the file; none for an in-memory or URI-named database.
  Opener workerOpener(int stallTimeoutSeconds = -1) const override;

 private:
  void execRaw(const char *sql);
  sqlite3 *FDb = nullptr;
  QString FPath;
};

// Case-insensitive LIKE over Unicode: both sides case-folded, "%" any run,
// "_" one character, an optional escape character. Exposed for tests.
bool unicodeLike(const QString &pattern, const QString &text, QChar escape = QChar());
// The text as LIKE folds it, code point by code point (the SQL function
// qor_fold does the same on every connection).
QString caseFolded(const QString &text);

}  // namespace qor::db
