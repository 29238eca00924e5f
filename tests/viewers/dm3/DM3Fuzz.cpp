// Feeds arbitrary bytes to the microscope-image reader and renders whatever
// images it finds.
#include "DM3Format.h"
#include "unit_DM3Parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TDM3File f;
  try {
    f.ParseFromBytes(std::vector<uint8_t>(data, data + size));
  } catch (const EDM3Error &) {
    return 0;
  }
  (void)f.GetBitmap();
  (void)f.GetThumbnail();
  (void)FormatMetadata(f.Metadata());
  return 0;
}
