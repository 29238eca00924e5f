#pragma once
// Wires the audit commands of the main window (Audit Log, Audit Rules, Data
// Quality Check) and the project tree's data-quality entries to their
// dialogs; "Go To" in the report uses the main window's navigation.
class IPrompter;
class TframeProjectTree;
class TfrmMain;
class TSession;

void WireAudit(TfrmMain &Main, TSession &Session, IPrompter &Prompter, TframeProjectTree *ProjectTree);
