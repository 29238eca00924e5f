#pragma once
// The connection wizard: where the notebook keeps its data (local SQLite file,
// remote MySQL server with a WebDAV store, or a managed installation loaded
// from an encrypted ".qorconfig" file).
#include <memory>

#include "startup/unit_ConnectionWizardLogic.h"
#include "settings/unit_NCWParams.h"
#include "unit_WizardBase.h"

class TframeNCWDBType;
class TframeNCWLocalDB;
class TframeNCWRemoteDB;
class TframeNCWManagedDB;
class TframeNCWSummary;

class TConnectionWizard : public TWizardBase {
  Q_OBJECT
 public:
  // Works on its own copy of Params; messages go through Prompter.
  TConnectionWizard(const TNCWParams &Params, IPrompter &Prompter, QWidget *Parent = nullptr,
                    TNCWRemoteDBLogic::TConnectionTest Test = {}, TCertificateReader Read = {});
  ~TConnectionWizard() override;

  // The edited record (the caller takes it on Finish).
  const TNCWParams &Params() const { return FLogic->Params(); }

 private:
  std::unique_ptr<TConnectionWizardLogic> FLogic;
  TframeNCWDBType *pageDBType;
  TframeNCWLocalDB *pageLocalDB;
  TframeNCWRemoteDB *pageRemoteDB;
  TframeNCWManagedDB *pageManagedDB;
  TframeNCWSummary *pageSummary;
};

// A new configuration from an empty record. True on Finish, with the result in
// Params; otherwise False and Params is left empty.
bool RunConnectionWizard(TNCWParams &Params, QWidget *Parent = nullptr);
// The same wizard started from In (reconfiguration); on Finish the edited
// record goes to Out, otherwise Out is untouched.
bool RunConnectionWizardPrefilled(const TNCWParams &In, TNCWParams &Out, QWidget *Parent = nullptr);
