#pragma once
// The statements a step of the program runs, recorded on its connection, and
// the same statements run again alone: the step's floor. Transactions are
// recorded too, so a step that writes in one transaction is replayed in one.
// Rows a replay inserts are deleted again after it (untimed), so the notebook
// stays as the step left it.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

#include "db/ForwardingConnection.h"
#include "orm/Mapping.h"

namespace qorbench {

class TStatementLog : public qor::db::ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;

  struct TEntry {
    enum Kind { Statement, Begin, Commit, Rollback } What = Statement;
    QString Sql;
    qor::db::Params Params;
  };

  void Start() {
    FEntries.clear();
    FOn = true;
  }
  std::vector<TEntry> Stop() {
    FOn = false;
    return std::move(FEntries);
  }
  int Count() const { return int(FEntries.size()); }

  std::unique_ptr<qor::db::Statement> prepare(const QString &sql) override {
    return std::make_unique<Recorded>(FInner->prepare(sql), sql, *this);
  }
  void begin() override {
    add(TEntry::Begin);
    FInner->begin();
  }
  void commit() override {
    add(TEntry::Commit);
    FInner->commit();
  }
  void rollback() override {
    add(TEntry::Rollback);
    FInner->rollback();
  }

  // What one statement of a replay took: its prepare, and its execution
  // with every row read.
  struct TTimes {
    double PrepareMs = 0, ExecuteMs = 0;
  };

  // Runs the entries again on the driver (every row read, no value
  // converted); returns the milliseconds. Rows inserted are removed after.
  // Each, when given, receives the times of each entry (zero for others).
  double Replay(const std::vector<TEntry> &Entries, const qor::orm::Schema &Schema, std::vector<TTimes> *Each = nullptr) {
    // Keys before the replay of each table it inserts into.
    std::vector<std::pair<const qor::orm::TableDef *, qint64>> inserted;
    static const QRegularExpression insertInto(QStringLiteral("^\\s*INSERT\\s+INTO\\s+[`\"]?(\\w+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    QSet<QString> seen;
    for (const TEntry &e : Entries) {
      const auto m = insertInto.match(e.Sql);
      if (e.What != TEntry::Statement || !m.hasMatch() || seen.contains(m.captured(1))) continue;
      seen.insert(m.captured(1));
      if (const qor::orm::TableDef *t = Schema.table(m.captured(1)); t && !t->keyColumn.isEmpty()) {
        const qint64 max = qor::db::toInt(FInner->scalar("SELECT COALESCE(MAX(" + FInner->quote(t->keyColumn) + "), 0) FROM " +
                                                          FInner->quote(t->name), {}, qor::db::ValueType::Integer));
        inserted.emplace_back(t, max);
      }
    }
    if (Each) Each->assign(Entries.size(), {});
    QElapsedTimer timer, one;
    timer.start();
    for (size_t i = 0; i < Entries.size(); ++i) {
      const TEntry &e = Entries[i];
      switch (e.What) {
        case TEntry::Begin:
          FInner->begin();
          break;
        case TEntry::Commit:
          FInner->commit();
          break;
        case TEntry::Rollback:
          FInner->rollback();
          break;
        case TEntry::Statement: {
          one.start();
          auto st = FInner->prepare(e.Sql);
          const double prepared = double(one.nsecsElapsed()) / 1e6;
          st->bindAll(e.Params);
          try {
            st->execute();
            while (st->columnCount() > 0 && st->next()) {
            }
          } catch (const std::exception &) {
            // A statement that failed in the step (a unique key, a conflict) fails again.
          }
          if (Each) (*Each)[i] = {prepared, double(one.nsecsElapsed()) / 1e6 - prepared};
          break;
        }
      }
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (FInner->inTransaction()) FInner->rollback();
    for (const auto &[t, max] : inserted)
      FInner->exec("DELETE FROM " + FInner->quote(t->name) + " WHERE " + FInner->quote(t->keyColumn) + " > ?", {max});
    return ms;
  }

 private:
  void add(TEntry::Kind k, QString sql = {}, qor::db::Params params = {}) {
    if (FOn) FEntries.push_back({k, std::move(sql), std::move(params)});
  }

  class Recorded : public qor::db::ForwardingStatement {
   public:
    Recorded(std::unique_ptr<qor::db::Statement> s, QString sql, TStatementLog &log)
        : ForwardingStatement(std::move(s)), FSql(std::move(sql)), FLog(log) {}
    void bind(int index, const qor::db::Value &value) override {
      if (FLog.FOn) {
        if (size_t(index) > FParams.size()) FParams.resize(size_t(index));
        FParams[size_t(index - 1)] = value;
      }
      FStmt->bind(index, value);
    }
    void execute() override {
      FLog.add(TEntry::Statement, FSql, FParams);
      FStmt->execute();
    }

   private:
    QString FSql;
    qor::db::Params FParams;
    TStatementLog &FLog;
  };

  bool FOn = false;
  std::vector<TEntry> FEntries;
};

}  // namespace qorbench
