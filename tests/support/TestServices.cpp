#include "TestServices.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace qortest {
namespace {

// Unset and empty variables both give "", so callers treat them alike.
std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

// Only the exact value "true" counts as CI.
bool runningInCi() { return env("CI") == "true"; }

std::optional<MariaDbService> mariaDb() {
  MariaDbService s;
  s.host = env("QOR_TEST_MARIADB_HOST");
  const std::string port = env("QOR_TEST_MARIADB_PORT");
  if (s.host.empty() || port.empty()) return std::nullopt;
  s.port = std::atoi(port.c_str());
  s.user = env("QOR_TEST_MARIADB_USER");
  s.password = env("QOR_TEST_MARIADB_PASSWORD");
  s.socket = env("QOR_TEST_MARIADB_SOCKET");
  s.caFile = env("QOR_TEST_MARIADB_CA");
  return s;
}

std::optional<GaleraService> galera() {
  GaleraService s;
  s.host = env("QOR_TEST_GALERA_HOST");
  if (s.host.empty()) return std::nullopt;
  // Each of PORT1 to PORT3 must parse to a positive number. An empty PORT2, for example, gives
  // atoi 0, and the whole cluster is then reported absent.
  for (int i = 0; i < 3; ++i) {
    s.ports[i] = std::atoi(env(("QOR_TEST_GALERA_PORT" + std::to_string(i + 1)).c_str()).c_str());
    if (s.ports[i] <= 0) return std::nullopt;
  }
  s.user = env("QOR_TEST_GALERA_USER");
  s.password = env("QOR_TEST_GALERA_PASSWORD");
  return s;
}

std::optional<WebDavService> webDav() {
  WebDavService s;
  s.url = env("QOR_TEST_WEBDAV_URL");
  if (s.url.empty()) return std::nullopt;
  if (s.url.back() != '/') s.url += '/';
  s.user = env("QOR_TEST_WEBDAV_USER");
  s.password = env("QOR_TEST_WEBDAV_PASSWORD");
  s.root = env("QOR_TEST_WEBDAV_ROOT");
  return s;
}

std::string uniqueDatabaseName(const std::string &prefix) {
  static std::atomic<int> counter{0};
  // Process ids come round again within one run (a few tens of thousands), and
  // a database or store folder a test left behind would meet its namesake.
  static const std::string run = [] {
    std::random_device random;
    char text[17];
    // Two 32-bit random values of 8 hex digits each make 16 characters, which with the terminator
    // fill the 17 bytes.
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return std::string(text);
  }();
  // For prefix "t", pid 4242 and the first call, this gives "t_4242_0_" followed by the run tag.
  // The counter is atomic, so concurrent calls still get different numbers.
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + run;
}

}  // namespace qortest
