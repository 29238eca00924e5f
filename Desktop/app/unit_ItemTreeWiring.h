#pragma once
// Places the item tree into the main window's middle pane: the project
// tree's location drives it, its status texts reach the status bar.
#include <functional>

class IItemTreeDialogs;
class IPrompter;
class TframeItemTree;
class TframeProjectTree;
class TfrmMain;
class TSession;
class TSettings;

// Settings gives the settings store of the moment (null before start-up).
// The commands ask through Prompter and open Dialogs, which must outlive the
// window; the main window's item commands run the tree's actions.
TframeItemTree *WireItemTree(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings,
                             TframeProjectTree *ProjectTree, IPrompter &Prompter, IItemTreeDialogs &Dialogs);
