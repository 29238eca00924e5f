#pragma once
// What a test signs for an item's files when their bytes play no part in it:
// each file as having nothing stored.
#include "models/unit_SignatureModel.h"

namespace qortest {
inline TFileDigests UnstoredDigests(const TItem &Item) {
  TFileDigests out;
  for (const auto &f : Item.Files.Items()) out[f->Id] = {};
  return out;
}
}  // namespace qortest
