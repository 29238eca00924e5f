#pragma once
// Managed page of the connection wizard: the remote settings come from an
// encrypted ".qorconfig" file that must be loaded each time the page is entered.
#include "shared/unit_Prompter.h"
#include "startup/unit_WizardPageLogic.h"

class TNCWManagedDBLogic : public TWizardPageLogic {
 public:
  explicit TNCWManagedDBLogic(IPrompter &Prompter) : FPrompter(Prompter) {}

  // The page's fields.
  QString FilePath;
  QString Password;
  QString Status;
  TStatusTone StatusTone = TStatusTone::Normal;

  // A file was chosen: it has to be loaded again.
  void ChooseFile(const QString &Path);
  // "Load": True when the file opened with the password.
  bool Load();
  bool Loaded() const { return FLoaded; }
  const TNCWParams &LoadedParams() const { return FLoadedParams; }

  bool Activate(bool LoadData) override;
  // Going forward needs a loaded file, whose remote settings then go into the
  // record; the storage root is always this user's default.
  bool Deactivate(bool CheckData) override;

 private:
  void ClearStatus();

  IPrompter &FPrompter;
  bool FLoaded = false;
  TNCWParams FLoadedParams;
};
