// Experiment templates are shared between laboratories as files: the import
// must accept or refuse any file, never crash.
#include <cstddef>
#include <cstdint>

#include "FuzzNotebook.h"
#include "models/unit_ExperimentTemplateModel.h"
#include "templates/FileText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qorfuzz::Notebook nb;
  nb.fresh();
  const QString path = nb.write("fuzz.qortemplate", data, size);
  QString warnings;
  try {
    (void)nb.dm->ExperimentTemplates().ImportTemplateFromFile(path, 1, warnings);
  } catch (const EImportError &) {
  }
  return 0;
}
