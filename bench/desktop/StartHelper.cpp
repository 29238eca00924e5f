// The desktop program's start-up for the benchmark: the same program block as
// Orvelta3, ending as soon as the main window is shown.
#include <QCoreApplication>

#include "unit_Program.h"

namespace {

class TNoWizard : public IConnectionWizard {
 public:
  bool Run(TNCWParams &) override { return false; }
  bool RunPrefilled(const TNCWParams &, TNCWParams &) override { return false; }
};

}  // namespace

int main(int argc, char **argv) {
  TProgramHooks hooks;
  hooks.MakeWizard = [](QWidget *) { return std::make_unique<TNoWizard>(); };
  hooks.MainWindowShown = [](TfrmMain &) { QCoreApplication::exit(0); };
  return RunProgram(argc, argv, hooks);
}
