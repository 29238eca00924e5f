#pragma once
// Wires the main window's commands that open the review queue and the tag
// editor.
#include <functional>

class IPrompter;
class TfrmMain;
class TSession;
class TSettings;

// AfterReview: once the review queue closes (the trees show what it decided).
void WireAnnotations(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter,
                     std::function<void()> AfterReview = {});
