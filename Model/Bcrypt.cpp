/*
 * Hashes and checks bcrypt passwords through libxcrypt's reentrant calls. Every hash and check
 * first passes the password through PrepareKey, so both sides hash the same bytes. A new hash
 * takes a fresh setting (version, cost, random salt) from newSetting; a check reuses the stored
 * string itself as the setting and compares the results. DefaultCost times one cost-5 hash once
 * per process and scales from it.
 */
#include "Bcrypt.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

int TBCrypt::CostOverride = 0;

namespace {

// Each call has its own zeroed work area, so calls on different threads share no state;
// libxcrypt's failure strings start with '*'.
QByteArray hashWithSetting(const QByteArray &key, const QByteArray &setting) {
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char *out = crypt_rn(key.constData(), setting.constData(), &data, int(sizeof data));
  if (!out || out[0] == '*') throw EBcryptError(QStringLiteral("Invalid base64 hash string"));
  return QByteArray(out);
}

QByteArray newSetting(int cost) {
  unsigned char salt[16];
  // No fallback: a salt must never be predictable.
  if (RAND_bytes(salt, sizeof salt) != 1) throw EBcryptError(QStringLiteral("The system random generator failed"));
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2a$", static_cast<unsigned long>(cost), reinterpret_cast<const char *>(salt), sizeof salt, setting,
                        sizeof setting))
    throw EBcryptError(QStringLiteral("Cannot make a bcrypt salt for cost %1").arg(cost));
  return QByteArray(setting);
}

}  // namespace

QByteArray TBCrypt::PrepareKey(const QString &Password) {
  // Fold the compatibility zone (full-width forms, compatibility ideographs
  // and the like) to the standard characters, as the stored hashes expect.
  QString folded;
  folded.reserve(Password.size());
  const QList<uint> ucs = Password.toUcs4();
  for (uint cp : ucs) {
    // One code point at a time, so only compatibility-zone characters are normalized and all
    // others pass unchanged.
    const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
    folded += (cp >= 0xF900 && cp <= 0xFFEF) ? ch.normalized(QString::NormalizationForm_KC) : ch;
  }
  QByteArray key = folded.toUtf8();
  // bcrypt reads at most 72 key bytes.
  if (key.size() > 72) key.truncate(72);
  return key;
}

QString TBCrypt::HashPassword(const QString &Password) {
  return HashPassword(Password, CostOverride > 0 ? CostOverride : DefaultCost());
}

QString TBCrypt::HashPassword(const QString &Password, int Cost) {
  return QString::fromLatin1(hashWithSetting(PrepareKey(Password), newSetting(Cost)));
}

bool TBCrypt::CheckPassword(const QString &Password, const QString &ExpectedHashString) {
  bool rehash = false;
  return CheckPassword(Password, ExpectedHashString, rehash);
}

static const QRegularExpression &hashForm() {
  static const QRegularExpression form(QStringLiteral("^\\$(2[a-z]?)\\$(\\d+)\\$[./A-Za-z0-9]{53}$"));
  return form;
}

QString TBCrypt::HashProblem(const QString &HashString) {
  const auto m = hashForm().match(HashString);
  if (!m.hasMatch()) return QStringLiteral("not a bcrypt hash string");
  const QString version = m.captured(1);
  if (version != u"2a" && version != u"2b" && version != u"2x" && version != u"2y")
    return QStringLiteral("bcrypt version \"%1\" is not supported").arg(version);
  const QString cost = m.captured(2);
  // The pattern allows any number of digits, so "4" or "004" is refused here even though its value
  // is in range.
  if (cost.size() != 2 || cost.toInt() < 4 || cost.toInt() > 31)
    return QStringLiteral("bcrypt cost \"%1\" is outside 04 to 31").arg(cost);
  return {};
}

bool TBCrypt::CheckPassword(const QString &Password, const QString &Expected, bool &PasswordRehashNeeded) {
  const auto m = hashForm().match(Expected);
  if (!m.hasMatch() || m.captured(2).toInt() < 1) throw EBcryptError(QStringLiteral("Invalid base64 hash string"));
  const QByteArray expected = Expected.toLatin1();
  // The stored string serves as the setting, so the new hash reuses its version, cost and salt and
  // must equal it byte for byte.
  const QByteArray actual = hashWithSetting(PrepareKey(Password), expected);
  // Any version other than "2a", or a cost below MinimumCost, asks the caller to store a new hash.
  PasswordRehashNeeded = m.captured(1) != QLatin1String("2a") || m.captured(2).toInt() < MinimumCost;
  // CRYPTO_memcmp needs equal lengths; it takes the same time wherever the bytes differ.
  return actual.size() == expected.size() && CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(actual.size())) == 0;
}

int TBCrypt::DefaultCost() {
  static int cost = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    QElapsedTimer timer;
    timer.start();
    hashWithSetting("Benchmark", newSetting(5));
    double t = double(timer.nsecsElapsed()) / 1e6;
    int c = 5;
    if (t <= 0) {
      c = MinimumCost;
    } else {
      while (t < 250) {
        ++c;
        t *= 2;
      }
      while (t > 500 && c > MinimumCost) {
        --c;
        t /= 2;
      }
    }
    cost = std::max(c, MinimumCost);
  });
  return cost;
}
