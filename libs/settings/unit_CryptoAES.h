#pragma once
#include <QByteArray>
#include <QString>

#include <stdexcept>

class ECryptoAES : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Password-based encryption of a byte block: key = PBKDF2-HMAC-SHA256 (UTF-8
// password, 16-byte salt, 100000 rounds, 32 bytes); AES-256-CBC with PKCS#7
// padding. Result layout: salt (16) + IV (16) + ciphertext.
class TCryptoAES {
 public:
  static constexpr int SaltSize = 16;
  static constexpr int IVSize = 16;
  static constexpr int Iterations = 100000;
  // Fuzzing only: rounds used instead of Iterations when above 0 (files
  // written so are unreadable with the standard count).
  static int IterationsOverride;

  static QByteArray Encrypt(const QByteArray &Data, const QString &Password);
  static QByteArray Decrypt(const QByteArray &Data, const QString &Password);
};
