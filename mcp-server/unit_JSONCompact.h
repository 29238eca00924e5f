#pragma once
// Compact numbers for tool output: whole values as JSON integers, everything
// else rounded to six significant digits. Never depends on the locale.
#include <nlohmann/json.hpp>

namespace qormcp {

using Json = nlohmann::ordered_json;

// 0 and whole values with magnitude below 2147483647 become integers; other
// finite values are rounded to six significant digits; NaN and infinity become
// null (JSON has no way to write them).
Json CompactNumber(double x);

// Deep copy in which every number has passed through CompactNumber.
Json CompactCopy(const Json &v);

// The one way replies and tool results are turned into text: compact, one
// line, invalid UTF-8 replaced instead of aborting the reply.
std::string DumpCompact(const Json &v);

// An empty object with room for `members`: members of an ordered object sit
// in a vector whose keys are const, so each regrowth copies every member made
// so far, large values included.
inline Json ObjectWithRoom(std::size_t members) {
  Json o = Json::object();
  o.get_ref<Json::object_t &>().reserve(members);
  return o;
}

// An object of one member holding a (large) value, moved in: a braced
// initializer list would copy the whole value. Room is kept for a few more
// members (counts, limits) so adding them does not copy the value.
inline Json Wrapped(const char *name, Json &&value) {
  Json o = ObjectWithRoom(4);
  o[name] = std::move(value);
  return o;
}

}  // namespace qormcp
