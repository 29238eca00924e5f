#pragma once
// Places the project tree into the main window's left pane and wires the
// commands that reach it and its dialogs: the Project menu entries (bound to
// the tree's actions), Search (Ctrl+F), Recycle Bin and Import Service Data.
#include <functional>

class IPrompter;
class TframeProjectTree;
class TfrmMain;
class TSession;
class TSettings;

// Settings gives the settings store of the moment (null before start-up).
TframeProjectTree *WireProjectTree(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter);
