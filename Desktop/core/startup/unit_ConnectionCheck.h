#pragma once
// What to do after a remote connection failed: try again, change the
// connection settings, or end the program. The full connection check (a
// report of each part of the connection) replaces the prompter question
// through this interface.
#include <QString>

#include "shared/unit_Prompter.h"

class TSettings;

enum class TConnectionCheckResult { Passed, Retry, Reconfigure, Exit };

class IConnectionCheck {
 public:
  virtual ~IConnectionCheck() = default;
  virtual TConnectionCheckResult Run(TSettings &Settings, const QString &Error) = 0;
};

// One question: Yes retries, No reconfigures, Cancel (or closing) exits.
class TPromptConnectionCheck : public IConnectionCheck {
 public:
  explicit TPromptConnectionCheck(IPrompter &Prompter) : FPrompter(Prompter) {}
  TConnectionCheckResult Run(TSettings &Settings, const QString &Error) override;

 private:
  IPrompter &FPrompter;
};
