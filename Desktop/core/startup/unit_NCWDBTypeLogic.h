#pragma once
// First page of the connection wizard: local, remote or managed.
#include "startup/unit_WizardPageLogic.h"

class TNCWDBTypeLogic : public TWizardPageLogic {
 public:
  TNCWDBMode Choice() const { return FChoice; }
  void Choose(TNCWDBMode Mode) { FChoice = Mode; }
  // The hint that explains the choice.
  QString HintText() const { return Hint(FChoice); }
  static QString Hint(TNCWDBMode Mode);

  bool Activate(bool LoadData) override;
  bool Deactivate(bool CheckData) override;
  TWizardButtons PageButtons() const override { return wbGoNext | wbCancel; }

 private:
  TNCWDBMode FChoice = ctLocal;
};
