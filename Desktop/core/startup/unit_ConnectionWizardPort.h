#pragma once
// How start-up reaches the connection wizard: the program binds the real
// wizard, tests script it.
#include "settings/unit_NCWParams.h"

class IConnectionWizard {
 public:
  virtual ~IConnectionWizard() = default;
  // From empty parameters; False when cancelled.
  virtual bool Run(TNCWParams &Params) = 0;
  // Prefilled from In; Out holds the result; False when cancelled.
  virtual bool RunPrefilled(const TNCWParams &In, TNCWParams &Out) = 0;
};
