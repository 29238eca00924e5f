#pragma once
// The connection wizard without widgets: its record, its five pages and
// which of them a mode shows. The wizard form drives the same pages through
// its frames; tests drive them directly.
#include "startup/unit_NCWDBTypeLogic.h"
#include "startup/unit_NCWLocalDBLogic.h"
#include "startup/unit_NCWManagedDBLogic.h"
#include "startup/unit_NCWRemoteDBLogic.h"
#include "startup/unit_NCWSummaryLogic.h"
#include "shared/unit_Prompter.h"
#include "startup/unit_WizardFlow.h"

class TConnectionWizardLogic : public TWizardFlow {
 public:
  // Page order; the numbers are the flow's page indexes.
  enum TPage { pgDBType = 0, pgLocalDB = 1, pgRemoteDB = 2, pgManagedDB = 3, pgSummary = 4 };

  // Starts from a copy of Params (empty for a new configuration). Test is the
  // remote page's connection test (default: a throw-away MySQL connection),
  // Read how it reads the server's certificate (default: from the server).
  TConnectionWizardLogic(const TNCWParams &Params, IPrompter &Prompter, TNCWRemoteDBLogic::TConnectionTest Test = {},
                         TCertificateReader Read = {});
  TConnectionWizardLogic(const TConnectionWizardLogic &) = delete;
  TConnectionWizardLogic &operator=(const TConnectionWizardLogic &) = delete;

  // The wizard's own record; the caller takes it only on Finish.
  const TNCWParams &Params() const { return FParams; }

  TNCWDBTypeLogic &DBTypePage() { return FDBType; }
  TNCWLocalDBLogic &LocalDBPage() { return FLocalDB; }
  TNCWRemoteDBLogic &RemoteDBPage() { return FRemoteDB; }
  TNCWManagedDBLogic &ManagedDBPage() { return FManagedDB; }
  TNCWSummaryLogic &SummaryPage() { return FSummary; }

  // Type and summary always; of the three settings pages the one of the mode.
  bool IsPageVisible(int Index) const override;

 private:
  TNCWParams FParams;
  TNCWDBTypeLogic FDBType;
  TNCWLocalDBLogic FLocalDB;
  TNCWRemoteDBLogic FRemoteDB;
  TNCWManagedDBLogic FManagedDB;
  TNCWSummaryLogic FSummary;
};
