#pragma once
// The server's view of the desktop's settings store: the user's settings INI
// file, opened read-only (the server never writes to it).
#include <memory>

#include "unit_RegistryConfig.h"

class TIniWorker;

namespace qormcp {

class TIniSettingsSource : public IMCPSettingsSource {
 public:
  // The store the desktop uses for this user ($XDG_CONFIG_HOME/Brask QOR3/Settings.ini).
  TIniSettingsSource();
  explicit TIniSettingsSource(const std::string &fileName);
  ~TIniSettingsSource() override;

  bool StoreExists() override;
  std::optional<std::string> Read(const std::string &name) override;
  std::string DecryptPassword(const std::string &stored) override;

 private:
  std::unique_ptr<TIniWorker> FWorker;
};

// Where the schema log goes: the user's state folder ($XDG_STATE_HOME,
// default ~/.local/state, plus "Brask QOR3"), made private on demand; never
// the program's folder, which others may read (or the package owns).
std::string SchemaLogPath();

}  // namespace qormcp
