/*
 * Protects secret strings for the settings store with AES-256-GCM under a per-user 32-byte key
 * file. loadOrCreateKey reads the key through readKey or creates it once. EncryptDPAPIValue seals
 * UTF-8 text into a versioned blob returned as prefix plus Base64, and DecryptDPAPIValue opens it
 * using readKey alone, giving empty text on any failure. ReprotectStoredPassword applies this to a
 * settings worker by rewriting a plain stored value in sealed form.
 */
#include "unit_ProtectedValue.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "unit_ConfigPaths.h"
#include "unit_SettingsLog.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kBlobVersion = 1;
// Binds the blob to its purpose, so a blob made for another use of the key
// does not open here.
constexpr char kAad[] = "QOR3 protected value";

struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string errnoText() { return std::strerror(errno); }

// Reads the key file; nullopt when it does not exist. Throws when it exists
// but cannot be trusted or read.
std::optional<Key> readKey(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  // O_NOFOLLOW makes open fail on a symbolic link, which then throws instead of reading a key from
  // elsewhere; only a missing file counts as no key.
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw EProtectedValue("Cannot open the protection key " + path.toStdString() + ": " + errnoText());
  }
  struct stat st {};
  Key key;
  // The key is accepted only from a regular file owned by the effective user, exactly 32 bytes
  // long and read in one call; a 31-byte file is rejected, not padded.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                  st.st_size == static_cast<off_t>(kKeySize) &&
                  ::read(fd, key.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
  // A key that others could read is no longer private; keep it usable but close it again.
  if (ok && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  ::close(fd);
  if (!ok) throw EProtectedValue("The protection key " + path.toStdString() + " is not valid");
  return key;
}

// Creates the key file once: written under a temporary name and linked into
// place, so two programs starting together end up with the same key.
Key loadOrCreateKey() {
  const QString path = ProtectionKeyPath();
  if (auto key = readKey(path)) return *key;
  try {
    EnsurePrivateFolder(QFileInfo(path).absolutePath());
  } catch (const ESettings &e) {
    throw EProtectedValue(e.what());
  }
  Key key;
  if (RAND_bytes(key.bytes.data(), kKeySize) != 1) throw EProtectedValue("No random numbers for the protection key");
  QByteArray tmpl = QFile::encodeName(path + ".XXXXXX");
  const int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0) throw EProtectedValue("Cannot create the protection key " + path.toStdString() + ": " + errnoText());
  const bool written = ::write(fd, key.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
  ::close(fd);
  const QByteArray native = QFile::encodeName(path);
  // link fails with EEXIST when another process placed its key first; errno is saved before unlink
  // can change it, and the temporary name is removed in every case.
  const bool linked = written && ::link(tmpl.constData(), native.constData()) == 0;
  const int linkErrno = errno;
  ::unlink(tmpl.constData());
  if (linked) return key;
  // Losing that race reads the winner's key, so both processes use the same one.
  if (written && linkErrno == EEXIST)
    if (auto other = readKey(path)) return *other;
  throw EProtectedValue("Cannot create the protection key " + path.toStdString());
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

bool IsProtectedValue(const QString &Stored) { return Stored.startsWith(QLatin1String(kProtectedPrefix)); }

QString EncryptDPAPIValue(const QString &Text) {
  if (Text.isEmpty()) return QString();
  const Key key = loadOrCreateKey();
  QByteArray plain = Text.toUtf8();
  // Layout: version byte, 12-byte nonce, ciphertext as long as the UTF-8 text, 16-byte tag; for
  // "abc" that is 1+12+3+16 = 32 bytes, or 44 Base64 characters.
  QByteArray blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto *out = reinterpret_cast<unsigned char *>(blob.data());
  out[0] = kBlobVersion;
  unsigned char *nonce = out + 1;
  unsigned char *cipher = nonce + kNonceSize;
  unsigned char *tag = cipher + plain.size();
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  // A fresh random nonce per call makes equal texts seal differently; the AAD goes in without its
  // terminating NUL and must match byte for byte when opening.
  const bool ok =
      ctx && RAND_bytes(nonce, kNonceSize) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kAad), sizeof kAad - 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!ok) throw EProtectedValue("Encrypting a protected value failed");
  return QLatin1String(kProtectedPrefix) + QString::fromLatin1(blob.toBase64());
}

QString DecryptDPAPIValue(const QString &Stored) {
  if (Stored.isEmpty()) return QString();
  if (!IsProtectedValue(Stored)) return Stored;
  QByteArray b64 = Stored.mid(sizeof kProtectedPrefix - 1).toLatin1();
  // Line breaks and blanks are removed so a wrapped or hand-edited value still decodes; any other
  // invalid character makes decoding fail and the result empty.
  b64.replace('\r', "").replace('\n', "").replace(' ', "").replace('\t', "");
  const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return QString();
  const QByteArray &blob = *decoded;
  // 29 bytes is the least a blob can have (empty ciphertext); an unknown version byte is refused.
  if (blob.size() < static_cast<qsizetype>(1 + kNonceSize + kTagSize) || static_cast<unsigned char>(blob[0]) != kBlobVersion)
    return QString();
  std::optional<Key> key;
  try {
    // Only readKey is used, so opening never creates a key; an unusable key file is logged and
    // yields empty text.
    key = readKey(ProtectionKeyPath());
  } catch (const EProtectedValue &) {
    qor::log::Caught(lcSettings, QStringLiteral("Reading the protection key"));
    return QString();
  }
  if (!key) return QString();
  const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
  const unsigned char *nonce = in + 1;
  const unsigned char *cipher = nonce + kNonceSize;
  const int cipherLen = static_cast<int>(blob.size() - 1 - kNonceSize - kTagSize);
  QByteArray plain(cipherLen, '\0');
  auto *out = reinterpret_cast<unsigned char *>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kAad), sizeof kAad - 1) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, cipher, cipherLen) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char *>(cipher + cipherLen)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
  QString result = ok ? QString::fromUtf8(plain) : QString();
  OPENSSL_cleanse(plain.data(), plain.size());
  return result;
}

void ReprotectStoredPassword(ISettingsWorker &Worker, const QString &Name) {
  const QString stored = Worker.ReadValue(Name, QString());
  // Empty and already protected values are left alone; only EProtectedValue is caught, so an error
  // from the worker's write still reaches the caller.
  if (stored.isEmpty() || IsProtectedValue(stored)) return;
  try {
    Worker.WriteValue(Name, EncryptDPAPIValue(stored));
  } catch (const EProtectedValue &e) {
    qCWarning(lcSettings, "Could not protect the stored value %s: %s", qPrintable(Name), e.what());
  }
}
