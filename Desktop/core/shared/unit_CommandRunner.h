#pragma once
// The edge of a command: a failure raised by what it calls (a database or
// store error) is shown to the user with its message instead of escaping
// into the event loop.
#include <functional>

class IPrompter;

// True when Command ran to its end.
bool RunCommand(IPrompter &Prompter, const std::function<void()> &Command);
