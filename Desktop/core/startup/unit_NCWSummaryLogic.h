#pragma once
// Last page of the connection wizard: the settings about to be saved.
#include "startup/unit_WizardPageLogic.h"

class TNCWSummaryLogic : public TWizardPageLogic {
 public:
  // The memo's text, filled on entering.
  QString Text;

  bool Activate(bool LoadData) override;
  TWizardButtons PageButtons() const override { return wbGoPrev | wbFinish; }

  static QString SummaryText(const TNCWParams &Params);
};
