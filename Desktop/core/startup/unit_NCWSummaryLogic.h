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
  // True for a plain "http://" URL to a host other than this machine: Basic
  // authentication then sends the store's password readable on the network.
  static bool SendsPasswordInClear(const QString &WebDAVUrl);
};
