/*
 * Connects a page's widgets to its logic object. Activate lets the logic load first and then fills
 * the controls, while Deactivate stores the controls first so that the logic checks the edited
 * values.
 */
#include "unit_WizardPageBase.h"

TWizardPageBase::TWizardPageBase(TWizardPageLogic &Logic, QWidget *Parent) : QFrame(Parent), FLogic(Logic) {}

bool TWizardPageBase::Activate(bool LoadData) {
  const bool ok = FLogic.Activate(LoadData);
  LoadControls();
  return ok;
}

bool TWizardPageBase::Deactivate(bool CheckData) {
  StoreControls();
  if (FLogic.Deactivate(CheckData)) return true;
  if (!FLogic.FocusControl().isEmpty())
    if (auto *w = findChild<QWidget *>(FLogic.FocusControl())) w->setFocus(Qt::OtherFocusReason);
  return false;
}
