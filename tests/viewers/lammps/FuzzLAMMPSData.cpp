/*
 * Feeds arbitrary bytes through text decoding, the data-file parser, its summary, the slab filter
 * and the type colours, then scans each decoded line with the syntax scanner.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "unit_LAMMPSDumpParser.h"
#include "unit_SynLAMMPSSyn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text = qortext::DecodeText(std::string(reinterpret_cast<const char *>(data), size));
  TLAMMPSDumpFile f;
  f.ParseText(text);
  (void)f.GetSummaryText();
  const auto slab = TSlab::For(f.Box(), true, 25);
  for (const auto &a : f.Atoms()) (void)slab.Keeps(a), (void)TLAMMPSDumpFile::AtomTypeColor(a.AtomType);

  TSynLAMMPSSyn syn;
  for (const auto line : qortext::SplitLines(text)) {
    syn.SetLine(line, 0);
    std::size_t covered = 0;
    for (;;) {
      syn.Next();
      if (syn.GetEol()) break;
      // Each token must start where the previous one ended and be non-empty, and together the
      // tokens must cover the whole line; otherwise the fuzzer traps.
      if (static_cast<std::size_t>(syn.GetTokenPos()) != covered || syn.GetTokenLen() == 0) __builtin_trap();
      covered += static_cast<std::size_t>(syn.GetTokenLen());
    }
    if (covered != line.size()) __builtin_trap();
  }
  return 0;
}
