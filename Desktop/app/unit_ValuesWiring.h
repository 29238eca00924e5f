#pragma once
// Wires the main window's analysis chart and unit converter commands.
#include <functional>

class IPrompter;
class TframeProjectTree;
class TfrmMain;
class TSession;
class TSettings;

// ProjectTree (may be null) publishes the project and folder analysed.
void WireValueCommands(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter,
                       TframeProjectTree *ProjectTree);
