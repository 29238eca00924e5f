// Packages come from other notebooks: the import must accept or refuse any
// file, never crash. The first byte picks a project package or a full one.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "FuzzNotebook.h"
#include "templates/unit_PackageImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static qorfuzz::Notebook nb;
  nb.fresh();
  const QString path = nb.write("fuzz.qorpkg", data + 1, size - 1);
  TQORPackageImporter importer(*nb.dm);
  try {
    if (data[0] & 1)
      (void)importer.ImportFullPackage(path);
    else
      (void)importer.ImportPackage(path, 1, -1, 1);
  } catch (const std::exception &) {
  }
  return 0;
}
