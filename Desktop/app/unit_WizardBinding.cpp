#include "unit_WizardBinding.h"

namespace {

// Stands in for the connection wizard until it is part of the program:
// every run counts as cancelled.
class TWizardBinding : public IConnectionWizard {
 public:
  explicit TWizardBinding(QWidget *Parent) : FParent(Parent) {}
  bool Run(TNCWParams &) override { return false; }
  bool RunPrefilled(const TNCWParams &, TNCWParams &) override { return false; }

 private:
  [[maybe_unused]] QWidget *FParent;
};

}  // namespace

std::unique_ptr<IConnectionWizard> CreateConnectionWizard(QWidget *Parent) {
  return std::make_unique<TWizardBinding>(Parent);
}
