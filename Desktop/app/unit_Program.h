#pragma once
// The program block of Orvelta3: single instance, visual style, splash,
// connection and image modules, the main window's start-up, the message loop
// and shutdown.
#include <QWidget>

#include <functional>
#include <memory>

#include "startup/unit_ConnectionWizardPort.h"

class TfrmMain;

struct TProgramHooks {
  // The connection wizard the program uses (parented on the main window).
  std::function<std::unique_ptr<IConnectionWizard>(QWidget *Parent)> MakeWizard;
  // Called once after the main window is shown (the start-up benchmark quits there).
  std::function<void(TfrmMain &)> MainWindowShown;
};

// The process's exit code.
int RunProgram(int argc, char **argv, const TProgramHooks &Hooks);
