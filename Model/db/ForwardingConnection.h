/*
 * Passes each call straight to a wrapped statement or connection, so a subclass overrides only the
 * calls it observes and inherits the rest. The statement owns its inner statement outright, while
 * the connection shares its inner connection, so several wrappers can sit on one driver.
 * generation and workerOpener are forwarded as well. A wrapper therefore reports the driver's
 * reopen count, and a worker opened through it gets the inner opener's connection without this
 * wrapper around it.
 */
#pragma once
// A connection and a statement that forward every call to another; wrappers
// that count, time or record statements override only what they observe.
#include <memory>

#include "db/Connection.h"

namespace qor::db {

class ForwardingStatement : public Statement {
 public:
  explicit ForwardingStatement(std::unique_ptr<Statement> inner) : FStmt(std::move(inner)) {}
  void bind(int index, const Value &value) override { FStmt->bind(index, value); }
  void execute() override { FStmt->execute(); }
  bool next() override { return FStmt->next(); }
  int columnCount() const override { return FStmt->columnCount(); }
  Value value(int column, ValueType type) const override { return FStmt->value(column, type); }
  bool isNull(int column) const override { return FStmt->isNull(column); }
  qint64 rowsAffected() const override { return FStmt->rowsAffected(); }
  qint64 lastInsertId() const override { return FStmt->lastInsertId(); }

 protected:
  std::unique_ptr<Statement> FStmt;
};

class ForwardingConnection : public Connection {
 public:
  explicit ForwardingConnection(std::shared_ptr<Connection> inner) : FInner(std::move(inner)) {}
  Dialect dialect() const override { return FInner->dialect(); }
  bool isOpen() const override { return FInner->isOpen(); }
  void close() override { FInner->close(); }
  // Returns the inner statement unwrapped; a subclass that observes statements overrides this and
  // wraps the result in a ForwardingStatement subclass.
  std::unique_ptr<Statement> prepare(const QString &sql) override { return FInner->prepare(sql); }
  QString quote(const QString &identifier) const override { return FInner->quote(identifier); }
  QString likeOperator() override { return FInner->likeOperator(); }
  void begin() override { FInner->begin(); }
  void commit() override { FInner->commit(); }
  void rollback() override { FInner->rollback(); }
  bool inTransaction() const override { return FInner->inTransaction(); }
  quint64 generation() const override { return FInner->generation(); }
  Opener workerOpener(int stallTimeoutSeconds = -1) const override { return FInner->workerOpener(stallTimeoutSeconds); }
  // The connection forwarded to (a driver, or another wrapper).
  const std::shared_ptr<Connection> &inner() const { return FInner; }

 protected:
  std::shared_ptr<Connection> FInner;
};

}  // namespace qor::db
