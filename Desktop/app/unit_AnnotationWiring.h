#pragma once
// Wires the main window's commands that open the review queue, the package
// import and the tag editor.
#include <functional>

class IPrompter;
class TframeProjectTree;
class TfrmMain;
class TSession;
class TSettings;

// ProjectTree (may be null) publishes the place a package is imported into.
void WireAnnotations(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter,
                     TframeProjectTree *ProjectTree);
