#pragma once
// Date-times in tool output and filters. Stored values are wall-clock local
// time in whole milliseconds since 1899-12-30 00:00 (0 = empty); on the wire
// they are ISO 8601 with milliseconds and the local UTC offset of that moment.
#include <cstdint>
#include <string>

#include "unit_JSONCompact.h"

namespace qormcp {

// "2024-03-05T14:07:09.120+01:00" ("Z" when the offset is zero).
std::string DateTimeToISO8601(std::int64_t msSince1899);
// The ISO text, or JSON null for an empty (0) value.
Json DateTimeJson(std::int64_t msSince1899);
// Reads ISO 8601 (date, or date and time, optional "Z"/offset) and returns the
// same moment as a local wall-clock value. Throws EToolError on bad text.
std::int64_t ISO8601ToDateTime(const std::string &text);

}  // namespace qormcp
