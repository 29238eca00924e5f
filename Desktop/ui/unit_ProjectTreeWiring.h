#pragma once
// The main window's commands that reach the project tree and its dialogs:
// the Project menu (bound to the tree's actions), Search (Ctrl+F), Recycle
// Bin and Import Service Data. A command the window already has (same
// object name) is used as it is; a missing one is added to its menu.
#include <functional>

class IPrompter;
class TfrmMain;
class TSession;
class TSettings;

// Settings gives the settings store of the moment (null before start-up).
void WireProjectTree(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter);
