#pragma once
// A connection that forwards to another and counts the statements it runs;
// tests and benchmarks use it to show how many round trips an operation costs.
#include <memory>

#include "db/Connection.h"

namespace qor::db {

class CountingConnection : public Connection {
 public:
  explicit CountingConnection(std::shared_ptr<Connection> inner) : FInner(std::move(inner)) {}

  quint64 executed() const { return FExecuted; }
  void reset() { FExecuted = 0; }

  Dialect dialect() const override { return FInner->dialect(); }
  bool isOpen() const override { return FInner->isOpen(); }
  void close() override { FInner->close(); }
  std::unique_ptr<Statement> prepare(const QString &sql) override {
    return std::make_unique<Counted>(FInner->prepare(sql), FExecuted);
  }
  QString quote(const QString &identifier) const override { return FInner->quote(identifier); }
  void begin() override { FInner->begin(); }
  void commit() override { FInner->commit(); }
  void rollback() override { FInner->rollback(); }
  bool inTransaction() const override { return FInner->inTransaction(); }

 private:
  class Counted : public Statement {
   public:
    Counted(std::unique_ptr<Statement> s, quint64 &counter) : FStmt(std::move(s)), FCounter(counter) {}
    void bind(int index, const Value &value) override { FStmt->bind(index, value); }
    void execute() override {
      ++FCounter;
      FStmt->execute();
    }
    bool next() override { return FStmt->next(); }
    int columnCount() const override { return FStmt->columnCount(); }
    Value value(int column, ValueType type) const override { return FStmt->value(column, type); }
    bool isNull(int column) const override { return FStmt->isNull(column); }
    qint64 rowsAffected() const override { return FStmt->rowsAffected(); }
    qint64 lastInsertId() const override { return FStmt->lastInsertId(); }

   private:
    std::unique_ptr<Statement> FStmt;
    quint64 &FCounter;
  };

  std::shared_ptr<Connection> FInner;
  quint64 FExecuted = 0;
};

}  // namespace qor::db
