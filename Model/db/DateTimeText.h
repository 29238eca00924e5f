#pragma once
// Drivers only: reading stored date-time text straight from its bytes.
#include <optional>

#include "db/TDateTime.h"

namespace qor::datetime {

// The exact forms toText writes (also with the "T" separator), read without
// building a string; nullopt for anything else, which fromText then reads.
std::optional<TDateTime> fromCanonicalText(const char *text, qsizetype length);

}  // namespace qor::datetime
