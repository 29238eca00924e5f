// Orvelta3, the desktop program.
#include "unit_Program.h"
#include "unit_WizardBinding.h"

int main(int argc, char **argv) {
  TProgramHooks hooks;
  // The program's hooks get the connection wizard factory before RunProgram starts.
  hooks.MakeWizard = CreateConnectionWizard;
  return RunProgram(argc, argv, hooks);
}
