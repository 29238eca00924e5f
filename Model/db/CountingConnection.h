#pragma once
// A connection that forwards to another and counts the statements it runs;
// tests and benchmarks use it to show how many round trips an operation costs.
#include <memory>

#include "db/ForwardingConnection.h"

namespace qor::db {

class CountingConnection : public ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;

  quint64 executed() const { return FExecuted; }
  void reset() { FExecuted = 0; }

  std::unique_ptr<Statement> prepare(const QString &sql) override {
    return std::make_unique<Counted>(FInner->prepare(sql), FExecuted);
  }

 private:
  class Counted : public ForwardingStatement {
   public:
    Counted(std::unique_ptr<Statement> s, quint64 &counter) : ForwardingStatement(std::move(s)), FCounter(counter) {}
    void execute() override {
      ++FCounter;
      FStmt->execute();
    }

   private:
    quint64 &FCounter;
  };

  quint64 FExecuted = 0;
};

}  // namespace qor::db
