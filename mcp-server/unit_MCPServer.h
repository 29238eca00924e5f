#pragma once
// The whole life of the server: settings, database, acting user, file store,
// tools, the request loop until the input ends, teardown in reverse order.
#include <functional>
#include <iosfwd>
#include <string>

#include "unit_RegistryConfig.h"

class TConnectionModule;

namespace qormcp {

struct TServerIO {
  std::istream &In;
  std::ostream &Out;  // protocol replies only
  std::ostream &Err;  // diagnostics, one line each
};

// The tool context's BeforeCall: a connection lost since the last call (the
// server restarted, or it dropped an idle session) is opened again, so one
// failed call does not fail every later one. When it cannot be, the call
// fails with a lost-connection message and the next call tries again.
std::function<void()> KeepConnected(TConnectionModule &Connection);

// Returns at end of input; throws on any failure of start-up or of the loop.
void RunServer(IMCPSettingsSource &settings, const std::string &programDir, const TServerIO &io);

// Freed memory stays with the process for the next call: a large reply is
// then built in pages already touched, where a fresh mapping per reply costs
// a page fault per page written (most of a large value query's time).
void KeepFreedMemoryForReuse();

// Runs body; 0 when it returns, else "Fatal: " and the reason on err and 1,
// whatever was thrown.
int RunGuarded(std::ostream &err, const std::function<void()> &body);

}  // namespace qormcp
