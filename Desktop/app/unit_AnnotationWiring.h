#pragma once
// Wires the main window's commands that open the review queue and the tag
// editor.
#include <functional>

class IPrompter;
class TfrmMain;
class TSession;
class TSettings;

// AfterChange: once the review queue closes, or the tag editor after it
// changed tags (the trees show what was done).
void WireAnnotations(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter,
                     std::function<void()> AfterChange = {});
