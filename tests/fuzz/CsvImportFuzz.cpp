// Reference-data CSV files are written by hand or by spreadsheet programs:
// the reader and the import must take any text. The first byte picks which of
// the seven files the rest of the input stands for.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "FuzzScratch.h"
#include "FuzzNotebook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static qorfuzz::Notebook nb;
  nb.fresh();
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
  (void)TServiceImporter::ParseCsv(text, true);
  (void)TServiceImporter::ParseCsv(text, false);

  static QTemporaryDir folder(qorfuzz::ScratchTemplate());
  QDir d(folder.path());
  for (const char *name : TServiceImporter::FileNames) d.remove(name);
  const char *name = TServiceImporter::FileNames[data[0] % TServiceImporter::FileNames.size()];
  qorfuzz::WriteFile(d.filePath(name), data + 1, size - 1);
  // One transaction around the input: the import commits every row, which
  // is most of an input's cost, and committing once leaves the same rows.
  auto &conn = nb.dm->Manager().Connection();
  conn.begin();
  try {
    TServiceImporter(nb.dm->Manager()).ImportAll(folder.path());
  } catch (const std::exception &) {
    // Refused input is reported to the user; only crashes matter here.
  }
  conn.commit();
  return 0;
}
