#pragma once
// The main window's template commands: the experiment template manager and
// the protocol template manager.
#include <functional>

class TfrmMain;
class TSession;
class TSettings;
class IPrompter;

void WireTemplates(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter);
