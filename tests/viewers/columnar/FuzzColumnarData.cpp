/*
 * Parses arbitrary bytes as columnar text and traps on unequal X/Y lengths, or when the export
 * line count is not the row count plus one header line.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "unit_ColumnarDataParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  TColumnarData d;
  d.ParseText(qortext::DecodeText(std::string(reinterpret_cast<const char *>(data), size)));
  const auto lines = d.SeriesToText();
  for (const auto &s : d.Series())
    if (s.X().size() != s.Y().size()) __builtin_trap();
  if (!d.Series().empty() && lines.size() != d.Series()[0].X().size() + 1) __builtin_trap();
  (void)d.StatusText();
  return 0;
}
