#pragma once
// The main window's administration commands: diagnostics, database
// maintenance and configuration export.
class TfrmMain;
class TMainController;

void WireAdminCommands(TfrmMain &Main, TMainController &Controller);
