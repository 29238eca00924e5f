#pragma once
// The thin driver interface under the mapping layer. Statements are always
// prepared and every value is bound; SQL text never carries data.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

#include "TDateTime.h"
#include "unit_DataLog.h"

namespace qor::db {

// The escape character of every LIKE: one nobody types, so that a backslash
// stays an ordinary character.
inline constexpr QChar likeEscape = QChar(char16_t(1));
// Text matched as it stands inside a LIKE pattern: its "%", "_" and escape
// characters escaped.
inline QString likeLiteral(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == likeEscape) out += likeEscape;
    out += c;
  }
  return out;
}

// A bound or read value. NULL is std::monostate.
using Value = std::variant<std::monostate, qint64, double, QString, QByteArray, TDateTime>;
using Params = std::vector<Value>;

inline bool isNull(const Value &v) { return std::holds_alternative<std::monostate>(v); }
qint64 toInt(const Value &v);  // NULL → 0, text parsed, real truncated
double toReal(const Value &v);
QString toText(const Value &v);    // for messages and text columns
QString describe(const Value &v);  // for logs: "NULL", numbers, quoted text

// The kind of value the caller wants from a column; drivers convert their
// storage form (SQLite date text, MariaDB DATETIME) to it.
enum class ValueType { Integer, Real, Text, Blob, DateTime };

enum class Dialect { SQLite, MariaDB };

// A driver error; the message is the driver's own text, so callers can tell a
// lost connection by it.
class EDatabaseError : public std::runtime_error {
 public:
  EDatabaseError(const QString &message, int code = 0, QString sql = {})
      : std::runtime_error(message.toStdString()), FCode(code), FSql(std::move(sql)) {}
  int code() const { return FCode; }
  const QString &sql() const { return FSql; }
  // The server gave up the transaction because another one wrote the same
  // rows: a deadlock or a cluster's certification failure (1213), or a lock
  // wait that ran out (1205). Not a fault: the other writer won.
  bool isConflict() const { return FCode == 1213 || FCode == 1205; }

 private:
  int FCode;
  QString FSql;
};

class Statement {
 public:
  virtual ~Statement() = default;
  // index is 1-based, as in SQL placeholders.
  virtual void bind(int index, const Value &value) = 0;
  void bindAll(const Params &params);
  // Runs the statement with the bound values; a query's rows are then read
  // with next(). Can be called again after rebinding.
  virtual void execute() = 0;
  virtual bool next() = 0;
  virtual int columnCount() const = 0;
  virtual Value value(int column, ValueType type) const = 0;  // column is 0-based
  virtual bool isNull(int column) const = 0;
  // Rows matched by the last UPDATE/DELETE (MariaDB connects with CLIENT_FOUND_ROWS).
  virtual qint64 rowsAffected() const = 0;
  virtual qint64 lastInsertId() const = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
  virtual std::unique_ptr<Statement> prepare(const QString &sql) = 0;

  // Identifier quoting; identifiers keep their case.
  virtual QString quote(const QString &identifier) const = 0;
  // What follows a column for a LIKE with one bound pattern: case-insensitive
  // for all of Unicode, accents kept apart, "%" and "_" the wildcards and
  // likeEscape the escape character on both backends.
  virtual QString likeOperator() { return QStringLiteral("LIKE ? ESCAPE char(1)"); }

  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool inTransaction() const = 0;

  // Counts (re)opens; prepared statements of an older generation are void.
  virtual quint64 generation() const { return FGeneration; }

  // What opens, on a worker thread, a connection of its own to the same
  // database (a connection serves one thread at a time). It holds a copy of
  // what it needs, not this connection, and may be called on any thread, as
  // often as wanted. stallTimeoutSeconds >= 0: a statement a stalled server
  // holds ends after that long (servers only). Empty where no second
  // connection reaches the same data (an in-memory database). Wrappers hand
  // out the opener of what they wrap: a worker's statements are its own.
  using Opener = std::function<std::unique_ptr<Connection>()>;
  virtual Opener workerOpener(int stallTimeoutSeconds = -1) const = 0;
  // The worker's connection opened at once; EDatabaseError where there is no opener.
  std::unique_ptr<Connection> openWorker(int stallTimeoutSeconds = -1) const;

  // Convenience: prepare, bind, execute; returns rows affected.
  qint64 exec(const QString &sql, const Params &params = {});
  // First column of the first row, or NULL when there is no row.
  Value scalar(const QString &sql, const Params &params = {}, ValueType type = ValueType::Text);

 protected:
  // Read by other threads without waiting for the connection's turn.
  std::atomic<quint64> FGeneration{0};
};

// Runs a block in a transaction: commits when it returns, rolls back when it
// throws. A failed commit has rolled back and ended the transaction.
class Transaction {
 public:
  explicit Transaction(Connection &c) : FConn(c) { FConn.begin(); }
  ~Transaction() {
    if (!FDone) {
      try {
        FConn.rollback();
      } catch (...) {
        // A lost connection has rolled back already; the failure that ended the block is what counts.
        qor::log::Caught(lcData, QStringLiteral("Rolling back"));
      }
    }
  }
  void commit() {
    FConn.commit();
    FDone = true;
  }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;

 private:
  Connection &FConn;
  bool FDone = false;
};

}  // namespace qor::db
