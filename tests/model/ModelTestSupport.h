#pragma once
// One fresh, empty database per test on either backend.
#include "QtTestHelpers.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConnectionModule.h"
#include "TempDir.h"
#include "TestServices.h"
#include "db/Connection.h"

namespace qortest {

enum class Backend { SQLite, MariaDB };
std::string backendName(const ::testing::TestParamInfo<Backend> &info);

class FreshDatabase {
 public:
  // Creates the database; for MariaDB the service must be there.
  explicit FreshDatabase(Backend b, const MariaDbService *maria = nullptr);
  ~FreshDatabase();

  Backend backend() const { return FBackend; }
  // A direct connection (no connect sequence) for setting up and inspecting.
  std::shared_ptr<qor::db::Connection> raw();
  // Runs the connect sequence on a new connection module.
  std::unique_ptr<TConnectionModule> connect(qor::orm::ClassSet set = qor::orm::ClassSet::Desktop, const QString &logFile = {});
  TConnectionSettings settings() const;
  QString sqlitePath() const;
  const TempDir &dir() const { return FDir; }

 private:
  Backend FBackend;
  TempDir FDir;
  std::optional<MariaDbService> FMaria;
  std::string FName;
  std::shared_ptr<qor::db::Connection> FRaw;
};

// Fixture for tests run on both backends; MariaDB skips (or fails in CI) without the service.
class BothBackends : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  std::unique_ptr<FreshDatabase> db;
};

}  // namespace qortest

#define QOR_BOTH_BACKENDS(Suite)                                                                                        \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::Values(::qortest::Backend::SQLite, ::qortest::Backend::MariaDB), \
                           ::qortest::backendName)
