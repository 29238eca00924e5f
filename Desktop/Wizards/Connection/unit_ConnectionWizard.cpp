/*
 * Builds the connection wizard's dialog around a logic object that holds the edited record, with
 * one frame per page, each bound to its own page of that logic, and runs the dialog modally.
 * RunConnectionWizardPrefilled creates the prompter, then the wizard, then re-parents the prompter
 * to the wizard so its messages belong to the dialog rather than the caller's window. Only an
 * accepted dialog copies the record out. RunConnectionWizard is the same run from an empty record;
 * it clears Params first, so a cancelled run leaves it empty.
 */
#include "unit_ConnectionWizard.h"

#include "frame_NCWDBType.h"
#include "frame_NCWLocalDB.h"
#include "frame_NCWManagedDB.h"
#include "frame_NCWRemoteDB.h"
#include "frame_NCWSummary.h"
#include "shared/unit_WidgetPrompter.h"

TConnectionWizard::TConnectionWizard(const TNCWParams &Params, IPrompter &Prompter, QWidget *Parent,
                                     TNCWRemoteDBLogic::TConnectionTest Test, TCertificateReader Read)
    : TWizardBase(Parent),
      FLogic(std::make_unique<TConnectionWizardLogic>(Params, Prompter, std::move(Test), std::move(Read))) {
  setObjectName("ConnectionWizard");
  setWindowTitle(QString::fromUtf8("QOR \u2014 Database Connection"));
  pageDBType = new TframeNCWDBType(FLogic->DBTypePage(), this);
  pageLocalDB = new TframeNCWLocalDB(FLogic->LocalDBPage(), this);
  pageRemoteDB = new TframeNCWRemoteDB(FLogic->RemoteDBPage(), this);
  pageManagedDB = new TframeNCWManagedDB(FLogic->ManagedDBPage(), this);
  pageSummary = new TframeNCWSummary(FLogic->SummaryPage(), this);
  SetupWizard(*FLogic, {pageDBType, pageLocalDB, pageRemoteDB, pageManagedDB, pageSummary});
}

TConnectionWizard::~TConnectionWizard() = default;

bool RunConnectionWizardPrefilled(const TNCWParams &In, TNCWParams &Out, QWidget *Parent) {
  TWidgetPrompter prompter(Parent);
  TConnectionWizard wizard(In, prompter, Parent);
  prompter.SetParent(&wizard);
  if (wizard.exec() != QDialog::Accepted) return false;
  Out = wizard.Params();
  return true;
}

bool RunConnectionWizard(TNCWParams &Params, QWidget *Parent) {
  Params = TNCWParams();
  return RunConnectionWizardPrefilled(TNCWParams(), Params, Parent);
}
