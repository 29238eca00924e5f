#pragma once
// bcrypt password hashing through libxcrypt. New hashes use version "2a";
// hashes of versions 2a, 2b, 2x and 2y with costs 04 to 31 verify. The
// library cannot check version "2" or other costs: such strings raise.
#include <QString>
#include <stdexcept>

class EBcryptError : public std::runtime_error {
 public:
  explicit EBcryptError(const QString &m) : std::runtime_error(m.toStdString()) {}
};

class TBCrypt {
 public:
  static constexpr int MinimumCost = 11;

  // A new "$2a$" hash with a random 16-byte salt and the cost this machine
  // takes a quarter to half a second for (never below MinimumCost).
  static QString HashPassword(const QString &Password);
  static QString HashPassword(const QString &Password, int Cost);
  // True when Password hashes to ExpectedHashString with its salt and cost.
  // Raises EBcryptError("Invalid base64 hash string") for a non-bcrypt string.
  static bool CheckPassword(const QString &Password, const QString &ExpectedHashString, bool &PasswordRehashNeeded);
  static bool CheckPassword(const QString &Password, const QString &ExpectedHashString);
  // Why CheckPassword cannot verify a stored string, in words that never
  // repeat the string itself; empty when it can.
  static QString HashProblem(const QString &HashString);

  // The cost the one-argument HashPassword uses (timed once per process).
  static int DefaultCost();
  // Tests set a low cost here (0: use DefaultCost).
  static int CostOverride;

  // Compatibility-zone characters folded, UTF-8, cut to 72 bytes.
  static QByteArray PrepareKey(const QString &Password);
};
