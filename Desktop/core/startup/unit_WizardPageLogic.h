#pragma once
// What every page of the connection wizard shares: the wizard's record, the
// control to focus after a refused step, and how a status text is toned.
#include <QString>

#include "settings/unit_NCWParams.h"
#include "startup/unit_WizardFlow.h"

// How a status or result label shows its text.
enum class TStatusTone { Normal, Success, Warning, Failure };

class TWizardPageLogic : public IWizardPage {
 public:
  // The wizard's record; the page reads and writes it on entering and leaving.
  void Initialize(PNCWParams Params) { FPParams = Params; }

  bool Activate(bool LoadData) override { return true; }
  bool Deactivate(bool CheckData) override { return true; }
  TWizardButtons PageButtons() const override { return wbGoPrev | wbGoNext | wbCancel; }

  // objectName of the control to focus after a refused Deactivate.
  const QString &FocusControl() const { return FFocusControl; }

 protected:
  PNCWParams FPParams = nullptr;
  QString FFocusControl;
};
