/*
 * Builds the connection wizard from a copy of the parameters. It hands each of the five page
 * logics a pointer to that one copy and decides from its DBMode which pages the flow shows. The
 * pages share state only through FParams, so when the type page's Deactivate writes DBMode, that
 * changes which settings page follows.
 */
#include "startup/unit_ConnectionWizardLogic.h"

TConnectionWizardLogic::TConnectionWizardLogic(const TNCWParams &Params, IPrompter &Prompter,
                                               TNCWRemoteDBLogic::TConnectionTest Test, TCertificateReader Read)
    : FParams(Params), FRemoteDB(Prompter, std::move(Test), std::move(Read)), FManagedDB(Prompter) {
  // No storage root yet: a new configuration, which starts as a local one.
  if (FParams.StorageRoot.isEmpty()) {
    FParams.DBMode = ctLocal;
    FParams.LocalDBType = ldbSQLite;
    FParams.DBFileName.clear();
  }
  std::vector<IWizardPage *> pages;
  // The order of this list gives the flow's page indexes and must match TPage: FDBType is 0 and
  // FSummary is 4.
  for (TWizardPageLogic *p : std::initializer_list<TWizardPageLogic *>{&FDBType, &FLocalDB, &FRemoteDB, &FManagedDB, &FSummary}) {
    p->Initialize(&FParams);
    pages.push_back(p);
  }
  SetPages(std::move(pages));
}

bool TConnectionWizardLogic::IsPageVisible(int Index) const {
  switch (Index) {
    case pgDBType:
    case pgSummary:
      return true;
    case pgLocalDB:
      return FParams.DBMode == ctLocal;
    case pgRemoteDB:
      return FParams.DBMode == ctRemote;
    case pgManagedDB:
      return FParams.DBMode == ctManaged;
  }
  // An index outside TPage is never visible.
  return false;
}
