#pragma once
// The main window's commands that reach the project tree and its dialogs:
// the Project menu (bound to the tree's actions), Search (Ctrl+F), Recycle
// Bin and Import Service Data. A command the window already has (same
// object name) is used as it is; a missing one is added to its menu.
class IPrompter;
class TMainController;
class TfrmMain;

void WireProjectTree(TfrmMain &Main, TMainController &Controller, IPrompter &Prompter);
