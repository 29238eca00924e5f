#pragma once
// The serving stage: one JSON-RPC request per input line, one reply line per
// answered request. Streams are given, so tests drive it in memory and the
// program hands it the real standard streams.
//
// The loop also asks the client for its roots (the folders it shares) when
// the client says it has them, and again whenever it says they changed; an
// upload that arrives while that question is open waits for the answer (its
// reply may then follow later requests' replies, matched by id).
#include <cstddef>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "unit_MCPProtocol.h"
#include "unit_MCPTools.h"

#include "unit_ServerConflict.h"

namespace qormcp {

class TMCPRequestLoop {
 public:
  // A request line longer than this is refused unread (the rest is skipped).
  static constexpr std::size_t kMaxLineBytes = std::size_t(16) << 20;

  // diag receives the loop's diagnostic lines (standard error in the program).
  TMCPRequestLoop(TToolRegistry &registry, std::ostream &diag, std::size_t maxLineBytes = kMaxLineBytes)
      : FRegistry(registry), FDiag(diag), FMaxLineBytes(maxLineBytes) {}

  // The reply to one line, or nullopt when the line gets none (blank line,
  // notification, a response sent to us, an upload waiting for the roots).
  std::optional<std::string> HandleLine(const std::string &line);
  // Lines to send after the last reply: requests to the client and replies of
  // calls that waited; taken once.
  std::vector<std::string> TakeQueued();

  // Reads lines until the input ends; each reply is written as one line and
  // flushed at once. Throws when the output can no longer be written.
  void Run(std::istream &in, std::ostream &out);
  // The pause before a tool that adds is run again (tests shorten or count it).
  void SetConflictPause(TConflictPause Pause) { FPause = std::move(Pause); }

 private:
  std::string CallTool(const TMCPRequest &req);
  void Notified(const std::string &method);
  // Takes the client's answer to our open request; false when it is none.
  bool Answered(const TMCPRequest &res);
  void AskForRoots();
  void SetRoots(std::optional<std::vector<std::string>> roots);
  TToolRegistry &FRegistry;
  std::ostream &FDiag;
  // The pause before a tool is run again (tests make it short or count it).
  TConflictPause FPause = SleepPause;
  const std::size_t FMaxLineBytes;
  bool FClientHasRoots = false;
  std::string FRootsAsked;  // id of our open roots/list request; empty: none open
  int FRequestsSent = 0;
  std::deque<std::string> FWaiting;  // upload calls waiting for the roots
  std::vector<std::string> FQueued;
};

}  // namespace qormcp
