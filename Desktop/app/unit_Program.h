#pragma once
// The program block of Orvelta3: single instance, visual style, splash,
// connection and image modules, the main window's start-up, the message loop
// and shutdown.
#include <QWidget>

#include <functional>
#include <memory>

#include "shared/unit_Prompter.h"
#include "startup/unit_ConnectionWizardPort.h"

class QDialog;
class TfrmMain;
class TMainController;

// What a test reaches of the composed program.
struct TProgramParts {
  TfrmMain &Main;
  TMainController &Controller;
  IPrompter &Prompter;
};

struct TProgramHooks {
  // The connection wizard the program uses (parented on the main window).
  std::function<std::unique_ptr<IConnectionWizard>(QWidget *Parent)> MakeWizard;
  // Called once after the main window is shown (the start-up benchmark quits there).
  std::function<void(TfrmMain &)> MainWindowShown;

  // Test seams; the program without them behaves as it always does.
  // Answers every message box and question of every prompter of the program
  // in place of the box, which is then not shown.
  std::function<IPrompter::Button(IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons Buttons,
                                  IPrompter::Button Default)>
      AnswerPrompt;
  // Called (queued, so inside a modal dialog's own loop) for every dialog of
  // the program once it is shown: the test drives it with input events.
  std::function<void(QDialog &)> DialogShown;
  // Called once the program is composed, before its start-up.
  std::function<void(TProgramParts &)> Composed;
};

// The process's exit code.
int RunProgram(int argc, char **argv, const TProgramHooks &Hooks);
