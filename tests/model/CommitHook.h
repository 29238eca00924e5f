#pragma once
// A real connection with something done to it (or beside it) just before a
// COMMIT: a commit made to fail, or another writer started while this one waits.
#include <functional>
#include <utility>

#include "db/ForwardingConnection.h"

namespace qortest {

class TCommitHook : public qor::db::ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;
  // Runs once, at the next COMMIT.
  std::function<void()> BeforeCommit;
  void commit() override {
    if (auto hook = std::exchange(BeforeCommit, nullptr)) hook();
    FInner->commit();
  }
};

}  // namespace qortest
