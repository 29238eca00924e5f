/*
 * Holds the wire-name tables of four enumerations and maps stored ordinals to names and back
 * through the header's EnumName and EnumOrdinal templates, which rely on SameIgnoringCase here for
 * matching. It also narrows 64-bit ids to the 32-bit keys the tables use.
 */
#include "unit_ToolData.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace qormcp {

namespace {

// A name's position is its ordinal: ordinal 2 of kItemTypes gives "Measurement", and "measurement"
// parses back to 2, so reordering an entry renames every stored value.
constexpr std::array kItemTypes{"Synthesis", "Treatment", "Measurement", "Testing", "Characterization",
                                "Computing", "Specimen",  "Model",       "Other"};
constexpr std::array kItemLevels{"Proc", "Item", "Action", "Folder"};
constexpr std::array kRecTypes{"EXP_CONDITION", "TEST_RESULT"};
constexpr std::array kSearchKinds{"Item", "Entry", "File", "Value", "Tag"};

}  // namespace

// Sizes are compared first so std::equal never reads past the end of b; each char goes through
// unsigned char because std::tolower is undefined for negative values, such as bytes above 0x7F.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const char *ItemTypeName(int o) { return EnumName(kItemTypes, o); }
const char *ItemLevelName(int o) { return EnumName(kItemLevels, o); }
const char *RecTypeName(int o) { return EnumName(kRecTypes, o); }
const char *SearchKindName(int o) { return EnumName(kSearchKinds, o); }
std::optional<int> ParseItemType(const std::string &n) { return EnumOrdinal(kItemTypes, n); }
std::optional<int> ParseItemLevel(const std::string &n) { return EnumOrdinal(kItemLevels, n); }
std::optional<int> ParseRecType(const std::string &n) { return EnumOrdinal(kRecTypes, n); }

// Ids outside the int32 range give nullopt: 2147483648 does, while -5 stays -5.
std::optional<std::int32_t> TableKey(std::int64_t id) {
  if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(id);
}

}  // namespace qormcp
