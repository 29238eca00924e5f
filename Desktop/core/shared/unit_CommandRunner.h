#pragma once
// The edge of a command: a failure raised by what it calls (a database or
// store error) is shown to the user with its message instead of escaping
// into the event loop.
#include <functional>

class IPrompter;

// True when Command ran to its end. A lost database connection is met with
// the program's reconnect offer; ConnectionLost (when given) tells that this
// is why the command failed: reading again now is pointless, and a
// successful reconnect refreshes the trees itself.
bool RunCommand(IPrompter &Prompter, const std::function<void()> &Command, bool *ConnectionLost = nullptr);

// The pause before a command that adds is run again after the server gave it
// up for another writer's change (RunAgainOnServerConflict): the window keeps
// painting, the user's input waits until the command is done.
void WindowPause(int Milliseconds);
