#pragma once
// A page of a wizard form: a frame over a page of the wizard's logic. Entering
// lets the logic load and then shows its fields; leaving takes the fields back
// into the logic and lets it decide.
#include <QFrame>

#include "startup/unit_WizardPageLogic.h"

class TWizardPageBase : public QFrame, public IWizardPage {
  Q_OBJECT
 public:
  explicit TWizardPageBase(TWizardPageLogic &Logic, QWidget *Parent = nullptr);

  bool Activate(bool LoadData) override;
  // On refusal the control the logic names gets the focus.
  bool Deactivate(bool CheckData) override;
  TWizardButtons PageButtons() const override { return FLogic.PageButtons(); }

 protected:
  // Logic's fields into the controls.
  virtual void LoadControls() {}
  // Controls into the logic's fields.
  virtual void StoreControls() {}

 private:
  TWizardPageLogic &FLogic;
};
