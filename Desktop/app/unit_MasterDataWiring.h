#pragma once
// The main window's commands that open the master-data editors.
class TfrmMain;
class TSession;
class IPrompter;

// The editor windows are made on first use and kept for the program's run.
void WireMasterDataEditors(TfrmMain &Main, TSession &Session, IPrompter &Prompter);
