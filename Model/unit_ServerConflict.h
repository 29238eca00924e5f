#pragma once
// Commands that carried no version a user read (adding a value, file, note,
// tag or child; creating an item or folder) are run again, whole, when the
// server gave up their transaction for another writer's at the same moment
// (a deadlock, a cluster's certification failure, a lock wait that ran
// out): what they read they read again, so nothing of the other writer's
// change can be overwritten. A command that carried what a user read (an
// edit, a move) is never run again on its own: its conflict is told, unless
// it is run again with the very version the user read (TObjectManager's
// KeepEdit), so that a real change of the row meanwhile still tells.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Whether E is such a refusal by the server (1213, 1205), raised as it came
// or as the program's conflict.
bool IsServerConflict(const std::exception &E);

// The pause before the next try: Attempt counts from 1. The MCP server and
// workers sleep; the desktop's window keeps painting meanwhile.
using TConflictPause = std::function<void(int Milliseconds)>;
void SleepPause(int Milliseconds);

// Runs Step; on a server conflict runs it again, up to Tries times in all,
// each after a short random pause that grows with the attempt; then the
// last conflict goes on to the caller. Other failures go on at once. Again,
// when given, is called after each pause: it puts back what the failed try
// undid, or returns false, and the conflict goes on.
using TReadyAgain = std::function<bool()>;
void RunStepAgainOnServerConflict(const std::function<void()> &Step, const TConflictPause &Pause = SleepPause, int Tries = 5,
                                  const TReadyAgain &Again = {});

class TObjectManager;
class TEntity;
// Unit, the whole unit of work of an edit of Row that carries the version its
// user read: given up by the server, it is run again as RunAgainOnServerConflict
// does, with the same edit over the same version (TObjectManager::KeepEdit),
// so that a real change of the row meanwhile is told as a conflict. Run once
// when the manager holds more changes than the row's own fields.
void RunEditAgainOnServerConflict(TObjectManager &Manager, const std::shared_ptr<TEntity> &Row, const std::function<void()> &Unit,
                                  const TConflictPause &Pause = SleepPause);

template <class F>
auto RunAgainOnServerConflict(F &&Step, const TConflictPause &Pause = SleepPause, int Tries = 5) -> decltype(Step()) {
  if constexpr (std::is_void_v<decltype(Step())>) {
    RunStepAgainOnServerConflict(Step, Pause, Tries);
  } else {
    std::optional<decltype(Step())> out;
    RunStepAgainOnServerConflict([&] { out.emplace(Step()); }, Pause, Tries);
    return std::move(*out);
  }
}
