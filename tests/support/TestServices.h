#pragma once
// Where the test services run. tools/services/* start them on 127.0.0.1 and
// export these variables; tools/test sources them before running CTest.
#include <optional>
#include <string>

namespace qortest {

struct MariaDbService {
  std::string host;      // QOR_TEST_MARIADB_HOST
  int port = 0;          // QOR_TEST_MARIADB_PORT
  std::string user;      // QOR_TEST_MARIADB_USER
  std::string password;  // QOR_TEST_MARIADB_PASSWORD
  std::string socket;    // QOR_TEST_MARIADB_SOCKET
  std::string caFile;    // QOR_TEST_MARIADB_CA: the CA of the server's TLS certificate
};

struct WebDavService {
  std::string url;       // QOR_TEST_WEBDAV_URL, ends with "/"
  std::string user;      // QOR_TEST_WEBDAV_USER
  std::string password;  // QOR_TEST_WEBDAV_PASSWORD
  std::string root;      // QOR_TEST_WEBDAV_ROOT: the served folder on disk
};

// The three nodes of the test cluster (tools/services/galera-start): every
// node takes writes and all of them hold the same data.
struct GaleraService {
  std::string host;          // QOR_TEST_GALERA_HOST
  int ports[3] = {0, 0, 0};  // QOR_TEST_GALERA_PORT1..3
  std::string user;          // QOR_TEST_GALERA_USER
  std::string password;      // QOR_TEST_GALERA_PASSWORD
};

std::optional<MariaDbService> mariaDb();
std::optional<GaleraService> galera();
std::optional<WebDavService> webDav();

// True when running under CI (CI=true): there a missing service is a failure.
bool runningInCi();

// A fresh, empty database on the test server, dropped by the caller or left
// for the throwaway data folder. Name is unique per process and call, also
// against names of earlier processes that had the same id.
std::string uniqueDatabaseName(const std::string &prefix);

}  // namespace qortest

// Skips the test when the service is absent locally, fails it under CI.
#define QOR_REQUIRE_MARIADB(var)                                                       \
  auto var##_opt = ::qortest::mariaDb();                                               \
  if (!var##_opt) {                                                                    \
    if (::qortest::runningInCi()) FAIL() << "MariaDB test service not started";        \
    GTEST_SKIP() << "MariaDB test service not started (tools/services/mariadb-start)"; \
  }                                                                                    \
  const ::qortest::MariaDbService &var = *var##_opt

#define QOR_REQUIRE_GALERA(var)                                                        \
  auto var##_opt = ::qortest::galera();                                                \
  if (!var##_opt) {                                                                    \
    if (::qortest::runningInCi()) FAIL() << "Galera test cluster not started";         \
    GTEST_SKIP() << "Galera test cluster not started (tools/services/galera-start)";   \
  }                                                                                    \
  const ::qortest::GaleraService &var = *var##_opt

#define QOR_REQUIRE_WEBDAV(var)                                                      \
  auto var##_opt = ::qortest::webDav();                                              \
  if (!var##_opt) {                                                                  \
    if (::qortest::runningInCi()) FAIL() << "WebDAV test service not started";       \
    GTEST_SKIP() << "WebDAV test service not started (tools/services/webdav-start)"; \
  }                                                                                  \
  const ::qortest::WebDavService &var = *var##_opt
