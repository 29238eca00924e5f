#pragma once
#include <QString>

#include <stdexcept>

#include "unit_SettingsWorker.h"

// Passwords in the settings store are kept as "DPAPI:" + Base64 of a blob that
// only this user can open: AES-256-GCM under a random key in a file of mode
// 0600 in the user's configuration folder (created on first use).

// A value could not be protected. Nothing has been stored in that case.
class EProtectedValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kProtectedPrefix[] = "DPAPI:";

// Empty text gives empty text. Throws EProtectedValue when the key cannot be
// read or created: a secret is never handed back in clear for storing.
QString EncryptDPAPIValue(const QString &Text);

// Empty gives empty; a value without the prefix is plain text and comes back
// unchanged; a protected value that cannot be opened (other user, damaged
// text, no key) gives empty. Never creates the key.
QString DecryptDPAPIValue(const QString &Stored);

bool IsProtectedValue(const QString &Stored);

// A plain, non-empty value under Name is stored again in protected form.
// When protection is impossible the value is left as it was.
void ReprotectStoredPassword(ISettingsWorker &Worker, const QString &Name);
