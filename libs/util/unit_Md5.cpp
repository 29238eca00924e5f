/*
 * Computes MD5 through the OpenSSL EVP interface, with the digest context kept in Impl. The ok
 * flag records whether the context is still usable: a failed init or update clears it. Once ok is
 * cleared, HexDigest returns empty text, and the run stays ended until Reset.
 */
#include "unit_Md5.h"

#include <QFile>

#include <openssl/evp.h>

#include <vector>

struct TMd5::Impl {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = false;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

TMd5::TMd5() : d(std::make_unique<Impl>()) { Reset(); }
TMd5::~TMd5() = default;

void TMd5::Reset() { d->ok = d->ctx && EVP_DigestInit_ex(d->ctx, EVP_md5(), nullptr) == 1; }

void TMd5::Update(const void *Data, size_t Size) {
  if (d->ok && Size) d->ok = EVP_DigestUpdate(d->ctx, Data, Size) == 1;
}

QString TMd5::HexDigest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // After finalising, ok is cleared, so a second HexDigest without a Reset returns empty text
  // instead of reusing a finished context.
  const bool ok = d->ok && EVP_DigestFinal_ex(d->ctx, md, &len) == 1;
  d->ok = false;
  if (!ok) return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), len).toHex());
}

QString TMd5::FileHex(const QString &Path, const std::function<bool()> &Stopped) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return DeviceHex(f, Stopped);
}

QString TMd5::DeviceHex(QIODevice &Device, const std::function<bool()> &Stopped) {
  // A pipe is read as it comes; anything else from its start.
  if (!Device.isReadable() || (!Device.isSequential() && !Device.seek(0))) return QString();
  TMd5 md5;
  // Reads in blocks of 64 KiB, checking Stopped before each one; a read error returns empty text.
  std::vector<char> buf(1 << 16);
  for (;;) {
    if (Stopped && Stopped()) return QString();
    const qint64 n = Device.read(buf.data(), static_cast<qint64>(buf.size()));
    if (n < 0) return QString();
    if (n == 0) break;
    md5.Update(buf.data(), static_cast<size_t>(n));
  }
  return md5.HexDigest();
}
