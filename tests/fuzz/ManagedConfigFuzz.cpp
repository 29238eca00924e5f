// A managed configuration file comes from outside the machine: any bytes must
// either load or be refused, never crash.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "FuzzScratch.h"
#include "settings/unit_CryptoAES.h"
#include "settings/unit_ManagedConfig.h"

constexpr int kFuzzKdfRounds = 2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The standard key derivation costs seconds per input under the sanitizers;
  // the seeds are written with the same low round count.
  TCryptoAES::IterationsOverride = kFuzzKdfRounds;
  static QTemporaryDir dir(qorfuzz::ScratchTemplate());
  static const QString path = QDir(dir.path()).filePath("fuzz.qorconfig");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
  }
  TNCWParams p;
  try {
    (void)TManagedConfig::LoadFromFile(path, "fuzz-password", p);
  } catch (const EManagedConfig &) {
  }
  return 0;
}
