#include "unit_WizardBinding.h"

#include "unit_ConnectionWizard.h"

namespace {

// The start-up logic reaches the connection wizard through this binding, so
// its tests can script the wizard instead.
class TWizardBinding : public IConnectionWizard {
 public:
  explicit TWizardBinding(QWidget *Parent) : FParent(Parent) {}
  bool Run(TNCWParams &Params) override { return RunConnectionWizard(Params, FParent); }
  bool RunPrefilled(const TNCWParams &In, TNCWParams &Out) override { return RunConnectionWizardPrefilled(In, Out, FParent); }

 private:
  QWidget *FParent;
};

}  // namespace

std::unique_ptr<IConnectionWizard> CreateConnectionWizard(QWidget *Parent) { return std::make_unique<TWizardBinding>(Parent); }
