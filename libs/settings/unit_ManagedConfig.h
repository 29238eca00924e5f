#pragma once
#include <QString>

#include <stdexcept>

#include "unit_NCWParams.h"

class EManagedConfig : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encrypted ".qorconfig" file an administrator hands out: "QOR3", then the
// TCryptoAES block of a compact JSON object of the remote settings.
class TManagedConfig {
 public:
  // Replaces the file atomically. File and ECryptoAES errors go to the caller
  // (file errors as EManagedConfig).
  static void SaveToFile(const TNCWParams &Params, const QString &FileName, const QString &Password);
  // True, or throws EManagedConfig with a message for the user.
  static bool LoadFromFile(const QString &FileName, const QString &Password, TNCWParams &Params);
};
