#pragma once
// A connection that forwards to another and counts the statements it runs;
// tests and benchmarks use it to show how many round trips an operation costs.
#include <QStringList>

#include <memory>

#include "db/ForwardingConnection.h"

namespace qor::db {

class CountingConnection : public ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;

  quint64 executed() const { return FExecuted; }
  void reset() {
    FExecuted = 0;
    FStatements.clear();
  }
  // With keep on, the text of each statement run is kept too (until reset).
  void keepStatements(bool keep) { FKeep = keep; }
  const QStringList &statements() const { return FStatements; }

  std::unique_ptr<Statement> prepare(const QString &sql) override {
    return std::make_unique<Counted>(FInner->prepare(sql), sql, *this);
  }

 private:
  class Counted : public ForwardingStatement {
   public:
    Counted(std::unique_ptr<Statement> s, QString sql, CountingConnection &owner)
        : ForwardingStatement(std::move(s)), FSql(std::move(sql)), FOwner(owner) {}
    void execute() override {
      ++FOwner.FExecuted;
      if (FOwner.FKeep) FOwner.FStatements << FSql;
      FStmt->execute();
    }

   private:
    QString FSql;
    CountingConnection &FOwner;
  };

  quint64 FExecuted = 0;
  bool FKeep = false;
  QStringList FStatements;
};

}  // namespace qor::db
