/*
 * Encrypts with AES-256-CBC under a key derived from the password by PBKDF2-HMAC-SHA256. Encrypt
 * draws a random salt and IV and returns salt, IV and ciphertext in that order; Decrypt reads that
 * layout back and derives the key from the stored salt. Every OpenSSL failure throws ECryptoAES
 * with a fixed step name and the error code, and key and password copies are wiped after use.
 */
#include "unit_CryptoAES.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr int kKeySize = 32;

// Failure texts name the step as the other builds of the program do, so a
// report reads the same everywhere.
[[noreturn]] void fail(const char *step) {
  // Takes the earliest queued OpenSSL error and clears the rest, so a later failure does not
  // report a stale code.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[160];
  std::snprintf(text, sizeof text, "%s failed (0x%.8lx)", step, code & 0xffffffffUL);
  throw ECryptoAES(text);
}

struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  // Wipes the derived key whenever a Key leaves scope, including when fail throws.
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void deriveKey(const QString &password, const unsigned char *salt, Key &key) {
  QByteArray pw = password.toUtf8();
  // A positive IterationsOverride replaces Iterations; zero, its initial value, keeps Iterations.
  const int ok = PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()), salt, TCryptoAES::SaltSize,
                                   TCryptoAES::IterationsOverride > 0 ? TCryptoAES::IterationsOverride : TCryptoAES::Iterations,
                                   EVP_sha256(), kKeySize, key.bytes.data());
  OPENSSL_cleanse(pw.data(), pw.size());
  if (ok != 1) fail("BCryptDeriveKeyPBKDF2");
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One pass of AES-256-CBC with padding over In; Encrypting picks the direction.
QByteArray runCipher(bool encrypting, const Key &key, const unsigned char *iv, const unsigned char *in, int inLen) {
  const char *stepSize = encrypting ? "BCryptEncrypt(size)" : "BCryptDecrypt(size)";
  const char *step = encrypting ? "BCryptEncrypt" : "BCryptDecrypt";
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) fail("BCryptOpenAlgorithmProvider(AES)");
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.bytes.data(), iv, encrypting ? 1 : 0) != 1)
    fail("BCryptGenerateSymmetricKey");
  // Keeps inLen plus the padding block within int, since the buffer size and OpenSSL lengths are
  // int.
  if (inLen > INT32_MAX - 2 * EVP_MAX_BLOCK_LENGTH) fail(stepSize);
  QByteArray out(inLen + EVP_MAX_BLOCK_LENGTH, '\0');
  auto *o = reinterpret_cast<unsigned char *>(out.data());
  int len = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), o, &len, in, inLen) != 1) fail(step);
  // On decryption a wrong password or damaged data usually fails here at the padding check; the
  // partial plaintext is wiped before throwing.
  if (EVP_CipherFinal_ex(ctx.get(), o + len, &tail) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    fail(step);
  }
  out.truncate(len + tail);
  return out;
}

}  // namespace

int TCryptoAES::IterationsOverride = 0;

QByteArray TCryptoAES::Encrypt(const QByteArray &Data, const QString &Password) {
  std::array<unsigned char, SaltSize + IVSize> saltIv{};
  if (RAND_bytes(saltIv.data(), static_cast<int>(saltIv.size())) != 1) fail("BCryptGenRandom");
  Key key;
  deriveKey(Password, saltIv.data(), key);
  const QByteArray cipher = runCipher(true, key, saltIv.data() + SaltSize,
                                      reinterpret_cast<const unsigned char *>(Data.constData()), static_cast<int>(Data.size()));
  QByteArray out(reinterpret_cast<const char *>(saltIv.data()), saltIv.size());
  out += cipher;
  return out;
}

QByteArray TCryptoAES::Decrypt(const QByteArray &Data, const QString &Password) {
  // At least one byte of ciphertext must follow salt and IV.
  if (Data.size() <= SaltSize + IVSize) throw ECryptoAES("Encrypted data is too short");
  const auto *in = reinterpret_cast<const unsigned char *>(Data.constData());
  Key key;
  deriveKey(Password, in, key);
  return runCipher(false, key, in + SaltSize, in + SaltSize + IVSize, static_cast<int>(Data.size() - SaltSize - IVSize));
}
