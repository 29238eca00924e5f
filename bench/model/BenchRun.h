#pragma once
// Running a benchmark program so that a benchmark that broke fails the run
// (CTest runs every benchmark once, at its smallest size, so none rots).
#include <string>

namespace qorbench {

// What a benchmark says when the MariaDB test service is not there: a skip,
// except in CI (CI=true), where the service must be there.
inline constexpr const char *NoMariaDb = "MariaDB not configured (QOR_TEST_MARIADB_*)";
inline constexpr const char *NoWebDav = "WebDAV test service not configured (QOR_TEST_WEBDAV_*)";
inline constexpr const char *NoServices = "MariaDB and WebDAV services not available";

// Rounds of a benchmark that sets its own: Normal, or one when
// QOR_BENCH_ONCE=1 (the CTest run: that it runs to its end, not how fast).
int Rounds(int Normal);

// A size of a benchmark's data (rows, items, files): Full, or Smallest when
// QOR_BENCH_ONCE=1, so that the CTest run of every benchmark stays short
// whatever the full size is.
int Size(int Full, int Smallest);

// Whether this is the CTest run (QOR_BENCH_ONCE=1).
bool Once();

// Runs the benchmarks the command line selected (benchmark::Initialize done)
// and returns the exit code: 1 when a benchmark ended in an error.
int RunBenchmarks();

}  // namespace qorbench
