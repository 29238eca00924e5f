#pragma once
// Compact numbers for tool output: whole values as JSON integers, everything
// else rounded to six significant digits. Never depends on the locale.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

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

// Appends the text as a JSON string (quotes included), exactly as DumpCompact
// writes a string value, without building one: a scan that copies runs of
// plain bytes.
void AppendJsonString(std::string &out, std::string_view text);
// The same without the quotes: the text as part of a JSON string.
void AppendJsonStringBody(std::string &out, std::string_view text);

// Writes compact JSON text straight into a string, the same text DumpCompact
// makes of the equivalent value, for tool results too large to build as
// values first. Embedded, the text is written as the body of a JSON string
// (the reply's "text" member), escaped once more as it goes.
class TJsonText {
 public:
  TJsonText(std::string &out, bool embedded) : FOut(out), FEmbedded(embedded) {}
  TJsonText &BeginObject() { return Open('{'); }
  TJsonText &EndObject() { return Close('}'); }
  TJsonText &BeginArray() { return Open('['); }
  TJsonText &EndArray() { return Close(']'); }
  // A member's name, plain ASCII without quotes, backslashes or control
  // characters (written as it is); its value follows.
  TJsonText &Key(std::string_view name);
  TJsonText &String(std::string_view text);
  TJsonText &Int(std::int64_t n);
  // A scalar value as the dump writes it: numbers (CompactNumber), text,
  // true, false or null.
  TJsonText &Scalar(const Json &v);
  TJsonText &Null();

 private:
  TJsonText &Open(char c);
  TJsonText &Close(char c);
  void Separate();
  void Raw(std::string_view s) { FOut.append(s); }
  std::string &FOut;
  bool FEmbedded;
  std::vector<bool> FFirst;  // per open container: nothing written in it yet
  bool FAfterKey = false;
  std::string FScratch;
};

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
